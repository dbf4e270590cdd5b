#!/bin/sh
# Demo stand-in for the game's build script: it does no real work, but behaves
# like the real build in miniature, so the launcher can be tried end to end.
# About twenty seconds of log lines (DEMO_BUILD_SECONDS sets the length), a
# stand-in runner on success, "Build failed: ..." for an empty or missing image.
#   build_game.sh DISC_IMAGE
set -u

# The launcher runs this from its own current directory: find the demo root
# from the path it was started by. A player's own root (for an installation
# they cannot write) links this file from the installation, and the build
# belongs in the player's root, not behind the link.
root=$(cd -- "$(dirname -- "$0")" && pwd)
disc=${1:-}
platform=${DEMO_PLATFORM:-Linux desktop}
seconds=${DEMO_BUILD_SECONDS:-20}
case $seconds in
  ''|*[!0-9.]*|*.*.*) echo "Build failed: DEMO_BUILD_SECONDS is not a number: $seconds"; exit 2 ;;
esac

out=$root/build/recomp-program
work=$root/build/.demo-work.$$
ticks=41                                    # the pauses below, counted
tick=$(awk -v s="$seconds" -v n="$ticks" 'BEGIN { printf "%.3f", s / n }')
sleeper=

# The launcher's Cancel sends SIGTERM to the whole process group and SIGKILL
# to this script right after it, so no trap can be counted on to clean up:
# the half-made work of a cancelled build goes at the start of the next one
# (below). A SIGTERM alone (a terminal's Ctrl-C, a kill by hand) still ends
# the build tidily here.
cancel() {
  [ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null
  rm -rf "$work"
  echo
  echo "Build cancelled"
  exit 143
}
trap cancel TERM INT HUP

# One tick of "work"; waiting on a background sleep lets the trap run at once.
pause() {
  sleep "$tick" &
  sleeper=$!
  wait "$sleeper"
  sleeper=
}

step() { echo "[$1/9] $2"; }

echo "Varkona Zelthar build (demo stand-in, $platform)"
echo "Installation: $root"
step 1 "Checking disc image"
pause
if [ -z "$disc" ]; then
  echo "Build failed: no disc image given"
  exit 1
fi
if [ ! -f "$disc" ]; then
  echo "Disc image: $disc"
  echo "Build failed: disc image not found"
  exit 1
fi
if [ ! -s "$disc" ]; then
  echo "Disc image: $disc"
  echo "Build failed: the disc image is empty"
  exit 1
fi
echo "Disc image: $disc ($(wc -c < "$disc" | tr -d ' ') bytes)"
# What a cancelled build left; the launcher runs one build of a root at a
# time, so no other build is using it.
for left in "$root"/build/.demo-work.*; do
  [ "$left" = "$work" ] || rm -rf -- "$left"
done
mkdir -p "$work" || { echo "Build failed: cannot write to $root/build"; exit 1; }

step 2 "Extracting game files"
# Rewritten in place, the way copy tools show progress.
for percent in 0 10 20 30 40 50 60 70 80 90 100; do
  printf '\r  %3d%%' "$percent"
  pause
done
echo

step 3 "Reading default.xbe"
pause; pause
echo "  sections: .text .rdata .data XPP32; 1 412 functions"
step 4 "Translating code to C++"
for part in 1 2 3 4 5 6; do
  echo "  translated_$part.cpp"
  pause
done
step 5 "Compiling translated code"
for part in 1 2 3 4 5 6; do
  echo "  [$part/6] Building CXX object translated_$part.cpp.o"
  pause; pause
done
step 6 "Compiling the runtime"
pause; pause; pause
step 7 "Linking"
pause; pause; pause
step 8 "Packing textures and sounds"
pause; pause
step 9 "Installing the game"
mkdir -p "$out"
# The disc's name goes in a file of its own, never into the script text, so
# no name can turn into a command.
basename -- "$disc" > "$work/demo-disc.txt"
cat > "$work/recomp_program_runner" <<'EOF'
#!/bin/sh
# Stand-in game made by the demo build: it only says what would happen.
root=$(cd -- "$(dirname -- "$(readlink -f -- "$0")")/../.." && pwd)
echo "recomp_program_runner (demo stand-in): here the real runner would start the game"
echo "  built from: $(cat -- "$root/build/recomp-program/demo-disc.txt" 2>/dev/null)"
echo "  settings:   $root/private/launcher.json"
[ $# -eq 0 ] || echo "  arguments:  $*"
EOF
chmod 755 "$work/recomp_program_runner"
# Moved into place in one step, so the launcher never sees half a runner.
mv -f "$work/demo-disc.txt" "$out/demo-disc.txt"
mv -f "$work/recomp_program_runner" "$out/recomp_program_runner"
rm -rf "$work"
pause
echo "Build complete"
