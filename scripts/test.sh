#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: a normal build and
# one with AddressSanitizer and UndefinedBehaviorSanitizer, with the Linux package checked in
# between; then the server and service tests under ThreadSanitizer and every fuzz target
# briefly. On Linux, then the checks that stand in for a Mac (scripts/apple_checks.sh) and the
# Windows build with its tests under wine (scripts/windows_checks.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
jobs="$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN)"
on_mac=false
[ "$(uname -s)" = Darwin ] && on_mac=true
# LeakSanitizer does not run on macOS.
leaks=1
# Homebrew's GoogleTest is not instrumented, so libc++'s container annotations read as overflows.
container_overflow=1
if $on_mac; then
  leaks=0
  container_overflow=0
fi

# APP_AGENT_MACOS_MINIMUM in the environment raises the minimum macOS, for a Mac whose tools
# cannot build for the default one (configuration says so).
minimum=()
if [ -n "${APP_AGENT_MACOS_MINIMUM:-}" ]; then
  minimum=("-DAPP_AGENT_MACOS_MINIMUM=$APP_AGENT_MACOS_MINIMUM")
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPP_AGENT_TESTS=ON ${minimum[@]+"${minimum[@]}"}
cmake --build build -j"$jobs"
ctest --no-tests=error --test-dir build --output-on-failure -j"$jobs"

# The .deb: built, checked with lintian, unpacked and run once (the Mac's zip: scripts/package.sh).
if ! $on_mac; then
  bash scripts/package.sh --check
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DAPP_AGENT_SANITIZE=ON -DAPP_AGENT_TESTS=ON \
  ${minimum[@]+"${minimum[@]}"}
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=$leaks:detect_container_overflow=$container_overflow:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --no-tests=error --test-dir build-sanitize --output-on-failure -j"$jobs"

# The server and its services under ThreadSanitizer (dynamically linked). The binary tests are
# left out: they start the agent as a process of its own, and one counts its threads.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPP_AGENT_TSAN=ON -DAPP_AGENT_TESTS=ON \
  ${minimum[@]+"${minimum[@]}"}
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --no-tests=error --test-dir build-tsan --output-on-failure -j"$jobs" -E '^(Binary\.|browser_client$)'

# libFuzzer comes with Debian's clang, not with Apple's.
if ! $on_mac; then
  bash scripts/fuzz.sh 30
  bash scripts/apple_checks.sh
  bash scripts/windows_checks.sh
fi
