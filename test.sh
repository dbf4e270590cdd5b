#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. With an option, runs
# one of the further modes instead (docs/developing.md, "Proof under faults"):
#   ./test.sh [--asan | --fuzz | --sdl34 | --deb | --clean-root | --valgrind | --wayland | --ci]
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  "") ;;
  --asan)     exec ./scripts/ci-asan.sh ;;
  --fuzz)     exec ./scripts/fuzz.sh ;;
  --sdl34)    exec ./scripts/ci-sdl34.sh ;;
  --deb)      exec ./scripts/ci-sdl34.sh --deb ;;
  --clean-root) exec ./scripts/ci-clean-root.sh ;;
  --valgrind) exec ./scripts/ci-valgrind.sh ;;
  --wayland)  exec ./scripts/ci-wayland.sh ;;
  --ci)       exec bash .ci/run ;;
  *) echo "usage: ./test.sh [--asan | --fuzz | --sdl34 | --deb | --clean-root | --valgrind | --wayland | --ci]" >&2; exit 2 ;;
esac
./scripts/build.sh build
ctest --test-dir out/build --output-on-failure -j"$(nproc)" --timeout 600
