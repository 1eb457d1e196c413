#!/usr/bin/env bash
# Fuzzes the server answer reader for a bounded time on a scratch copy of the seed answers, so
# the committed corpus is never written to. Fails on a crash, a leak, a hang or too much memory,
# and keeps the input that did it under the build folder.
# Usage: tests/fuzz/run.sh [SECONDS] [BUILD_DIR]   (after: cmake --build --preset fuzz)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-20}"
build="$(cd "${2:-$here/../../build-fuzz}" && pwd)"
fuzzer="$build/bin/tenfall-fuzz-reply"
log="$build/fuzz-reply.log"
if [ ! -x "$fuzzer" ]; then
    echo "fuzz: no $fuzzer; build it with: cmake --preset fuzz && cmake --build --preset fuzz" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$here/corpus/reply" "$work/corpus"
mkdir "$work/artifacts"

# Answers as large as the app lets through (1 MiB): one huge text, one deep nest.
cap=$((1 << 20))
{
    printf '<response><result>true</result><data><name>'
    head -c $((cap - 128)) /dev/zero | tr '\0' 'n'
    printf '</name></data></response>'
} >"$work/corpus/cap_huge_text.xml"
{
    printf '<response><result>true</result><data>'
    head -c $(((cap - 128) / 3)) /dev/zero | tr '\0' 'a' | sed 's/a/<a>/g'
} >"$work/corpus/cap_deep_nesting.xml"

status=0
"$fuzzer" "$work/corpus" -dict="$here/reply.dict" -max_len=$cap -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=1024 -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$log" 2>&1 ||
    status=$?
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    kept="$build/fuzz-artifacts"
    mkdir -p "$kept"
    cp "$work"/artifacts/* "$kept"/ 2>/dev/null || true
    echo "fuzz: the answer reader failed (exit $status); inputs kept in $kept"
    echo "fuzz: replay one with: $fuzzer $kept/<file>"
    exit 1
fi
echo "fuzz: answer reader: $(grep -m1 '^Done' "$log"), no fault (log: $log)"
