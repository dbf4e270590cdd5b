#!/usr/bin/env bash
# Builds the launcher and its benchmark in Release (out/bench), starts a
# private Xvfb server for the X11 figures, and prints the benchmark's table:
# every figure beside its floor, measured in the same run.
#   scripts/bench.sh [--runs N]     (N fresh processes per start-up figure, default 31)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh bench -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF >&2

# Xvfb picks a free display itself and writes its number to the descriptor.
display_file=$(mktemp)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$display_file"
}
trap cleanup EXIT
xvfb=()
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  if [ -s "$display_file" ]; then xvfb=(--xvfb ":$(head -n 1 "$display_file")"); fi
fi
[ ${#xvfb[@]} -gt 0 ] || echo "bench: no Xvfb display; the X11 figures are left out" >&2

out/bench/bench --source "$PWD" "${xvfb[@]}" "$@"
