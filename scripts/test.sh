#!/usr/bin/env bash
# Builds and runs every test with CTest.
#   scripts/test.sh [--asan|--tsan] [--test-set all|optimised] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_ARGS=()
BUILD_DIR=build
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) BUILD_ARGS+=(--asan); BUILD_DIR=build-asan; shift ;;
    --tsan) BUILD_ARGS+=(--tsan); BUILD_DIR=build-tsan; shift ;;
    --test-set) [ $# -ge 2 ] || { echo "test.sh: --test-set needs all or optimised" >&2; exit 2; }
      BUILD_ARGS+=(--test-set "$2"); shift 2 ;;
    *) break ;;
  esac
done

build_start=$SECONDS
bash scripts/build.sh "${BUILD_ARGS[@]}"
build_seconds=$((SECONDS - build_start))
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# The plain tests at twice the cores (at most eight more): many spend their
# time waiting on another process, a socket or a timer. Under a sanitizer the
# desktop tests need the cores they wait on. DV_TEST_JOBS overrides.
CORES="$(nproc)"
JOBS=$((CORES * 2))
[ "$JOBS" -gt $((CORES + 8)) ] && JOBS=$((CORES + 8))
[ "$BUILD_DIR" != build ] && JOBS="$CORES"
tests_start=$SECONDS
log="$BUILD_DIR/ctest-output.txt"
set +e
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${DV_TEST_JOBS:-$JOBS}" "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
echo "---- $BUILD_DIR: build $build_seconds s, tests $((SECONDS - tests_start)) s; the ten longest tests:"
# awk takes the first ten and reads on: a reader that stopped early (head)
# could leave sort to die of SIGPIPE, failing the run under pipefail.
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$log" | sort -rn |
  awk 'NR <= 10 { printf "  %8.1f s  %s\n", $1, $2 }'
exit "$rc"
