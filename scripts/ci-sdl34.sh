#!/usr/bin/env bash
# Builds the launcher and runs the whole suite against SDL 3.4 and a newer
# compiler, inside a Debian unstable root made with debootstrap from Debian's
# own packages. The root is made once per machine, outside the work tree, and
# re-used; the mounts live in a private mount namespace and go with it.
# With --deb it builds the Debian package there instead, from the system
# layout (CPack, on the system's SDL3), has lintian check it (no error
# allowed; each tag it gives is printed), installs it with apt in a clean
# Debian unstable root (minimal, made once per machine and only ever used
# through a throwaway overlay) and starts it there: --version of the command
# and of the launcher without a display, then the window on the host's Xvfb.
#   scripts/ci-sdl34.sh [--deb]    (as root, or with sudo; ./test.sh --sdl34, --deb)
#   LAUNCHER_SID_FRESH=1 ...       makes the roots anew
set -euo pipefail
mode=suite
if [ "${1:-}" = --deb ]; then mode=deb; fi
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varkona-launcher
root=${LAUNCHER_SID_ROOT:-$cache/sid-root}
clean=${LAUNCHER_SID_CLEAN_ROOT:-$cache/sid-clean-root}
jobs=$(nproc)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,LAUNCHER_SID_ROOT,LAUNCHER_SID_CLEAN_ROOT,LAUNCHER_SID_FRESH "$0" "$@"
fi

# What the build and the tests need inside the root.
packages=(g++ cmake make pkgconf libsdl3-dev libssl-dev libgtest-dev libgmock-dev libstb-dev python3
          xvfb xauth xdotool x11-utils procps psmisc util-linux desktop-file-utils appstream git ca-certificates
          fuse3 libfuse3-dev libgl1 libegl1 libgles2 libgl1-mesa-dri libegl-mesa0 libglx-mesa0
          dpkg-dev file lintian strace)

log() { echo "sdl34: $*"; }

"$here/scripts/setup.sh" --for roots
mkdir -p "$cache"
exec 9>"$cache/sid-root.lock"
flock 9  # one user of the root at a time

if [ -n "${LAUNCHER_SID_FRESH:-}" ]; then rm -rf "$root" "$clean"; fi

# make_root FOLDER: a minimal Debian unstable root there, once per machine.
make_root() {
  local folder=$1 mirror
  [ ! -f "$folder/.complete" ] || return 0
  command -v debootstrap >/dev/null || { echo "sdl34: debootstrap is missing (scripts/setup.sh --for roots installs it)" >&2; exit 1; }
  # The Debian mirror this machine already uses, read from its own sources.
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -E '^[[:space:]]*(deb|URIs:)' | grep -oE 'https?://[^ ]+/debian/?( |$)' \
           | grep -v security | head -n 1 | sed 's:[/ ]*$::' || true)
  [ -n "$mirror" ] || { echo "sdl34: no Debian mirror in the apt sources" >&2; exit 1; }
  log "making a Debian unstable root in $folder (once per machine)"
  rm -rf "$folder.partial"
  debootstrap --variant=minbase sid "$folder.partial" "$mirror" >"$cache/sid-debootstrap.log" 2>&1 \
    || { tail -n 20 "$cache/sid-debootstrap.log" >&2; exit 1; }
  rm -rf "$folder"
  mv "$folder.partial" "$folder"
  touch "$folder/.complete"
}
make_root "$root"
[ "$mode" = suite ] || make_root "$clean"

cp /etc/resolv.conf "$root/etc/resolv.conf"

# Everything below runs in a mount namespace of its own: the bind mounts
# disappear with it however the run ends, and the host's mounts are untouched.
# The source is copied (not bound) so that the build cannot write into it.
rm -rf "$root/work"
mkdir -p "$root/work/src"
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
if [ "$MODE" = deb ]; then
  # A distribution's recipe: the system layout on the system's SDL3, no
  # tests, no tools, nothing downloaded.
  cmake -S /work/src -B /work/deb -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF \
        -DLAUNCHER_SYSTEM_INSTALL=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build /work/deb -j"$JOBS" >/dev/null
  (cd /work/deb && cpack -G DEB >/dev/null)
  deb=$(echo /work/deb/varkona-zelthar_*.deb)
  [ -f "$deb" ] || { echo "sdl34: cpack made no package" >&2; exit 1; }
  echo "sdl34: made ${deb##*/}"
  dpkg-deb --info "$deb" | sed 's/^/sdl34:   /'
  dpkg-deb --contents "$deb" | awk '{print "sdl34:   " $1, $6, $7, $8}'
  # No error; every tag it gives (warnings, infos, pedantic ones) is shown.
  echo "sdl34: lintian $(lintian --version | awk '{print $2}')"
  lintian --fail-on error --display-info --pedantic "$deb" | sed 's/^/sdl34: lintian: /'
  echo "sdl34: lintian found no error"
  exit 0
fi
cmake -S /work/src -B /work/out -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build /work/out -j"$JOBS"
ctest --test-dir /work/out --output-on-failure -j"$JOBS" --timeout 600
EOF
)

