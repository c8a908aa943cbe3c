#!/usr/bin/env bash
# Runs a Windows program under wine, in the prefix scripts/windows_checks.sh prepared; CMake's
# emulator for the cross build, so that ctest runs the tests as it runs native ones.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
