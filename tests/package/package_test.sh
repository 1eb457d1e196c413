#!/usr/bin/env bash
# Builds the Debian packages, unpacks them into a fresh root and runs the game and the server
# from there alone: what a player or an operator gets from `apt install ./tenfall_*.deb`.
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 source=$3 version=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/tenfall-package-XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
game_deb=$work/out/tenfall_${version}_${arch}.deb
server_deb=$work/out/tenfall-server_${version}_${arch}.deb
[ -f "$game_deb" ] && [ -f "$server_deb" ] || { ls "$work/out"; fail "the two packages were not made"; }

# Each package names what it needs and holds only its own files.
dpkg-deb -f "$game_deb" Depends | grep -q 'libsdl2-2.0-0' || fail "tenfall does not depend on SDL"
dpkg-deb -f "$server_deb" Depends | grep -q 'libsqlite3-0' || fail "tenfall-server does not depend on SQLite"
dpkg-deb -c "$game_deb" | grep -q 'usr/bin/tenfall-server' && fail "the game's package holds the server"
dpkg-deb -c "$server_deb" | grep -q 'usr/share/tenfall/' && fail "the server's package holds the game's assets"

root=$work/root
dpkg-deb -x "$game_deb" "$root"
dpkg-deb -x "$server_deb" "$root"
usr=$root/usr

# The server's unit starts the program where the package puts it, with the config file it holds,
# and an operator's edits to that file survive an upgrade.
unit=$usr/lib/systemd/system/tenfall-server.service
[ -f "$unit" ] || fail "no systemd unit"
exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
program=${exec_line%% *}
config=$(printf '%s' "$exec_line" | sed -n 's/.*--config=\([^ ]*\).*/\1/p')
[ -x "$root$program" ] || fail "the unit starts $program, which the package does not hold"
[ -f "$root$config" ] || fail "the unit reads $config, which the package does not hold"
dpkg-deb -I "$server_deb" conffiles | grep -qx "$config" || fail "$config is not kept as a conffile"

# The desktop's own tools accept what is installed for them.
desktop-file-validate "$usr/share/applications/net.tenfall.game.desktop" || fail "the desktop file is refused"
appstreamcli validate --no-net "$usr/share/metainfo/net.tenfall.game.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log"; fail "the metainfo is refused"; }
for size in 16 24 32 48 64 128 256 512; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/net.tenfall.game.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
man_page=$usr/share/man/man6/tenfall.6
[ -s "$man_page" ] || fail "no man page"
man_warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -K utf8 "$man_page" 2>&1) || fail "groff cannot read the man page"
[ -z "$man_warnings" ] || fail "the man page draws warnings: $man_warnings"

# Every program answers --version with the project's version.
for exe in "$usr/bin/tenfall" "$usr/libexec/tenfall/tenfall-webview" "$usr/bin/tenfall-server"; do
  got=$("$exe" --version)
  [ "$got" = "$(basename "$exe") $version" ] || fail "$exe --version says '$got'"
done

# A whole scripted game on the installed assets only: the build tree is not where they come from.
cp "$source/tests/scripts/seeded_game.txt" "$work/game.txt"
(cd "$work" && "$usr/bin/tenfall" --headless --script game.txt --seed 1) >"$work/game.log" 2>&1 ||
  { cat "$work/game.log"; fail "the installed game's scripted run failed"; }

# The installed server starts on a loopback port of the system's choosing and answers.
"$usr/bin/tenfall-server" --listen 127.0.0.1:0 --db "$work/server.db" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
address=""
for _ in $(seq 100); do
  address=$(sed -n 's/^tenfall-server listening on \(http:[^ ]*\)$/\1/p' "$work/server.out")
  [ -n "$address" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err"; fail "the installed server stopped"; }
  sleep 0.1
done
[ -n "$address" ] || fail "the installed server never said where it listens"
status=$(curl -s -o "$work/page.html" -w '%{http_code}' "${address%/}/site/")
[ "$status" = 200 ] && grep -q Tenfall "$work/page.html" || fail "the installed server answered $status"
echo "package test: tenfall and tenfall-server $version install and run"
