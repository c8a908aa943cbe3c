#!/usr/bin/env bash
# Checks the Mac package as a user gets it, on a Mac: unzipped, the bundle signed with the
# hardened runtime and the Apple-events entitlement, both architectures in its executable, and
# started through LaunchServices, as Finder starts it, with a base folder and a port of its own,
# asked /can-open and stopped. Run by .github/workflows/macos.yml on each kind of Mac.
set -euo pipefail
zip="${1:?usage: $0 <BrelkoAppAgent-...-macos.zip>}"
work="$(mktemp -d)"
unzip -q "$zip" -d "$work/unzipped"
app="$work/unzipped/BrelkoAppAgent.app"

codesign --verify --strict --verbose=2 "$app"
archs="$(lipo -archs "$app/Contents/MacOS/BrelkoAppAgent")"
echo "architectures: $archs"
for arch in arm64 x86_64; do
  [[ " $archs " == *" $arch "* ]] || {
    echo "::error::no $arch in the package"
    exit 1
  }
done
codesign -d --verbose "$app" 2>&1 | tee "$work/signature.txt"
grep -qE '^CodeDirectory .*flags=0x[0-9a-f]+\([^)]*runtime' "$work/signature.txt" || {
  echo "::error::the package is not signed with the hardened runtime"
  exit 1
}
codesign -d --entitlements - "$app" 2>&1 | tee "$work/entitlements.txt"
grep -qF com.apple.security.automation.apple-events "$work/entitlements.txt" || {
  echo "::error::the package lacks the Apple-events entitlement"
  exit 1
}

base="$work/base"
mkdir -p "$base"
# The desktop application's stand-in and its state file, as can-open reads them.
printf '#!/bin/sh\n' >"$base/Brelko"
chmod 755 "$base/Brelko"
printf '{"executablePath":"%s","authedUserIDs":["u1"],"protocol":"brelko"}' \
  "$base/Brelko" >"$base/desktop.json"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# LaunchServices starts the app in the folder /, so its settings come through the environment:
# the base folder, and a port other than the one a real agent holds.
open -n --env APP_AGENT_LOCATION_BASE_PATH="$base" --env APP_AGENT_SERVER_PORT="$port" "$app"
ask() {
  curl -sS --max-time 5 -H 'Origin: https://app.brelko.com' "http://127.0.0.1:$port/$1"
}
for _ in $(seq 100); do
  ask 'can-open?user_id=u1' >/dev/null 2>&1 && break
  sleep 0.2
done
# Not /health-check: it waits for the login-item query, which waits for a consent nobody gives
# on a runner.
answers="$(ask 'can-open?user_id=u1' || true) $(ask 'can-open?user_id=u2' || true)"
echo "answers: $answers"
ask shutdown || true
for _ in $(seq 50); do
  grep -q 'OK \.\.\.\.\.' "$base/logs/BrelkoAppAgent.log" 2>/dev/null && break
  sleep 0.2
done
cat "$base/logs/BrelkoAppAgent.log" || true
[ "$answers" = '{"canOpen":true} {"canOpen":false}' ] || {
  echo "::error::the started package answered $answers"
  exit 1
}
grep -q 'OK \.\.\.\.\.' "$base/logs/BrelkoAppAgent.log" || {
  echo "::error::the started package did not stop in order"
  exit 1
}
