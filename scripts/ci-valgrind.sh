#!/usr/bin/env bash
# Runs the real launcher under Valgrind's memcheck on an Xvfb display, from
# start-up through a quit with a build running, as Steam's Game Mode starts
# it: Return takes the disc image its search program finds in Downloads, the
# next Return starts the fixture's build from it, then SIGTERM ends the
# launcher, which stops the build on its way out (its small programs run
# natively). It is started with an inherited descriptor above a low
# open-file limit. Fails on any invalid access, any definite leak, a wrong
# exit status, a build from another disc or one left running.
# Suppressions, for third-party libraries only, are in tests/valgrind.supp.
#   scripts/ci-valgrind.sh            (or ./test.sh --valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

./scripts/setup.sh --for valgrind
./scripts/build.sh build >/dev/null
launcher=$here/out/build/launcher

work=$(mktemp -d /tmp/launcher-valgrind-XXXXXX)
xvfb_pid='' launcher_pid=''
# Each step whatever the one before gave: under set -e, the status of a
# killed launcher's wait would end the trap before Xvfb is stopped.
cleanup() {
  [ -n "$launcher_pid" ] && kill -KILL "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null || true
  if [ -f "$work/root/build.pids" ]; then kill -KILL $(cat "$work/root/build.pids") 2>/dev/null || true; fi
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
vlog=$work/valgrind.log
fail() { echo "valgrind: FAIL: $*"; [ -f "$vlog" ] && cat "$vlog"; exit 1; }

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@"; do [ "$(date +%s)" -lt "$deadline" ] || return 1; sleep 0.1; done
}

# The installation: a build that runs until it is stopped and notes its own
# and its child's process ids; the player's home with the disc image in
# Downloads (the demo's stand-in, which the disc check finds an Xbox disc,
# so Build Game builds at once).
root=$work/root home=$work/home
mkdir -p "$root/private" "$home/.config" "$home/Downloads"
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' > "$home/.config/user-dirs.dirs"
python3 "$here/demo/tools/make_disc.py" "$home/Downloads/Disc2.iso"
cat > "$root/build_game.sh" <<'EOF'
#!/bin/sh
echo "Building from $1"
sleep 600 &
echo "$$ $!" > "$(dirname "$0")/build.pids"
wait
EOF
chmod +x "$root/build_game.sh"

Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset 5>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
wait_for 30 grep -q '[0-9]' "$work/display" || fail "Xvfb did not start"
display=:$(tr -dc 0-9 < "$work/display")

# The launcher's desktop is this run's own, whatever the machine has: the
# home above, a private runtime folder, no session bus (no desktop portal),
# no file dialog.
mkdir -m 700 "$work/runtime"
desktop=(env -i "PATH=$PATH" "HOME=$home" "XDG_RUNTIME_DIR=$work/runtime" LANG=C.UTF-8
         "DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus" SDL_FILE_DIALOG_DRIVER=none)

# Started as a shell that holds a descriptor and then lowered its open-file
# limit starts it (descriptor 251, limit 64), beside Valgrind's own
# descriptors at the top of that limit: the build must start all the same.
bash -c 'exec 251</dev/null && ulimit -Sn 64 && exec "$@"' inherited-descriptor \
"${desktop[@]}" DISPLAY="$display" SDL_VIDEO_DRIVER=x11 SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
    SDL_AUDIO_DRIVER=dummy SteamDeck=1 XDG_CONFIG_HOME="$home/.config" USER=varkona-valgrind \
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
           --errors-for-leak-kinds=definite --num-callers=40 --track-fds=no \
           --suppressions="$here/tests/valgrind.supp" --log-file="$work/valgrind.%p.log" \
           "$launcher" "$root" </dev/null &
launcher_pid=$!
vlog=$work/valgrind.$launcher_pid.log  # the launcher's own; children before exec write others

window=$(DISPLAY=$display timeout 180 xdotool search --sync --onlyvisible --name 'Varkona Zelthar' | head -n 1) \
  || fail "the launcher's window did not appear"
echo "valgrind: window $window is up; choosing the disc, then Build Game"
# The first frame selects "Disc 2 ISO" (no game built): a press there takes
# the image found nearby and selects Build Game, where the next one builds.
started=''
for attempt in 1 2 3 4; do
  DISPLAY=$display xdotool windowfocus --sync "$window" key Return || true
  if wait_for 20 test -s "$root/build.pids"; then started=yes; break; fi
done
[ -n "$started" ] || fail "the build did not start"
built_from=$(head -n 1 "$root/private/build.log")
[ "$built_from" = "Building from $home/Downloads/Disc2.iso" ] || fail "the build did not take the image in Downloads: $built_from"
read -r script_pid child_pid < "$root/build.pids"
echo "valgrind: build running (script $script_pid, its child $child_pid); SIGTERM"

# A signal is not a player: it stops the build and quits at once.
kill -TERM "$launcher_pid" 2>/dev/null || true
wait_for 60 bash -c "! kill -0 $launcher_pid 2>/dev/null || grep -q 'Z (zombie)' /proc/$launcher_pid/status" \
  || fail "the launcher did not quit"
status=0
wait "$launcher_pid" || status=$?
launcher_pid=''
echo "valgrind: the launcher exited with $status"

gone() { ! kill -0 "$1" 2>/dev/null; }
wait_for 20 gone "$script_pid" || fail "the build script $script_pid still runs"
wait_for 20 gone "$child_pid" || fail "the build's child $child_pid still runs"

grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks|Invalid|uninitialised' "$vlog" | sed 's/^==[0-9]*== /valgrind: /' | sort -u
[ "$status" -ne 99 ] || fail "memcheck found errors"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
grep -q 'ERROR SUMMARY: 0 errors' "$vlog" || fail "memcheck reported errors"
if grep -q 'definitely lost:' "$vlog"; then
  grep -q 'definitely lost: 0 bytes' "$vlog" || fail "memory was definitely lost"
fi
echo "valgrind: no invalid access, no definite leak; the build was stopped"
