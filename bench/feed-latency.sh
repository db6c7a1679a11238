#!/usr/bin/env bash
# Delivery latency at a few steady rates: of single depth rows, from a row's arrival at the
# client's socket to its receipt from the depth queue (quelmir-feed-bench --latency) and to the
# emission of the snapshot that holds it (quelmir-page-latency); and of trades, the tape's, from a
# trade's arrival at the socket to the shell's delivery of it to the page (quelmir-page-latency
# --trades; the simulator sends about one trade per twenty depth messages, so a slow rate takes
# TRADES/rate*20 seconds). Not part of `make test`.
#
#   bench/feed-latency.sh [BUILD_DIR=build] [ROWS=1000] [RATES="50 500 5000"] [TRADES=200]
set -euo pipefail
build=$(realpath "${1:-build}")
rows=${2:-1000}
rates=${3:-50 500 5000}
trades=${4:-200}
here=$(dirname "$(realpath "$0")")
# shellcheck source=../quelmir-gui/tests/app/session.sh
. "$here/../quelmir-gui/tests/app/session.sh"

declare -A paths=([feed]="socket -> depth queue" [page]="socket -> snapshot emitted"
  [tape]="socket -> trade to the page")
# measure TOOL RATE: the tool's summary line against the simulator on SIM_PORT.
measure() {
  case $1 in
    feed) "$build/bin/quelmir-feed-bench" --host 127.0.0.1 --port "$SIM_PORT" --symbol AAPL \
      --count "$rows" --latency ;;
    page) "$build/bin/quelmir-page-latency" --port "$SIM_PORT" --count "$rows" | head -n 1 ;;
    tape) "$build/bin/quelmir-page-latency" --port "$SIM_PORT" --trades --count "$trades" \
      --skip 10 --timeout $((trades * 40 / $2 + 60)) | head -n 1 ;;
  esac
}

out=$(mktemp -d)
trap 'stop_sim; rm -rf "$out"' EXIT
echo "load average $(cut -d' ' -f1-3 /proc/loadavg); $rows rows (or $trades trades) per figure," \
  "after 100 rows (10 trades) left out"
printf '%8s  %-28s %9s %9s %9s\n' rows/s path p50_ms p99_ms max_ms
for rate in $rates; do
  # Each tool subscribes afresh, so each gets its own simulator and the same stream.
  for tool in feed page tape; do
    start_sim "$build/bin/quelmir-sim" "$out/sim.out" "$out/sim.err" --rate "$rate"
    if ! line=$(measure "$tool" "$rate"); then
      echo "the $tool figure at $rate rows/s failed; the last lines of the simulator" \
        "on port $SIM_PORT:" >&2
      tail -n 20 "$out/sim.err" >&2
      exit 1
    fi
    stop_sim
    sed -n 's/.*p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms, max \([0-9.]*\) ms.*/\1 \2 \3/p' <<<"$line" |
      { read -r p50 p99 max; printf '%8s  %-28s %9s %9s %9s\n' "$rate" "${paths[$tool]}" "$p50" "$p99" "$max"; }
  done
done
