# Sourced by the window tests: a private X server on a free display, stopped on exit, and a
# polling helper. Needs Xvfb (package xvfb).

# start_xvfb [WIDTHxHEIGHT]: starts Xvfb with a screen of that size (1280x800 unless given); the
# server picks a free display number and writes it to the pipe (-displayfd).
start_xvfb() {
  local fifo screen=${1:-1280x800}
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number
  read -r -t 60 number <"$fifo" || { echo "Xvfb did not start" >&2; rm -f "$fifo"; return 1; }
  rm -f "$fifo"
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
wait_until() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "gave up after ${limit}s waiting for: $*" >&2
      return 1
    fi
    sleep 0.2
  done
}
