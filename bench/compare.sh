#!/usr/bin/env bash
# Compares two builds of the agent on the same paths, each in a world of its own, alternating
# which goes first in every round, and prints the median and range of the per-round ratios
# new/old, of requests a second and of the server's CPU time per request (its user and system
# time over the run, divided by the requests answered). Pairing the runs takes out most of what
# moves between runs on a shared machine, which a comparison with nginx, run at another moment,
# cannot; the CPU time per request moves less than the rate, which wrk's share of the two cores
# sways.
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
old_pid="${pids[0]}"
new_pid="${pids[1]}"
printf '%-20s %10s %10s %8s %13s %8s %8s %8s %13s\n' "path" "old req/s" "new req/s" "new/old" \
  "range" "old us" "new us" "new/old" "range"
status() { curl -s -o /dev/null -w '%{http_code}' -H "Origin: $3" "http://127.0.0.1:$1$2"; }
# The median of a column of numbers, then its range.
summary() {
  printf '%s %s..%s' "$(median)" "$(printf '%s' "$1" | sort -g | head -1)" \
    "$(printf '%s' "$1" | sort -g | tail -1)"
}
compare() {  # label path origin
  local old_rates="" new_rates="" old_cpu="" new_cpu="" rate_ratios="" cpu_ratios="" o n
  # Builds that answer differently do different work.
  o="$(status "$old_port" "$2" "$3")"
  n="$(status "$new_port" "$2" "$3")"
  if [ "$o" != "$n" ]; then
    echo "$1: the old build answers $o, the new one $n" >&2
    exit 1
  fi
  for round in $(seq "$rounds"); do
    if ((round % 2)); then
      o="$(load_measured "$old_pid" "$old_port" "$2" "$3" "$seconds" "$connections")"
      n="$(load_measured "$new_pid" "$new_port" "$2" "$3" "$seconds" "$connections")"
    else
      n="$(load_measured "$new_pid" "$new_port" "$2" "$3" "$seconds" "$connections")"
      o="$(load_measured "$old_pid" "$old_port" "$2" "$3" "$seconds" "$connections")"
    fi
    read -r o_rate o_us <<<"$o"
    read -r n_rate n_us <<<"$n"
    old_rates+="$o_rate"$'\n'; new_rates+="$n_rate"$'\n'
    old_cpu+="$o_us"$'\n'; new_cpu+="$n_us"$'\n'
    rate_ratios+="$(awk -v n="$n_rate" -v o="$o_rate" 'BEGIN { printf "%.3f", n / o }')"$'\n'
    cpu_ratios+="$(awk -v n="$n_us" -v o="$o_us" 'BEGIN { printf "%.3f", n / o }')"$'\n'
  done
  local rates cpu
  rates="$(printf '%s' "$rate_ratios" | summary "$rate_ratios")"
  cpu="$(printf '%s' "$cpu_ratios" | summary "$cpu_ratios")"
  printf '%-20s %10s %10s %8s %13s %8s %8s %8s %13s\n' "$1" \
    "$(printf '%s' "$old_rates" | median)" "$(printf '%s' "$new_rates" | median)" $rates \
    "$(printf '%s' "$old_cpu" | median)" "$(printf '%s' "$new_cpu" | median)" $cpu
}
compare "404 unknown path" "/no-such-path" "$origin"
compare "403 foreign origin" "/health-check" "https://evil.test"
compare "can-open true" "/can-open?user_id=u1" "$origin"
compare "health-check" "/health-check" "$origin"
