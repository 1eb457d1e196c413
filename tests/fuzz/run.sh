#!/usr/bin/env bash
# Fuzzes every reader of a file or a server text for a bounded time each, one after the other, on
# scratch copies of their seed inputs, so that nothing committed is ever written to. Prints each
# target's executions; fails on a crash, a leak, a hang or too much memory, and keeps the input
# that did it under the build folder.
# Usage: tests/fuzz/run.sh [SECONDS_PER_TARGET] [BUILD_DIR]   (after: cmake --build --preset fuzz)
# The mutations start from a fixed seed so that a run repeats on any machine (a slower one covers
# a prefix of a faster one's run); FUZZ_SEED=N explores elsewhere, FUZZ_SEED=0 picks at random.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-20}"
build="$(cd "${2:-$root/build-fuzz}" && pwd)"
cap=$((1 << 20))
seed="${FUZZ_SEED:-1}"

# name | binary | seed folder (from the repository root) | dict (from tests/fuzz, or -) | max_len
# The layouts and language tables are fuzzed from the files the app ships.
targets=(
    "answer reader|tenfall-fuzz-reply|tests/fuzz/corpus/reply|reply.dict|$cap"
    "saved record|tenfall-fuzz-record|tests/fuzz/corpus/record|record.dict|70000"
    "replay text|tenfall-fuzz-replay|tests/fuzz/corpus/replay|replay.dict|16384"
    "layouts|tenfall-fuzz-layout|client/assets/layouts|record.dict|65536"
    "language tables|tenfall-fuzz-texts|client/assets/texts|record.dict|65536"
    "link file|tenfall-fuzz-link|tests/fuzz/corpus/link|-|4096"
    "settings file|tenfall-fuzz-settings|tests/fuzz/corpus/settings|record.dict|65536"
    "seed stock|tenfall-fuzz-seeds|tests/fuzz/corpus/seeds|-|1024"
    "news HTML|tenfall-fuzz-news|tests/fuzz/corpus/news|news.dict|$cap"
    "server config file|tenfall-fuzz-config|tests/fuzz/corpus/config|-|8192"
    "score journal|tenfall-fuzz-journal|tests/fuzz/corpus/journal|-|32768"
)

# Answers as large as the app lets through (1 MiB): one huge text, one deep nest.
extra_reply_seeds() {
    {
        printf '<response><result>true</result><data><name>'
        head -c $((cap - 128)) /dev/zero | tr '\0' 'n'
        printf '</name></data></response>'
    } >"$1/cap_huge_text.xml"
    {
        printf '<response><result>true</result><data>'
        head -c $(((cap - 128) / 3)) /dev/zero | tr '\0' 'a' | sed 's/a/<a>/g'
    } >"$1/cap_deep_nesting.xml"
}

# A record nested as deep as the store's size cap allows.
extra_record_seeds() {
    {
        printf '{"saveArray": '
        head -c 30000 /dev/zero | tr '\0' '['
        head -c 30000 /dev/zero | tr '\0' ']'
        printf '}'
    } >"$1/cap_deep_nesting.json"
}

# The text PATTERN over and over, cut at BYTES (the cut ends the pipe's writers early).
repeated() {
    yes "$1" | tr -d '\n' | head -c "$2" || true
}

# News items as large as the answer cap: one word, many short ones, runs of what the HTML reader
# and the layout once spent quadratic time on (entities, deep and unclosed tags, open comments,
# marks between zero-width spaces).
extra_news_seeds() {
    repeated 'x' "$cap" >"$1/word_1mib.html"
    repeated 'ab ' "$cap" >"$1/short_words_1mib.html"
    repeated '&' "$cap" >"$1/ampersands.html"
    repeated '<b>' "$cap" >"$1/deep_tags.html"
    { repeated '<font>x' $((cap / 2)); repeated '</i>' $((cap / 2)); } >"$1/deep_unclosed.html"
    repeated '<!--<a href="' "$cap" >"$1/open_comments.html"
    repeated $'e\xcc\x81\xe2\x80\x8b' 600000 >"$1/marks_zwsp.html"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for entry in "${targets[@]}"; do
    IFS='|' read -r name binary seeds dict maxlen <<<"$entry"
    fuzzer="$build/bin/$binary"
    log="$build/$binary.log"
    if [ ! -x "$fuzzer" ]; then
        echo "fuzz: no $fuzzer; build it with: cmake --preset fuzz && cmake --build --preset fuzz" >&2
        exit 1
    fi
    corpus="$work/$binary/corpus"
    artifacts="$work/$binary/artifacts"
    mkdir -p "$corpus" "$artifacts"
    cp -r "$root/$seeds"/. "$corpus"/
    case "$binary" in
    tenfall-fuzz-reply) extra_reply_seeds "$corpus" ;;
    tenfall-fuzz-record) extra_record_seeds "$corpus" ;;
    tenfall-fuzz-news) extra_news_seeds "$corpus" ;;
    tenfall-fuzz-config) cp "$root/server/dist/tenfall-server.conf" "$corpus/shipped.conf" ;;
    esac
    rss=1024
    [ "$binary" = tenfall-fuzz-news ] && rss=2048 # a 1 MiB item is laid out whole
    dictArg=()
    [ "$dict" != "-" ] && dictArg=(-dict="$here/$dict")
    status=0
    "$fuzzer" "$corpus" "${dictArg[@]}" -max_len="$maxlen" -max_total_time="$seconds" -seed="$seed" -timeout=10 \
        -rss_limit_mb="$rss" -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 ||
        status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        kept="$build/fuzz-artifacts/$binary"
        mkdir -p "$kept"
        cp "$artifacts"/* "$kept"/ 2>/dev/null || true
        echo "fuzz: $name failed (exit $status); inputs kept in $kept"
        echo "fuzz: replay one with: $fuzzer $kept/<file>"
        failed=1
        continue
    fi
    runs="$(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}')"
    echo "fuzz: $name ($binary): ${runs:-?} executions in ${seconds} s, no fault (log: $log)"
done
exit "$failed"
