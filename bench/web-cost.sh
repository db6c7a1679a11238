#!/usr/bin/env bash
# What the web view costs: the application (with a probe in the page that counts redraws) under
# Xvfb against quelmir-sim, one row per feed rate and depth, each measured over SECONDS after a
# 10 s warm-up. Per row: CPU (% of one core) and resident memory (MB) of the native process and
# of each WebKit process below it, and the redraws per second the page made (book and tape table
# bodies changed, and the animation frames that showed them). The last rows are the floors: a bare
# WebKitGTK window on an empty page (memory), and the same window changing one line of text ten
# times a second, the snapshots' pace (CPU: what any redraw at that pace costs). RSS counts the
# shared libraries in each process. The machine's other load shows in the figures: compare rows
# of one run, and read the load average printed with them; the last table gives each row's CPU as
# a multiple of the one-line floor's, process by process, when that floor was measured. The
# probe's own cost (an observer per table, a frame callback after each redraw, one log line a
# second) is in the figures too.
# Usage: bench/web-cost.sh [BUILD_DIR=build] [SECONDS=20]   (needs xvfb, xdotool)
# WEB_COST_ROWS='rate 20$|rate 5000$|floor' keeps only the rows whose label matches that extended
# regex, the floor rows among them, so that one change can be weighed on a few rows in one sitting.
# WEB_COST_PHASES=1 adds where the page's main thread spent each second (ms of script, of style
# and layout, and of paint; see redraw_probe.cpp for how each is timed). Timing them forces style
# and layout once per dispatch, so take the CPU columns from a run without it.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-20}
warmup=10
here=$(dirname "$(realpath "$0")")
# shellcheck source=../quelmir-gui/tests/app/session.sh
. "$here/../quelmir-gui/tests/app/session.sh"

