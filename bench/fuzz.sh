#!/usr/bin/env bash
# Runs the fuzz harnesses of tests/fuzz as libFuzzer fuzzers, by hand (not part of CI).
#
#   bench/fuzz.sh [seconds-per-harness] [Name ...]
#
# Builds its own folder build-fuzz with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# included), then runs each named harness (all of them when none is named) one after the other for
# the given time (60 s by default). The committed seed corpus is read and never written: new inputs
# go to build-fuzz/corpus/<Name>, crash inputs to build-fuzz/crashes/<Name>. An input worth keeping
# belongs in tests/fuzz/crashes/<Name>/ once its fault is mended, where every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    for source in tests/fuzz/*Fuzz.cpp; do
        name=$(basename "$source" Fuzz.cpp)
        harnesses+=("$name")
    done
fi

if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTWK_FUZZ=ON -DTWK_BUILD_UI=OFF -DTWK_BUILD_BENCH=OFF >/dev/null
targets=()
for name in "${harnesses[@]}"; do
    targets+=("fuzz_$name")
done
cmake --build build-fuzz -j "${TWK_FUZZ_BUILD_JOBS:-3}" --target "${targets[@]}"

# The harnesses that read files or unpack archives make and remove a small folder tree on every
# run: on tmpfs they run some thirty times faster than on a disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

status=0
for name in "${harnesses[@]}"; do
    mkdir -p "build-fuzz/corpus/$name" "build-fuzz/crashes/$name"
    echo "== $name: ${seconds} s"
    # Standard output is closed: some parsers under test print a line for every run.
    "build-fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -close_fd_mask=1 \
        -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/crashes/$name/" \
        "build-fuzz/corpus/$name" "tests/fuzz/corpus/$name" 2>"build-fuzz/$name.log" || status=1
    grep -E "^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)|ERROR|SUMMARY" \
        "build-fuzz/$name.log" || true
done
exit $status
