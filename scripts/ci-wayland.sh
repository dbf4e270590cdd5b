#!/usr/bin/env bash
# Runs the real launcher on Wayland, on weston (Debian's compositor, which
# this installs): the suite's Wayland tests, each on a weston of its own with a
# private 0700 XDG_RUNTIME_DIR and SDL_VIDEO_DRIVER=wayland. Headless weston
# shows the window as a compositor sees it (its app id, the screen drawn, Steam
# mode's fullscreen, SIGTERM's quit saving); weston nested in Xvfb has a seat,
# so xdotool's keys reach the launcher (F11 on and off, a setting changed,
# F5 through the starter script); and weston killed under the launcher must
# still leave the settings written. Here a missing weston fails them instead
# of skipping them.
#   scripts/ci-wayland.sh            (or ./test.sh --wayland)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh --for wayland
./scripts/build.sh build
LAUNCHER_REQUIRE_WESTON=1 ctest --test-dir out/build --output-on-failure --no-tests=error \
  -R '^Wayland\.' -j3 --timeout 600
echo "wayland: the launcher on weston passed"
