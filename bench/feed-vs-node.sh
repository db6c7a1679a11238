#!/usr/bin/env bash
# Depth updates per second over loopback from one simulated gateway: our client's whole
# socket-to-queue path (quelmir-feed-bench) against the @stoqey/ib Node client, in one run,
# plus the decode path alone (quelmir-decode-bench). Not part of `make test`.
#
#   bench/feed-vs-node.sh [BUILD_DIR] [COUNT]      (defaults: build, 200000)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-200000}
bin=$build/bin
for tool in quelmir-sim quelmir-feed-bench quelmir-decode-bench; do
  [[ -x $bin/$tool ]] || { echo "missing $bin/$tool: build it first" >&2; exit 1; }
done

workdir=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT

"$bin/quelmir-sim" --rate 0 --port 0 >"$workdir/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^listening ' "$workdir/sim.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$workdir/sim.out" | head -1)
[[ -n $port ]] || { echo "the simulator did not start" >&2; exit 1; }

rate() { sed -n 's/.* = \([0-9.]*\) updates\/s$/\1/p'; }

# CPU seconds too: on a small machine the simulator's sending speed can cap the wall-clock
# rate, while the CPU each consumer spends per update is its own.
ours_line=$(/usr/bin/time -f '%U %S' -o "$workdir/ours.cpu" \
  "$bin/quelmir-feed-bench" --host 127.0.0.1 --port "$port" --symbol AAPL --count "$count")
node_line=$(cd "$root" && /usr/bin/time -f '%U %S' -o "$workdir/node.cpu" \
  node bench/stoqey-depth-consumer.mjs --host 127.0.0.1 --port "$port" --symbol AAPL --count "$count")
ours_cpu=$(awk '{ print $1 + $2 }' "$workdir/ours.cpu")
node_cpu=$(awk '{ print $1 + $2 }' "$workdir/node.cpu")
decode=$("$bin/quelmir-decode-bench" --benchmark_filter='BM_DecodeDepthL2/65536' 2>/dev/null |
  sed -n 's/.*items_per_second=\([0-9.]*\)\([kMG]\?\)\/s.*/\1 \2/p' | head -1 |
  awk '{ m = ($2 == "k") ? 1e3 : ($2 == "M") ? 1e6 : ($2 == "G") ? 1e9 : 1; printf "%.0f", $1 * m }')

ours=$(rate <<<"$ours_line")
node=$(rate <<<"$node_line")
printf '%-34s %s\n' "quelmir-feed-bench (socket->queue)" "$ours_line"
printf '%-34s %s\n' "@stoqey/ib (socket->event)" "$node_line"
printf '%-34s %s updates/s\n' "quelmir-decode-bench (decode path)" "$decode"
awk -v o="$ours" -v n="$node" -v d="$decode" -v oc="$ours_cpu" -v nc="$node_cpu" -v c="$count" 'BEGIN {
  printf "process CPU per update: quelmir %.2f us, node %.2f us (whole process, start-up included)\n",
         oc * 1e6 / c, nc * 1e6 / c
  printf "ratio socket->queue / node: %.1fx wall-clock, %.1fx by CPU (aim >= 3x)\n", o / n, nc / oc
  printf "ratio decode / node:        %.1fx (aim >= 10x)\n", d / n
}'
