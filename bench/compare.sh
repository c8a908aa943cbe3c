#!/usr/bin/env bash
# Compares two builds of the agent on the same paths, each in a world of its own, alternating
# which goes first in every round, and prints the median and range of the per-round ratios
# new/old. Pairing the runs takes out most of what moves between runs on a shared machine, which
# a comparison with nginx, run at another moment, cannot.
# Usage: bash bench/compare.sh OLD-BINARY NEW-BINARY [rounds] [seconds-per-run]
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD-BINARY NEW-BINARY [rounds=8] [seconds-per-run=3]" >&2
  exit 2
fi
old="$(realpath "$1")"
new="$(realpath "$2")"
rounds="${3:-8}"
seconds="${4:-3}"
connections=32
cd "$(dirname "$0")/.."
. bench/agent_world.sh
bash scripts/setup.sh --bench >/dev/null

old_port="$(free_port)"
new_port="$(free_port "$old_port")"
make_world "$work/old"
make_world "$work/new"
start_agent "$old" "$work/old" "$old_port"
pids+=($!)
start_agent "$new" "$work/new" "$new_port"
pids+=($!)
wait_for_port "$old_port"
wait_for_port "$new_port"

origin="https://app.brelko.com"
printf '%-22s %12s %12s %9s %15s\n' "path" "old req/s" "new req/s" "new/old" "range"
status() { curl -s -o /dev/null -w '%{http_code}' -H "Origin: $3" "http://127.0.0.1:$1$2"; }
compare() {  # label path origin
  local old_runs="" new_runs="" ratios="" o n
  # Builds that answer differently do different work.
  o="$(status "$old_port" "$2" "$3")"
  n="$(status "$new_port" "$2" "$3")"
  if [ "$o" != "$n" ]; then
    echo "$1: the old build answers $o, the new one $n" >&2
    exit 1
  fi
  for round in $(seq "$rounds"); do
    if ((round % 2)); then
      o="$(requests_per_second "$old_port" "$2" "$3" "$seconds" "$connections")"
      n="$(requests_per_second "$new_port" "$2" "$3" "$seconds" "$connections")"
    else
      n="$(requests_per_second "$new_port" "$2" "$3" "$seconds" "$connections")"
      o="$(requests_per_second "$old_port" "$2" "$3" "$seconds" "$connections")"
    fi
    old_runs+="$o"$'\n'; new_runs+="$n"$'\n'
    ratios+="$(awk -v n="$n" -v o="$o" 'BEGIN { printf "%.3f", n / o }')"$'\n'
  done
  printf '%-22s %12s %12s %9s %7s..%-7s\n' "$1" \
    "$(printf '%s' "$old_runs" | median)" "$(printf '%s' "$new_runs" | median)" \
    "$(printf '%s' "$ratios" | median)" \
    "$(printf '%s' "$ratios" | sort -g | head -1)" "$(printf '%s' "$ratios" | sort -g | tail -1)"
}
compare "404 unknown path" "/no-such-path" "$origin"
compare "403 foreign origin" "/health-check" "https://evil.test"
compare "can-open true" "/can-open?user_id=u1" "$origin"
compare "health-check" "/health-check" "$origin"
