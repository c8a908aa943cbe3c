#!/usr/bin/env bash
# Installs what building and running the agent needs, when it is missing: on Debian 12 with apt
# (run as root, or with sudo available), on macOS with Homebrew. --test adds what the test suite
# and the checks that stand in for a Mac need, --bench what the benchmarks need.
set -euo pipefail

test=false
bench=false
for option in "$@"; do
  case "$option" in
    --test) test=true ;;
    --bench) bench=true ;;
    *)
      echo "usage: $0 [--test] [--bench]" >&2
      exit 2
      ;;
  esac
done

if [ "$(uname -s)" = Darwin ]; then
  if ! xcode-select -p >/dev/null 2>&1; then
    echo "The Xcode command line tools are missing: run 'xcode-select --install'," \
      "then run this script again." >&2
    exit 1
  fi
  if ! command -v brew >/dev/null 2>&1; then
    echo "Homebrew is missing: install it as https://brew.sh shows, open a new terminal" \
      "(so that brew is on PATH), then run this script again." >&2
    exit 1
  fi
  formulae=(cmake boost fmt tomlplusplus)
  if $test; then formulae+=(googletest); fi
  # bench/load.sh needs Linux; on a Mac only the micro-benchmarks run.
  if $bench; then formulae+=(google-benchmark); fi
  missing=()
  for formula in "${formulae[@]}"; do
    brew list --formula --versions "$formula" >/dev/null 2>&1 || missing+=("$formula")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    brew install "${missing[@]}"
  fi
  exit 0
fi

packages=(
  build-essential cmake pkg-config
  libboost1.81-dev libboost-json1.81-dev
  libtomlplusplus-dev libfmt-dev
)
if $test; then
  packages+=(
    libgtest-dev libgmock-dev
    curl
    chromium python3 iproute2
    # The package check (scripts/package.sh --check), and the check of every autostart entry
    # the agent writes.
    lintian desktop-file-utils
    # A volume that stops answering, for the tests of what a hung file call may hold up.
    python3-fusepy
    # What stands in for a Mac in scripts/apple_checks.sh: clang with libc++, GoogleTest's
    # sources (/usr/src/googletest) to build against libc++, GNUstep's AppKit headers.
    clang libc++-dev libc++abi-dev googletest libgnustep-gui-dev libobjc-12-dev ninja-build
    libclang-rt-14-dev
    # The newer-libraries check fetches packages of Debian's sid and experimental suites,
    # checked with Debian's keyring; the Darwin-headers and workflow checks install their
    # tools with npm, and the workflow check reads the workflow with Python's YAML parser.
    debian-archive-keyring python3-yaml
    # The type check of the web application's client (web/).
    node-typescript
    # The Windows build (MinGW-w64's POSIX-threads compilers), its installer's maker (NSIS),
    # wine to run them and the tests, and an X server without a screen for the agent's window's
    # messages.
    g++-mingw-w64-x86-64-posix nsis wine wine64 xvfb xauth
  )
  # Debian's npm, unless an npm is there already (one that comes with another build of Node.js).
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
if $bench; then
  packages+=(libbenchmark-dev nginx-light libnginx-mod-http-headers-more-filter wrk procps strace
    valgrind)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
