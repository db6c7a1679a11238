#!/usr/bin/env bash
# What the recording proxy costs the feed: quelmir-feed-bench against the simulator directly
# and through `quelmir-sim --upstream ... --record ...` (recording to a temporary directory), over
# loopback, in one run. Runs alternate between the two paths; the table gives each path's median.
# Not part of `make test`. Aim: the proxy adds no more than 5 % to the time.
#
#   bench/proxy-cost.sh [BUILD_DIR] [COUNT] [RUNS]      (defaults: build, 200000, 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-200000}
runs=${3:-5}
bin=$build/bin
for tool in quelmir-sim quelmir-feed-bench; do
  [[ -x $bin/$tool ]] || { echo "missing $bin/$tool: build it first" >&2; exit 1; }
done

workdir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$workdir"
}
trap cleanup EXIT

# Starts quelmir-sim with the given options and prints its port.
start_sim() {
  local out=$workdir/sim-${#pids[@]}.out
  "$bin/quelmir-sim" --port 0 "$@" >"$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^listening ' "$out" 2>/dev/null && break
    sleep 0.1
  done
  local port
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out" | head -1)
  [[ -n $port ]] || { echo "quelmir-sim $* did not start" >&2; exit 1; }
  echo "$port"
}

sim_port=$(start_sim --rate 0)
proxy_port=$(start_sim --upstream "127.0.0.1:$sim_port" --record "$workdir/session.qlmrec")

seconds() {
  "$bin/quelmir-feed-bench" --host 127.0.0.1 --port "$1" --symbol AAPL --count "$count" |
    sed -n 's/.* in \([0-9.]*\) s = .*/\1/p'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$workdir/direct" && : >"$workdir/proxy"
for _ in $(seq "$runs"); do
  seconds "$sim_port" >>"$workdir/direct"
  seconds "$proxy_port" >>"$workdir/proxy"
done
direct=$(median <"$workdir/direct")
proxy=$(median <"$workdir/proxy")
recorded=$(du -cb "$workdir"/session.qlmrec* | tail -1 | cut -f1)

printf '%-28s %10s %14s   %s\n' "path ($count updates)" "median s" "updates/s" "all runs (s)"
for path in direct proxy; do
  m=${!path}
  printf '%-28s %10.3f %14.0f   %s\n' "$path" "$m" "$(awk -v c="$count" -v s="$m" 'BEGIN { print c / s }')" \
    "$(tr '\n' ' ' <"$workdir/$path")"
done
awk -v d="$direct" -v p="$proxy" -v b="$recorded" -v r="$runs" 'BEGIN {
  printf "proxy cost: %+.1f %% of the direct time (aim <= 5 %%); %.1f MB recorded over %d runs\n",
         (p - d) * 100 / d, b / 1e6, r
}'
