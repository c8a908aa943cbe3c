#!/usr/bin/env bash
# Installs what is missing, builds the agent and runs it on 127.0.0.1:42950 until Ctrl-C.
# On Linux it runs in the foreground. On macOS the bundle is started through LaunchServices, as
# Finder or a login starts it, so that macOS asks the user's consent for the agent itself and not
# for the terminal; its log is shown here as it grows, and Ctrl-C stops it in order.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A folder of its own: the test builds keep theirs, with their tests on.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DAPP_AGENT_TESTS=OFF
cmake --build build-release -j"$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN)"
if [ "$(uname -s)" != Darwin ]; then
  exec ./build-release/BrelkoAppAgent "$@"
fi

bundle="$PWD/build-release/BrelkoAppAgent.app"
executable="$bundle/Contents/MacOS/BrelkoAppAgent"
# LaunchServices starts an app with launchd's environment, not this shell's, and in the folder /,
# where no App.toml of this tree is found: the APP_AGENT_ settings of this shell are handed on
# with open --env, which macOS 13 brought.
if [ "$(sw_vers -productVersion | cut -d. -f1)" -lt 13 ]; then
  echo "run.sh: macOS before 13 cannot hand settings to an app started by LaunchServices;" \
    "starting the executable from this terminal, so the Automation prompt names the terminal" >&2
  exec "$executable" "$@"
fi
settings=()
while IFS= read -r setting; do
  settings+=(--env "$setting")
done < <(env | grep -E '^APP_AGENT_[A-Za-z_]*=' || true)

# The log as the agent will find it: in its base folder, by default the folder holding the bundle.
base="${APP_AGENT_LOCATION_BASE_PATH:-$PWD/build-release}"
logs="${APP_AGENT_LOGS_DIR_LOCATION:-logs}"
[[ "$logs" == /* ]] || logs="$base/$logs"
log="$logs/BrelkoAppAgent.log"
mkdir -p "$logs" 2>/dev/null || true
# Standard error holds what a start that fails says before any log exists.
errors="$PWD/build-release/run-errors.txt"
: >"$errors"

# The processes of this build's executable; those already running are left alone.
agent_pids() {
  ps -axo pid=,command= | awk -v executable="$executable" \
    '{ pid = $1; sub(/^ *[0-9]+ /, ""); if (index($0, executable) == 1) print pid }'
}
earlier="$(agent_pids)"

tail -n 0 -F "$log" 2>/dev/null &
tail_pid=$!
# -n: a new instance even when another copy with the same bundle identifier runs.
open -W -n --stderr "$errors" ${settings[@]+"${settings[@]}"} "$bundle" --args "$@" &
open_pid=$!

# Ends what this script started: the agent (in order, with SIGTERM) and the log's display.
finish() {
  local status="$1" pid waited=0
  trap - INT TERM
  for pid in $(agent_pids); do
    grep -qxF "$pid" <<<"$earlier" || kill -TERM "$pid" 2>/dev/null || true
  done
  # open -W returns once the agent has ended, which takes at most its 6-second stop.
  while kill -0 "$open_pid" 2>/dev/null && [ "$waited" -lt 80 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$open_pid" 2>/dev/null; then
    echo "run.sh: the agent did not stop within 8 seconds" >&2
    kill "$open_pid" 2>/dev/null || true
    status=1
  fi
  sleep 0.2
  kill "$tail_pid" 2>/dev/null || true
  if [ -s "$errors" ]; then
    cat "$errors" >&2
    status=1
  fi
  exit "$status"
}
trap 'finish 0' INT TERM
# Until the agent ends by itself: /shutdown, a failed start, a quit from macOS.
wait "$open_pid" || true
finish 0
