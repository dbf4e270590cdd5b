#!/usr/bin/env bash
# Installs what this machine lacks for one purpose, and prints one line per
# step; apt's and the SDL build's own output goes to a log that is shown only
# when a step fails. SDL3 comes from an installed copy (3.2 or newer) or is
# built once per machine from Debian's libsdl3 source package into a cache
# outside the work tree; the apt sources of the machine are never edited.
#   scripts/setup.sh [--for PURPOSE] [PREFIX_FILE]
# PURPOSE is one of
#   run        building and running the launcher (the default)
#   test       also the plain test suite (./test.sh)
#   fuzz       also clang and libFuzzer (scripts/fuzz.sh)
#   valgrind   also Valgrind (scripts/ci-valgrind.sh)
#   release    also appstream, for checking the release archives (scripts/release.sh)
#   roots      also debootstrap, for the Debian roots of the CI modes
#   wayland    also weston, Debian's Wayland compositor (scripts/ci-wayland.sh)
# Afterwards the prefix that holds SDL3 (empty when the system's own is used)
# is written to PREFIX_FILE, for the callers' CMAKE_PREFIX_PATH.
set -euo pipefail

purpose=run
if [ "${1:-}" = --for ]; then purpose=${2:?}; shift 2; fi
out_file=${1:-/dev/null}
SDL_VERSION=3.2.10
SDL_DEB_VERSION=3.2.10+ds-1
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varkona-launcher
sdl_prefix=$cache/sdl3-$SDL_VERSION

say() { echo "setup: $*"; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# quietly LOG COMMAND...: runs the command with its output in LOG; on failure
# shows the end of it and keeps the log.
log=$(mktemp /tmp/varkona-setup-XXXXXX.log)
trap 'rm -f "$log"' EXIT
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    trap - EXIT
    echo "setup: failed: $* (whole log: $log)" >&2
    exit 1
  fi
}

# Building the launcher, and running it with its update script.
packages=(g++ cmake make pkgconf libstb-dev libssl-dev python3)
# The plain suite's tools, and Mesa's EGL and GL drivers: the frame-pacing and
# kept-frame tests draw with OpenGL and OpenGL ES, offscreen and on an X server.
suite=(libgtest-dev libgmock-dev libx11-dev xvfb xauth xdotool x11-utils desktop-file-utils
       appstream util-linux procps psmisc strace git fuse3 libfuse3-dev xcompmgr
       libgl1 libegl1 libgles2 libgl1-mesa-dri libegl-mesa0 libglx-mesa0)
case $purpose in
  run) ;;
  test) packages+=("${suite[@]}") ;;
  release) packages+=(appstream) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  valgrind) packages+=(valgrind xvfb xauth xdotool procps) ;;
  roots) packages+=(debootstrap xvfb xauth xdotool x11-utils util-linux) ;;
  # The suite's tools and weston, headless and nested in Xvfb for a keyboard.
  wayland) packages+=("${suite[@]}" weston) ;;
  *) echo "setup: unknown purpose $purpose (run, test, fuzz, valgrind, release, roots or wayland)" >&2; exit 2 ;;
esac

sdl_ok() { pkg-config --exists 'sdl3 >= 3.2.0' 2>/dev/null; }
build_sdl=
if [ -n "${LAUNCHER_BUILD_SDL:-}" ] || ! command -v pkg-config >/dev/null || ! sdl_ok; then
  if [ ! -f "$sdl_prefix/.complete" ]; then
    build_sdl=1
    # What SDL's own build needs to support every desktop: it loads these
    # libraries at run time, and needs their headers only to be built.
    packages+=(dpkg-dev libasound2-dev libdbus-1-dev libdecor-0-dev libdrm-dev libegl-dev libgbm-dev
               libgl-dev libgles-dev libibus-1.0-dev libpipewire-0.3-dev libpulse-dev
               libudev-dev libwayland-dev libx11-dev libxcursor-dev libxext-dev libxfixes-dev
               libxi-dev libxinerama-dev libxkbcommon-dev libxrandr-dev libxss-dev libxtst-dev
               libxv-dev wayland-protocols)
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${#missing[@]} Debian packages for $purpose: ${missing[*]}"
  quietly as_root apt-get update
  quietly as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -z "$build_sdl" ] && [ -z "${LAUNCHER_BUILD_SDL:-}" ] && sdl_ok; then
  : > "$out_file"
  exit 0
fi

# fetch_sdl_source WORK [--download-only]: Debian's libsdl3 source package in
# WORK, through a private apt configuration (the machine's sources are never
# edited) that names the Debian mirror this machine already uses.
fetch_sdl_source() {
  local mirror apt_opts
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -E '^[[:space:]]*(deb|URIs:)' | grep -oE 'https?://[^ ]+/debian/?( |$)' \
           | grep -v security | head -n 1 | sed 's:[/ ]*$::' || true)
  [ -n "$mirror" ] || { echo "setup: no Debian mirror in the apt sources" >&2; exit 1; }
  mkdir -p "$1/apt/lists/partial" "$1/apt/cache/archives/partial"
  echo "deb-src $mirror trixie main" > "$1/apt/sources.list"
  apt_opts=(-o "Dir::Etc::sourcelist=$1/apt/sources.list" -o Dir::Etc::sourceparts=/dev/null
            -o "Dir::State::Lists=$1/apt/lists" -o "Dir::Cache=$1/apt/cache")
  quietly apt-get "${apt_opts[@]}" update
  (cd "$1" && quietly apt-get "${apt_opts[@]}" source ${2:+"$2"} "libsdl3=$SDL_DEB_VERSION")
}

# SDL's own licence is installed with it; the notices of the code of others it
# holds (HIDAPI among them) are in the source package's copyright file, which
# lists every file's copyright and licence, each licence's text included. It
# is kept beside SDL's licence, for the installations that bundle this SDL.
sdl_copyright=$sdl_prefix/share/licenses/SDL3/copyright
if [ -n "$build_sdl" ] || [ ! -f "$sdl_prefix/.complete" ]; then
  say "building SDL3 $SDL_VERSION into $sdl_prefix (once per machine, a minute or two)"
  work=$(mktemp -d)
  trap 'rm -rf "$work" "$log"' EXIT
  fetch_sdl_source "$work"
  src=$(find "$work" -maxdepth 1 -type d -name 'libsdl3-*' | head -n 1)
  [ -n "$src" ] || { echo "setup: the libsdl3 source package could not be fetched" >&2; exit 1; }
  quietly cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdl_prefix" \
        -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=OFF
  quietly cmake --build "$work/build" -j"$(nproc)"
  rm -rf "$sdl_prefix"
  quietly cmake --install "$work/build"
  cp "$src/debian/copyright" "$sdl_copyright"
  touch "$sdl_prefix/.complete"
elif [ ! -s "$sdl_copyright" ]; then
  say "fetching the notices of SDL3 $SDL_VERSION's source into $sdl_prefix (once)"
  work=$(mktemp -d)
  trap 'rm -rf "$work" "$log"' EXIT
  fetch_sdl_source "$work" --download-only
  debian=$(find "$work" -maxdepth 1 -name 'libsdl3_*.debian.tar.*' | head -n 1)
  [ -n "$debian" ] || { echo "setup: the libsdl3 source package could not be fetched" >&2; exit 1; }
  quietly tar -C "$work" -xf "$debian" debian/copyright
  cp "$work/debian/copyright" "$sdl_copyright.tmp" && mv -f "$sdl_copyright.tmp" "$sdl_copyright"
fi
echo "$sdl_prefix" > "$out_file"
