#!/usr/bin/env bash
# Runs one command with DISPLAY set to a private Xvfb server, and returns its status.
# Usage: in_xvfb.sh COMMAND [ARGUMENTS...]
set -uo pipefail
# shellcheck source=xvfb.sh
. "$(dirname "$0")/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb || exit 1
"$@"
