#!/usr/bin/env bash
# A long run of the whole application under load: quelmir-sim streams depth at 5000 messages a
# second (trades at about a twentieth of that: the simulator has no separate trade-rate option),
# the viewer runs in a private Xvfb, and the resident memory and CPU time of the native process and
# of WebKit's processes are sampled every 10 s. Each depth request's stream is capped so that it
# ends by itself shortly before the planned end; the simulator reports how many depth messages each
# request was sent. The viewer asks again for more rows when too few levels fill (in the first
# seconds, and now and then later), and each new request's stream runs to the cap afresh, so a run
# can last some minutes longer than planned. The viewer's count of applied updates is shown only in
# its footer, so a screenshot of the window at the end is kept for comparing the two by eye.
# Usage: bench/load-run.sh [BUILD_DIR=build] [SECONDS=600]   (needs xvfb, xdotool, imagemagick, bc)
# LOAD_RUN_HEATMAP=1 shows the heatmap for the whole run. LOAD_RUN_OUT=DIR keeps the run's files
# there instead of BUILD_DIR/load-run, so that two runs can go side by side in one sitting.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-600}
rate=5000
here=$(dirname "$(realpath "$0")")
# shellcheck source=../quelmir-gui/tests/app/session.sh
. "$here/../quelmir-gui/tests/app/session.sh"

out=$(realpath -m "${LOAD_RUN_OUT:-$build/load-run}")
mkdir -p "$out"
rm -f "$out"/*
# Room at the end for the viewer to drain what it has queued.
tail_seconds=$((seconds / 20 > 10 ? seconds / 20 : 10))
messages=$((rate * (seconds - tail_seconds)))
# Start-up settles within the first minute (shorter in short trial runs).
warmup=$((seconds >= 120 ? 60 : 10))

trap stop_session EXIT

start_sim "$build/bin/quelmir-sim" "$out/sim.out" "$out/sim.err" --rate "$rate" --depth-messages "$messages"
start_xvfb
NO_COLOR=1 "$build/bin/quelmir" --host 127.0.0.1 --port "$SIM_PORT" aapl >"$out/quelmir.log" 2>&1 &
APP_PID=$!
wait_until 120 find_window 'AAPL (simulated) Orderstack'
# LOAD_RUN_HEATMAP=1: the heatmap shown, as a trader shows it: a click on the company line takes
# the focus out of any field, then the h key.
if [ -n "${LOAD_RUN_HEATMAP:-}" ]; then
  xdotool mousemove --window "$WINDOW" 5 50 click 1
  sleep 1
  xdotool key h
  sleep 1
  import -window "$WINDOW" "$out/heatmap-shown.png" 2>/dev/null || true
fi
started=$SECONDS

tick=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # utime + stime
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# The page is drawn by WebKit's own processes, children of the native one.
web_pids() { pgrep -P "$APP_PID" | tr '\n' ' '; }
web_rss_kib() { local p t=0; for p in $(web_pids); do t=$((t + $(rss_kib "$p" 2>/dev/null || echo 0))); done; echo "$t"; }
web_ticks() { local p t=0; for p in $(web_pids); do t=$((t + $(cpu_ticks "$p" 2>/dev/null || echo 0))); done; echo "$t"; }
# The viewer cancels its first request when it asks for more rows, and the simulator reports that
# request's count too: only a stream that reached the cap has ended by itself.
stream_stopped() { grep -q "^sent depth req_id=[0-9]* count=$messages\$" "$out/sim.err"; }

printf '%6s %10s %9s %12s %9s %s\n' t_s rss_kib cpu_s web_rss_kib web_cpu_s loadavg | tee "$out/samples.txt"
rss_1min='' cpu_1min='' web_cpu_1min='' t_1min='' stop_t='' stop_cpu='' stop_web_cpu=''
next=0
while :; do
  t=$((SECONDS - started))
  if [ "$t" -ge "$next" ]; then
    rss=$(rss_kib "$APP_PID"); cpu=$(cpu_ticks "$APP_PID"); wrss=$(web_rss_kib); wcpu=$(web_ticks)
    printf '%6d %10d %9.1f %12d %9.1f %s\n' "$t" "$rss" "$(echo "$cpu / $tick" | bc -l)" "$wrss" \
      "$(echo "$wcpu / $tick" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/samples.txt"
    if [ -z "$t_1min" ] && [ "$t" -ge "$warmup" ]; then
      rss_1min=$rss cpu_1min=$cpu web_cpu_1min=$wcpu t_1min=$t
    fi
    if [ -z "$stop_t" ] && stream_stopped; then
      stop_t=$t stop_cpu=$cpu stop_web_cpu=$wcpu
    fi
    next=$((next + 10))
  fi
  if [ -n "$stop_t" ] && [ "$t" -ge "$seconds" ]; then break; fi
  if [ "$t" -ge $((seconds * 2)) ]; then echo "the depth stream never reached its cap" >&2; exit 1; fi
  sleep 1
done
kill -0 "$APP_PID" || { echo "quelmir ended during the run" >&2; exit 1; }

# Once the stream has stopped, the native process goes idle when it has applied and sent all it
# had queued; a backlog would keep it busy.
idle() { local a b; a=$(cpu_ticks "$APP_PID"); sleep 2; b=$(cpu_ticks "$APP_PID"); [ $((b - a)) -le 1 ]; }
drained=yes
wait_until 60 idle || drained=no
end_rss=$(rss_kib "$APP_PID")
# Nothing the application writes carries the viewer's update count; the footer shows it.
import -window "$WINDOW" "$out/final.png" 2>/dev/null || true

sum_sent() { sed -n "s/^sent $1 req_id=[0-9]* count=\([0-9]*\)\$/\1/p" "$out/sim.err" | awk '{ t += $1 } END { print t + 0 }'; }
sent=$(sum_sent depth)
trades=$(sum_sent trades)
pct() { echo "scale=1; 100 * ($1) / $tick / ($2)" | bc -l; }
echo
printf '%-44s %s\n' \
  "duration (s)" "$((SECONDS - started))" \
  "depth stream stopped at (s)" "$stop_t" \
  "sim depth messages sent (cap $messages a request)" "${sent:-?}" \
  "sim trades sent" "${trades:-?}" \
  "viewer update_count" "see the footer in $out/final.png" \
  "native idle after the stream stopped" "$drained" \
  "native RSS at ${warmup} s (KiB)" "${rss_1min:-?}" \
  "native RSS at the end (KiB)" "$end_rss" \
  "native CPU % of one core, ${warmup} s..stream stop" "$(pct "$stop_cpu - $cpu_1min" "$stop_t - $t_1min")" \
  "WebKit CPU % of one core, ${warmup} s..stream stop" "$(pct "$stop_web_cpu - $web_cpu_1min" "$stop_t - $t_1min")" \
  "load average at the end (1/5/15 min)" "$(cut -d' ' -f1-3 /proc/loadavg)" | tee "$out/summary.txt"
grep -E ' (WARN|ERROR) ' "$out/quelmir.log" | head -n 20 || true
