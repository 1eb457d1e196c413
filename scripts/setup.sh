#!/usr/bin/env bash
# Installs every Debian package that building, testing and playing need.
# Idempotent: when everything is there it prints nothing and exits at once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libsdl2-image-dev
  libcurl4-openssl-dev libpugixml-dev libsqlite3-dev sqlite3 nlohmann-json3-dev
  libpq-dev postgresql
  libboost-dev libssl-dev libcpp-httplib-dev
  libicu-dev
  libwebkit2gtk-4.1-dev xvfb xdg-utils
  librsvg2-bin libvorbis-dev
  desktop-file-utils appstream dpkg-dev groff-base
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core libfontconfig-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
