#!/usr/bin/env bash
# Everything CI checks, in turn: the plain GCC build of every program with
# the tests that need it optimised, every benchmark once at its smallest size
# (scripts/bench-once.sh: a bench that crashes fails CI), every test under
# AddressSanitizer and UBSan, then every fuzz target within a fixed time for
# the stage, and last a check that none of it changed the real home's
# configuration or left anything in the temporary folder.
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

# The real home's configuration, data and cache folders (the compiler cache
# aside, which the builds fill) and its top-level names: every test works in
# a home of its own (tests/support/TestHome.h), so a run changes none of it.
home_listing() {
  find "$HOME/.config" "$HOME/.local" "$HOME/.cache" -xdev \
    \( -path "$HOME/.cache/ccache" -o -path "$HOME/.ccache" \) -prune -o -printf '%p %y %s %T@\n' 2>/dev/null | sort
  find "$HOME" -mindepth 1 -maxdepth 1 -printf '%p %y\n' 2>/dev/null | sort
}
home_before="$(mktemp)"
tmp_before="$(mktemp)"
trap 'rm -f "$home_before" "$tmp_before"' EXIT
home_listing >"$home_before"
bash scripts/tmp-check.sh before "$tmp_before"
# The temporary folder too: the entries of ours there before and after
# (scripts/tmp-check.sh); any that a run left fails the stage.
home_untouched() {
  local after status=0
  after="$(mktemp)"
  home_listing >"$after"
  if ! diff -u "$home_before" "$after"; then
    echo "the test run changed the real home ($HOME) above"
    status=1
  fi
  rm -f "$after"
  bash scripts/tmp-check.sh after "$tmp_before" || status=1
  return "$status"
}

all_start=$SECONDS
shm_before="$(mktemp)"
bash scripts/shm-check.sh before "$shm_before"
stage "plain build, optimised tests" bash scripts/test.sh --test-set optimised
stage "every bench once" bash scripts/bench-once.sh build
stage "ASan+UBSan build, every test" bash scripts/test.sh --asan
stage "nothing left in /dev/shm" bash scripts/shm-check.sh after "$shm_before"
rm -f "$shm_before"
stage "$FUZZ_STAGE" bash scripts/fuzz.sh "${FUZZ_ARGS[@]}"
stage "the real home and /tmp untouched" home_untouched

echo "==== summary"
printf '%s\n' "${summary[@]}"
echo "stages: $passed passed, $failed failed, $((SECONDS - all_start)) s in all"
[ "$failed" -eq 0 ]
