#!/usr/bin/env bash
# Installs what is missing, builds, and opens the launcher on ROOT, or on the
# demo installation in demo/ when no ROOT is given.
#   ./run.sh [ROOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/demo}
"$here/scripts/build.sh" build >/dev/null
exec "$here/out/build/launcher" "$root"
