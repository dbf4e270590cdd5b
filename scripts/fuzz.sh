#!/usr/bin/env bash
# Fuzzes the settings file reader, the value readers, the merging writer and
# the save itself (each input saved over as a real file and read back) with
# clang's libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# for a bounded time, starting from the seeds in tests/fuzz/corpus and the
# fresh settings file.
#   scripts/fuzz.sh [SECONDS]    (default 60)
# Prints executions per second and total executions; exits nonzero when an
# input crashes, trips a sanitizer or breaks one of the target's properties
# (the input is then kept as out/fuzz/crash-* or similar).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=out/fuzz

./scripts/setup.sh --for fuzz >/dev/null
mkdir -p "$out/corpus" "$out/seeds"
clang++-14 -std=c++20 -O1 -g -I. -Wall -Wextra -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
  settings/*.cpp tests/fuzz/settings_fuzz.cpp \
  -o "$out/settings_fuzz"

# The dictionary's keys and words and the fresh-file seed come from the
# settings table itself; tests/fuzz/settings.dict holds the file's other tokens.
clang++-14 -std=c++20 -O1 -I. -Wall -Wextra -Werror settings/*.cpp tests/fuzz/settings_seeds.cpp \
  -o "$out/settings_seeds"
{ cat tests/fuzz/settings.dict; "$out/settings_seeds" dict; } >"$out/settings.dict"
"$out/settings_seeds" fresh >"$out/seeds/default.json"

# The saves go to a folder of their own, on a memory file system where there
# is one (a save syncs the disk), removed at the end.
saves=$(mktemp -d /dev/shm/settings-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$saves"' EXIT

# New inputs go to out/fuzz/corpus; the seeds in the tree are only read.
set +e
SETTINGS_FUZZ_DIR=$saves "$out/settings_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -dict="$out/settings.dict" -artifact_prefix="$out/" \
  "$out/corpus" tests/fuzz/corpus "$out/seeds" >"$out/fuzz.log" 2>&1
status=$?
set -e

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/fuzz.log" | tail -n 1)
per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/fuzz.log" | tail -n 1)
if [ "$status" -ne 0 ] || [ -z "$executions" ]; then
  tail -n 60 "$out/fuzz.log" >&2
  echo "fuzz: FAILED (status $status); log in $out/fuzz.log" >&2
  exit 1
fi
echo "fuzz: ${seconds} s, ${per_second} executions per second, ${executions} executions in total, no failure"
