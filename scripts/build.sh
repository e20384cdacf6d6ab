#!/usr/bin/env bash
# Configures and builds everything with Ninja (and ccache when present).
#   scripts/build.sh            -> build/
#   scripts/build.sh --asan     -> build-asan/  (clang: AddressSanitizer + UBSan,
#                                  and the fuzz targets, built on request)
#   scripts/build.sh --tsan     -> build-tsan/  (ThreadSanitizer)
#   --test-set all|optimised    which tests to build: every one (the default), or
#                               only those the optimised build must run too
#                               (CI's plain build; see docs/build.md)
#   --target <name>             builds that target only (repeatable; scripts/fuzz.sh
#                               asks for the fuzz programs this way)
# DV_BUILD_JOBS sets the number of compile jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build
SANITIZE=""
TARGETS=()
TEST_SET=all
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) BUILD_DIR=build-asan; SANITIZE=address ;;
    --tsan) BUILD_DIR=build-tsan; SANITIZE=thread ;;
    --test-set) [ $# -ge 2 ] || { echo "build.sh: --test-set needs all or optimised" >&2; exit 2; }
      TEST_SET="$2"; shift ;;
    --target) [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
      TARGETS+=(--target "$2"); shift ;;
    *) echo "build.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

# ccache reuses units built with a precompiled header only with these, and
# units of another checkout of the same tree (CI builds a fresh clone) only
# with paths taken relative to it.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

CONFIG=()
COMPILERS=()
if [ "$SANITIZE" = thread ]; then
  # The sanitizer builds exist for their tests: lighter optimisation and line
  # tables only, and no benchmarks (their figures mean nothing there).
  CONFIG=(-DDV_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
elif [ "$SANITIZE" = address ]; then
  # One clang build for the sanitizer tests and the libFuzzer targets: the
  # libraries are compiled once, with the fuzzers' coverage hooks. As above,
  # but our asserts stay on, for the tests and for every fuzzed input. The
  # test sources at -O0: CI compiles them only here, and -Og cost more than
  # twice the compile time. The libraries' warnings are the plain GCC
  # build's to judge; the test sources', this build's.
  COMPILERS=(env CC=clang-14 CXX=clang++-14)
  CONFIG=(-DDV_BUILD_BENCH=OFF -DDV_FUZZ=ON -DDV_WERROR=OFF -DDV_TEST_WERROR=ON -DDV_TEST_OPTIMIZE=-O0
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")
  if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -q '^DV_FUZZ:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
    echo "build.sh: $BUILD_DIR/ is an older GCC sanitizer build; configuring it afresh with clang" >&2
    rm -rf "$BUILD_DIR"
  fi
fi
case "$TEST_SET" in
  all|optimised) ;;
  *) echo "build.sh: --test-set takes all or optimised, not $TEST_SET" >&2; exit 2 ;;
esac
# Configured again when the tree is new or was configured with other options
# (another test set, or an older version of this script).
SIGNATURE="$SANITIZE|$TEST_SET|${CONFIG[*]}"
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ "$(cat "$BUILD_DIR/.dv-configured" 2>/dev/null)" != "$SIGNATURE" ]; then
  "${COMPILERS[@]}" cmake -S . -B "$BUILD_DIR" -G Ninja -DDV_SANITIZE="$SANITIZE" -DDV_TEST_SET="$TEST_SET" \
    "${CONFIG[@]}"
  printf '%s' "$SIGNATURE" > "$BUILD_DIR/.dv-configured"
fi
cmake --build "$BUILD_DIR" -j "${DV_BUILD_JOBS:-$(nproc)}" "${TARGETS[@]}"
echo "$BUILD_DIR"
