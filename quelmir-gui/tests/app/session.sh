# shellcheck shell=bash
# Sourced by the application tests (through setup.sh) and by the benchmarks that run the
# simulator or the whole application: the simulated gateway on a free loopback port, the window
# found by its title, and the checks on the application's log.
# Builds on the shell tests' Xvfb helper (start_xvfb, stop_xvfb, wait_until).
# shellcheck source=../shell/xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/../shell/xvfb.sh"

sim_listening() { head -n 1 "$1" 2>/dev/null | grep -q '^listening 127\.0\.0\.1:[0-9]*$'; }

# start_sim EXECUTABLE OUT_FILE ERR_FILE [OPTIONS...]: starts quelmir-sim on a free port and sets
# SIM_PID and SIM_PORT once its first stdout line has named the port.
start_sim() {
  local exe=$1 out=$2 err=$3
  shift 3
  # Emptied before the start, not only by the redirection below: the child opens the files a
  # moment after this shell goes on, and until then a file left by an earlier simulator names
  # that one's port, which a later socket of the test may well have been given since.
  : >"$out"
  : >"$err"
  "$exe" --port 0 "$@" >"$out" 2>"$err" &
  SIM_PID=$!
  wait_until 60 sim_listening "$out" || return 1
  # shellcheck disable=SC2034  # read by the scripts that source this file
  SIM_PORT=$(head -n 1 "$out" | sed 's/.*://')
  [ -n "$SIM_PORT" ]
}

stop_sim() {
  if [ -n "${SIM_PID:-}" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=
  fi
}

# stop_session: ends whatever was started of the application (APP_PID), the simulator and Xvfb;
# meant for an EXIT trap.
stop_session() {
  if [ -n "${APP_PID:-}" ]; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
  fi
  stop_sim
  stop_xvfb
}

# start_app [OPTIONS...]: starts the viewer ($exe) against the simulator without colours, its
# standard output appended to LOG and its standard error to APP_ERR (LOG when unset); stop_app
# ends it.
start_app() {
  NO_COLOR=1 "$exe" --host 127.0.0.1 --port "$SIM_PORT" "$@" >>"$LOG" 2>>"${APP_ERR:-$LOG}" &
  APP_PID=$!
}
stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
}

# find_window TITLE: sets WINDOW to the visible window whose whole title is TITLE. xdotool reads
# the title as a regular expression: the brackets of "AAPL (simulated) Orderstack" are made
# literal.
find_window() {
  local pattern=${1//(/[(]}
  pattern=${pattern//)/[)]}
  WINDOW=$(xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null | head -n 1) && [ -n "$WINDOW" ]
}

# title_is TITLE: the title of WINDOW is exactly TITLE.
title_is() { [ "$(xdotool getwindowname "$WINDOW" 2>/dev/null)" = "$1" ]; }

# in_order FILE TEXT...: each TEXT occurs on some line of FILE after the line of the TEXT before it.
# Names the first one missing.
in_order() {
  local file=$1 after=0 text found
  shift
  for text in "$@"; do
    found=$(grep -nF -- "$text" "$file" | awk -F: -v after="$after" '$1 > after { print $1; exit }')
    if [ -z "$found" ]; then
      echo "not found after line $after of $file: $text" >&2
      return 1
    fi
    after=$found
  done
}

# begin_app_test ARTIFACT_DIR NAME: the application's log (LOG) and the simulator's output
# (SIM_OUT, SIM_ERR) of one test, fresh under ARTIFACT_DIR; the session ends with the script,
# and fail MESSAGE ends the test with both logs shown.
begin_app_test() {
  mkdir -p "$1"
  LOG="$1/$2.log" SIM_OUT="$1/$2-sim.out" SIM_ERR="$1/$2-sim.err"
  rm -f "$LOG" "$SIM_OUT" "$SIM_ERR"
  trap stop_session EXIT
}

fail() {
  echo "FAILED: $*" >&2
  echo "--- application log" >&2; cat "$LOG" >&2
  echo "--- simulator stderr (last 40 lines)" >&2; tail -n 40 "$SIM_ERR" >&2
  exit 1
}
