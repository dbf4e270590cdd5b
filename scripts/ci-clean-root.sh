#!/usr/bin/env bash
# Proves the release archives on a machine that never built them: a minimal
# Debian 12 root made with debootstrap (the run-time libraries a desktop has,
# but no SDL, no compiler and no cache) gets the launcher's archive and the
# demo's (the launcher with the demo installation, as a port's archive is
# made) unpacked into a path with spaces, quotes and non-ASCII bytes. There
# `ldd` must find only the root's own libraries and the bundled SDL3 (and
# for the disc search's program beside the launcher, no SDL at all); without
# a display the launcher must print its own SDL error line; and on the host's
# Xvfb, whose socket alone is bound into the root, the demo started through a
# link to its starter script must open its window with the desktop entry's
# class, save a setting changed by a key press from the host's xdotool, and,
# as Steam's Game Mode starts it, take a disc image from Downloads (found by
# that program), build and hand over to the stand-in game. On the host,
# scripts/check-release.sh must pass the archive's tree and fail it without
# SDL's licence text or with a broken AppStream file. The root is made once
# per machine, outside the work tree, locked while used and never written by
# a run: the run's files live in tmpfs mounts of a private mount namespace,
# gone with it.
#   scripts/ci-clean-root.sh        (as root, or with sudo; ./test.sh --clean-root)
#   LAUNCHER_CLEAN_FRESH=1 ...      makes the root anew
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varkona-launcher
root=${LAUNCHER_CLEAN_ROOT:-$cache/bookworm-root}

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,LAUNCHER_CLEAN_ROOT,LAUNCHER_CLEAN_FRESH "$0" "$@"
fi

# What SDL loads at run time on a desktop, as SteamOS and every Debian
# desktop have it, and the libcrypto the disc check hashes with.
runtime=(libx11-6 libxext6 libxcursor1 libxi6 libxrandr2 libxfixes3 libxss1 libxkbcommon0
         libwayland-client0 libwayland-cursor0 libwayland-egl1 libdecor-0-0 libasound2 libpulse0
         libdbus-1-3 libudev1 libssl3)

log() { echo "clean-root: $*"; }
fail() { echo "clean-root: FAIL: $*" >&2; exit 1; }

"$here/scripts/setup.sh" --for roots
work=$(mktemp -d /tmp/launcher-clean-root-XXXXXX)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A port's archive first, from a ROOT that holds what a release must not
# carry, with the port's own settings; then the plain release, which must
# have the defaults again.
version=$(sed -n 's/^project(varkona_launcher VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
port=$work/port
cp -a "$here/demo/." "$port"
rm -rf "$port/private" "$port/build"
printf '2.0.0\r\n' > "$port/VERSION"
mkdir -p "$port/.git/objects"
echo "TOKEN=secret" > "$port/.env"
mkfifo "$port/pipe"
chmod 4755 "$port/build_game.sh"
chmod 666 "$port/tools/update.py"
"$here/scripts/release.sh" --with "$port" --date 2027-01-02 --homepage https://port.example/home \
    --community https://chat.port.example/invite | tee "$work/port.out"
port_archive=$(tail -n 1 "$work/port.out")
case $port_archive in */varkona-zelthar-2.0.0-linux-*.tar.gz) ;; *) fail "the port's archive is $port_archive" ;; esac
for said in "leaving out .git" "leaving out .env" "leaving out pipe: a FIFO" "dropping the set-id bit of build_game.sh" \
            "dropping the group's and others' write permission on tools/update.py"; do
  grep -qF "release: $said" "$work/port.out" || fail "release.sh did not say \"$said\""
