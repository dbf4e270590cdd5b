#!/usr/bin/env bash
# Builds the launcher and runs the whole suite against SDL 3.4 and a newer
# compiler, inside a Debian unstable root made with debootstrap from Debian's
# own packages. The root is made once per machine, outside the work tree, and
# re-used; the mounts live in a private mount namespace and go with it.
#   scripts/ci-sdl34.sh            (as root, or with sudo)
#   LAUNCHER_SID_FRESH=1 ...       makes the root anew
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varkona-launcher
root=${LAUNCHER_SID_ROOT:-$cache/sid-root}
jobs=$(nproc)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,LAUNCHER_SID_ROOT,LAUNCHER_SID_FRESH "$0" "$@"
fi

# What the build and the tests need inside the root.
packages=(g++ cmake make pkgconf libsdl3-dev libgtest-dev libgmock-dev libstb-dev python3
          xvfb xauth xdotool x11-utils procps psmisc util-linux desktop-file-utils appstream git ca-certificates
          fuse3 libfuse3-dev libgl1 libegl1 libgles2 libgl1-mesa-dri libegl-mesa0 libglx-mesa0
          python3-vdf nodejs)

log() { echo "sdl34: $*"; }

"$here/scripts/setup.sh" --for roots
# The npm reader of Steam's shortcut files the suite checks against: fetched
# once on the host (with the suite's other tools), copied into the root.
"$here/scripts/setup.sh" --for test
mkdir -p "$cache"
exec 9>"$cache/sid-root.lock"
flock 9  # one user of the root at a time

if [ -n "${LAUNCHER_SID_FRESH:-}" ]; then rm -rf "$root"; fi

if [ ! -f "$root/.complete" ]; then
  command -v debootstrap >/dev/null || { echo "sdl34: debootstrap is missing (scripts/setup.sh --for roots installs it)" >&2; exit 1; }
  # The Debian mirror this machine already uses, read from its own sources.
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -E '^[[:space:]]*(deb|URIs:)' | grep -oE 'https?://[^ ]+/debian/?( |$)' \
           | grep -v security | head -n 1 | sed 's:[/ ]*$::' || true)
  [ -n "$mirror" ] || { echo "sdl34: no Debian mirror in the apt sources" >&2; exit 1; }
  log "making a Debian unstable root in $root (once per machine)"
  rm -rf "$root.partial"
  debootstrap --variant=minbase sid "$root.partial" "$mirror" >"$cache/sid-debootstrap.log" 2>&1 \
    || { tail -n 20 "$cache/sid-debootstrap.log" >&2; exit 1; }
  rm -rf "$root"
  mv "$root.partial" "$root"
  touch "$root/.complete"
fi

cp /etc/resolv.conf "$root/etc/resolv.conf"

# Everything below runs in a mount namespace of its own: the bind mounts
# disappear with it however the run ends, and the host's mounts are untouched.
# The source is copied (not bound) so that the build cannot write into it.
rm -rf "$root/work"
mkdir -p "$root/work/src"
mkdir -p "$root/root/.cache/varkona-launcher"
rm -rf "$root/root/.cache/varkona-launcher/npm-oracles"
cp -a "$cache/npm-oracles" "$root/root/.cache/varkona-launcher/"
tar -C "$here" --exclude=./out --exclude=./.git --exclude=./demo/private --exclude=./demo/build -cf - . \
  | tar -C "$root/work/src" -xf -

inner=$(cat <<'EOF'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
stamp=/var/lib/varkona-packages
if [ "$(cat "$stamp" 2>/dev/null)" != "$PACKAGES" ]; then
  echo "sdl34: installing $PACKAGES"
  # The mirror may serve a dated snapshot of unstable whose Release file has
  # passed its Valid-Until; its signatures are still checked.
  apt-get -o Acquire::Check-Valid-Until=false update -qq
  apt-get install -y -qq --no-install-recommends $PACKAGES >/dev/null
  echo "$PACKAGES" > "$stamp"
fi
echo "sdl34: SDL $(pkg-config --modversion sdl3), $(g++ --version | head -n 1), cmake $(cmake --version | head -n 1 | awk '{print $3}')"
# The copy as a checkout of its own, for the tests that look at git status.
git -C /work/src init -q
git -C /work/src add -A
git -C /work/src -c user.name=ci -c user.email=ci@localhost commit -qm "tree under test"
cmake -S /work/src -B /work/out -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build /work/out -j"$JOBS"
ctest --test-dir /work/out --output-on-failure -j"$JOBS" --timeout 600
EOF
)

status=0
unshare --mount --propagation private env ROOT="$root" INNER="$inner" \
    PACKAGES="${packages[*]}" JOBS="$jobs" bash -c '
  set -euo pipefail
  # The root as a mount point of its own, so that tests can make "/" private
  # in mount namespaces of theirs, as on a real system.
  mount --bind "$ROOT" "$ROOT"
  mount -t proc proc "$ROOT/proc"
  mount --rbind /sys "$ROOT/sys"
  mount --rbind /dev "$ROOT/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$ROOT/tmp"
  exec chroot "$ROOT" /usr/bin/env -i PACKAGES="$PACKAGES" JOBS="$JOBS" CI="${CI:-}" /bin/bash -c "$INNER"
' || status=$?
rm -rf "$root/work"
exit "$status"
