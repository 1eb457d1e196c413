#!/usr/bin/env bash
# Installs every Debian package that building, testing and playing need.
# Idempotent: when everything is there it prints nothing and exits at once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libpng-dev
  libcurl4-openssl-dev libpugixml-dev libsqlite3-dev sqlite3 nlohmann-json3-dev
  libpq-dev postgresql
  libboost-dev libboost-program-options-dev libssl-dev libcpp-httplib-dev
  libicu-dev
  libwebkit2gtk-4.1-dev xvfb xdg-utils
  librsvg2-bin libvorbis-dev
  desktop-file-utils appstream dpkg-dev groff-base
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core libfontconfig-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  curl
  # The server benchmark's anchor: redis-tools carries the server binary without the system
  # service (and the start at install, which fails on a taken port) that redis-server adds.
  redis-tools
  systemd groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# nginx is the benchmark's yardstick for the cheapest answer, never a service of this machine.
# Debian's package starts it on port 80 at once (the install fails when the port is taken) and at
# every boot: its start is forbidden while it installs, and the boot start taken back.
need_nginx=""
if [ ! -x /usr/sbin/nginx ]; then need_nginx=1; fi
[ ${#missing[@]} -eq 0 ] && [ -z "$need_nginx" ] && exit 0

$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -n "$need_nginx" ]; then
  echo "setup: installing nginx (for the benchmark only: neither started nor enabled)"
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    trap '$sudo rm -f "$policy"' EXIT
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
  fi
  $sudo apt-get install -y -qq --no-install-recommends nginx >/dev/null
  if command -v systemctl >/dev/null 2>&1; then $sudo systemctl disable nginx >/dev/null 2>&1 || true; fi
  if command -v update-rc.d >/dev/null 2>&1; then $sudo update-rc.d nginx disable >/dev/null 2>&1 || true; fi
fi