done
listing=$(tar -tvzf "$port_archive")
if grep -E '/(\.git|\.env|pipe)(/|$)' <<<"$listing"; then fail "the port's archive carries what it must not"; fi
if grep -vE '^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--|lrwxrwxrwx) 0/0 ' <<<"$listing"; then fail "modes or owners not normalised"; fi
mkdir "$work/port-tree"
tar -C "$work/port-tree" -xzf "$port_archive"
port_tree=$work/port-tree/varkona-zelthar-2.0.0
[ "$("$port_tree/bin/launcher" --version)" = "Varkona Zelthar 2.0.0, launcher $version" ] \
  || fail "the port's launcher says $("$port_tree/bin/launcher" --version)"
[ "$("$port_tree/varkona-zelthar.sh" --version)" = "Varkona Zelthar 2.0.0, launcher $version" ] || fail "the port's starter's version"
grep -qF '<release version="2.0.0" date="2027-01-02"/>' "$port_tree/share/metainfo/varkona-zelthar.metainfo.xml" \
  || fail "the port's metainfo does not carry its release"
grep -qF '<url type="homepage">https://port.example/home</url>' "$port_tree/share/metainfo/varkona-zelthar.metainfo.xml" \
  || fail "the port's metainfo does not carry its home page"
# grep reads all of strings' output (no -q): under pipefail, strings cut off
# by a grep that has seen enough fails the pipeline with SIGPIPE.
strings "$port_tree/bin/launcher" | grep -xF https://chat.port.example/invite >/dev/null \
  || fail "the port's community address is not in its launcher"
log "the port's archive carries 2.0.0 and its addresses, and none of .git, .env, the FIFO, a set-id or writable mode"

"$here/scripts/release.sh" | tee "$work/release.out"
archive=$(grep -E '/varkona-zelthar-launcher-[^/]*\.tar\.gz$' "$work/release.out" | tail -n 1 || true)
demo_archive=$(grep -E '/varkona-zelthar-demo-[^/]*\.tar\.gz$' "$work/release.out" | tail -n 1 || true)
[ -f "$archive" ] || fail "scripts/release.sh made no launcher archive"
[ -f "$demo_archive" ] || fail "scripts/release.sh made no demo archive"

