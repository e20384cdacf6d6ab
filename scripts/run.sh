#!/usr/bin/env bash
# Builds, lays out the demo application folder build/demo/, serves it on
# 127.0.0.1:7709 with the simulator's server and runs the terminal, which
# connects by itself ("-a"). The server stops when the terminal ends, Ctrl+C
# included.
#   scripts/run.sh
# The desktop test runs the same path with the programs it built
# (DV_RUN_BUILT=<build folder>: no build), its own demo folder (DV_RUN_DEMO)
# and a free port (DV_LOCAL_QUOTE_PORT).
set -euo pipefail
cd "$(dirname "$0")/.."

PORT="${DV_LOCAL_QUOTE_PORT:-7709}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); run it in a desktop session or under xvfb-run" >&2
  exit 1
fi

BUILT="${DV_RUN_BUILT:-}"
if [ -z "$BUILT" ]; then
  bash scripts/build.sh >/dev/null
  BUILT=build
fi
DEMO="${DV_RUN_DEMO:-$BUILT/demo}"
rm -rf "$DEMO"
python3 scripts/make_demo_data.py "$DEMO" >/dev/null
cp "$BUILT/apps/Drovane/Drovane" "$BUILT/apps/QuoteforgeServer/QuoteforgeServer" "$DEMO/"
# The shipped drawers and their default settings, as the build laid them out.
for folder in Plugin Plugin_config; do
  if [ -d "$BUILT/apps/Drovane/$folder" ]; then
    cp -r "$BUILT/apps/Drovane/$folder" "$DEMO/"
  fi
done

"$DEMO/QuoteforgeServer" --port "$PORT" --start-minute 600 &
SERVER=$!
stop_server() {
  kill "$SERVER" 2>/dev/null || true
  wait "$SERVER" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Up when it accepts; gone when the port was busy (it said so).
for _ in $(seq 1 100); do
  if ! kill -0 "$SERVER" 2>/dev/null; then
    echo "run.sh: the simulator could not serve on 127.0.0.1:$PORT" >&2
    exit 1
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
    break
  fi
  sleep 0.1
done

status=0
DV_LOCAL_QUOTE_PORT="$PORT" "$DEMO/Drovane" -a || status=$?
exit "$status"
