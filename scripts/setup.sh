#!/usr/bin/env bash
# Installs what this machine lacks to build and test the launcher, and prints
# nothing else but progress. SDL3 comes from an installed copy (3.2 or newer)
# or is built once per machine from Debian's libsdl3 source package into a
# cache outside the work tree; the apt sources of the machine are never edited.
#
# Afterwards the prefix that holds SDL3 (empty when the system's own is used)
# is written to the file named by $1, for the callers' CMAKE_PREFIX_PATH.
set -euo pipefail

out_file=${1:-/dev/null}
SDL_VERSION=3.2.10
SDL_DEB_VERSION=3.2.10+ds-1
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varkona-launcher
sdl_prefix=$cache/sdl3-$SDL_VERSION

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Debian packages: building, testing, the SDL3 source build and the test tools.
packages=(
  g++ cmake make pkgconf dpkg-dev libgtest-dev libgmock-dev libstb-dev python3
  xvfb xauth xdotool clang libclang-rt-14-dev valgrind debootstrap desktop-file-utils
  util-linux procps psmisc
  libasound2-dev libdbus-1-dev libdecor-0-dev libdrm-dev libegl-dev libgbm-dev
  libgl-dev libgles-dev libibus-1.0-dev libpipewire-0.3-dev libpulse-dev
  libudev-dev libwayland-dev libx11-dev libxcursor-dev libxext-dev libxfixes-dev
  libxi-dev libxinerama-dev libxkbcommon-dev libxrandr-dev libxss-dev libxtst-dev
  libxv-dev wayland-protocols
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

sdl_ok() { pkg-config --exists 'sdl3 >= 3.2.0' 2>/dev/null; }
if sdl_ok && [ -z "${LAUNCHER_BUILD_SDL:-}" ]; then
  echo "setup: using the installed SDL3 $(pkg-config --modversion sdl3)"
  : > "$out_file"
  exit 0
fi

if [ ! -f "$sdl_prefix/.complete" ]; then
  echo "setup: building SDL3 $SDL_VERSION into $sdl_prefix (once per machine)"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The Debian mirror this machine already uses, read from its own sources.
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -E '^[[:space:]]*(deb|URIs:)' | grep -oE 'https?://[^ ]+/debian/?( |$)' \
           | grep -v security | head -n 1 | sed 's:[/ ]*$::' || true)
  [ -n "$mirror" ] || { echo "setup: no Debian mirror in the apt sources" >&2; exit 1; }
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
  echo "deb-src $mirror trixie main" > "$work/apt/sources.list"
  apt_opts=(-o "Dir::Etc::sourcelist=$work/apt/sources.list" -o Dir::Etc::sourceparts=/dev/null
            -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
  apt-get "${apt_opts[@]}" update -qq
  (cd "$work" && apt-get "${apt_opts[@]}" source -qq "libsdl3=$SDL_DEB_VERSION" >/dev/null 2>&1)
  src=$(find "$work" -maxdepth 1 -type d -name 'libsdl3-*' | head -n 1)
  [ -n "$src" ] || { echo "setup: the libsdl3 source package could not be fetched" >&2; exit 1; }
  cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdl_prefix" \
        -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=OFF >/dev/null
  cmake --build "$work/build" -j"$(nproc)" >/dev/null
  rm -rf "$sdl_prefix"
  cmake --install "$work/build" >/dev/null
  touch "$sdl_prefix/.complete"
fi
echo "$sdl_prefix" > "$out_file"
