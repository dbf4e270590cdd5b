#!/bin/sh
# Starts Varkona Zelthar: runs the launcher on its installation (the folder this
# script lives in, through symlinks) and, when the player chose Play (the
# launcher exits with 0), starts the built game from that folder in its place.
# Any other exit status of the launcher ends this script with the same status.
#   varkona-zelthar.sh [GAME ARGUMENTS...]   # arguments go to the game
#   varkona-zelthar.sh --install-desktop-entry | --remove-desktop-entry
#   varkona-zelthar.sh --help | --version
# An installation the player cannot write (one under /opt) is run through a
# root of the player's own under $XDG_DATA_HOME/varkona-zelthar, which links
# the installation's files and keeps its own private/ and build/.
# VARKONA_ROOT names another installation folder, VARKONA_LAUNCHER another
# launcher executable (the repo's ./run.sh uses both).
set -u

# The launcher's version, and a port's release: `cmake --install` writes
# them here; in a source checkout the version is read from the project() line
# of CMakeLists.txt.
version=
port_version=

# Paths are printed with printf, never echo, which would read a backslash in
# them as an escape. A message is one line: its control characters show as ?.
fail() {
  printf 'varkona-zelthar: %s\n' "$(printf '%s' "$*" | LC_ALL=C tr '\001-\037\177' '?')" >&2
  exit 1
}
say() { printf 'varkona-zelthar: %s\n' "$*"; }

# A command substitution drops every line break at the end of what it
# prints, so a folder whose name ends in one would silently become another
# folder: such a name is refused instead.
ends_in_line_break() {
  case $1 in *"
") return 0 ;; esac
  return 1
}
# resolved PATH: PATH with every link resolved, in $resolved; physical
# FOLDER: the folder's own path, in $physical. Both keep a line break at the
# end, for the callers to refuse.
resolved() {
  resolved=$(readlink -f -- "$1" && echo .) || return 1
  resolved=${resolved%.}
  resolved=${resolved%?}
}
physical() {
  physical=$(cd -- "$1" 2>/dev/null && pwd -P && echo .) || return 1
  physical=${physical%.}
  physical=${physical%?}
}

