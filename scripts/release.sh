#!/usr/bin/env bash
# Makes the release archive a player unpacks anywhere: a Release build in
# out/release, laid out by `cmake --install` as an installation folder (the
# starter script at its top, bin/launcher, lib/ with SDL3 when the build did
# not use the system's, the icon and the desktop entry's template under
# share/), checked by scripts/check-release.sh against Debian 12 and packed
# with fixed owners, order and times. Prints the archive's path last.
#   scripts/release.sh   ->  out/release/varkona-zelthar-launcher-VERSION-linux-x86_64.tar.gz
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

version=$(sed -n 's/^project(varkona_launcher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
name=varkona-zelthar-launcher-$version
archive=$here/out/release/$name-linux-$(uname -m).tar.gz

./scripts/build.sh --quiet release -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF -DLAUNCHER_INSTALL_ROOT=
stage=$here/out/release/stage
rm -rf "$stage"
echo "release: laying out $name"
cmake --install out/release --prefix "$stage/$name" --strip >/dev/null
scripts/check-release.sh --floor "$stage/$name"

# The same bytes from the same commit: the commit's time on every file.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    --format=gnu -cf - "$name" | gzip -9n > "$archive.tmp"
mv -f "$archive.tmp" "$archive"
rm -rf "$stage"
echo "release: packed ($(du -h "$archive" | cut -f1))"
echo "$archive"
