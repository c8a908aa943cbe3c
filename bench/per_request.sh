#!/usr/bin/env bash
# What one request costs the agent, in counts that do not move with the machine's load: system
# calls (strace -c -f over N requests on one keep-alive connection), and instructions and
# allocations (callgrind over N requests, zeroed after a warm-up and dumped after them), for the
# 404, 403 and /can-open paths, each divided by N.
# Usage: bash bench/per_request.sh AGENT-BINARY [requests=2000]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 AGENT-BINARY [requests=2000]" >&2
  exit 2
fi
binary="$(realpath "$1")"
requests="${2:-2000}"
cd "$(dirname "$0")/.."
. bench/agent_world.sh
bash scripts/setup.sh --bench >/dev/null
client() { python3 bench/keep_alive_client.py "$@" >/dev/null; }  # port path origin count
paths=("404 /no-such-path https://app.brelko.com" "403 /health-check https://evil.test"
  "can-open /can-open?user_id=u1 https://app.brelko.com")
make_world "$work"

port="$(free_port)"
start_agent "$binary" "$work" "$port"
agent_pid=$!
pids+=("$agent_pid")
wait_for_port "$port"
for entry in "${paths[@]}"; do
  read -r label path origin <<<"$entry"
  client "$port" "$path" "$origin" 50
  strace -c -f -p "$agent_pid" -o "$work/strace-$label" 2>/dev/null &
  tracer=$!
  sleep 1
  client "$port" "$path" "$origin" "$requests"
  sleep 0.3
  kill -INT "$tracer"
  wait "$tracer" || true
  awk -v n="$requests" -v label="$label" '
    /^ *[0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ && $NF != "total" && $4 / n >= 0.05 { calls = calls sprintf(" %s %.2f", $NF, $4 / n) }
    / total$/ { total = $4 / n }
    END { printf "%s: %.2f system calls a request:%s\n", label, total, calls }' "$work/strace-$label"
done
kill "$agent_pid"

port="$(free_port)"
PATH="$work/bin:$PATH" APP_AGENT_LOCATION_BASE_PATH="$work" APP_AGENT_SERVER_PORT="$port" \
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$binary" \
  >"$work/callgrind.log" 2>&1 &
valgrind_pid=$!
pids+=("$valgrind_pid")
for _ in $(seq 300); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
for entry in "${paths[@]}"; do
  read -r label path origin <<<"$entry"
  client "$port" "$path" "$origin" 100
  callgrind_control --zero "$valgrind_pid" >/dev/null 2>&1
  client "$port" "$path" "$origin" "$requests"
  callgrind_control --dump="$label" "$valgrind_pid" >/dev/null 2>&1
  sleep 0.5
  python3 bench/callgrind_counts.py "$(ls -t "$work"/callgrind.out.* | head -1)" "$requests" "$label"
  rm -f "$work"/callgrind.out.*
done