resolved "$0" || fail "cannot find this script's own folder ($0)"
self=$resolved
here=${self%/*}
[ -n "$here" ] || here=/
ends_in_line_break "$here" && fail "the installation folder's name ends in a line break, which cannot be started from: rename it"
root=${VARKONA_ROOT:-$here}
launcher=${VARKONA_LAUNCHER:-}
unset VARKONA_ROOT VARKONA_LAUNCHER

# An installation keeps its icon and entry template in share/, as a system
# would; a source checkout keeps them beside this script in dist/.
icon=$here/share/icons/hicolor/256x256/apps/varkona-zelthar.png
[ -f "$icon" ] || icon=$here/varkona-zelthar.png
template=$here/share/applications/varkona-zelthar.desktop.in

# The player's data folder, in $data: $XDG_DATA_HOME when it is set, else
# ~/.local/share; $data_from says which variable it came from. A relative
# one would put the player's files under whatever folder this runs in, so it
# is refused, as is one whose name ends in a line break.
data_home() {
  if [ -n "${XDG_DATA_HOME:-}" ]; then
    data=$XDG_DATA_HOME data_from=XDG_DATA_HOME
  else
    [ -n "${HOME:-}" ] || fail "neither XDG_DATA_HOME nor HOME is set"
    data=$HOME/.local/share data_from=HOME
  fi
  eval "from_value=\$$data_from"
  case $from_value in
    /*) ;;
    *) fail "$data_from is not an absolute path ($from_value): set it to one, such as /home/you" ;;
  esac
  ends_in_line_break "$data" && fail "$data_from ends in a line break, which no folder name here can hold"
  return 0
}

# fresh_file PATH: writes standard input to PATH, which is removed first and
# then made anew without following a link (the shell's noclobber open is
# exclusive), so a link or file planted at a temporary name is never written
# through. Readable by all, as the desktop's files are.
fresh_file() {
  rm -f -- "$1" && (umask 022 && set -C && cat > "$1")
}

# Fails unless a desktop entry can hold the path: a line break would end the
# key's line and let the rest add keys of its own, control characters other
# than tab and carriage return have no escape, and the entry is UTF-8.
entry_can_hold() {  # WHAT PATH
  why=$(DESKTOP_TEXT=$2 LC_ALL=C awk 'BEGIN {
    for (i = 1; i < 32; i++) if (i != 9 && i != 13) control = control sprintf("%c", i)
    control = control "\177"
    s = ENVIRON["DESKTOP_TEXT"]
    if (index(s, "\n")) { print "a line break"; exit }
    for (i = 1; i <= length(s); i++) if (index(control, substr(s, i, 1))) { print "a control character"; exit }
  }')
  if [ -z "$why" ] && command -v iconv >/dev/null && ! printf '%s' "$2" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    why="bytes that are not UTF-8"
  fi
  [ -z "$why" ] || fail "$1 holds $why, which a desktop entry cannot hold: $(printf '%s' "$2" | LC_ALL=C tr -c '[:print:]' '?')"
}

# A path as a desktop entry's string value: \\ for a backslash, \t, \r and, at
# the start, \s. As the program of Exec=, it is first quoted, with ", `, $ and
# \ escaped inside the quotes and % doubled. Byte by byte, so any path comes
# through unchanged.
desktop_value() {  # 1 for Exec=, 0 otherwise; the path in DESKTOP_TEXT
  LC_ALL=C awk -v exec="$1" '
    function quoted(s,   i, c, out) {
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\\" || c == "\"" || c == "`" || c == "$") c = "\\" c
        else if (c == "%") c = "%%"
        out = out c
      }
      return "\"" out "\""
    }
    function escaped(s,   i, c, out) {
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\\") c = "\\\\"
        else if (c == "\t") c = "\\t"
        else if (c == "\r") c = "\\r"
        else if (c == " " && i == 1) c = "\\s"
        out = out c
      }
      return out
    }
    BEGIN { s = ENVIRON["DESKTOP_TEXT"]; print escaped(exec ? quoted(s) : s) }'
}

# How many folders at the end of a path do not exist yet: what mkdir -p makes.
missing_folders() {
  d=$1 n=0
  while [ ! -d "$d" ] && [ "$d" != / ]; do n=$((n + 1)) d=$(dirname -- "$d"); done
  printf '%s\n' "$n"
}

# Removes up to N folders at the end of a path while they are empty.
remove_empty_folders() {  # PATH N
  d=$1 n=${2:-0}
  while [ "$n" -gt 0 ] && rmdir -- "$d" 2>/dev/null; do n=$((n - 1)) d=$(dirname -- "$d"); done
}

marker="X-Varkona-Zelthar-Installed-By=varkona-zelthar.sh"
# How many folders of the entry's path and of the icon's the entry's
# installation made, so that removing it takes away only those, once empty.
made_key=X-Varkona-Zelthar-Made-Folders

install_desktop_entry() {
  [ -f "$template" ] || fail "no desktop entry template at $template"
  # Everything written into the entry is checked before anything is written.
  entry_can_hold "the installation folder's path" "$self"
  data_home
  entry_can_hold "the data folder's path (from $data_from)" "$data"
  apps=$data/applications
  icons=$data/icons/hicolor/256x256/apps
  entry=$apps/varkona-zelthar.desktop
  exec_value=$(DESKTOP_TEXT=$self desktop_value 1)
  path_value=$(DESKTOP_TEXT=$here desktop_value 0)
  icon_value=$(DESKTOP_TEXT=$icons/varkona-zelthar.png desktop_value 0)

  # Installed again, the folders the first time made are still its own.
  made_apps=$(missing_folders "$apps")
  mkdir -p -- "$apps" || fail "cannot write under $data"
  made_icons=$(missing_folders "$icons")
  mkdir -p -- "$icons" || fail "cannot write under $data"
  if [ -f "$entry" ] && grep -qxF -- "$marker" "$entry"; then
    set -- $(sed -n "s/^$made_key=\([0-9]*\);\([0-9]*\)\$/\1 \2/p" "$entry") 0 0
    [ "$1" -le "$made_apps" ] || made_apps=$1
    [ "$2" -le "$made_icons" ] || made_icons=$2
  fi

  fresh_file "$icons/varkona-zelthar.png.tmp" < "$icon" \
    && mv -f -- "$icons/varkona-zelthar.png.tmp" "$icons/varkona-zelthar.png" \
    || fail "cannot write $icons/varkona-zelthar.png"
  # Written beside the old entry and renamed over it: installed twice, the
  # entry is replaced, never doubled or left half written.
  EXEC=$exec_value WORKDIR=$path_value ICON=$icon_value MARKER=$marker MADE="$made_key=$made_apps;$made_icons" awk '
    $0 == "Exec=@DESKTOP_EXEC@" { print "Exec=" ENVIRON["EXEC"]; next }
    $0 == "Path=@DESKTOP_PATH@" { print "Path=" ENVIRON["WORKDIR"]; next }
    $0 == "Icon=@DESKTOP_ICON@" { print "Icon=" ENVIRON["ICON"]; next }
    { print }
    END { print ENVIRON["MARKER"]; print ENVIRON["MADE"] }' "$template" | fresh_file "$entry.tmp" \
    && mv -f -- "$entry.tmp" "$entry" || fail "cannot write $entry"
  say "installed $entry"
  exit 0
}

# Removes the entry only when this script wrote it, the icon only when it is
# the one this script put there, and then the folders it made for them while
# they are empty (the icon's first: the entry's may hold the data folder).
remove_desktop_entry() {
  data_home
  apps=$data/applications
  icons=$data/icons/hicolor/256x256/apps
  entry=$apps/varkona-zelthar.desktop
  set -- 0 0
  if [ -f "$entry" ] && grep -qxF -- "$marker" "$entry"; then
    set -- $(sed -n "s/^$made_key=\([0-9]*\);\([0-9]*\)\$/\1 \2/p" "$entry") 0 0
    rm -f -- "$entry" || fail "cannot remove $entry"
    say "removed $entry"
  fi
  if [ -f "$icons/varkona-zelthar.png" ] && cmp -s -- "$icon" "$icons/varkona-zelthar.png"; then
    rm -f -- "$icons/varkona-zelthar.png" || fail "cannot remove $icons/varkona-zelthar.png"
  fi
  remove_empty_folders "$icons" "$2"
  remove_empty_folders "$apps" "$1"
  exit 0
}

show_version() {
  if [ -z "$version" ] && [ -f "$here/../CMakeLists.txt" ]; then
    version=$(sed -n 's/^project(varkona_launcher VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
  fi
  [ -n "$version" ] || fail "no version here: neither installed by cmake --install nor in a source checkout"
  if [ -n "$port_version" ]; then
    printf 'Varkona Zelthar %s, launcher %s\n' "$port_version" "$version"
  else
    printf 'Varkona Zelthar launcher %s\n' "$version"
  fi
  exit 0
}

# The usage, with this player's paths filled in; it starts nothing, makes
# nothing and fails on nothing.
show_help() {
  if physical "$root"; then folder=$physical; else folder=$root; fi
  own="(none: neither XDG_DATA_HOME nor HOME names an absolute folder)"
  if (data_home) 2>/dev/null; then data_home; own=$data/varkona-zelthar; fi
  if [ -w "$folder" ]; then
    settings=$folder/private/launcher.json such="not this one, which you can"
  else
    settings=$own/private/launcher.json such="such as this one"
  fi
  command=${0##*/}
  printf 'Usage: %s [GAME ARGUMENTS...]\n       %s OPTION\n\n' "$command" "$command"
  cat <<EOF
