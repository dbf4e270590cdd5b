#!/usr/bin/env bash
# Installs what is missing, builds, and opens the launcher on ROOT, or on the
# demo installation in demo/ when no ROOT is given. It goes through the starter
# script, as a player's shortcut does, so Play starts the built game (the demo
# build makes a stand-in that only says so).
#   ./run.sh [ROOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/demo}
"$here/scripts/build.sh" build >/dev/null
VARKONA_ROOT=$root VARKONA_LAUNCHER=$here/out/build/launcher exec "$here/dist/varkona-zelthar.sh"
