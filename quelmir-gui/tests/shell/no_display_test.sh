#!/usr/bin/env bash
# Without a display the shell cannot start: a failure status and a message naming the cause.
# Usage: no_display_test.sh QUELMIR_EXECUTABLE
set -uo pipefail
exe=$1
err=$(env -u DISPLAY -u WAYLAND_DISPLAY NO_COLOR=1 "$exe" --port 1 2>&1 >/dev/null)
status=$?
if [ "$status" -eq 0 ]; then
  echo "quelmir succeeded without a display" >&2
  exit 1
fi
case "$err" in
  "An error occurred while running the desktop application: "*) ;;
  *) echo "unexpected message: $err" >&2; exit 1 ;;
esac
echo "status $status: $err"