out="$build/web-cost"
mkdir -p "$out"
rm -f "$out"/*
trap stop_session EXIT
start_xvfb

# label | simulator options | application options | "heatmap" to show the heatmap from the start
rows=(
  "rate 1|--rate 1|"
  "rate 20|--rate 20|"
  "rate 200|--rate 200|"
  "rate 5000 depth 1|--rate 5000|--depth 1"
  "rate 5000|--rate 5000|"
  "rate 5000 depth 50 rows 50|--rate 5000|--depth 50 --ibkr-rows 50"
  "rate 20 heatmap|--rate 20||heatmap"
  "rate 5000 heatmap|--rate 5000||heatmap"
)

tick=$(getconf CLK_TCK)
# The process and all below it (WebKit's processes are its children, a sandbox may add a level).
tree() {
  local p
  echo "$1"
  for p in $(pgrep -P "$1" || true); do tree "$p"; done
}
# One line per process: pid, name, CPU ticks (user + system), RSS in KiB.
sample() {
  local p
  for p in $(tree "$1"); do
    awk -v pid="$p" 'FNR == 1 && FILENAME ~ /stat$/ {
                       name = $0; sub(/^[^(]*\(/, "", name); sub(/\).*$/, "", name)
                       rest = $0; sub(/^.*\) /, "", rest); split(rest, f, " "); ticks = f[12] + f[13] }
                     /^VmRSS:/ { rss = $2 }
                     END { if (name != "") print pid, name, ticks, rss + 0 }' \
      "/proc/$p/stat" "/proc/$p/status" 2>/dev/null || true
  done
}
# role PID NAME ROOT_PID: what the process is, from its name (cut by the kernel to 15 characters).
role() {
  if [ "$1" = "$3" ]; then echo native; return; fi
  case $2 in
    WebKitWebProces*) echo web ;;
    WebKitNetworkPr*) echo network ;;
    *) echo other ;;
  esac
}
# The last counts the probe logged: "BOOK TAPE FRAMES".
redraws() {
  sed -n 's/.* quelmir_gui::page: redraws book=\([0-9]*\) tape=\([0-9]*\) frames=\([0-9]*\)$/\1 \2 \3/p' "$1" |
    tail -n 1
}
probe_reporting() { [ -n "$(redraws "$1")" ]; }
# The last phase times the probe logged: "SCRIPT LAYOUT PAINT" (ms so far).
phases() {
  sed -n 's/.* quelmir_gui::page: phases script=\([0-9.]*\) layout=\([0-9.]*\) paint=\([0-9.]*\)$/\1 \2 \3/p' "$1" |
    tail -n 1
}
timing_phases=${WEB_COST_PHASES:-}
if [ -n "$timing_phases" ]; then export QUELMIR_PROBE_PHASES=1; fi

header='%-28s %7s %7s %7s %7s | %7s %7s %7s %7s | %7s %7s %7s | %7s %7s %7s\n'
# shellcheck disable=SC2059
printf "$header" row native% web% net% other% nat_MB web_MB net_MB oth_MB book/s tape/s frame/s \
  script layout paint |
  tee "$out/table.txt"

# measure LABEL PID [LOG]: samples the tree of PID over SECONDS and prints its row.
measure() {
  local label=$1 pid=$2 log=${3:-}
  local before after counts_before counts_after phases_before phases_after
  before=$(sample "$pid")
  [ -n "$log" ] && counts_before=$(redraws "$log") && phases_before=$(phases "$log")
  local started
  started=$(date +%s.%N)
  sleep "$seconds"
  after=$(sample "$pid")
  [ -n "$log" ] && counts_after=$(redraws "$log") && phases_after=$(phases "$log")
  local elapsed
  elapsed=$(echo "$(date +%s.%N) - $started" | bc -l)
  declare -A cpu=() rss=()
  local r line p name ticks kib
  for r in native web network other; do cpu[$r]=0 rss[$r]=0; done
  while read -r p name ticks kib; do
    r=$(role "$p" "$name" "$pid")
    rss[$r]=$((rss[$r] + kib))
    line=$(awk -v pid="$p" '$1 == pid { print $3 }' <<<"$before")
    [ -n "$line" ] && cpu[$r]=$((cpu[$r] + ticks - line))
  done <<<"$after"
  one_decimal() { printf '%.1f' "$(echo "$1" | bc -l)"; }
  pct() { one_decimal "100 * $1 / $tick / $elapsed"; }
  mb() { one_decimal "$1 / 1024"; }
  per_second() { one_decimal "($2 - $1) / $elapsed"; }
  local rates=(- - -)
  if [ -n "$log" ]; then
    read -r b0 t0 f0 <<<"$counts_before"
    read -r b1 t1 f1 <<<"$counts_after"
    rates=("$(per_second "$b0" "$b1")" "$(per_second "$t0" "$t1")" "$(per_second "$f0" "$f1")")
  fi
  local spent=(- - -)
  if [ -n "$log" ] && [ -n "$timing_phases" ]; then
    read -r s0 l0 p0 <<<"$phases_before"
    read -r s1 l1 p1 <<<"$phases_after"
    spent=("$(per_second "$s0" "$s1")" "$(per_second "$l0" "$l1")" "$(per_second "$p0" "$p1")")
  fi
  # shellcheck disable=SC2059
  printf "$header" "$label" "$(pct "${cpu[native]}")" "$(pct "${cpu[web]}")" "$(pct "${cpu[network]}")" \
    "$(pct "${cpu[other]}")" "$(mb "${rss[native]}")" "$(mb "${rss[web]}")" "$(mb "${rss[network]}")" \
    "$(mb "${rss[other]}")" "${rates[@]}" "${spent[@]}" | tee -a "$out/table.txt"
}

row_filter=${WEB_COST_ROWS:-.}
chosen() { grep -Eq -- "$row_filter" <<<"$1"; }

n=0
for row in "${rows[@]}"; do
  IFS='|' read -r label sim_options app_options heatmap <<<"$row"
  n=$((n + 1))
  chosen "$label" || continue
  log="$out/app-$n.log"
  # shellcheck disable=SC2086  # the options are words
  start_sim "$build/bin/quelmir-sim" "$out/sim-$n.out" "$out/sim-$n.err" $sim_options
  # shellcheck disable=SC2086
  NO_COLOR=1 QUELMIR_PROBE_HEATMAP=${heatmap:+1} "$build/bin/quelmir-redraw-probe" --host 127.0.0.1 --port "$SIM_PORT" $app_options aapl \
    >"$log" 2>&1 &
  APP_PID=$!
  wait_until 120 find_window 'AAPL (simulated) Orderstack' || { echo "no window for $label; see $log" >&2; exit 1; }
  wait_until 60 probe_reporting "$log" || { echo "the probe never reported for $label; see $log" >&2; exit 1; }
  sleep "$warmup"
  measure "$label" "$APP_PID" "$log"
  kill "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
  stop_sim
done

# label | blank view options
floors=(
  "floor: blank WebKitGTK view|"
  "floor: one line changed 10/s|--ticks-per-second 10"
)
for floor in "${floors[@]}"; do
  IFS='|' read -r label blank_options <<<"$floor"
  chosen "$label" || continue
  # shellcheck disable=SC2086  # the options are words
  "$build/bin/quelmir-blank-view" $blank_options >"$out/blank.log" 2>&1 &
  APP_PID=$!
  wait_until 120 find_window 'Blank web view' || { echo "no blank window; see $out/blank.log" >&2; exit 1; }
  sleep "$warmup"
  measure "$label" "$APP_PID"
  kill "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
done

# Each row's CPU as a multiple of the one-line floor's of this run, process by process: the
# figures that hold from one machine to another, where the percentages differ twofold.
ratios() {
  awk -v floor='floor: one line changed' '
    { label = substr($0, 1, 28); sub(/ +$/, "", label); split(substr($0, 30), f, " ") }
    NR > 1 && label !~ /^floor:/ && label != "" { rows[++n] = label; nat[n] = f[1]; web[n] = f[2] }
    index(label, floor) == 1 { fnat = f[1]; fweb = f[2] }
    END {
      if (fnat + 0 <= 0 || fweb + 0 <= 0 || n == 0) exit
      printf "%-28s %9s %9s\n", "row, x the one-line floor", "native", "web"
      for (i = 1; i <= n; i++) printf "%-28s %8.1fx %8.1fx\n", rows[i], nat[i] / fnat, web[i] / fweb
    }' "$out/table.txt"
}
ratios | tee -a "$out/table.txt"

echo "load average at the end (1/5/15 min): $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores" |
  tee -a "$out/table.txt"
grep -hE ' (WARN|ERROR) ' "$out"/app-*.log | head -n 20 || true
