#!/usr/bin/env bash
# Checks a systemd unit as systemd would load it; needs no running systemd. systemd-analyze
# answers success on a setting it ignores, so anything it says counts as a failure.
set -euo pipefail
unit="$1"
out=$(systemd-analyze verify --man=no "$unit" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
