#!/usr/bin/env bash
# Installs what building and running need, builds, and opens the launcher on
# ROOT, or on the demo installation in demo/ when no ROOT is given, printing
# one line per step. It goes through the starter script, as a player's
# shortcut does, so Play starts the built game (the demo build makes a
# stand-in that only says so). The test suite stays unbuilt unless ./test.sh
# has built it here before.
#   ./run.sh [ROOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/demo}
tests=OFF
if grep -qx 'LAUNCHER_TESTS:BOOL=ON' "$here/out/build/CMakeCache.txt" 2>/dev/null; then tests=ON; fi
"$here/scripts/build.sh" --quiet build -DLAUNCHER_TESTS=$tests
echo "run: opening the launcher on $root"
VARKONA_ROOT=$root VARKONA_LAUNCHER=$here/out/build/launcher exec "$here/dist/varkona-zelthar.sh"
