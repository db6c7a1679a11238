#!/usr/bin/env bash
# The application's headless core (feed start, subscription and forwarding tasks, events turned
# into JSON) against quelmir-sim at a fixed depth rate, without a window: its CPU time apart
# from drawing. Trades come at about a twentieth of the depth rate.
# Usage: bench/core-load.sh [BUILD_DIR=build] [SECONDS=60] [RATE=5000]
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-60}
rate=${3:-5000}
here=$(dirname "$(realpath "$0")")
# shellcheck source=../quelmir-gui/tests/app/session.sh
. "$here/../quelmir-gui/tests/app/session.sh"

out=$(mktemp -d)
trap 'stop_sim; rm -rf "$out"' EXIT
start_sim "$build/bin/quelmir-sim" "$out/sim.out" "$out/sim.err" --rate "$rate"
echo "quelmir-sim --rate $rate on port $SIM_PORT; load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/quelmir-core-load" --port "$SIM_PORT" --seconds "$seconds" 2>"$out/core.err" ||
  { cat "$out/core.err" >&2; exit 1; }
