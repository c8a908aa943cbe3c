#!/usr/bin/env bash
# Loads the agent and nginx (with the same headers; the state file served from disk where the
# agent reads it) with wrk on 127.0.0.1, alternating which goes first in every round, and prints
# for each path the median requests a second and CPU time per request of each side, with the
# median and range of the per-round ratios; then idle CPU, memory and threads.
# Usage: bash bench/load.sh [rounds] [seconds-per-run] [agent-binary]
# The agent is the Release build it makes unless another is given (named BrelkoAppAgent, as the
# login item it looks for is), for the figures of an earlier build beside the same nginx.
set -euo pipefail
agent="$(realpath -m "${3:-$(dirname "$0")/../build-bench/BrelkoAppAgent}")"
cd "$(dirname "$0")/.."
rounds="${1:-3}"
seconds="${2:-3}"
connections=32
. bench/agent_world.sh

bash scripts/setup.sh --bench
# The macOS backend, so /health-check runs the fake osascript as on a Mac (and the user's own
# autostart folder is never touched).
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DAPP_AGENT_TESTS=OFF -DAPP_AGENT_BENCH=ON \
  -DAPP_AGENT_DESKTOP_BACKEND=macos >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null

agent_port="$(free_port)"
nginx_port="$(free_port "$agent_port")"

make_world "$work"
# nginx's workers run as another user when it is started as root: they must be able to open the
# state file, or every file answer is a refusal (403) and an error-log line instead of the file.
chmod 755 "$work"
start_agent "$agent" "$work" "$agent_port"
agent_pid=$!
pids+=("$agent_pid")

# What the agent does for a 403 and a /can-open: the state file opened, read and closed afresh for
# every request (no open-file cache, no sendfile), answered with no validators.
state_file="default_type application/json; alias $work/desktop.json; sendfile off; etag off;
      if_modified_since off; more_clear_headers Last-Modified Accept-Ranges;"
cat > "$work/nginx.conf" <<NGINX
load_module /usr/lib/nginx/modules/ngx_http_headers_more_filter_module.so;
daemon off;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log error;
events { worker_connections 1024; }
http {
  access_log off;
  server_tokens off;
  keepalive_timeout 5s;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx-body;
  more_set_headers "Server: BrelkoAppAgent" "X-Content-Type-Options: nosniff"
    "X-Frame-Options: SAMEORIGIN" "Permissions-Policy: interest-cohort=()"
    "Access-Control-Allow-Origin: *" "Vary: Origin";
  server {
    listen 127.0.0.1:$nginx_port;
    default_type "text/plain; charset=utf-8";
    location / { return 404 "404 Not Found (/no-such-path)"; }
    # What the agent does for a 403 and a /can-open: the state file opened, read and closed
    # afresh for every request (no open-file cache, no sendfile), with no validators.
    location = /health-check { $state_file }
    location = /can-open { $state_file }
  }
}
NGINX
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
pids+=("$nginx_pid")

wait_for_port "$agent_port"
wait_for_port "$nginx_port"
# The master and its workers: every process whose CPU nginx's answers cost.
nginx_pids="$nginx_pid $(ps -o pid= --ppid "$nginx_pid" | tr -d ' ' | tr '\n' ' ')"

origin="https://app.brelko.com"
check() {  # what each side answers, so the comparison is of equal work
  curl -s -H "Origin: $2" "http://127.0.0.1:$agent_port$1"
}
[ "$(check /can-open?user_id=u1 "$origin")" = '{"canOpen":true}' ] || { echo "agent: can-open is not true"; exit 1; }
[ "$(check /health-check "$origin")" = '{"healthy":true,"currentVersion":"0.0.9","autostartEnabled":true}' ] ||
  { echo "agent: health-check is not as expected: $(check /health-check "$origin")"; exit 1; }
