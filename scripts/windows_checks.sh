#!/usr/bin/env bash
# The agent for Windows, built here with MinGW-w64, and its tests run under wine: the unit tests
# of what they cover so far, the resources in its executable, the agent itself asked from this
# side over loopback, and its installer (CPack with NSIS) installed, installed over running
# agents and uninstalled; then the Windows workflow, checked offline.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN)"
build=build-windows

# Boost, fmt and toml++ are used as headers; the host's CMake packages would put /usr/include,
# and glibc's headers with it, ahead of MinGW's, so the build sees a folder of just those three.
headers="$PWD/$build-headers"
mkdir -p "$headers"
for library in boost fmt toml++; do
  ln -sfn "/usr/include/$library" "$headers/$library"
done

# A prefix of the build's own. wine's background services outlive the first program and keep
# the streams it was given, which would hold ctest's pipes open: they are started here, on
# /dev/null.
export WINEPREFIX="$PWD/$build-wine" WINEDEBUG=-all
wineboot --init </dev/null >/dev/null 2>&1
# ...and ended with the check, so that none outlives it holding what it inherited (a lock, a
# pipe).
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DAPP_AGENT_LIBRARY_HEADERS="$headers" \
  -DAPP_AGENT_TESTS=ON -DAPP_AGENT_GTEST_SOURCE=/usr/src/googletest \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine_run.sh"
cmake --build "$build" -j"$jobs"
ctest --no-tests=error --test-dir "$build" --output-on-failure -j"$jobs"

# The workflow that cross-builds on Linux and installs on a hosted Windows, which no machine here
# runs: checked against the workflow schema offline (scripts/workflow_validator.sh) and for what
# it must do (scripts/check_windows_workflow.py), which refuses it without its uninstall.
workflow=.github/workflows/windows.yml
bash scripts/workflow_validator.sh "$workflow"
python3 scripts/check_windows_workflow.py "$workflow"
grep -v 'Uninstall.exe' "$workflow" >"$build/no-uninstall.yml"
if python3 scripts/check_windows_workflow.py "$build/no-uninstall.yml" 2>/dev/null; then
  echo "windows_checks: the workflow check accepted a workflow without its uninstall" >&2
  exit 1
fi
