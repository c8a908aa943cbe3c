#!/usr/bin/env bash
# Loads the agent and nginx (answering the same bytes) with wrk on 127.0.0.1, alternating, and
# prints requests per second, the agent/nginx ratios, idle CPU, memory and threads.
# Usage: bash bench/load.sh [rounds] [seconds-per-run]
set -euo pipefail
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
start_agent ./build-bench/BrelkoAppAgent "$work" "$agent_port"
agent_pid=$!
pids+=("$agent_pid")

cat > "$work/nginx.conf" <<NGINX
load_module /usr/lib/nginx/modules/ngx_http_headers_more_filter_module.so;
daemon off;
worker_processes $(nproc);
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
    location = /health-check { return 403 "403 Forbidden (/health-check)"; }
    location = /can-open { default_type application/json; return 200 '{"canOpen":true}'; }
  }
}
NGINX
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)

wait_for_port "$agent_port"
wait_for_port "$nginx_port"

origin="https://app.brelko.com"
check() {  # what each side answers, so the comparison is of equal work
  curl -s -H "Origin: $2" "http://127.0.0.1:$agent_port$1"
}
[ "$(check /can-open?user_id=u1 "$origin")" = '{"canOpen":true}' ] || { echo "agent: can-open is not true"; exit 1; }
[ "$(check /health-check "$origin")" = '{"healthy":true,"currentVersion":"0.0.9","autostartEnabled":true}' ] ||
  { echo "agent: health-check is not as expected"; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$agent_pid/stat"; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$agent_pid/status"; }
threads() { awk '/^Threads/ { print $2 }' "/proc/$agent_pid/status"; }
idle_ticks() { local before; before="$(ticks)"; sleep 5; echo $(( $(ticks) - before )); }

rss_start="$(rss_kib)"
threads_start="$(threads)"
idle_fresh="$(idle_ticks)"

rps() { requests_per_second "$1" "$2" "$3" "$seconds" "$connections"; }  # port path origin

printf '%-34s %12s %12s %8s\n' "path" "agent req/s" "other req/s" "ratio"
compare() {  # label path origin [spawn]
  local agent_runs="" other_runs="" ratios="" a o
  for _ in $(seq "$rounds"); do
    a="$(rps "$agent_port" "$2" "$3")"
    if [ "${4:-}" = spawn ]; then
      o="$(./build-bench/bench/spawn_loop "$work/bin/osascript" "$connections" "$seconds")"
    else
      o="$(rps "$nginx_port" "$2" "$3")"
    fi
    agent_runs+="$a"$'\n'; other_runs+="$o"$'\n'
    ratios+="$(awk -v a="$a" -v o="$o" 'BEGIN { printf "%.3f", a / o }')"$'\n'
  done
  printf '%-34s %12s %12s %8s\n' "$1" \
    "$(printf '%s' "$agent_runs" | median)" "$(printf '%s' "$other_runs" | median)" \
    "$(printf '%s' "$ratios" | median)"
}
compare "404 unknown path (vs nginx)" "/no-such-path" "$origin"
compare "403 foreign origin (vs nginx)" "/health-check" "https://evil.test"
compare "can-open true (vs nginx)" "/can-open?user_id=u1" "$origin"
compare "health-check (vs bare spawn loop)" "/health-check" "$origin" spawn

idle_after="$(idle_ticks)"
echo
echo "idle CPU ticks over 5 s: fresh $idle_fresh, after load $idle_after"
echo "resident memory: at start $((rss_start / 1024)).$(( (rss_start % 1024) * 10 / 1024 )) MiB ($rss_start KiB), after load $(( $(rss_kib) / 1024 )).$(( ($(rss_kib) % 1024) * 10 / 1024 )) MiB ($(rss_kib) KiB)"
echo "threads: at start $threads_start, after load $(threads)"