# The check passes the archive's tree, and fails it without SDL's licence
# text or with an AppStream file that does not validate.
mkdir "$work/tree"
tar -C "$work/tree" -xzf "$archive"
tree=$(echo "$work/tree"/*)
# The plain release after the port's: the defaults again.
[ "$("$tree/bin/launcher" --version)" = "Varkona Zelthar launcher $version" ] || fail "after a port's archive: $("$tree/bin/launcher" --version)"
grep -qF '<url type="homepage">https://varkona-zelthar.example/</url>' "$tree/share/metainfo/varkona-zelthar.metainfo.xml" \
  || fail "the port's home page stuck to the next release"
if strings "$tree/bin/launcher" | grep -F port.example >/dev/null; then fail "the port's community address stuck to the next release"; fi
log "the next plain release has the launcher's version and addresses again"
"$here/scripts/check-release.sh" --floor "$tree" > "$work/check.out" 2>&1 || { cat "$work/check.out" >&2; fail "the archive's tree does not pass the check"; }
grep -F "metainfo/varkona-zelthar.metainfo.xml: valid" "$work/check.out" | sed 's/^/clean-root: /'
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$tree/share/metainfo/varkona-zelthar.metainfo.xml" \
  | sed 's/^/clean-root: appstreamcli: /'
expect_check_fault() {  # WHAT FAULT: the check fails on $tree with FAULT among its lines
  local status=0
  "$here/scripts/check-release.sh" --floor "$tree" > "$work/check.out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "the check passed a tree $1"
  grep -qF -- "$2" "$work/check.out" || { cat "$work/check.out" >&2; fail "the check of a tree $1 did not say \"$2\""; }
  log "check-release fails a tree $1: $(grep -F -- "$2" "$work/check.out" | head -n 1)"
}
if [ -e "$tree/lib/libSDL3.so.0" ]; then
  mv "$tree/share/doc/varkona-zelthar/SDL3-LICENSE.txt" "$work/SDL3-LICENSE.txt"
  expect_check_fault "without SDL's licence text" "is bundled without its licence text (SDL3-LICENSE.txt"
  mv "$work/SDL3-LICENSE.txt" "$tree/share/doc/varkona-zelthar/SDL3-LICENSE.txt"
fi
sed -i 's:</summary>:</summery>:' "$tree/share/metainfo/varkona-zelthar.metainfo.xml"
expect_check_fault "with a broken AppStream file" "varkona-zelthar.metainfo.xml does not pass appstreamcli validate"

mkdir -p "$cache"
exec 9>"$root.lock"
flock 9  # one user of the root at a time
if [ -n "${LAUNCHER_CLEAN_FRESH:-}" ]; then rm -rf "$root"; fi
if [ "$(cat "$root/.complete" 2>/dev/null)" != "${runtime[*]}" ]; then
  # The Debian mirror this machine already uses, read from its own sources.
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -E '^[[:space:]]*(deb|URIs:)' | grep -oE 'https?://[^ ]+/debian/?( |$)' \
           | grep -v security | head -n 1 | sed 's:[/ ]*$::' || true)
  [ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
  log "making a minimal Debian 12 root in $root (once per machine, about a minute)"
  rm -rf "$root.partial"
  debootstrap --variant=minbase --include="$(IFS=,; echo "${runtime[*]}")" bookworm "$root.partial" "$mirror" \
      >"$cache/bookworm-debootstrap.log" 2>&1 || { tail -n 20 "$cache/bookworm-debootstrap.log" >&2; exit 1; }
  rm -rf "$root"
  mv "$root.partial" "$root"
  echo "${runtime[*]}" > "$root/.complete"
fi

# The root has never seen a build: no SDL, no compiler, no cache.
sdl=$(find "$root" -xdev -name 'libSDL3*' -print -quit)
[ -z "$sdl" ] || fail "the root holds an SDL3: $sdl"
for tool in cc gcc g++ c++ clang cmake; do
  [ ! -e "$root/usr/bin/$tool" ] || fail "the root holds a compiler: /usr/bin/$tool"
done
[ ! -e "$root/root/.cache" ] || fail "the root holds a cache"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=$(tr -d '\n' < "$work/display")
log "Debian $(cat "$root/etc/debian_version"), Xvfb :$display on the host"

inner=$(cat <<'EOF'
set -euo pipefail
fail() { echo "clean-root: FAIL: $*" >&2; exit 1; }
log() { echo "clean-root: $*"; }
# The root as a mount point of its own; the run's files only in tmpfs.
mount --bind "$ROOT" "$ROOT"
mount -t proc proc "$ROOT/proc"
mount --rbind /dev "$ROOT/dev"
mount -t tmpfs -o mode=1777 tmpfs "$ROOT/tmp"
mount -t tmpfs tmpfs "$ROOT/home"
mkdir -p "$ROOT/tmp/.X11-unix"
touch "$ROOT/tmp/.X11-unix/X$DISPLAY_NUMBER"
mount --bind "/tmp/.X11-unix/X$DISPLAY_NUMBER" "$ROOT/tmp/.X11-unix/X$DISPLAY_NUMBER"
# A desktop session's environment, as far as it matters here.
mkdir -m 700 "$ROOT/tmp/runtime"
session=(HOME=/home/player PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/runtime)
in_root() { chroot "$ROOT" /usr/bin/env -i "${session[@]}" "$@"; }

# Unpacked by the root's own tar, into a folder no build machine would use.
games="/home/player/Zoë's \"Games\""
cp "$ARCHIVE" "$ROOT/tmp/launcher.tar.gz"
cp "$DEMO_ARCHIVE" "$ROOT/tmp/demo.tar.gz"
for name in launcher demo; do
  folders=$(in_root tar -tzf "/tmp/$name.tar.gz" | cut -d/ -f1 | sort -u)
  [ "$(echo "$folders" | wc -l)" -eq 1 ] || fail "the $name archive holds more than one folder: $folders"
  in_root sh -c 'mkdir -p "$1" && tar -C "$1" -xzf "$2"' sh "$games" "/tmp/$name.tar.gz"
  printf -v "folder_$name" '%s' "$games/$folders"
  log "unpacked the $name archive into $games/$folders"
done
inst=$folder_launcher demo=$folder_demo

# Every library from the root's system folders or from the bundled lib/.
for file in "$inst/bin/launcher-disc-search" "$inst/bin/launcher-helper" "$inst/bin/launcher-disc-check" "$inst/lib/libSDL3.so.0" "$inst/bin/launcher"; do
  in_root ldd "$file" > "$ROOT/tmp/ldd" || fail "ldd $file failed"
  echo "clean-root: ldd $file"
  sed "s|^|clean-root: |" "$ROOT/tmp/ldd"
  while read -r line; do
    case $line in
      *"not found"*) fail "$file: $line" ;;
      linux-vdso.so.1*) ;;
      *"=> $inst/bin/../lib/libSDL3.so.0 "*) ;;
      *"=> /lib/x86_64-linux-gnu/"*|*"=> /usr/lib/x86_64-linux-gnu/"*|/lib64/ld-linux-x86-64.so.2*) ;;
      *) fail "$file: a library from outside the root's system and lib/: $line" ;;
    esac
  done < "$ROOT/tmp/ldd"
  case $file in
    */launcher-disc-search|*/launcher-helper|*/launcher-disc-check) ! grep -qF libSDL3 "$ROOT/tmp/ldd" || fail "$file needs SDL3" ;;
  esac
