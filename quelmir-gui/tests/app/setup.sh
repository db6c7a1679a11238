# shellcheck shell=bash
# Sourced first by every application test: the arguments they all take, the test's own files, and
# the session up to the viewer's window; with it come the checks on the window's picture.
# shellcheck source=session.sh
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
# shellcheck source=book_picture.sh
. "$(dirname "${BASH_SOURCE[0]}")/book_picture.sh"

# setup_app_test NAME QUELMIR QUELMIR_SIM [OWN...] ARTIFACT_DIR: called with the test's name and
# its own arguments; sets exe, sim and artifacts, and begins the test (begin_app_test). Whatever a
# test takes besides stands between the simulator and the artifact directory.
setup_app_test() {
  local name=$1
  shift
  # shellcheck disable=SC2034  # read by start_app and by the tests
  exe=$1 sim=$2 artifacts=${*: -1}
  begin_app_test "$artifacts" "$name"
}

# start_gateway [OPTIONS...]: the test's simulated gateway (start_sim), its output in SIM_OUT and
# SIM_ERR.
start_gateway() { start_sim "$sim" "$SIM_OUT" "$SIM_ERR" "$@"; }

# open_window [ARGUMENTS...] SYMBOL: starts the viewer (start_app) and waits for the window the
# simulator's feed of SYMBOL gives; without it the test fails.
open_window() {
  local symbol=${*: -1}
  local title="${symbol^^} (simulated) Orderstack"
  start_app "$@"
  wait_until 120 find_window "$title" || fail "no window titled '$title'"
}

# open_session [SIM_OPTIONS...] -- [ARGUMENTS...] SYMBOL: the test's simulated gateway with
# SIM_OPTIONS, a private X server, and the viewer's window for SYMBOL (open_window). Variables set
# on the call reach the viewer, and the simulator and the X server, which ignore them.
open_session() {
  local sim_options=()
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
    sim_options+=("$1")
    shift
  done
  shift
  start_gateway "${sim_options[@]}" && start_xvfb && open_window "$@"
}
