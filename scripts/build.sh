#!/usr/bin/env bash
# Sets up what is missing and builds the launcher into out/<name> (default
# out/build), away from an installation root's own build/ folder.
#   scripts/build.sh [NAME] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-build}
shift || true
prefix_file=$(mktemp)
trap 'rm -f "$prefix_file"' EXIT
./scripts/setup.sh "$prefix_file"
prefix=$(cat "$prefix_file")
cmake -S . -B "out/$name" -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null
cmake --build "out/$name" -j"$(nproc)"
