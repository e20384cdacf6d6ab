#!/usr/bin/env bash
# Builds the libFuzzer targets in the clang sanitizer build (build-asan/, the
# one scripts/test.sh --asan uses) and runs each for a bounded time under
# AddressSanitizer and UBSan.
#   scripts/fuzz.sh [seconds-per-target] [target...]
#   scripts/fuzz.sh --total <seconds> [target...]
# --total shares a time for the whole run among the targets, as many at once
# as there are cores: CI's stage keeps its length as targets are added.
# Targets whose sources the last commit changed (DV_FUZZ_BASE: since that
# commit instead) get half of it; the other half goes in turn to a quarter of
# the others (by the commit count), so each is searched every few runs; the
# rest replay their seeds only (scripts/fuzz_plan.py). Every target runs all
# its seeds first, however short its search.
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

mkdir -p "$BUILD_DIR/logs"
PLAN="$BUILD_DIR/logs/plan.txt"
if [ -n "$TOTAL_SECONDS" ]; then
  printf '%s\n' "${TARGETS[@]}" > "$BUILD_DIR/logs/targets.txt"
  base="${DV_FUZZ_BASE:-HEAD~1}"
  mapfile -t CHANGED < <( { git diff --name-only "$base" 2>/dev/null; git diff --name-only 2>/dev/null; } | sort -u)
  ROTATION=$(git rev-list --count HEAD 2>/dev/null || echo 0)
  python3 scripts/fuzz_plan.py "$BUILD_DIR/logs/targets.txt" $((TOTAL_SECONDS * JOBS)) "$ROTATION" 4 \
    "${CHANGED[@]}" > "$PLAN"
  echo "fuzz.sh: ${#CHANGED[@]} files changed since $base; rotation $((ROTATION % 4)) of 4"
else
  for t in "${TARGETS[@]}"; do echo "$t $SECONDS_PER_TARGET given"; done > "$PLAN"
fi

run_one() {
  local t="$1" seconds="$2" dir="$3"
  local work="$dir/corpus-work/$t" findings="$dir/findings/$t" log="$dir/logs/$t.log"
  mkdir -p "$work" "$findings"
  local dict=()
  [ -f "fuzz/dictionaries/$t.dict" ] && dict=(-dict="fuzz/dictionaries/$t.dict")
  # New inputs land in the first folder; the committed seeds are read only.
  # No search time: the seeds are run once and nothing more.
  local limit=(-max_total_time="$seconds")
  [ "$seconds" = 0 ] && limit=(-runs=0)
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$dir/fuzz/fuzz_$t" "${limit[@]}" -rss_limit_mb=2048 -timeout=5 \
      -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$work" "fuzz/corpus/$t" \
      >"$log" 2>&1
  echo $? > "$dir/logs/$t.rc"
}
export -f run_one

# The longest searches first, so the seeds-only runs fill in beside them.
sort -k2,2nr "$PLAN" | awk '{ print $1, $2 }' |
  xargs -P "$JOBS" -L1 bash -c 'run_one "$2" "$3" "$1"' _ "$BUILD_DIR"

failed=0
printf '%-28s %6s %-11s %12s %8s %8s  %s\n' target time why runs cov corpus result
while read -r t seconds why; do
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
  printf '%-28s %5ss %-11s %12s %8s %8s  %s\n' "$t" "$seconds" "$why" "${runs:-?}" "${cov:-?}" "$corpus" "$result"
done < "$PLAN"
if [ "$failed" != 0 ]; then
  while read -r t _; do
    if [ "$(cat "$BUILD_DIR/logs/$t.rc" 2>/dev/null || echo 1)" != 0 ]; then
      echo "---- $t"; grep -E -A25 'ERROR:|runtime error:' "$BUILD_DIR/logs/$t.log" | head -40
      # CI's folder goes with its run: the inputs themselves go into the log
      # too, so a finding can be replayed from what CI printed.
      for input in "$BUILD_DIR/findings/$t"/*; do
        [ -f "$input" ] || continue
        echo "---- $t finding $(basename "$input"), $(stat -c %s "$input") bytes, base64 (first 64 KiB):"
        head -c 65536 "$input" | base64
      done
    fi
  done < "$PLAN"
  echo "fuzz.sh: a target failed; its inputs are in $BUILD_DIR/findings/ and above" >&2
  exit 1
fi
searched=$(awk '$2 > 0' "$PLAN" | wc -l)
echo "fuzz.sh: ${#TARGETS[@]} targets, their seeds replayed; $searched searched; no findings"
