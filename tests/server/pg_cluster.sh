#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the server tests, on a free loopback port.
#   pg_cluster.sh start STATE   makes and starts it; STATE/address gets its postgresql:// address
#   pg_cluster.sh stop STATE    stops it and removes its files
# PostgreSQL refuses to run as root, so as root (CI) the cluster runs as the user `postgres`
# that Debian's package makes. Durability is off: the data lives as long as one test run.
set -euo pipefail

action="${1:?start or stop}"
state="${2:?state folder}"

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg_cluster: no PostgreSQL server found; run scripts/setup.sh" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  [ -f "$state/data" ] || return 0
  local data
  data="$(cat "$state/data")"
  if [ -d "$data/db" ]; then
    as_owner "$bindir/pg_ctl" -D "$data/db" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$data"
  rm -f "$state/data" "$state/address"
}

case "$action" in
start)
  mkdir -p "$state"
  stop_cluster # one left over from an interrupted run
  data="$(mktemp -d "${TMPDIR:-/tmp}/tenfall-pg-XXXXXX")"
  echo "$data" >"$state/data"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$data"; fi
  chmod 700 "$data"
  as_owner "$bindir/initdb" -D "$data/db" -U postgres --auth=trust -E UTF8 --locale=C \
    >"$data/initdb.log" 2>&1 || { cat "$data/initdb.log" >&2; exit 1; }
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if as_owner "$bindir/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 60 -o \
      "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$data -c max_connections=500 \
       -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null 2>&1; then
      echo "postgresql://postgres@127.0.0.1:$port/postgres" >"$state/address"
      echo "pg_cluster: started on 127.0.0.1:$port"
      exit 0
    fi
  done
  cat "$data/server.log" >&2 || true
  echo "pg_cluster: could not start on any port" >&2
  exit 1
  ;;
stop)
  stop_cluster
  echo "pg_cluster: stopped"
  ;;
*)
  echo "pg_cluster: start or stop" >&2
  exit 2
  ;;
esac
