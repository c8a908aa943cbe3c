#!/usr/bin/env bash
# What can be checked of the macOS build on Linux, standing in for a Mac:
#   libcxx     the whole suite built with clang and libc++ (Apple's standard library), with
#              libc++'s availability marks applied as at a macOS 10.13 target, and run;
#   appkit     the Objective-C++ event loop compiled against GNUstep's AppKit headers;
#   configure  the Apple branch of CMakeLists.txt configured with CMAKE_SYSTEM_NAME Darwin:
#              the deployment target, no compiled library linked, the signing step and the
#              bundle's Info.plist.
# With no argument, all three. Run from scripts/test.sh; needs what scripts/setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(getconf _NPROCESSORS_ONLN)"

fail() {
  echo "apple_checks: $*" >&2
  exit 1
}

# std::filesystem is the usual way in; the libc++ build below finds the rest.
scan_sources() {
  if grep -rnE '<filesystem>|std::filesystem' src tests bench; then
    fail "std::filesystem is available on macOS only from 10.15; use src/util/path.hpp"
  fi
}

# Fails unless the availability marks both refuse what 10.13 lacks and accept what it has.
# Compiled at -O0, as the suite is: some marks fail only calls that are compiled.
check_the_check() {
  local flags=("$@" -O0 -c -o /dev/null -x c++ -)
  local refused=(
    '#include <filesystem>
     int main() { return std::filesystem::exists("x"); }'
    '#include <fstream>
     int main() { return std::ifstream(std::filesystem::path("x")).good(); }'
    '#include <charconv>
     int main() { char text[4]; return std::to_chars(text, text + 4, 42).ptr == text; }'
    '#include <atomic>
     int main() { std::atomic<int> a{0}; a.wait(1); }'
    'struct alignas(64) Wide { int x; };
     int main() { delete new Wide; }'
  )
  local accepted='#include <fstream>
    #include <optional>
    #include <shared_mutex>
    #include <variant>
    int main() { std::shared_mutex m; std::variant<int, long> v;
                 return std::ifstream("x").good() + std::optional<int>(1).value() +
                        std::get<int>(v); }'
  for source in "${refused[@]}"; do
    if clang++ "${flags[@]}" <<<"$source" 2>/dev/null; then
      fail "the macOS 10.13 emulation accepted what 10.13 lacks: $source"
    fi
  done
  clang++ "${flags[@]}" <<<"$accepted" || fail "the macOS 10.13 emulation refused what 10.13 has"
}

libcxx() {
  local dir=build-libcxx
  scan_sources
  local header
  header="$(clang++ -stdlib=libc++ -x c++ -M - <<<'#include <__availability>' |
    tr ' \\' '\n\n' | grep '/__availability$')"
  mkdir -p "$dir/apple-availability"
  python3 scripts/apple_availability.py "$header" >"$dir/apple-availability/__availability"
  # Apple's compiler refuses over-aligned `new` below 10.14; without aligned allocation clang
  # warns where it would refuse, and the warning is made an error.
  local flags=(-std=c++20 -stdlib=libc++ -isystem "$PWD/$dir/apple-availability"
    -fno-aligned-allocation -Werror=over-aligned)
  check_the_check "${flags[@]}"
  # What the libraries decide under __APPLE__ about the standard library, decided the same way:
  # toml++ does not use std::to_chars for integers there.
  flags+=(-DTOML_INT_CHARCONV=0)
  # -O0: the marks on std::filesystem fail every call that is compiled, and at -O0 all are.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libcxx.cmake \
    -DCMAKE_CXX_FLAGS="${flags[*]:1}" \
    -DAPP_AGENT_GTEST_SOURCE=/usr/src/googletest
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

appkit() {
  local headers objc_headers
  headers="$(gnustep-config --variable=GNUSTEP_SYSTEM_HEADERS)"
  objc_headers="$(gcc -print-file-name=include)"
  # The flags of the Apple build (C++20, warnings on), GNUstep's AppKit for Apple's, and the
  # non-fragile runtime ABI that Apple's compiler uses.
  local output status=0
  output="$(clang++ -fsyntax-only -x objective-c++ -std=c++20 -Wall -Wextra \
    -fobjc-runtime=gnustep-2.0 -fobjc-exceptions -fconstant-string-class=NSConstantString \
    -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1 \
    -I"$headers" -idirafter "$objc_headers" -Isrc \
    src/shell/event_loop_macos.mm 2>&1)" || status=$?
  # GNUstep's AppKit lacks this method; AppKit has it since macOS 10.6.
  local allowed="instance method '-setActivationPolicy:' not found"
  local unexpected
  unexpected="$(grep -E 'warning:|error:' <<<"$output" | grep -vF "$allowed" || true)"
  if [ "$status" -ne 0 ] || [ -n "$unexpected" ]; then
    echo "$output" >&2
    fail "src/shell/event_loop_macos.mm does not compile cleanly against AppKit's headers"
  fi
}

configure() {
  local dir=build-darwin-configure
  rm -rf "$dir"
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/darwin-on-linux.cmake \
    -DCMAKE_PREFIX_PATH="/usr/lib/$(gcc -print-multiarch)/cmake" \
    -DAPP_AGENT_TESTS=OFF >"$dir/configure.log" ||
    { cat "$dir/configure.log" >&2; fail "the Apple branch does not configure"; }
  local compile_lines
  compile_lines="$(grep -E '^ *FLAGS = ' "$dir/build.ninja")"
  [ -n "$compile_lines" ] || fail "no compile flags found in $dir/build.ninja"
  if grep -vqF -- "-mmacosx-version-min=10.13" <<<"$compile_lines"; then
    fail "a compile command in $dir/build.ninja lacks -mmacosx-version-min=10.13"
  fi
  # A library built by Homebrew targets the Mac it was built on: only system frameworks.
  local agent_libraries
  agent_libraries="$(grep -A3 '^build BrelkoAppAgent.app/Contents/MacOS/BrelkoAppAgent:' \
    "$dir/build.ninja" | grep -E '^ *LINK_LIBRARIES = ')"
  # Each folder of src/ is a library of the agent's own, named libagent_<folder>.a.
  local others
  others="$(xargs <<<"${agent_libraries#*=}" | sed -E 's/(^| )libagent_[a-z_]+\.a//g; s/^ +//')"
  if [ "$others" != "-framework AppKit" ]; then
    fail "the agent links more than its own code and AppKit: $agent_libraries"
  fi
  grep -qE 'codesign --force --entitlements [^ ]*/BrelkoAppAgent\.entitlements --sign - --options runtime [^ ]*/BrelkoAppAgent\.app' \
    "$dir/build.ninja" || fail "no ad hoc hardened-runtime signing step in $dir/build.ninja"
  python3 scripts/check_info_plist.py "$dir/BrelkoAppAgent.app/Contents/Info.plist" \
    "$dir/generated/identity.hpp"
}

for check in "${@:-libcxx appkit configure}"; do
  for name in $check; do
    echo "== apple_checks: $name"
    "$name"
  done
done