done
grep -qF "libSDL3.so.0 => $inst/bin/../lib/libSDL3.so.0 " "$ROOT/tmp/ldd" \
  || fail "the launcher does not take the bundled SDL3"

# No display: the launcher's own line, not the loader's.
status=0
in_root "$inst/bin/launcher" "$inst" 2> "$ROOT/tmp/no-display.err" || status=$?
err=$(cat "$ROOT/tmp/no-display.err")
log "without a display: status $status, \"$err\""
[ "$status" -eq 1 ] || fail "without a display the launcher exited with $status"
case $err in *$'\n'*|"") fail "without a display, more than the launcher's line: $err" ;; esac
case $err in "launcher: SDL_Init failed: "*) ;; *) fail "without a display: $err" ;; esac

# A player's start: the link on the desktop, the host's display.
mkdir -p "$ROOT/home/player/Desktop"
ln -s "$demo/varkona-zelthar.sh" "$ROOT/home/player/Desktop/Varkona Zelthar"
export DISPLAY=":$DISPLAY_NUMBER"
starter=
stop() { if [ -n "$starter" ]; then kill -KILL -- "-$starter" 2>/dev/null || true; wait "$starter" 2>/dev/null || true; fi; }
trap stop EXIT
# start_player VARIABLE=VALUE...: the starter script through the link, in a
# session of its own; its window, focused, in $window.
start_player() {
  setsid chroot "$ROOT" /usr/bin/env -i "${session[@]}" DISPLAY=":$DISPLAY_NUMBER" "$@" \
      "/home/player/Desktop/Varkona Zelthar" > "$ROOT/tmp/starter.out" 2> "$ROOT/tmp/starter.err" &
  starter=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Varkona Zelthar$' | head -n 1) \
    || fail "no window within 60 s: $(cat "$ROOT/tmp/starter.err")"
  xdotool windowfocus --sync "$window"
}
# wait_player: the starter's exit status, once it has ended (30 s at most).
wait_player() {
  for _ in $(seq 300); do kill -0 "$starter" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$starter" 2>/dev/null; then fail "the launcher did not quit: $(cat "$ROOT/tmp/starter.err")"; fi
  local status=0
  wait "$starter" || status=$?
  starter=
  return "$status"
}

