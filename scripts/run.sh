#!/usr/bin/env bash
# Installs what is missing, builds the agent and runs it in the foreground on 127.0.0.1:42950.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A folder of its own: the test builds keep theirs, with their tests on.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DAPP_AGENT_TESTS=OFF
cmake --build build-release -j"$(getconf _NPROCESSORS_ONLN)"
if [ "$(uname -s)" = Darwin ]; then
  exec ./build-release/BrelkoAppAgent.app/Contents/MacOS/BrelkoAppAgent "$@"
fi
exec ./build-release/BrelkoAppAgent "$@"
