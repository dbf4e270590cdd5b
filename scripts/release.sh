#!/usr/bin/env bash
# Makes the release archives. The launcher's: a Release build in out/release,
# laid out by `cmake --install` as the launcher's part of an installation
# folder (the starter script at its top, bin/launcher and beside it
# bin/launcher-disc-search, the program its disc search runs, and
# bin/launcher-helper, its build log's follower, save and build guard, lib/ with SDL3
# when the build did not use the system's, under share/ the icon, the desktop
# entry's template, the AppStream metainfo and the licence texts). A port's: that
# folder with an installation root's own parts put in (the build scripts,
# tools/update.py, VERSION and the rest; never its private/ or build/), one
# folder a player unpacks and starts. Without --with it makes the launcher's
# archive and the demo's (the launcher with demo/). Each tree is checked by
# scripts/check-release.sh against Debian 12 and packed with fixed owners,
# order and times. Prints the path of each archive last, one a line.
#   scripts/release.sh                       ->  out/release/varkona-zelthar-launcher-VERSION-linux-ARCH.tar.gz
#                                                out/release/varkona-zelthar-demo-VERSION-linux-ARCH.tar.gz
#   scripts/release.sh --with ROOT [--name NAME] [--version VERSION] [--date YYYY-MM-DD]
#                      [--homepage URL] [--community URL] [--screenshots URL]
#                                            ->  out/release/NAME-linux-ARCH.tar.gz
#                                                (NAME: varkona-zelthar-VERSION)
# A port's options are its build settings (VERSION: the first line of
# ROOT/VERSION; the date: that file's last change; the addresses: the
# launcher's placeholders), for this archive alone: every run passes all of
# them, or clears them, so none sticks to a later release. From ROOT it puts
# in neither a player's files nor version-control folders, .env files, FIFOs,
# sockets or devices, and refuses disc images, names with control characters
# and links out of ROOT; the archive's modes are 755 or 644, with no set-id
# bit and nothing writable by others.
set -euo pipefail
usage() {
  echo "usage: scripts/release.sh [--with ROOT [--name NAME] [--version VERSION] [--date YYYY-MM-DD]" >&2
  echo "                          [--homepage URL] [--community URL] [--screenshots URL]]" >&2
  exit 2
}
# Messages are one line: control characters in a name show as ?.
shown() { printf '%s' "$*" | LC_ALL=C tr '\001-\037\177' '?'; }
fail() { printf 'release: %s\n' "$(shown "$*")" >&2; exit 1; }
say() { printf 'release: %s\n' "$(shown "$*")"; }
with= port_name= port_version= port_date= homepage= community= screenshots=
while [ $# -gt 0 ]; do
  case $1 in
    --with) [ $# -ge 2 ] || usage; with=$(cd -- "$2" 2>/dev/null && pwd -P) || fail "no folder at $2"; shift 2 ;;
    --name|--version|--date|--homepage|--community|--screenshots)
      [ $# -ge 2 ] || usage
      case $1 in
        --name) port_name=$2 ;; --version) port_version=$2 ;; --date) port_date=$2 ;;
        --homepage) homepage=$2 ;; --community) community=$2 ;; --screenshots) screenshots=$2 ;;
      esac
      shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$with" ] || [ -z "$port_name$port_version$port_date$homepage$community$screenshots" ] || usage
cd "$(dirname "$0")/.."
here=$PWD