Opens the Varkona Zelthar launcher on its installation. When you choose Play,
the built game starts in its place, in the same folder, with the GAME
ARGUMENTS; when you quit, nothing else starts. An OPTION counts only as the
first argument; any other arguments go to the game.

EOF
  # Each option's text wrapped beside it, as a column.
  options | awk -F '\t' '{
    n = split($2, words, " "); line = ""; count = 0
    for (i = 1; i <= n; i++) {
      if (line != "" && length(line) + 1 + length(words[i]) > 51) { lines[++count] = line; line = words[i] }
      else line = line == "" ? words[i] : line " " words[i]
    }
    lines[++count] = line
    printf "  %-24s %s\n", $1, lines[1]
    for (i = 2; i <= count; i++) printf "  %-24s %s\n", "", lines[i]
  }'
  cat <<EOF

Installation:  $folder
Settings:      $settings
Your own root: $own
  (\$XDG_DATA_HOME/varkona-zelthar, by default ~/.local/share/varkona-zelthar)
  stands in for an installation you cannot write ($such): it keeps
  your settings and the built game, and links the installation's files.
VARKONA_ROOT and VARKONA_LAUNCHER name another installation and launcher.
EOF
  exit 0
}

# The options, one a line: the option, a tab, what it does. --help shows
# them and the manual page (varkona-zelthar.6) is made from them, so each is
# stated here once; every one has its branch below.
options() {
  cat <<'EOF'
--install-desktop-entry	put the game in the desktop's menu (and so in Steam's "Add a Non-Steam Game" list)
--remove-desktop-entry	take that entry and its icon out again
--help	show this help
--version	show the version of the game's release and of the launcher
EOF
}