status=0
unshare --mount --propagation private env ROOT="$root" INNER="$inner" \
    PACKAGES="${packages[*]}" JOBS="$jobs" MODE="$mode" bash -c '
  set -euo pipefail
  # The root as a mount point of its own, so that tests can make "/" private
  # in mount namespaces of theirs, as on a real system.
  mount --bind "$ROOT" "$ROOT"
  mount -t proc proc "$ROOT/proc"
  mount --rbind /sys "$ROOT/sys"
  mount --rbind /dev "$ROOT/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$ROOT/tmp"
  exec chroot "$ROOT" /usr/bin/env -i PACKAGES="$PACKAGES" JOBS="$JOBS" MODE="$MODE" CI="${CI:-}" /bin/bash -c "$INNER"
' || status=$?
if [ "$mode" = suite ] || [ "$status" -ne 0 ]; then
  rm -rf "$root/work"
  exit "$status"
fi
work=$(mktemp -d /tmp/launcher-deb-XXXXXX)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$root"/work/deb/varkona-zelthar_*.deb "$work/"
rm -rf "$root/work"

# The package installed by apt in a clean root, as a player's machine gets
# it: apt must find every dependency (SDL3 among them) by itself.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "sdl34: Xvfb did not start" >&2; exit 1; }
installed=$(cat <<'EOF'
set -euo pipefail
fail() { echo "sdl34: FAIL: $*" >&2; exit 1; }
# The clean root, never written: a throwaway overlay of it.
mkdir -p "$WORK/layer"
mount -t tmpfs tmpfs "$WORK/layer"
mkdir -p "$WORK/layer/upper" "$WORK/layer/work" "$WORK/merged"
mount -t overlay overlay -o "lowerdir=$CLEAN,upperdir=$WORK/layer/upper,workdir=$WORK/layer/work" "$WORK/merged"
r=$WORK/merged
mount -t proc proc "$r/proc"
mount --rbind /dev "$r/dev"
mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
cp /etc/resolv.conf "$r/etc/resolv.conf"
cp "$WORK"/varkona-zelthar_*.deb "$r/tmp/"
in_root() { chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get -o Acquire::Check-Valid-Until=false update -qq
in_root sh -c 'apt-get install -y -qq --no-install-recommends /tmp/varkona-zelthar_*.deb >/tmp/apt.log 2>&1' \
  || { tail -n 30 "$r/tmp/apt.log" >&2; fail "apt could not install the package"; }
echo "sdl34: apt installed $(in_root dpkg-query -W -f='${Package} ${Version}, with ${Depends}' varkona-zelthar)"
for program in /usr/games/varkona-zelthar /usr/lib/games/varkona-zelthar/bin/launcher; do
  said=$(in_root "$program" --version) || fail "$program --version failed"
  echo "sdl34: $program --version: $said"
  case $said in "Varkona Zelthar launcher "*) ;; *) fail "$program --version said $said" ;; esac
done
in_root man -w varkona-zelthar >/dev/null 2>&1 || [ -f "$r/usr/share/man/man6/varkona-zelthar.6.gz" ] || fail "no manual page"
# A player's start from the menu's command: a user of their own, the host's
# display (its socket alone bound in).
mkdir -p "$r/tmp/.X11-unix" "$r/home/player"
touch "$r/tmp/.X11-unix/X$DISPLAY_NUMBER"
mount --bind "/tmp/.X11-unix/X$DISPLAY_NUMBER" "$r/tmp/.X11-unix/X$DISPLAY_NUMBER"
chown 1000:1000 "$r/home/player"
setsid chroot --userspec=1000:1000 "$r" /usr/bin/env -i PATH=/usr/games:/usr/bin:/bin HOME=/home/player \
    LANG=C.UTF-8 DISPLAY=":$DISPLAY_NUMBER" varkona-zelthar > "$WORK/player.out" 2>&1 &
player=$!
export DISPLAY=":$DISPLAY_NUMBER"
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Varkona Zelthar$' | head -n 1) \
  || { kill -KILL -- "-$player" 2>/dev/null; fail "no window within 60 s: $(cat "$WORK/player.out")"; }
echo "sdl34: the installed game's window opened on Xvfb ($(xprop -id "$window" WM_CLASS))"
xdotool windowfocus --sync "$window" key --delay 100 Escape Escape || true
for _ in $(seq 100); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
kill -KILL -- "-$player" 2>/dev/null || true
wait "$player" 2>/dev/null || true
[ -f "$r/home/player/.local/share/varkona-zelthar/private/launcher.json" ] \
  || fail "the player's settings were not saved in their own root: $(cat "$WORK/player.out")"
echo "sdl34: a quit saved the player's settings in ~/.local/share/varkona-zelthar"
EOF
)
unshare --mount --propagation private env WORK="$work" CLEAN="$clean" DISPLAY_NUMBER="$(tr -d '\n' < "$work/display")" \
    bash -c "$installed"
echo "sdl34: the package passed"