for path in /health-check /can-open; do
  [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$nginx_port$path")" = 200 ] &&
    [ "$(curl -s "http://127.0.0.1:$nginx_port$path")" = "$(cat "$work/desktop.json")" ] ||
    { echo "nginx: $path does not serve the state file"; exit 1; }
done

ticks() { awk '{ print $14 + $15 }' "/proc/$agent_pid/stat"; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$agent_pid/status"; }
threads() { awk '/^Threads/ { print $2 }' "/proc/$agent_pid/status"; }
idle_ticks() { local before; before="$(ticks)"; sleep 5; echo $(( $(ticks) - before )); }

rss_start="$(rss_kib)"
threads_start="$(threads)"
idle_fresh="$(idle_ticks)"

printf '%-28s %10s %10s %6s %13s %8s %8s %6s %13s\n' "path" "agent r/s" "other r/s" "ratio" \
  "range" "agent us" "other us" "a/o" "range"
# label path origin [spawn]: per round, each side's requests a second and CPU time per request
# (see load_measured), the two taken in turns so neither always runs on a machine the other warmed.
compare() {
  local agent_rates="" other_rates="" agent_cpu="" other_cpu="" rate_ratios="" cpu_ratios=""
  local a o a_rate a_us o_rate o_us
  for round in $(seq "$rounds"); do
    if [ "${4:-}" = spawn ]; then
      a="$(load_measured "$agent_pid" "$agent_port" "$2" "$3" "$seconds" "$connections")"
      o="$(./build-bench/bench/spawn_loop "$work/bin/osascript" "$connections" "$seconds") 0"
    elif ((round % 2)); then
      a="$(load_measured "$agent_pid" "$agent_port" "$2" "$3" "$seconds" "$connections")"
      o="$(load_measured "$nginx_pids" "$nginx_port" "$2" "$3" "$seconds" "$connections")"
    else
      o="$(load_measured "$nginx_pids" "$nginx_port" "$2" "$3" "$seconds" "$connections")"
      a="$(load_measured "$agent_pid" "$agent_port" "$2" "$3" "$seconds" "$connections")"
    fi
    read -r a_rate a_us <<<"$a"
    read -r o_rate o_us <<<"$o"
    agent_rates+="$a_rate"$'\n'; other_rates+="$o_rate"$'\n'
    agent_cpu+="$a_us"$'\n'; other_cpu+="$o_us"$'\n'
    rate_ratios+="$(awk -v a="$a_rate" -v o="$o_rate" 'BEGIN { printf "%.3f", a / o }')"$'\n'
    cpu_ratios+="$(awk -v a="$a_us" -v o="$o_us" 'BEGIN { if (o > 0) printf "%.3f", a / o; else print "-" }')"$'\n'
  done
  col() { printf '%s' "$1" | "$2"; }
  printf '%-28s %10s %10s %6s %13s %8s %8s %6s %13s\n' "$1" \
    "$(col "$agent_rates" median)" "$(col "$other_rates" median)" \
    "$(col "$rate_ratios" median)" "$(col "$rate_ratios" spread)" \
    "$(col "$agent_cpu" median)" "$(col "$other_cpu" median)" \
    "$(col "$cpu_ratios" median)" "$(col "$cpu_ratios" spread)"
}
compare "404 unknown path (nginx)" "/no-such-path" "$origin"
compare "403 foreign origin (file)" "/health-check" "https://evil.test"
compare "can-open true (file)" "/can-open?user_id=u1" "$origin"
compare "health-check (spawn loop)" "/health-check" "$origin" spawn

idle_after="$(idle_ticks)"
echo
echo "idle CPU ticks over 5 s: fresh $idle_fresh, after load $idle_after"
echo "resident memory: at start $((rss_start / 1024)).$(( (rss_start % 1024) * 10 / 1024 )) MiB ($rss_start KiB), after load $(( $(rss_kib) / 1024 )).$(( ($(rss_kib) % 1024) * 10 / 1024 )) MiB ($(rss_kib) KiB)"
echo "threads: at start $threads_start, after load $(threads)"
