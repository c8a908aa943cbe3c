#!/usr/bin/env bash
# Builds the agent's package into build-package/packages: a .deb on Linux, a .zip of the signed
# universal (arm64 and x86_64) bundle on macOS. With --check (Linux), also checks the .deb with
# lintian, unpacks it into a temporary folder, starts the unpacked agent as a user with a home of
# its own would, and asks it one question. Nothing is installed on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac

# Linked against the system's C and C++ libraries, as a distribution's packages are, and on
# Debian with the hardening flags its own packages get.
flags=()
if command -v dpkg-buildflags >/dev/null 2>&1; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  flags=(
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
  )
fi
# On a Mac, APP_AGENT_CODESIGN_IDENTITY in the environment chooses the bundle's signature, and
# the one zip serves every Mac: Apple silicon and Intel alike.
if [ -n "${APP_AGENT_CODESIGN_IDENTITY:-}" ]; then
  flags+=("-DAPP_AGENT_CODESIGN_IDENTITY=$APP_AGENT_CODESIGN_IDENTITY")
fi
if [ "$(uname -s)" = Darwin ]; then
  flags+=("-DCMAKE_OSX_ARCHITECTURES=arm64;x86_64")
fi
# APP_AGENT_MACOS_MINIMUM raises the minimum macOS, for tools that cannot build for the default.
if [ -n "${APP_AGENT_MACOS_MINIMUM:-}" ]; then
  flags+=("-DAPP_AGENT_MACOS_MINIMUM=$APP_AGENT_MACOS_MINIMUM")
fi
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DAPP_AGENT_TESTS=OFF \
  -DAPP_AGENT_STATIC=OFF -DCMAKE_INSTALL_PREFIX=/usr ${flags[@]+"${flags[@]}"}
cmake --build build-package -j"$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN)"
rm -rf build-package/packages
cpack --config build-package/CPackConfig.cmake
ls build-package/packages/*.*
$check || exit 0

deb="$(ls build-package/packages/*.deb)"
lintian --fail-on error,warning --info "$deb"

work="$(mktemp -d)"
agent_pid=""
cleanup() {
  if [ -n "$agent_pid" ]; then
    kill "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
dpkg -x "$deb" "$work/root"
home="$work/home"
data="$home/.local/share/Brelko"
mkdir -p "$data"
printf '#!/bin/sh\n' > "$work/Brelko"
chmod 755 "$work/Brelko"
printf '{"executablePath":"%s","authedUserIDs":["u1"],"protocol":"brelko"}' "$work/Brelko" \
  > "$data/desktop.json"

port=""
while [ -z "$port" ]; do
  port=$((20000 + RANDOM % 20000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && port=""
done
env -i HOME="$home" PATH=/usr/bin:/bin APP_AGENT_SERVER_PORT="$port" \
  "$work/root/usr/bin/BrelkoAppAgent" > "$work/out" 2>&1 &
agent_pid=$!

fail() {
  echo "package check: $*" >&2
  cat "$work/out" >&2
  exit 1
}
listening=false
for _ in $(seq 100); do
  kill -0 "$agent_pid" 2>/dev/null || fail "the unpacked agent ended at start"
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    listening=true
    break
  fi
  sleep 0.1
done
$listening || fail "the unpacked agent does not listen on port $port after 10 s"
answer="$(curl -sS --max-time 5 -H "Origin: https://app.brelko.com" \
  "http://127.0.0.1:$port/can-open?user_id=u1")" || fail "/can-open got no answer"
[ "$answer" = '{"canOpen":true}' ] || fail "/can-open answered '$answer'"
[ -s "$data/logs/BrelkoAppAgent.log" ] || fail "no log in $data/logs"
entry="$home/.config/autostart/BrelkoAppAgent.desktop"
for _ in $(seq 50); do [ -e "$entry" ] && break; sleep 0.1; done
exec_line="Exec=/usr/bin/env \"APP_AGENT_LOCATION_BASE_PATH=$data\" \"$work/root/usr/libexec/brelko-app-agent/BrelkoAppAgent\""
grep -qxF "$exec_line" "$entry" 2>/dev/null || fail "the autostart entry does not hold $exec_line"
kill -TERM "$agent_pid"
status=0
wait "$agent_pid" || status=$?
agent_pid=""
[ "$status" = 0 ] || fail "the agent ended with status $status after SIGTERM"
echo "package check: $(basename "$deb") passes lintian; unpacked, it serves from $data"
