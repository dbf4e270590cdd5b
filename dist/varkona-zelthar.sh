#!/bin/sh
# Starts Varkona Zelthar: runs the launcher on its installation (the folder this
# script lives in, through symlinks) and, when the player chose Play (the
# launcher exits with 0), starts the built game from that folder in its place.
# Any other exit status of the launcher ends this script with the same status.
#   varkona-zelthar.sh [GAME ARGUMENTS...]   # arguments go to the game
#   varkona-zelthar.sh --install-desktop-entry | --remove-desktop-entry
# An installation the player cannot write (one under /opt) is run through a
# root of the player's own under $XDG_DATA_HOME/varkona-zelthar, which links
# the installation's files and keeps its own private/ and build/.
# VARKONA_ROOT names another installation folder, VARKONA_LAUNCHER another
# launcher executable (the repo's ./run.sh uses both).
set -u

fail() {
  echo "varkona-zelthar: $*" >&2
  exit 1
}

self=$(readlink -f -- "$0")
here=$(dirname -- "$self")
root=${VARKONA_ROOT:-$here}
launcher=${VARKONA_LAUNCHER:-}
unset VARKONA_ROOT VARKONA_LAUNCHER

# An installation keeps its icon and entry template in share/, as a system
# would; a source checkout keeps them beside this script in dist/.
icon=$here/share/icons/hicolor/256x256/apps/varkona-zelthar.png
[ -f "$icon" ] || icon=$here/varkona-zelthar.png
template=$here/share/applications/varkona-zelthar.desktop.in

