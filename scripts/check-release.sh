#!/usr/bin/env bash
# Checks that an installation folder runs on a machine that never built it:
# every ELF file finds its libraries only through $ORIGIN-relative RUNPATHs,
# needs no library but the C and C++ runtimes, libcrypto and what lib/ holds,
# and (with --floor) references no glibc, libstdc++ or libcrypto symbol
# version newer than Debian 12 has. Prints each file's highest versions; exits 1 on any fault. --allow
# takes one more library (a shell pattern) as the system's, such as the
# sanitizer runtimes of a build that is checked but not released.
# It also checks what a distribution looks for: the launcher's own licence,
# LICENSE, named first in the NOTICE; every file in lib/
# (lib/libNAME.so...) has its licence text, NAME-LICENSE.txt, under
# share/doc/varkona-zelthar/ or share/licenses/varkona-zelthar/ and is named
# in the NOTICE there, every text the notice names is there, each AppStream
# metainfo file passes appstreamcli's validation and names a desktop entry
# the tree has, and no link leads out of the tree; and what a release never
# carries: version-control folders, .env files, FIFOs, sockets and devices,
# set-id bits, world-writable files, disc images and names with control
# characters. With --port the folder is a whole installation, as a port ships
# it: the launcher and its search program, the build scripts, tools/update.py
# and VERSION, and none of a player's files.
#   scripts/check-release.sh [--floor] [--port] [--allow PATTERN]... FOLDER
set -euo pipefail

floor= port= allowed=()
while [ $# -gt 1 ]; do
  case $1 in
    --floor) floor=1; shift ;;
    --port) port=1; shift ;;
    --allow) allowed+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
tree=${1:?usage: scripts/check-release.sh [--floor] [--port] [--allow PATTERN]... FOLDER}
[ -d "$tree" ] || { echo "check-release: no folder at $tree" >&2; exit 1; }
app=varkona-zelthar
# Debian 12: glibc 2.36, GCC 12's libstdc++, OpenSSL 3.0.
glibc_floor=2.36
glibcxx_floor=3.4.30
cxxabi_floor=1.3.13
openssl_floor=3.0.0
# What every Linux desktop, SteamOS and Debian alike, has; SDL loads X11,
# Wayland, audio and D-Bus itself when it runs. OpenSSL's libcrypto (Debian's
# libssl3, SteamOS's openssl) hashes disc images in bin/launcher-disc-check.
system_libraries=" libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libpthread.so.0 libdl.so.2 librt.so.1 ld-linux-x86-64.so.2 libcrypto.so.3 "
system_library() {
  [[ $system_libraries == *" $1 "* ]] && return 0
  local pattern
  for pattern in "${allowed[@]}"; do
    # shellcheck disable=SC2053  # the pattern is meant to match
    [[ $1 == $pattern ]] && return 0
  done
  return 1
}

faults=0
fault() { echo "check-release: $*" >&2; faults=$((faults + 1)); }
# newer A B: version A is newer than B.
newer() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$1" ]; }
highest() { objdump -T "$1" | grep -oE "\\b$2_[0-9][0-9.]*" | sed "s/^$2_//" | sort -uV | tail -n 1 || true; }