version=$(sed -n 's/^project(varkona_launcher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
arch=$(uname -m)
launcher_name=varkona-zelthar-launcher-$version
# A port's settings, each checked before anything is built.
port_settings=(LAUNCHER_PORT_VERSION LAUNCHER_PORT_DATE LAUNCHER_HOMEPAGE_URL LAUNCHER_COMMUNITY_URL LAUNCHER_SCREENSHOT_URL)
settings=()
if [ -n "$with" ]; then
  if [ -z "$port_version" ]; then
    [ -f "$with/VERSION" ] || fail "$with has no VERSION, which marks a release installation"
    # Its first line, without the CR of a file written on Windows.
    port_version=$(head -n 1 "$with/VERSION" | tr -d '\r')
    [ -n "$port_version" ] || fail "$with/VERSION is empty; its first line is the release's version"
    from="the first line of $with/VERSION"
  else
    from="--version"
  fi
  [[ $port_version =~ ^[0-9][0-9A-Za-z.+~-]*$ ]] \
    || fail "$from is not a version (a digit, then digits, letters and . + ~ -): $port_version"
  if [ -z "$port_date" ]; then
    port_date=$(date -u -r "$with/VERSION" +%Y-%m-%d 2>/dev/null) || fail "no --date, and $with/VERSION has no date"
  fi
  [[ $port_date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] && date -u -d "$port_date" >/dev/null 2>&1 \
    || fail "--date is not a day as YYYY-MM-DD: $port_date"
  for address in homepage community screenshots; do
    value=${!address}
    [ -n "$value" ] || continue
    # What a web address needs, and nothing that a C string, XML or a desktop
    # entry would read otherwise.
    [[ $value =~ ^https?://[A-Za-z0-9._~:/?#@!\$\&\'()*+,\;=%-]+$ ]] \
      || fail "--$address is not a web address (http:// or https://, with no spaces, quotes or <>): $value"
  done
  [ -n "$port_name" ] || port_name=varkona-zelthar-$port_version
  settings=(-DLAUNCHER_PORT_VERSION="$port_version" -DLAUNCHER_PORT_DATE="$port_date")
  [ -z "$homepage" ] || settings+=(-DLAUNCHER_HOMEPAGE_URL="$homepage")
  [ -z "$community" ] || settings+=(-DLAUNCHER_COMMUNITY_URL="$community")
  [ -z "$screenshots" ] || settings+=(-DLAUNCHER_SCREENSHOT_URL="$screenshots")
fi
# What is not given goes back to its default: a setting of an earlier port's
# archive, or one set by hand on the cache, never reaches this one.
for setting in "${port_settings[@]}"; do
  [[ " ${settings[*]} " == *" -D$setting="* ]] || settings+=(-U "$setting")
done
case $port_name in
  */*|.|..) fail "not a folder name: $port_name" ;;
  *[[:cntrl:]]*) fail "--name has a control character: $port_name" ;;
esac
printf '%s' "$port_name" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 || fail "--name is not UTF-8: $port_name"

# normalise TREE: every folder 755, every file 755 when anyone may run it and
# 644 otherwise; no set-id bit, nothing writable by others. What changes is
# named.
normalise() {
  local tree=$1 entry
  while IFS= read -r -d '' entry; do
    say "dropping the set-id bit of ${entry#"$tree"/}"
  done < <(find "$tree" ! -type l -perm /6000 -print0)
  while IFS= read -r -d '' entry; do
    say "dropping the group's and others' write permission on ${entry#"$tree"/}"
  done < <(find "$tree" ! -type l -perm /0022 -print0)
  find "$tree" -type d -exec chmod 755 {} +
  find "$tree" -type f -perm /0111 -exec chmod 755 {} +
  find "$tree" -type f ! -perm /0111 -exec chmod 644 {} +
}

# vet ROOT LIST: what of ROOT goes into the archive, as NUL-ended names in
# LIST, before anything is built. What a player's start leaves in ROOT is not
# the installation's, nor are version-control folders and .env files (which
# may hold secrets), FIFOs, sockets and devices: each is left out by name. A
# disc image, a name with a control character and a link out of ROOT are
# refused.
vet() {
  local from=$1 list=$2 entry target shown_entry LC_ALL=C
  (cd "$from" && find . -mindepth 1 \( -path ./private -o -path ./build -o -name __pycache__ \
     -o -name .git -o -name .hg -o -name .svn -o -name .bzr -o -name _darcs -o -name CVS \
     -o -name .env -o -name '.env.*' \) -prune -fprintf "$list.left" '%P\0' -o -print0) > "$list.found"
  while IFS= read -r -d '' entry; do
    case $entry in private|build) ;; *) say "leaving out $entry" ;; esac
  done < "$list.left"
  : > "$list"
  while IFS= read -r -d '' entry; do
    shown_entry=${entry#./}
    if [[ $entry == *[[:cntrl:]]* ]]; then
      fail "$from has a name with a control character, which a release never carries: $shown_entry"
    fi
    case ${entry,,} in *.iso|*.xiso) fail "$from holds the disc image $shown_entry, which a release never carries" ;; esac
    if [ -L "$from/$entry" ]; then
      target=$(readlink -- "$from/$entry")
      case $target in /*) fail "$from has $shown_entry, a link to $target outside it" ;; esac
      case $(realpath -m -- "$from/$entry") in
        "$from"/*) ;;
        *) fail "$from has $shown_entry, a link out of it (to $target)" ;;
      esac
    elif [ -p "$from/$entry" ] || [ -S "$from/$entry" ] || [ -b "$from/$entry" ] || [ -c "$from/$entry" ]; then
      say "leaving out $shown_entry: a FIFO, a socket or a device, which an archive cannot carry to a player"
      continue
    fi
    printf '%s\0' "$entry" >> "$list"
  done < "$list.found"
  rm -f "$list.found" "$list.left"
}

# combine ROOT LIST NAME: the launcher's tree with ROOT's parts (the names in
# LIST) put in, as $stage/NAME. A file of ROOT where the launcher's tree has
# one is a fault, never a choice.
combine() {
  local from=$1 list=$2 name=$3 entry
  say "laying out $name (the launcher with $from)"
  cp -a "$stage/$launcher_name" "$stage/$name"
  while IFS= read -r -d '' entry; do
    if [ -e "$stage/$name/$entry" ] || [ -L "$stage/$name/$entry" ]; then
      [ -d "$from/$entry" ] && [ ! -L "$from/$entry" ] && [ -d "$stage/$name/$entry" ] && [ ! -L "$stage/$name/$entry" ] \
        || fail "$from has $(shown "${entry#./}"), which the launcher's part of the installation has too"
    fi
  done < "$list"
  tar -C "$from" --null --no-recursion --verbatim-files-from -T "$list" -cf - | tar -C "$stage/$name" -xf -
  normalise "$stage/$name"
  scripts/check-release.sh --floor --port "$stage/$name" >/dev/null
}

lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
if [ -n "$with" ]; then
  vet "$with" "$lists/port"
else
  vet "$here/demo" "$lists/demo"
fi

./scripts/setup.sh --for release
./scripts/build.sh --quiet release -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF -DLAUNCHER_TOOLS=OFF \
    -DLAUNCHER_SYSTEM_INSTALL=OFF -DLAUNCHER_INSTALL_ROOT= "${settings[@]}"
stage=$here/out/release/stage
rm -rf "$stage"
mkdir -p "$stage"
trap 'rm -rf "$stage" "$lists"' EXIT
say "laying out $launcher_name"
cmake --install out/release --prefix "$stage/$launcher_name" --strip >/dev/null
normalise "$stage/$launcher_name"
scripts/check-release.sh --floor "$stage/$launcher_name"



# pack NAME: $stage/NAME as out/release/NAME-linux-ARCH.tar.gz. The same
# bytes from the same commit: the commit's time on every file.
archives=()
pack() {
  local name=$1 archive=$here/out/release/$1-linux-$arch.tar.gz stamp
  stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
      --format=gnu -cf - -- "$name" | gzip -9n > "$archive.tmp"
  mv -f "$archive.tmp" "$archive"
  say "packed $name ($(du -h "$archive" | cut -f1))"
  archives+=("$archive")
}

if [ -n "$with" ]; then
  combine "$with" "$lists/port" "$port_name"
  pack "$port_name"
else
  pack "$launcher_name"
  combine "$here/demo" "$lists/demo" "varkona-zelthar-demo-$version"
  pack "varkona-zelthar-demo-$version"
fi
printf '%s\n' "${archives[@]}"