start_player
class=$(xprop -id "$window" WM_CLASS)
wanted=$(sed -n 's/^StartupWMClass=//p' "$ROOT$demo/share/applications/varkona-zelthar.desktop.in")
log "window $window, $class"
case $class in *", \"$wanted\"") ;; *) fail "the window's class is not the entry's StartupWMClass $wanted" ;; esac
# E twice to the Audio page, Right turns Output to 5.1; Escape to the page
# list, Escape again to quit.
xdotool key --delay 100 e e Right
sleep 0.5
xdotool key --delay 100 Escape Escape
status=0
wait_player || status=$?
[ "$status" -eq 1 ] || fail "a quit ended the starter script with $status: $(cat "$ROOT/tmp/starter.err")"
settings=$ROOT$demo/private/launcher.json
[ -f "$settings" ] || fail "no settings were written"
grep -q '"surround": true' "$settings" || fail "the changed setting was not saved: $(cat "$settings")"
log "the window opened, and Output 5.1 was saved in $demo/private/launcher.json"

# As Steam's Game Mode starts it: the disc image waits in Downloads, the
# demo's stand-in made as its README says (by the host's Python: the root
# has none). The first press on Disc 2 ISO takes it and its check knows it,
# the next builds, and F5 hands over to the stand-in game, which the starter
# script runs in the launcher's place.
mkdir -p "$ROOT/home/player/Downloads"
python3 "$ROOT$demo/tools/make_disc.py" "$ROOT/home/player/Downloads/Disc2.iso"
start_player SteamDeck=1 DEMO_BUILD_SECONDS=1
xdotool key Return
sleep 1
xdotool key Return
build_log=$ROOT$demo/private/build.log
for _ in $(seq 300); do [ "$(grep -v '^[[:space:]]*$' "$build_log" 2>/dev/null | tail -n 1)" = "Build complete" ] && break; sleep 0.1; done
[ "$(grep -v '^[[:space:]]*$' "$build_log" 2>/dev/null | tail -n 1)" = "Build complete" ] \
  || fail "the demo build did not complete: $(cat "$build_log" 2>/dev/null || echo "no build log")"
log "the disc image in Downloads was taken and the demo built: $(grep -F 'Disc image:' "$build_log")"
checked=$ROOT$demo/private/disc_checks.txt
listed=$(awk '$3 == "yes" { print $1; exit }' "$ROOT$demo/known_discs.txt")
grep -qE " game - $listed\$" "$checked" 2>/dev/null \
  || fail "the disc check did not run in the root: $(cat "$checked" 2>/dev/null || echo "no record")"
log "the disc check read the image in the root: $(tail -n 1 "$checked")"
# F5 as the build ends may still meet "Build the game first" until the
# launcher has seen the build end: pressed until it hands over.
for _ in $(seq 30); do
  kill -0 "$starter" 2>/dev/null || break
  xdotool key F5
  sleep 1
done
status=0
wait_player || status=$?
out=$(cat "$ROOT/tmp/starter.out")
[ "$status" -eq 0 ] || fail "Play ended the starter script with $status: $(cat "$ROOT/tmp/starter.err")"
case $out in *"here the real runner would start the game"*"built from: Disc2.iso"*) ;;
  *) fail "the stand-in game did not run: $out $(cat "$ROOT/tmp/starter.err")" ;; esac
grep -qF '"game_source": "/home/player/Downloads/Disc2.iso"' "$settings" \
  || fail "the chosen disc was not saved: $(cat "$settings")"
log "Play handed over to the stand-in game (status 0):"
sed 's/^/clean-root:   /' "$ROOT/tmp/starter.out"
trap - EXIT
EOF
)

unshare --mount --propagation private env ROOT="$root" ARCHIVE="$archive" DEMO_ARCHIVE="$demo_archive" \
    DISPLAY_NUMBER="$display" bash -c "$inner"
log "PASS"
