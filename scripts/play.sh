#!/usr/bin/env bash
# Set-up, build, start a local companion server when none answers, then open the game window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
# Only what playing needs: the game (its assets and the tools that make them come along as its
# dependencies) and the server. scripts/test.sh builds everything.
cmake --build --preset default --target tenfall tenfall-server -- -j"$(nproc)"

server_pid=""
if [ -x build/bin/tenfall-server ]; then
  if ! curl -s -o /dev/null -X POST --max-time 2 http://127.0.0.1:8787/badge/ios/; then
    build/bin/tenfall-server --listen 127.0.0.1:8787 &
    server_pid=$!
    trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null' EXIT
    sleep 0.5
  fi
fi
build/bin/tenfall "$@"
