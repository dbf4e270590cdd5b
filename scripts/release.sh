#!/usr/bin/env bash
# Makes the release archives. The launcher's: a Release build in out/release,
# laid out by `cmake --install` as the launcher's part of an installation
# folder (the starter script at its top, bin/launcher and beside it
# bin/launcher-disc-search, the program its disc search runs, lib/ with SDL3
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
#   scripts/release.sh --with ROOT [--name NAME]
#                                            ->  out/release/NAME-linux-ARCH.tar.gz
#                                                (NAME: varkona-zelthar-<ROOT's VERSION>)
set -euo pipefail
usage() { echo "usage: scripts/release.sh [--with ROOT [--name NAME]]" >&2; exit 2; }
fail() { echo "release: $*" >&2; exit 1; }
with= port_name=
while [ $# -gt 0 ]; do
  case $1 in
    --with) [ $# -ge 2 ] || usage; with=$(cd -- "$2" 2>/dev/null && pwd -P) || fail "no folder at $2"; shift 2 ;;
    --name) [ $# -ge 2 ] || usage; port_name=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -z "$port_name" ] || [ -n "$with" ] || usage
cd "$(dirname "$0")/.."
here=$PWD

version=$(sed -n 's/^project(varkona_launcher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
arch=$(uname -m)
launcher_name=varkona-zelthar-launcher-$version
if [ -n "$with" ] && [ -z "$port_name" ]; then
  port_version=$(head -n 1 "$with/VERSION" 2>/dev/null || true)
  [ -n "$port_version" ] || fail "$with has no VERSION, which marks a release installation"
  port_name=varkona-zelthar-$port_version
fi
case $port_name in */*|.|..) fail "not a folder name: $port_name" ;; esac

./scripts/setup.sh --for release
./scripts/build.sh --quiet release -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF -DLAUNCHER_INSTALL_ROOT=
stage=$here/out/release/stage
rm -rf "$stage"
mkdir -p "$stage"
trap 'rm -rf "$stage"' EXIT
echo "release: laying out $launcher_name"
cmake --install out/release --prefix "$stage/$launcher_name" --strip >/dev/null
scripts/check-release.sh --floor "$stage/$launcher_name"

# combine ROOT NAME: the launcher's tree with ROOT's parts put in, as $stage/NAME.
# A file of ROOT where the launcher's tree has one is a fault, never a choice.
combine() {
  local from=$1 name=$2 entry
  echo "release: laying out $name (the launcher with $from)"
  cp -a "$stage/$launcher_name" "$stage/$name"
  # What a player's start leaves in ROOT is not the installation's.
  (cd "$from" && find . -mindepth 1 \( -path ./private -o -path ./build -o -name __pycache__ \) -prune \
     -o -print0) > "$stage/$name.files"
  while IFS= read -r -d '' entry; do
    if [ -e "$stage/$name/$entry" ] || [ -L "$stage/$name/$entry" ]; then
      [ -d "$from/$entry" ] && [ ! -L "$from/$entry" ] && [ -d "$stage/$name/$entry" ] && [ ! -L "$stage/$name/$entry" ] \
        || fail "$from has ${entry#./}, which the launcher's part of the installation has too"
    fi
  done < "$stage/$name.files"
  tar -C "$from" --null --no-recursion -T "$stage/$name.files" -cf - | tar -C "$stage/$name" -xf -
  rm -f "$stage/$name.files"
  scripts/check-release.sh --floor --port "$stage/$name" >/dev/null
}

# pack NAME: $stage/NAME as out/release/NAME-linux-ARCH.tar.gz. The same
# bytes from the same commit: the commit's time on every file.
archives=()
pack() {
  local name=$1 archive=$here/out/release/$1-linux-$arch.tar.gz stamp
  stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
      --format=gnu -cf - "$name" | gzip -9n > "$archive.tmp"
  mv -f "$archive.tmp" "$archive"
  echo "release: packed $name ($(du -h "$archive" | cut -f1))"
  archives+=("$archive")
}

if [ -n "$with" ]; then
  combine "$with" "$port_name"
  pack "$port_name"
else
  pack "$launcher_name"
  combine "$here/demo" "varkona-zelthar-demo-$version"
  pack "varkona-zelthar-demo-$version"
fi
printf '%s\n' "${archives[@]}"
