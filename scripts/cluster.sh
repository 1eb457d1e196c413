#!/usr/bin/env bash
# Two tenfall-server processes on one PostgreSQL database behind HAProxy, all on loopback: the
# shape of a deployment beyond one machine, on one machine.
#   bash scripts/cluster.sh [--db postgresql://...] [--port 8787]
# Without --db a throw-away PostgreSQL cluster is started in a temporary folder (and removed at
# the end). The balancer listens on 127.0.0.1:PORT and passes each client's address on in
# X-Forwarded-For; the servers believe it from the balancer alone (--trusted-proxy), so the
# per-address limits count real clients. Ctrl-C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."

db=""
port=8787
while [ $# -gt 0 ]; do
  case "$1" in
  --db) db="$2"; shift 2 ;;
  --port) port="$2"; shift 2 ;;
  *) echo "usage: bash scripts/cluster.sh [--db postgresql://...] [--port PORT]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
if ! command -v haproxy >/dev/null; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "cluster: installing haproxy"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -qq --no-install-recommends haproxy >/dev/null ||
    { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends haproxy >/dev/null; }
fi
cmake --preset default >/dev/null
cmake --build --preset default --target tenfall-server -- -j"$(nproc)" >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/tenfall-cluster-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -f "$work/pg/address" ]; then bash tests/server/pg_cluster.sh stop "$work/pg" >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "$db" ]; then
  bash tests/server/pg_cluster.sh start "$work/pg" >/dev/null
  admin="$(cat "$work/pg/address")"
  psql -q "$admin" -c "CREATE DATABASE tenfall"
  db="${admin%/*}/tenfall"
fi

# Every process keys stored passes with the same file; on several machines, copy it to each.
head -c 32 /dev/urandom >"$work/server.key"
chmod 600 "$work/server.key"

backends=""
for i in 1 2; do
  backend_port=$((port + 100 + i))
  build/bin/tenfall-server --listen "127.0.0.1:$backend_port" --db "$db" --key-file "$work/server.key" \
    --trusted-proxy 127.0.0.1 2>"$work/server$i.log" >"$work/server$i.out" &
  pids+=($!)
  backends+="  server s$i 127.0.0.1:$backend_port check"$'\n'
done
for i in 1 2; do
  for _ in $(seq 1 100); do
    grep -q listening "$work/server$i.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -q listening "$work/server$i.out" || { cat "$work/server$i.log" >&2; exit 1; }
done

# HAProxy takes two descriptors per connection and refuses to start when it cannot have them.
hard="$(ulimit -Hn)"
maxconn=20000
if [ "$hard" != unlimited ] && [ $((hard / 2 - 64)) -lt $maxconn ]; then maxconn=$((hard / 2 - 64)); fi
cat >"$work/haproxy.cfg" <<EOF
global
  maxconn $maxconn
defaults
  mode http
  timeout connect 5s
  timeout client 30s
  timeout server 30s
  timeout http-keep-alive 15s
frontend tenfall
  bind 127.0.0.1:$port
  option forwardfor
  default_backend servers
backend servers
  balance roundrobin
$backends
EOF
haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
pids+=($!)

echo "cluster: http://127.0.0.1:$port/ -> two servers on $db"
echo "cluster: server logs in $work/server1.log and server2.log; Ctrl-C stops it all"
wait -n "${pids[@]}" || true
echo "cluster: a process ended; stopping" >&2
tail -n 5 "$work/haproxy.log" "$work/server1.log" "$work/server2.log" >&2
