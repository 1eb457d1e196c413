#!/usr/bin/env bash
# Set-up, build everything, run every test; then the same tests again under the sanitizers;
# then a short fuzzing run of every reader of a file or a server text.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

# Every C++ file of ours is formatted by the repository's .clang-format.
git ls-files -z '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror

cmake --preset default >/dev/null
cmake --build --preset default -- -j"$jobs"
ctest --preset default -j"$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -- -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j"$jobs"

# Every reader of a file or a server text under libFuzzer (clang's own build), 20 s each.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -- -j"$jobs"
bash tests/fuzz/run.sh 20
