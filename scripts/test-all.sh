#!/usr/bin/env bash
# Everything CI checks, in turn: the plain build and its tests, the same tests
# under AddressSanitizer and UBSan, then every fuzz target for a bounded time.
#   scripts/test-all.sh
# DV_FUZZ_SECONDS sets the time per fuzz target (default 10, the seeds and a
# short search each within the 2-core budget; fuzz.sh alone gives 20). The
# ThreadSanitizer build is run by hand before threaded work lands:
# scripts/test.sh --tsan.
set -uo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${DV_FUZZ_SECONDS:-10}"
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

stage "plain build and tests" bash scripts/test.sh
stage "ASan+UBSan build and tests" bash scripts/test.sh --asan
stage "fuzz targets (${FUZZ_SECONDS} s each)" bash scripts/fuzz.sh "$FUZZ_SECONDS"

echo "==== summary"
printf '%s\n' "${summary[@]}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