elves=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elves=$((elves + 1))
  name=${file#"$tree"/}
  dynamic=$(readelf -d "$file")
  while read -r path; do
    [ -n "$path" ] || continue
    IFS=: read -ra parts <<<"$path"
    for part in "${parts[@]}"; do
      case $part in '$ORIGIN'|'$ORIGIN/'*) ;; *) fault "$name: RUNPATH entry $part is not \$ORIGIN-relative" ;; esac
    done
  done < <(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' <<<"$dynamic")
  while read -r needed; do
    [ -n "$needed" ] || continue
    if ! system_library "$needed" && [ ! -e "$tree/lib/$needed" ]; then
      fault "$name needs $needed, which is neither a system library nor in lib/"
    fi
  done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
  glibc=$(highest "$file" GLIBC) glibcxx=$(highest "$file" GLIBCXX) cxxabi=$(highest "$file" CXXABI)
  openssl=$(highest "$file" OPENSSL)
  echo "check-release: $name: GLIBC ${glibc:-none}, GLIBCXX ${glibcxx:-none}, CXXABI ${cxxabi:-none}${openssl:+, OPENSSL $openssl}"
  if [ -n "$floor" ]; then
    if [ -n "$glibc" ] && newer "$glibc" "$glibc_floor"; then fault "$name needs GLIBC_$glibc (Debian 12 has $glibc_floor)"; fi
    if [ -n "$glibcxx" ] && newer "$glibcxx" "$glibcxx_floor"; then fault "$name needs GLIBCXX_$glibcxx (Debian 12 has $glibcxx_floor)"; fi
    if [ -n "$cxxabi" ] && newer "$cxxabi" "$cxxabi_floor"; then fault "$name needs CXXABI_$cxxabi (Debian 12 has $cxxabi_floor)"; fi
    if [ -n "$openssl" ] && newer "$openssl" "$openssl_floor"; then fault "$name needs OPENSSL_$openssl (Debian 12 has $openssl_floor)"; fi
  fi
done < <(find "$tree" -type f -print0 | sort -z)

[ "$elves" -gt 0 ] || fault "no ELF files under $tree"

# Licence texts, beside what they cover.
licence_dirs=("share/doc/$app" "share/licenses/$app")
has_licence_text() {
  local dir
  for dir in "${licence_dirs[@]}"; do [ -s "$tree/$dir/$1" ] && return 0; done
  return 1
}
notice=$(cat "$tree/share/doc/$app/NOTICE" "$tree/share/licenses/$app/NOTICE" 2>/dev/null || true)
while IFS= read -r -d '' library; do
  name=${library#"$tree"/}
  stem=${name##*/}; stem=${stem#lib}; stem=${stem%%.so*}
  has_licence_text "$stem-LICENSE.txt" \
    || fault "$name is bundled without its licence text ($stem-LICENSE.txt under share/doc/$app/ or share/licenses/$app/)"
  grep -qxF -- "$name" <<<"$notice" || fault "$name is not named in the notice (share/doc/$app/NOTICE)"
done < <(find "$tree/lib" -type f -print0 2>/dev/null | sort -z)
for text in $(grep -oE '[A-Za-z0-9_.+-]+-(LICENSE|COPYRIGHT)\.txt' <<<"$notice" | sort -u); do
  has_licence_text "$text" || fault "the notice names $text, which is not there"
done
# The launcher's own licence, before any third party's.
has_licence_text LICENSE || fault "no LICENSE, the launcher's own licence, under share/doc/$app/ or share/licenses/$app/"
first_text=$(grep -oE '(^|[ :])(LICENSE|[A-Za-z0-9_.+-]+-(LICENSE|COPYRIGHT)\.txt)$' <<<"$notice" | head -n 1 | tr -d ' :' || true)
[ "$first_text" = LICENSE ] || fault "the notice does not name the launcher's own licence (LICENSE) first"

# AppStream metainfo: valid, and naming a desktop entry that is there (or
# its template, which the starter script fills in).
for metainfo in "$tree"/share/metainfo/*.xml; do
  [ -e "$metainfo" ] || continue
  name=${metainfo#"$tree"/}
  if ! command -v appstreamcli >/dev/null; then
    fault "$name cannot be checked: appstreamcli (Debian's appstream) is missing"
    continue
  fi
  # The id is the desktop entry's name and the window's app id, which are
  # fixed; AppStream's advice to make it a reverse domain name is no fault.
  if report=$(appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" 2>&1); then
    echo "check-release: $name: valid"
  else
    fault "$name does not pass appstreamcli validate:"$'\n'"$report"
  fi
  entry=$(sed -n 's:.*<launchable type="desktop-id">\([^<]*\)</launchable>.*:\1:p' "$metainfo")
  if [ -z "$entry" ]; then
    fault "$name names no desktop entry (<launchable type=\"desktop-id\">)"
  elif [ ! -f "$tree/share/applications/$entry" ] && [ ! -f "$tree/share/applications/$entry.in" ]; then
    fault "$name names the desktop entry $entry, which share/applications/ does not have"
  fi
done

# Links stay inside the tree, wherever it is unpacked.
top=$(cd "$tree" && pwd -P)
while IFS= read -r -d '' link; do
  name=${link#"$tree"/}
  case $(readlink "$link") in /*) fault "$name is an absolute link"; continue ;; esac
  resolved=$(realpath -m -- "$link")
  case $resolved in "$top"/*) [ -e "$link" ] || fault "$name is a link to nothing" ;; *) fault "$name leads out of the tree" ;; esac
done < <(find "$tree" -type l -print0 | sort -z)

# What a release never carries. Names are shown with their control
# characters as ?, on one line; names are matched byte by byte.
LC_ALL=C
shown() { printf '%s' "$1" | LC_ALL=C tr '\001-\037\177' '?'; }
while IFS= read -r -d '' entry; do
  name=${entry#"$tree"/}
  base=${name##*/}
  if [[ $name == *[[:cntrl:]]* ]]; then fault "$(shown "$name") has a control character in its name"; fi
  case $base in
    .git|.hg|.svn|.bzr|_darcs|CVS) fault "$name is a version-control folder" ;;
    .env|.env.*) fault "$name is an environment file, which may hold secrets" ;;
  esac
  case ${base,,} in *.iso|*.xiso) fault "$(shown "$name") is a disc image, which a release never carries" ;; esac
  [ ! -L "$entry" ] || continue
  if [ -p "$entry" ] || [ -S "$entry" ] || [ -b "$entry" ] || [ -c "$entry" ]; then
    fault "$(shown "$name") is a FIFO, a socket or a device, which an archive cannot carry to a player"
  fi
  if [ -u "$entry" ] || [ -g "$entry" ]; then fault "$(shown "$name") has a set-id bit"; fi
done < <(find "$tree" -mindepth 1 -print0 | sort -z)
while IFS= read -r -d '' entry; do
  fault "$(shown "${entry#"$tree"/}") is writable by anyone"
done < <(find "$tree" -mindepth 1 ! -type l -perm -0002 -print0 | sort -z)

# A port's whole installation.
if [ -n "$port" ]; then
  [ -n "$(head -n 1 "$tree/VERSION" 2>/dev/null)" ] || fault "no VERSION: a release installation is marked by one"
  for program in varkona-zelthar.sh bin/launcher bin/launcher-disc-search bin/launcher-helper bin/launcher-disc-check build_game.sh build_steamdeck.sh; do
    [ -f "$tree/$program" ] && [ -x "$tree/$program" ] || fault "no executable $program"
  done
  [ -f "$tree/tools/update.py" ] || fault "no tools/update.py"
  for own in private build; do
    [ ! -e "$tree/$own" ] || fault "$own/ holds a player's own files, which a release never ships"
  done
fi
[ "$faults" -eq 0 ]
