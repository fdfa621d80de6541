#!/usr/bin/env bash
# Downloads a 1 GiB file from a local server with the resumable download engine and with
# `curl -o`, alternating, several times each, and prints both throughputs and their ratio; then
# the engine's peak resident memory for a 64 MiB and a 1 GiB file.
# Uses the build's outputs; builds nothing itself:
#   cmake -S . -B build && cmake --build build --target twk-devserver bench_DownloadBench
#   bench/download.sh [build folder] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${2:-5}
server=$build/tools/devserver/twk-devserver
engine=$build/bench/bench_DownloadBench
for program in "$server" "$engine"; do
    [ -x "$program" ] || { echo "missing $program: build it first" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "curl is needed as the peer tool" >&2; exit 1; }

work=$(mktemp -d /tmp/twk-download-bench.XXXXXX)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/content" "$work/parts"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/content/small.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/content/large.bin"

"$server" --root "$work/content" --port 0 >"$work/server.log" 2>&1 &
server_pid=$!
base=
for _ in $(seq 100); do
    base=$(sed -n 's/^Serving .* at \(http:[^ ]*\)$/\1/p' "$work/server.log")
    [ -n "$base" ] && break
    sleep 0.1
done
[ -n "$base" ] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

size=$(stat -c %s "$work/content/large.bin")
engine_times=()
curl_times=()
for round in $(seq "$rounds"); do
    read -r seconds bytes _ < <("$engine" "$base/large.bin" "$work/parts" "$work/engine.bin")
    [ "$bytes" = "$size" ] && cmp -s "$work/engine.bin" "$work/content/large.bin" ||
        { echo "engine download $round is wrong" >&2; exit 1; }
    engine_times+=("$seconds")
    rm -f "$work/engine.bin"

    seconds=$(curl -s -o "$work/curl.bin" -w '%{time_total}' "$base/large.bin")
    [ "$(stat -c %s "$work/curl.bin")" = "$size" ] || { echo "curl download $round is short" >&2; exit 1; }
    curl_times+=("$seconds")
    rm -f "$work/curl.bin"
    echo "round $round: engine ${engine_times[-1]} s, curl ${curl_times[-1]} s"
done

read -r _ _ rss_small < <("$engine" "$base/small.bin" "$work/parts" "$work/small-out.bin")
rm -f "$work/small-out.bin"
read -r _ _ rss_large < <("$engine" "$base/large.bin" "$work/parts" "$work/large-out.bin")
rm -f "$work/large-out.bin"

python3 - "$size" "$rss_small" "$rss_large" "${engine_times[*]}" "${curl_times[*]}" <<'PY'
import statistics, sys
size, rss_small, rss_large = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
engine = [float(t) for t in sys.argv[4].split()]
curl = [float(t) for t in sys.argv[5].split()]
mib = size / 1048576
e, c = mib / statistics.median(engine), mib / statistics.median(curl)
print(f"1 GiB over 127.0.0.1, median of {len(engine)} rounds each")
print(f"  engine: {e:8.1f} MiB/s")
print(f"  curl -o: {c:7.1f} MiB/s")
print(f"  ratio engine/curl: {e / c:.3f} (target >= 0.95)")
print(f"engine peak RSS: 64 MiB file {rss_small / 1024:.1f} MiB, 1 GiB file {rss_large / 1024:.1f} MiB, "
      f"growth {round((rss_large - rss_small) / 1024, 1) + 0.0:.1f} MiB (target <= 16 MiB)")
PY
