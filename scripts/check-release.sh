#!/usr/bin/env bash
# Checks that an installation folder runs on a machine that never built it:
# every ELF file finds its libraries only through $ORIGIN-relative RUNPATHs,
# needs no library but the C and C++ runtimes and what lib/ holds, and (with
# --floor) references no glibc or libstdc++ symbol version newer than Debian 12
# has. Prints each file's highest versions; exits 1 on any fault. --allow
# takes one more library (a shell pattern) as the system's, such as the
# sanitizer runtimes of a build that is checked but not released.
#   scripts/check-release.sh [--floor] [--allow PATTERN]... FOLDER
set -euo pipefail

floor= allowed=()
while [ $# -gt 1 ]; do
  case $1 in
    --floor) floor=1; shift ;;
    --allow) allowed+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
tree=${1:?usage: scripts/check-release.sh [--floor] [--allow PATTERN]... FOLDER}
# Debian 12: glibc 2.36, GCC 12's libstdc++.
glibc_floor=2.36
glibcxx_floor=3.4.30
cxxabi_floor=1.3.13
# What every Linux desktop, SteamOS and Debian alike, has; SDL loads X11,
# Wayland, audio and D-Bus itself when it runs.
system_libraries=" libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libpthread.so.0 libdl.so.2 librt.so.1 ld-linux-x86-64.so.2 "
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
  echo "check-release: $name: GLIBC ${glibc:-none}, GLIBCXX ${glibcxx:-none}, CXXABI ${cxxabi:-none}"
  if [ -n "$floor" ]; then
    if [ -n "$glibc" ] && newer "$glibc" "$glibc_floor"; then fault "$name needs GLIBC_$glibc (Debian 12 has $glibc_floor)"; fi
    if [ -n "$glibcxx" ] && newer "$glibcxx" "$glibcxx_floor"; then fault "$name needs GLIBCXX_$glibcxx (Debian 12 has $glibcxx_floor)"; fi
    if [ -n "$cxxabi" ] && newer "$cxxabi" "$cxxabi_floor"; then fault "$name needs CXXABI_$cxxabi (Debian 12 has $cxxabi_floor)"; fi
  fi
done < <(find "$tree" -type f -print0 | sort -z)

[ "$elves" -gt 0 ] || fault "no ELF files under $tree"
[ "$faults" -eq 0 ]
