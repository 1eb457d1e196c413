#!/usr/bin/env bash
# Checks a systemd unit as systemd would load it; needs no running systemd. systemd-analyze
# answers success on a setting it ignores, so anything it says counts as a failure. The unit's
# hardening must keep its exposure at 2.0 or below (1.4 today) on systemd-analyze's scale of 10.
set -euo pipefail
unit="$1"
out=$(systemd-analyze verify --man=no "$unit" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
if ! out=$(systemd-analyze security --offline=yes --threshold=20 "$unit" 2>&1); then
  echo "$out"
  exit 1
fi
