# shellcheck shell=bash
# Sourced by the load scripts: a world for the agent to run in, free loopback ports, and starting
# an agent there.

# A folder for the run, removed at exit once every process started into `pids` is stopped.
work="$(mktemp -d)"
pids=()
clean_up() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap clean_up EXIT

# free_port [TAKEN]: a loopback port nothing listens on, other than TAKEN.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    [ "$port" = "${1:-}" ] && continue
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# make_world FOLDER: an installed desktop application, a signed-in user ("u1"), and a fake
# osascript that reports the agent's login item, so that /health-check runs a command as on a Mac.
make_world() {
  mkdir -p "$1/bin"
  printf '#!/bin/sh\nexit 0\n' > "$1/Brelko"
  printf '#!/bin/sh\nprintf "Finder, BrelkoAppAgent"\n' > "$1/bin/osascript"
  chmod 755 "$1/Brelko" "$1/bin/osascript"
  printf '{"executablePath":"%s","authedUserIDs":["u1"],"protocol":"brelko"}' "$1/Brelko" \
    > "$1/desktop.json"
}

# start_agent BINARY FOLDER PORT: starts the agent in the background (its pid is then in $!),
# with FOLDER as its base folder and its output in FOLDER/agent.out.
start_agent() {
  PATH="$2/bin:$PATH" APP_AGENT_LOCATION_BASE_PATH="$2" APP_AGENT_SERVER_PORT="$3" \
    "$1" > "$2/agent.out" 2>&1 &
}

# wait_for_port PORT: until something answers HTTP there, for at most 10 s.
wait_for_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "nothing answers on 127.0.0.1:$1" >&2
  return 1
}

# requests_per_second PORT PATH ORIGIN SECONDS CONNECTIONS: wrk's figure for keep-alive GETs.
requests_per_second() {
  wrk -t2 -c"$5" -d"$4s" -H "Origin: $3" "http://127.0.0.1:$1$2" |
    awk '/^Requests\/sec:/ { print $2 }'
}

# cpu_seconds PID...: the user and system time the processes have used so far, all their threads,
# summed, from /proc/PID/stat (in clock ticks, 10 ms each here).
cpu_seconds() {
  local pid
  for pid in "$@"; do cat "/proc/$pid/stat"; done |
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); t += $12 + $13 } END { printf "%.2f\n", t / hz }'
}

# load_measured "PID..." PORT PATH ORIGIN SECONDS CONNECTIONS: requests a second, as wrk has it,
# and the server's CPU time per request in microseconds (the CPU its processes used over the run,
# divided by the requests wrk counted), on one line.
load_measured() {
  local before after output
  # shellcheck disable=SC2086 # a list of pids
  before="$(cpu_seconds $1)"
  output="$(wrk -t2 -c"$6" -d"$5s" -H "Origin: $4" "http://127.0.0.1:$2$3")"
  # shellcheck disable=SC2086
  after="$(cpu_seconds $1)"
  printf '%s\n' "$output" | awk -v b="$before" -v a="$after" '
    / requests in / { requests = $1 }
    /^Requests\/sec:/ { rate = $2 }
    END { printf "%s %.2f\n", rate, (a - b) * 1e6 / requests }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# spread: the lowest and highest of a column of numbers, as "LOW..HIGH".
spread() {
  sort -g | awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%s..%s\n", low, high }'
}
