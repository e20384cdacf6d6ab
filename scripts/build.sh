#!/usr/bin/env bash
# Configures and builds everything with Ninja (and ccache when present).
#   scripts/build.sh            -> build/
#   scripts/build.sh --asan     -> build-asan/  (AddressSanitizer + UBSan)
#   scripts/build.sh --tsan     -> build-tsan/  (ThreadSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build
SANITIZE=""
for arg in "$@"; do
  case "$arg" in
    --asan) BUILD_DIR=build-asan; SANITIZE=address ;;
    --tsan) BUILD_DIR=build-tsan; SANITIZE=thread ;;
    *) echo "build.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

# ccache reuses units built with a precompiled header only with these, and
# units of another checkout of the same tree (CI builds a fresh clone) only
# with paths taken relative to it.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

CONFIG=()
if [ -n "$SANITIZE" ]; then
  # The sanitizer builds exist for their tests: lighter optimisation and line
  # tables only, and no benchmarks (their figures mean nothing there).
  CONFIG=(-DDV_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DDV_SANITIZE="$SANITIZE" "${CONFIG[@]}"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
echo "$BUILD_DIR"