case ${1:-} in
  --install-desktop-entry) install_desktop_entry ;;
  --remove-desktop-entry) remove_desktop_entry ;;
  --help) show_help ;;
  --version) show_version ;;
esac

physical "$root" || fail "no installation folder at $root"
root=$physical
ends_in_line_break "$root" && fail "the installation folder's name ends in a line break, which cannot be started from: rename it"

# runnable WHAT FILE: fails unless FILE can be run. A file that is there but
# cannot be run most often sits on a file system mounted noexec (a USB stick
# or SD card, /tmp on some systems): say so, rather than that it is missing.
runnable() {
  [ -x "$2" ] && [ -f "$2" ] && return 0
  [ -f "$2" ] || return 1
  mount_options=$(findmnt -n -o OPTIONS -T "$2" 2>/dev/null || true)
  case ,$mount_options, in
    *,noexec,*) fail "cannot run $1 $2: its file system is mounted noexec, which allows no programs; move the installation to another place (such as your home folder) or mount it without noexec" ;;
  esac
  fail "cannot run $1 $2: it is not executable (chmod +x it)"
}
if [ -z "$launcher" ]; then
  # An installation has bin/launcher beside this script; a source checkout
  # keeps this script in dist/ and builds the launcher into out/build/.
  for candidate in "$here/bin/launcher" "$here/../out/build/launcher"; do
    if [ -f "$candidate" ]; then launcher=$candidate; break; fi
  done
fi
runnable "the launcher" "${launcher:-$here/bin/launcher}" || fail "cannot find the launcher (looked for $here/bin/launcher)"

# A folder the player cannot write would lose every setting at exit and fail
# every build. The player's own root links each of the installation's files
# (scripts, tools, assets, VERSION) afresh at every start, so an update of the
# installation, in place or in a new folder, shows through, and keeps private/
# and build/ for itself, as an update in place keeps them.
if [ ! -w "$root" ]; then
  data_home
  own=$data/varkona-zelthar
  mkdir -p -- "$own/private" "$own/build" || fail "cannot write $own"
  # This script's links lead to the entry of the same name in an
  # installation folder: this one, another that has a starter script (an
  # older release's), or one that is gone (an older release deleted since).
  # Those into another folder go, as do those to what this one no longer
  # has. Any other link is the player's own, even one to a file of the same
  # name elsewhere (a patched build script), and stays.
  for link in "$own"/*; do
    [ -L "$link" ] || continue
    name=${link##*/}
    case $name in private|build) continue ;; esac
    target=$(readlink -- "$link")
    case $target in /*/"$name") ;; *) continue ;; esac
    folder=${target%/*}
    if [ "$folder" = "$root" ]; then
      [ -e "$link" ] && continue
    elif [ -e "$folder" ] && [ ! -f "$folder/varkona-zelthar.sh" ]; then
      continue
    fi
    rm -f -- "$link" || fail "cannot remove $link"
  done
  for entry in "$root"/*; do
    name=${entry##*/}
    case $name in private|build) continue ;; esac
    [ -e "$entry" ] || [ -L "$entry" ] || continue  # an empty folder
    if [ -L "$own/$name" ] && [ "$(readlink -- "$own/$name")" = "$entry" ]; then continue; fi
    if [ -e "$own/$name" ] || [ -L "$own/$name" ]; then
      # The player's own file stays, but it hides the installation's.
      printf 'varkona-zelthar: keeping your own %s in place of %s\n' "$own/$name" "$entry" >&2
      continue
    fi
    ln -sfn -- "$entry" "$own/$name" || fail "cannot link $own/$name"
  done
  physical "$own" || fail "no folder at $own"
  root=$physical
fi

# The window icon is read from private/, which holds the player's own files;
# give it the shipped icon the first time. Failing here costs only the icon.
# A link there is the player's own choice, and is never written through.
if [ ! -e "$root/private/launcher-icon.png" ] && [ ! -L "$root/private/launcher-icon.png" ] && [ -f "$icon" ]; then
  mkdir -p -- "$root/private" 2>/dev/null && (set -C && cat -- "$icon" > "$root/private/launcher-icon.png") 2>/dev/null
fi

# The launcher and everything it starts (build and update scripts) run in the
# installation folder.
cd "$root" || exit 1
"$launcher" "$root"
status=$?
[ "$status" -eq 0 ] || exit "$status"

runner=$root/build/recomp-program/recomp_program_runner
runnable "the game" "$runner" || fail "the game is not built ($runner is missing)"
exec "$runner" "$@"
