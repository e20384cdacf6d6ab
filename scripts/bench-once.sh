#!/usr/bin/env bash
# Every benchmark program of a build run once, each benchmark at its smallest
# size for a single pass, with DV_BENCH_ONCE set (bench/BenchOnce.h: fixed
# counts and waits cut to a tenth): no figures worth reading, but a bench
# that crashes, hangs or fails a check fails here.
#   scripts/bench-once.sh [build folder, default build]
# DV_BENCH_ONCE_TIMEOUT caps one program's seconds (default 120).
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
LIMIT="${DV_BENCH_ONCE_TIMEOUT:-120}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# A home of their own, as the tests have: the benches' windows save their
# settings, search engines and caches, which must not land in the user's.
BENCH_HOME="$(mktemp -d "${TMPDIR:-/tmp}/dv-bench-home.XXXXXX")"
trap 'rm -rf "$BENCH_HOME"' EXIT
export HOME="$BENCH_HOME" XDG_CONFIG_HOME="$BENCH_HOME/.config" XDG_DATA_HOME="$BENCH_HOME/.local/share" \
  XDG_CACHE_HOME="$BENCH_HOME/.cache"
failed=()
ran=0

# Of each family (a name without its numbers: "sealkit_hash/MD5/64" is of
# "sealkit_hash/MD5"), the variant whose numeric arguments sum to the least.
smallest_filter() {
  awk -F/ '
    {
      family = $1; size = 0
      for (i = 2; i <= NF; ++i) if ($i ~ /^-?[0-9]+$/) size += $i; else family = family "/" $i
      if (!(family in best) || size < least[family]) { best[family] = $0; least[family] = size }
      if (!(family in seen)) { seen[family] = 1; order[++n] = family }
    }
    END {
      for (i = 1; i <= n; ++i) {
        name = best[order[i]]
        gsub(/[][().*+?^$|{}\\]/, "\\\\&", name)
        printf "%s^%s$", (i > 1 ? "|" : ""), name
      }
    }'
}

for source in bench/*_bench.cpp; do
  name="$(basename "$source" .cpp)"
  program="$BUILD_DIR/bench/$name"
  if [ ! -x "$program" ]; then
    # Some benches need optional test libraries; CMake leaves them out then.
    echo "---- $name: not built, skipped"
    continue
  fi
  start=$SECONDS
  if grep -q '<benchmark/benchmark.h>' "$source"; then
    list="$(DV_BENCH_ONCE=1 timeout "$LIMIT" "$program" --benchmark_list_tests=true 2>/dev/null)"
    filter="$(printf '%s\n' "$list" | grep -v '^$' | smallest_filter)"
    if [ -z "$filter" ]; then
      echo "---- $name: lists no benchmarks"
      failed+=("$name")
      continue
    fi
    DV_BENCH_ONCE=1 timeout "$LIMIT" "$program" --benchmark_filter="$filter" --benchmark_min_time=0 \
      --benchmark_repetitions=1 >"$BUILD_DIR/bench/$name.once.txt" 2>&1
  else
    # A program of its own figures: run as it is, its waits cut (BenchOnce.h).
    DV_BENCH_ONCE=1 timeout "$LIMIT" "$program" >"$BUILD_DIR/bench/$name.once.txt" 2>&1
  fi
  rc=$?
  ran=$((ran + 1))
  if [ "$rc" -eq 0 ]; then
    echo "---- $name: ok, $((SECONDS - start)) s"
  else
    echo "---- $name: FAILED (exit $rc), $((SECONDS - start)) s; its output:"
    tail -n 30 "$BUILD_DIR/bench/$name.once.txt"
    failed+=("$name")
  fi
done

echo "---- benches: $ran run, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ "${#failed[@]}" -eq 0 ]
