#!/usr/bin/env bash
# A second spreadsheet window with the add-in, beside a running
# "bash scripts/run.sh sheet" (its demo folder: DV_RUN_DEMO, else
# build/demo), set up as a second installation would be: settings of its own
# in the demo folder's "sheet-window-config/" and a product folder of its
# own, "sheet-window/" (its log "DVAI_log" there: the add-in empties its log
# folder at start, and the first window's log stays). Its "Drovane(&M)" menu's
# "与数据源同步" copies a sheet the relay serves and keeps the copy up to
# date. Arguments go to sheethost: "-" runs a script from the standard input
# (docs/spreadsheet.md); without one the window waits for the user alone.
set -euo pipefail
cd "$(dirname "$0")/.."

DEMO="${DV_RUN_DEMO:-build/demo}"
if [ ! -x "$DEMO/sheethost" ] || [ ! -f "$DEMO/libDVSheet.so" ]; then
  echo "sheet-window.sh: no sheet run laid out in $DEMO: start bash scripts/run.sh sheet first" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "sheet-window.sh: no display (DISPLAY is not set); run it where run.sh sheet runs" >&2
  exit 1
fi
folder="$(cd "$DEMO" && pwd)"
config="$folder/sheet-window-config"
product="$folder/sheet-window"
rm -rf "$config"
mkdir -p "$config/Drovane" "$product"
printf '[Software/Drovane]\nInstall_Dir=%s\n' "$product" > "$config/Drovane/registry.ini"
XDG_CONFIG_HOME="$config" "$folder/sheethost" --register "$folder/libDVSheet.so" >/dev/null
printf '[AddIns]\nDV_Sheet.Connect=1\n' > "$config/Drovane/sheetapp.ini"
if [ $# -eq 0 ]; then
  XDG_CONFIG_HOME="$config" exec "$folder/sheethost" < /dev/null
fi
XDG_CONFIG_HOME="$config" exec "$folder/sheethost" "$@"
