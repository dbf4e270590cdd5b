#!/usr/bin/env bash
# Builds the launcher and its benchmark in Release (out/bench), starts a
# private Xvfb server for the X11 figures, and prints the benchmark's table:
# every figure beside its floor, measured in the same run.
#   scripts/bench.sh [--runs N]     (N fresh processes per start-up figure, default 21)
# On a shared machine, pin it to a few cores: taskset -c 8-11 scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# What the figures need beyond the build: an X server and xdotool (a held
# key, a build started, for the real launcher on it), Mesa's OpenGL for the
# rows with the renderer SDL picks, and libfuse3 for bench_scan's folder that
# does not answer.
packages=(xvfb xdotool libgl1-mesa-dri libegl-mesa0 libglx-mesa0 util-linux fuse3 libfuse3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  echo "bench: installing ${missing[*]}" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

./scripts/build.sh bench -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF -DLAUNCHER_TOOLS=ON >&2

# Xvfb picks a free display itself and writes its number to the descriptor;
# the display is the bench's own for the whole run (-noreset: it does not
# reset, and refuse clients, each time the last one leaves).
display_file=$(mktemp)
xvfb_pid=
weston_pid=
runtime=$(mktemp -d)
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$weston_pid" ]; then kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; fi
  rm -f "$display_file"
  rm -rf "$runtime"
}
trap cleanup EXIT
xvfb=()
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  if [ -s "$display_file" ]; then xvfb=(--xvfb ":$(head -n 1 "$display_file")"); fi
fi
[ ${#xvfb[@]} -gt 0 ] || echo "bench: no Xvfb display; the X11 figures are left out" >&2

# A headless weston of the bench's own, where weston is installed
# (scripts/setup.sh --for wayland), for the Wayland idle figures.
wayland=()
if command -v weston >/dev/null; then
  chmod 700 "$runtime"
  socket=varkona-bench-$$
  XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" --width=1280 --height=800 \
    >/dev/null 2>&1 &
  weston_pid=$!
  for _ in $(seq 100); do [ -S "$runtime/$socket" ] && break; sleep 0.1; done
  if [ -S "$runtime/$socket" ]; then wayland=(--wayland "$socket" --runtime-dir "$runtime"); fi
fi
[ ${#wayland[@]} -gt 0 ] || echo "bench: no weston; the Wayland figures are left out" >&2

out/bench/bench --source "$PWD" "${xvfb[@]}" "${wayland[@]}" "$@"