# The player's data folder: $XDG_DATA_HOME when it is an absolute path.
data_home() {
  case ${XDG_DATA_HOME:-} in
    /*) printf '%s\n' "$XDG_DATA_HOME" ;;
    *) [ -n "${HOME:-}" ] || fail "neither XDG_DATA_HOME nor HOME is set"
       printf '%s\n' "$HOME/.local/share" ;;
  esac
}

# A value of a desktop entry: backslashes are escaped. As the program of
# Exec=, it is also quoted, with ", `, $ and \ escaped inside the quotes and %
# doubled. Byte by byte, so any path comes through unchanged.
desktop_value() {
  LC_ALL=C awk -v exec="$1" 'BEGIN {
    s = ENVIRON["DESKTOP_TEXT"]; out = ""
    for (i = 1; i <= length(s); i++) {
      c = substr(s, i, 1)
      if (c == "\\") c = exec ? "\\\\\\\\" : "\\\\"
      else if (exec && (c == "\"" || c == "`" || c == "$")) c = "\\\\" c
      else if (exec && c == "%") c = "%%"
      out = out c
    }
    print exec ? "\"" out "\"" : out
  }'
}

marker="X-Varkona-Zelthar-Installed-By=varkona-zelthar.sh"

install_desktop_entry() {
  [ -f "$template" ] || fail "no desktop entry template at $template"
  case $here in *"
"*) fail "the installation folder's path holds a line break: $here" ;; esac
  data=$(data_home) || exit 1
  apps=$data/applications
  icons=$data/icons/hicolor/256x256/apps
  mkdir -p -- "$apps" "$icons" || fail "cannot write under $data"
  cp -- "$icon" "$icons/varkona-zelthar.png.tmp" && mv -f -- "$icons/varkona-zelthar.png.tmp" "$icons/varkona-zelthar.png" \
    || fail "cannot write $icons/varkona-zelthar.png"
  exec_value=$(DESKTOP_TEXT=$self desktop_value 1)
  path_value=$(DESKTOP_TEXT=$here desktop_value 0)
  icon_value=$(DESKTOP_TEXT=$icons/varkona-zelthar.png desktop_value 0)
  # Written beside the old entry and renamed over it: installed twice, the
  # entry is replaced, never doubled or left half written.
  entry=$apps/varkona-zelthar.desktop
  EXEC=$exec_value WORKDIR=$path_value ICON=$icon_value MARKER=$marker awk '
    $0 == "Exec=@DESKTOP_EXEC@" { print "Exec=" ENVIRON["EXEC"]; next }
    $0 == "Path=@DESKTOP_PATH@" { print "Path=" ENVIRON["WORKDIR"]; next }
    $0 == "Icon=@DESKTOP_ICON@" { print "Icon=" ENVIRON["ICON"]; next }
    { print }
    END { print ENVIRON["MARKER"] }' "$template" > "$entry.tmp" \
    && chmod 644 "$entry.tmp" && mv -f -- "$entry.tmp" "$entry" || fail "cannot write $entry"
  echo "varkona-zelthar: installed $entry"
  exit 0
}

# Removes the entry only when this script wrote it, and the icon only when it
# is the one this script put there.
remove_desktop_entry() {
  data=$(data_home) || exit 1
  entry=$data/applications/varkona-zelthar.desktop
  icon_copy=$data/icons/hicolor/256x256/apps/varkona-zelthar.png
  if [ -f "$entry" ] && grep -qxF -- "$marker" "$entry"; then
    rm -f -- "$entry" || fail "cannot remove $entry"
    echo "varkona-zelthar: removed $entry"
  fi
  if [ -f "$icon_copy" ] && cmp -s -- "$icon" "$icon_copy"; then
    rm -f -- "$icon_copy" || fail "cannot remove $icon_copy"
  fi
  exit 0
}

case ${1:-} in
  --install-desktop-entry) install_desktop_entry ;;
  --remove-desktop-entry) remove_desktop_entry ;;
esac

if [ -z "$launcher" ]; then
  # An installation has bin/launcher beside this script; a source checkout
  # keeps this script in dist/ and builds the launcher into out/build/.
  for candidate in "$here/bin/launcher" "$here/../out/build/launcher"; do
    if [ -x "$candidate" ]; then launcher=$candidate; break; fi
  done
fi

if ! absolute=$(cd -- "$root" 2>/dev/null && pwd -P); then
  fail "no installation folder at $root"
fi
root=$absolute
if [ -z "$launcher" ] || [ ! -x "$launcher" ]; then
  fail "cannot find the launcher (looked for $here/bin/launcher)"
fi

# A folder the player cannot write would lose every setting at exit and fail
# every build. The player's own root links each of the installation's files
# (scripts, tools, assets, VERSION) afresh at every start, so an update of the
# installation shows through, and keeps private/ and build/ for itself.
if [ ! -w "$root" ]; then
  data=$(data_home) || exit 1
  own=$data/varkona-zelthar
  mkdir -p -- "$own/private" "$own/build" || fail "cannot write $own"
  for entry in "$root"/*; do
    name=${entry##*/}
    case $name in private|build) continue ;; esac
    [ -e "$entry" ] || [ -L "$entry" ] || continue  # an empty folder
    # A file of the player's own by that name stays as it is.
    if [ -L "$own/$name" ] || [ ! -e "$own/$name" ]; then
      ln -sfn -- "$entry" "$own/$name" || fail "cannot link $own/$name"
    fi
  done
  # Links to what the installation no longer has go with it.
  for link in "$own"/*; do
    if [ -L "$link" ] && [ ! -e "$link" ]; then
      case $(readlink -- "$link") in "$root"/*) rm -f -- "$link" ;; esac
    fi
  done
  root=$(cd -- "$own" && pwd -P) || fail "no folder at $own"
fi

# The window icon is read from private/, which holds the player's own files;
# give it the shipped icon the first time. Failing here costs only the icon.
if [ ! -e "$root/private/launcher-icon.png" ] && [ -f "$icon" ]; then
  mkdir -p "$root/private" 2>/dev/null && cp "$icon" "$root/private/launcher-icon.png" 2>/dev/null
fi

# The launcher and everything it starts (build and update scripts) run in the
# installation folder.
cd "$root" || exit 1
"$launcher" "$root"
status=$?
[ "$status" -eq 0 ] || exit "$status"

runner=$root/build/recomp-program/recomp_program_runner
if [ ! -f "$runner" ] || [ ! -x "$runner" ]; then
  fail "the game is not built ($runner is missing)"
fi
exec "$runner" "$@"
