#!/bin/sh
# Starts Varkona Zelthar: runs the launcher on its installation (the folder this
# script lives in, through symlinks) and, when the player chose Play (the
# launcher exits with 0), starts the built game from that folder in its place.
# Any other exit status of the launcher ends this script with the same status.
#   varkona-zelthar.sh [GAME ARGUMENTS...]   # arguments go to the game
# VARKONA_ROOT names another installation folder, VARKONA_LAUNCHER another
# launcher executable (the repo's ./run.sh uses both).
set -u

here=$(dirname -- "$(readlink -f -- "$0")")
root=${VARKONA_ROOT:-$here}
launcher=${VARKONA_LAUNCHER:-}
if [ -z "$launcher" ]; then
  # An installation has bin/launcher beside this script; a source checkout
  # keeps this script in dist/ and builds the launcher into out/build/.
  for candidate in "$here/bin/launcher" "$here/../out/build/launcher"; do
    if [ -x "$candidate" ]; then launcher=$candidate; break; fi
  done
fi
unset VARKONA_ROOT VARKONA_LAUNCHER

if ! absolute=$(cd -- "$root" 2>/dev/null && pwd -P); then
  echo "varkona-zelthar: no installation folder at $root" >&2
  exit 1
fi
root=$absolute
if [ -z "$launcher" ] || [ ! -x "$launcher" ]; then
  echo "varkona-zelthar: cannot find the launcher (looked for $here/bin/launcher)" >&2
  exit 1
fi

# The window icon is read from private/, which holds the player's own files;
# give it the shipped icon the first time. Failing here costs only the icon.
if [ ! -e "$root/private/launcher-icon.png" ] && [ -f "$here/varkona-zelthar.png" ]; then
  mkdir -p "$root/private" 2>/dev/null && cp "$here/varkona-zelthar.png" "$root/private/launcher-icon.png" 2>/dev/null
fi

# The launcher and everything it starts (build and update scripts) run in the
# installation folder.
cd "$root" || exit 1
"$launcher" "$root"
status=$?
[ "$status" -eq 0 ] || exit "$status"

runner=$root/build/recomp-program/recomp_program_runner
if [ ! -f "$runner" ] || [ ! -x "$runner" ]; then
  echo "varkona-zelthar: the game is not built ($runner is missing)" >&2
  exit 1
fi
exec "$runner" "$@"
