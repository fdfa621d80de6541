#!/usr/bin/env bash
# The two costly parts of a client patch step, each set beside its peer tool in one run:
# extracting a 1 GiB archive of 5,000 files (engine against `unzip -o -q`) and applying a
# resource-database patch of 100,000 records (engine against the `sqlite3` shell, one statement
# per transaction). Uses the build's outputs; builds nothing itself:
#   cmake -S . -B build -DTWK_BUILD_BENCH=ON && cmake --build build --target bench_PatchExtractBench bench_RdbPatchBench
#   bench/patchstep.sh [build folder] [rounds] [records]
# The generated archive (about 700 MiB) is kept in $TWK_BENCH_CACHE when that is set, so that
# later runs skip building it; otherwise everything goes into a temporary folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-3}
records=${3:-100000}
extract=$build/bench/bench_PatchExtractBench
rdb=$build/bench/bench_RdbPatchBench
for program in "$extract" "$rdb"; do
    [ -x "$program" ] || { echo "missing $program: build it first" >&2; exit 1; }
done
for tool in unzip sqlite3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed as the peer tool" >&2; exit 1; }
done

work=$(mktemp -d /tmp/twk-patchstep.XXXXXX)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
archive_folder=${TWK_BENCH_CACHE:-$work/archive}

echo "== archive extraction"
"$extract" "$archive_folder" "$rounds"
# Only the archive may stay behind, and only in the cache folder.
rm -rf "$archive_folder/engine" "$archive_folder/unzip"

echo "== resource-database patch"
"$rdb" "$work/rdb" "$rounds" "$records"
