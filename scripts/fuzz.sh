#!/usr/bin/env bash
# Builds the libFuzzer targets in the clang sanitizer build (build-asan/, the
# one scripts/test.sh --asan uses) and runs each for a bounded time under
# AddressSanitizer and UBSan.
#   scripts/fuzz.sh [seconds-per-target] [target...]
#   scripts/fuzz.sh --total <seconds> [target...]
# --total shares a time for the whole run among the targets, as many at once
# as there are cores (at least 2 s each): CI's stage keeps its length as
# targets are added. Every target runs all its seeds first, however short
# its search.
# Exits non-zero on any crash, leak, time-out or sanitizer report; the input
# that caused it is kept as build-asan/findings/<target>/crash-* (and the like).
# A run's new inputs go to build-asan/corpus-work/<target>/, never into the
# committed seeds: see docs/fuzzing.md for merging them.
set -euo pipefail
cd "$(dirname "$0")/.."

TOTAL_SECONDS=""
if [ "${1:-}" = --total ]; then
  [ $# -ge 2 ] || { echo "fuzz.sh: --total needs a number of seconds" >&2; exit 2; }
  TOTAL_SECONDS="$2"
  shift 2
else
  SECONDS_PER_TARGET="${1:-20}"
  shift || true
fi
BUILD_DIR=build-asan
JOBS="${DV_FUZZ_JOBS:-$(nproc)}"

# Only what the fuzz programs need: after scripts/test.sh --asan that is the
# fuzz programs themselves.
if [ $# -gt 0 ]; then
  TARGETS=("$@")
  BUILD_TARGETS=()
  for t in "${TARGETS[@]}"; do BUILD_TARGETS+=(--target "fuzz_$t"); done
  bash scripts/build.sh --asan "${BUILD_TARGETS[@]}"
else
  bash scripts/build.sh --asan --target dv_fuzz_targets
  mapfile -t TARGETS < "$BUILD_DIR/fuzz/targets.txt"
fi

if [ -n "$TOTAL_SECONDS" ]; then
  SECONDS_PER_TARGET=$((TOTAL_SECONDS * JOBS / ${#TARGETS[@]}))
  [ "$SECONDS_PER_TARGET" -lt 2 ] && SECONDS_PER_TARGET=2
fi

mkdir -p "$BUILD_DIR/logs"
run_one() {
  local t="$1" seconds="$2" dir="$3"
  local work="$dir/corpus-work/$t" findings="$dir/findings/$t" log="$dir/logs/$t.log"
  mkdir -p "$work" "$findings"
  local dict=()
  [ -f "fuzz/dictionaries/$t.dict" ] && dict=(-dict="fuzz/dictionaries/$t.dict")
  # New inputs land in the first folder; the committed seeds are read only.
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 \
      -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$work" "fuzz/corpus/$t" \
      >"$log" 2>&1
  echo $? > "$dir/logs/$t.rc"
}
export -f run_one

printf '%s\n' "${TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {} "$SECONDS_PER_TARGET" "$BUILD_DIR"

failed=0
printf '%-28s %12s %8s %8s  %s\n' target runs cov corpus result
for t in "${TARGETS[@]}"; do
  log="$BUILD_DIR/logs/$t.log"
  rc=$(cat "$BUILD_DIR/logs/$t.rc" 2>/dev/null || echo 1)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -oE '(DONE|pulse|NEW|REDUCE|INITED).* cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+$' || true)
  corpus=$(find "$BUILD_DIR/corpus-work/$t" "fuzz/corpus/$t" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
    result="FAILED (exit $rc; see $log and $BUILD_DIR/findings/$t/)"
    failed=1
  fi
  printf '%-28s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "$corpus" "$result"
done
if [ "$failed" != 0 ]; then
  for t in "${TARGETS[@]}"; do
    if [ "$(cat "$BUILD_DIR/logs/$t.rc" 2>/dev/null || echo 1)" != 0 ]; then
      echo "---- $t"; grep -E -A25 'ERROR:|runtime error:' "$BUILD_DIR/logs/$t.log" | head -40
    fi
  done
  echo "fuzz.sh: a target failed" >&2
  exit 1
fi
echo "fuzz.sh: ${#TARGETS[@]} targets, ${SECONDS_PER_TARGET} s each, no findings"
