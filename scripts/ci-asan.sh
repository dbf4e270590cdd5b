#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# out/asan and runs the whole suite there, leak checking on. The launcher that
# the end-to-end tests start is the sanitized one too. Any report fails the
# run, also one from a child process whose exit status a test did not look at.
#   scripts/ci-asan.sh            (or ./test.sh --asan)
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

./scripts/build.sh asan -DLAUNCHER_SANITIZE=address,undefined

reports=$here/out/asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# ASan and LSan reports of every process go to files here. UBSan in this
# combined runtime writes to standard error only, so its exit code is made
# one that no test expects of the launcher (0 or 1), and the first report ends
# the process. Leaks exit with 23.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=87:log_path=$reports/asan:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86"
# Only for leaks inside third-party libraries, never the launcher's own code.
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"

status=0
ctest --test-dir out/asan --output-on-failure -j"$(nproc)" --timeout 900 || status=1

if compgen -G "$reports/*" >/dev/null; then
  echo "asan: sanitizer reports were written:"
  for f in "$reports"/*; do echo "---- $f"; cat "$f"; done
  status=1
fi
[ "$status" -eq 0 ] && echo "asan: no sanitizer report"
exit "$status"
