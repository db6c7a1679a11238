#!/usr/bin/env bash
# What the recording proxy costs the feed: quelmir-feed-bench against the simulator directly
# and through `quelmir-sim --upstream ... --record ...` (recording to a temporary directory), over
# loopback, in one run. Runs alternate between the two paths; the table gives each path's median,
# then the CPU the proxy process spends per update beside the client's own (on a small, shared
# machine the proxy's CPU competes with the client's and the wall clock varies a lot).
# Not part of `make test`. Aim: the proxy adds no more than 5 % to the time.
# With two cores or more, the simulator and the proxy share one core and the client has another
# (PIN=0 leaves placement to the scheduler): unpinned, three busy processes on two cores land
# differently from run to run, and the direct path alone then spreads from 0.2 to 0.8 s.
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

# Starts quelmir-sim with the given options; sets `port` (no subshell, so `pids` keeps its pid).
start_sim() {
  local out=$workdir/sim-${#pids[@]}.out
  "$bin/quelmir-sim" --port 0 "$@" >"$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^listening ' "$out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out" | head -1)
  [[ -n $port ]] || { echo "quelmir-sim $* did not start" >&2; exit 1; }
}

start_sim --rate 0
sim_port=$port
start_sim --upstream "127.0.0.1:$sim_port" --record "$workdir/session.qlmrec"
proxy_port=$port

client_cpus=()
if [[ ${PIN:-1} == 1 ]] && (($(nproc) >= 2)) && command -v taskset >/dev/null; then
  for pid in "${pids[@]}"; do taskset -pc 0 "$pid" >/dev/null; done
  client_cpus=(taskset -c 1)
  echo "simulator and proxy on CPU 0, client on CPU 1"
fi

# Wall seconds of one run on stdout; the client's CPU seconds appended to $workdir/$2.cpu.
seconds() {
  "${client_cpus[@]}" /usr/bin/time -f '%U %S' -a -o "$workdir/$2.cpu" \
    "$bin/quelmir-feed-bench" --host 127.0.0.1 --port "$1" --symbol AAPL --count "$count" |
    sed -n 's/.* in \([0-9.]*\) s = .*/\1/p'
}
cpu_sum() { awk '{ s += $1 + $2 } END { print s }' "$workdir/$1.cpu"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The proxy's own CPU time, which a busy machine's wall clock hides: user + system ticks.
proxy_ticks() { awk '{ print $14 + $15 }' "/proc/${pids[1]}/stat"; }

: >"$workdir/direct" && : >"$workdir/proxy"
ticks_before=$(proxy_ticks)
for _ in $(seq "$runs"); do
  seconds "$sim_port" direct >>"$workdir/direct"
  seconds "$proxy_port" proxy >>"$workdir/proxy"
done
proxy_cpu=$(awk -v t="$(( $(proxy_ticks) - ticks_before ))" -v hz="$(getconf CLK_TCK)" 'BEGIN { print t / hz }')
direct=$(median <"$workdir/direct")
direct_best=$(sort -g "$workdir/direct" | head -1)
proxy=$(median <"$workdir/proxy")
proxy_best=$(sort -g "$workdir/proxy" | head -1)
recorded=$(du -cb "$workdir"/session.qlmrec* | tail -1 | cut -f1)

printf '%-28s %10s %10s %14s   %s\n' "path ($count updates)" "median s" "best s" "updates/s" "all runs (s)"
for path in direct proxy; do
  m=${!path}
  printf '%-28s %10.3f %10.3f %14.0f   %s\n' "$path" "$m" "$(sort -g "$workdir/$path" | head -1)" \
    "$(awk -v c="$count" -v s="$m" 'BEGIN { print c / s }')" "$(tr '\n' ' ' <"$workdir/$path")"
done
awk -v d="$direct" -v p="$proxy" -v b="$recorded" -v r="$runs" -v cpu="$proxy_cpu" -v c="$count" \
  -v dc="$(cpu_sum direct)" -v pc="$(cpu_sum proxy)" -v db="$direct_best" -v pb="$proxy_best" 'BEGIN {
  printf "proxy cost: %+.1f %% of the direct median time, %+.1f %% of the best (aim <= 5 %%); %.1f MB recorded over %d runs\n",
         (p - d) * 100 / d, (pb - db) * 100 / db, b / 1e6, r
  printf "proxy process CPU: %.2f s in all, %.2f us per update forwarded and recorded\n",
         cpu, cpu * 1e6 / (c * r)
  printf "client CPU per update: %.2f us direct, %.2f us through the proxy; the proxy adds %.1f %% to the client'"'"'s CPU\n",
         dc * 1e6 / (c * r), pc * 1e6 / (c * r), cpu * 100 / pc
}'
