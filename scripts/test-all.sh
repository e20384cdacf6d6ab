#!/usr/bin/env bash
# Everything CI checks, in turn: the plain GCC build of every program with
# the tests that need it optimised, every test under AddressSanitizer and
# UBSan, then every fuzz target within a fixed time for the stage.
#   scripts/test-all.sh
# DV_FUZZ_TOTAL_SECONDS sets the fuzz stage's time (default 150, shared
# among the targets: adding one does not lengthen CI); DV_FUZZ_SECONDS, if
# set, gives each target that time instead. docs/build.md says which build
# runs which tests. The ThreadSanitizer build is run by hand before threaded
# work lands: scripts/test.sh --tsan.
set -uo pipefail
cd "$(dirname "$0")/.."

FUZZ_TOTAL="${DV_FUZZ_TOTAL_SECONDS:-150}"
if [ -n "${DV_FUZZ_SECONDS:-}" ]; then
  FUZZ_ARGS=("$DV_FUZZ_SECONDS")
  FUZZ_STAGE="fuzz targets (${DV_FUZZ_SECONDS} s each)"
else
  FUZZ_ARGS=(--total "$FUZZ_TOTAL")
  FUZZ_STAGE="fuzz targets (${FUZZ_TOTAL} s in all)"
fi
passed=0
failed=0
summary=()

stage() {
  local name="$1"
  shift
  local start=$SECONDS
  echo "==== $name"
  if "$@"; then
    passed=$((passed + 1))
    summary+=("$(printf '%-34s %5d s  ok' "$name" $((SECONDS - start)))")
  else
    failed=$((failed + 1))
    summary+=("$(printf '%-34s %5d s  FAILED' "$name" $((SECONDS - start)))")
  fi
}

all_start=$SECONDS
stage "plain build, optimised tests" bash scripts/test.sh --test-set optimised
stage "ASan+UBSan build, every test" bash scripts/test.sh --asan
stage "$FUZZ_STAGE" bash scripts/fuzz.sh "${FUZZ_ARGS[@]}"

echo "==== summary"
printf '%s\n' "${summary[@]}"
echo "stages: $passed passed, $failed failed, $((SECONDS - all_start)) s in all"
[ "$failed" -eq 0 ]
