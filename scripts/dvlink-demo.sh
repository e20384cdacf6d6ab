#!/usr/bin/env bash
# Runs the interface library's example against a test terminal, as a new
# user would: builds epif_host, libDVLink.so and dvlink_quotes, starts the
# host on a channel of its own over the simulated demo market (the real
# stock engine answering, so prices, bars and points are the market's),
# runs the example, and stops the host. The market is the host's own test
# market, not the one scripts/run.sh serves; the script says so.
#   scripts/dvlink-demo.sh [market:code ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target epif_host --target dvlink_quotes >/dev/null
export DV_CHANNEL_TAG="dvlink-demo-$$"
out=$(mktemp)
market=$(mktemp -d)
build/tests/support/epif_host --step-ms 1000 --simulator --app-dir "$market" >"$out" &
host=$!
trap 'kill "$host" 2>/dev/null || true; rm -rf "$out" "$market"' EXIT
for _ in $(seq 100); do grep -q '^ready' "$out" && break; sleep 0.1; done
grep -q '^ready' "$out" || { echo "dvlink-demo: the host did not start" >&2; exit 1; }
echo "dvlink-demo: the host's own test market (the tests' stock demo folder, on channel tag $DV_CHANNEL_TAG), not the demo market of scripts/run.sh: names and prices differ from the terminal's"
LD_LIBRARY_PATH=build/apps/DVLink build/apps/DVLink/dvlink_quotes "$@"
kill -TERM "$host"
wait "$host"
