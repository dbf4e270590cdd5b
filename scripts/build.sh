#!/usr/bin/env bash
# Sets up what is missing and builds the launcher into out/<name> (default
# out/build), away from an installation root's own build/ folder. The test
# suite is built unless an option turns LAUNCHER_TESTS off; then only what
# building and running need is installed. --quiet prints one line per step
# and keeps the compiler's output for a failure.
#   scripts/build.sh [--quiet] [NAME] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
quiet=
if [ "${1:-}" = --quiet ]; then quiet=1; shift; fi
name=${1:-build}
shift || true
purpose=test tests=(-DLAUNCHER_TESTS=ON)
for option in "$@"; do
  case $option in
    -DLAUNCHER_TESTS=OFF|-DLAUNCHER_TESTS:BOOL=OFF) purpose=run tests=() ;;
    -DLAUNCHER_TESTS=*|-DLAUNCHER_TESTS:BOOL=*) tests=() ;;
  esac
done
prefix_file=$(mktemp)
log=$(mktemp /tmp/varkona-build-XXXXXX.log)
trap 'rm -f "$prefix_file" "$log"' EXIT
./scripts/setup.sh --for "$purpose" "$prefix_file"
prefix=$(cat "$prefix_file")
if [ -n "$quiet" ]; then
  echo "build: building the launcher into out/$name"
  if ! { cmake -S . -B "out/$name" -DCMAKE_PREFIX_PATH="$prefix" "${tests[@]}" "$@" &&
         cmake --build "out/$name" -j"$(nproc)"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build: failed; the whole output is in out/$name.log" >&2
    mkdir -p out && cp "$log" "out/$name.log"
    exit 1
  fi
else
  cmake -S . -B "out/$name" -DCMAKE_PREFIX_PATH="$prefix" "${tests[@]}" "$@" >/dev/null
  cmake --build "out/$name" -j"$(nproc)"
fi
