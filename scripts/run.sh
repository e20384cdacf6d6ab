#!/usr/bin/env bash
# Builds, lays out the demo market in build/demo/ and serves it: the stock
# side with Quoteforge on 127.0.0.1:7709, its window showing the log page of
# the running server, the futures side with fur_quote_server on 127.0.0.1
# ports 13130, 13152 and 13153 (its log in the demo folder's
# "fur_quote_server.log"), both from the same simulated minute, and the chat
# server: a private prosody on 127.0.0.1:15322 for the demo's chat
# domain "drovane.example" (account demo_drovane, password "demo", with the
# contacts 张三 and 李四 in "同事", 李四 and 王五 in "朋友", and 张三 kept
# online by scripts/demo_contacts.py; a CA of the demo folder's own;
# everything in the demo folder's "chat-server/", made by
# scripts/chat_peer_config.py and kept while its inputs are unchanged),
# which also hosts "sys.drovane.example" with the service's system accounts
# admin and advice, played by scripts/service_bot.py (a password of the
# server's own in "chat-server/system.password"; what they are sent printed
# and kept in "chat-server/service_bot.log"; logged in again when the chat
# server restarts);
# then runs the terminal, which connects by itself ("-a"). Quoteforge also
# runs the simulated stock broker on 127.0.0.1:8002 (--broker), for the demo
# trader that the terminal's Trade menu starts ("StockTrade"; account
# 12345678, communication password 888888; "FurTrade" starts it on its
# futures tab, against the simulated futures front inside the terminal:
# investor 80012345, password qh8642). The bot and the
# servers stop when the terminal ends, Ctrl+C included. Before the
# terminal, a private nginx serves the demo web site (the demo folder's
# "web/", written by scripts/make_demo_data.py) on 127.0.0.1:18180
# (DV_DEMO_WEB_PORT), its configuration, pid file and logs in the demo
# folder's "web-server/"; the script prints its address, which a web tab of
# the terminal opens (WebB(&W) -> New Tab, type the address). Without
# prosody or nginx installed the script says so and ends with 1.
#   scripts/run.sh [--serve H:MM]    the server from that minute (10:00 unless given)
#   scripts/run.sh --dialog          the terminal starts at its log-in dialog
#                                    (no "-a"): the kept account filled in,
#                                    Register (注册) and Connect by hand
#   scripts/run.sh quoteforge [--serve H:MM]
#                                    Quoteforge alone, its server started only
#                                    when --serve is given (else from its menu)
#   scripts/run.sh --crash-report    the same, beside a mail server of the
#                                    run's own (aiosmtpd on 127.0.0.1:15325, or
#                                    DV_SMTP_PORT; STARTTLS with a certificate
#                                    from the run's CA, the account "crash"):
#                                    Drovane_crashtest runs once and crashes,
#                                    then the terminal mails its report at its
#                                    start, and the script prints the subject
#                                    and attachment of the mail received
#   scripts/run.sh sheet [--serve H:MM]
#                                    the same, and the spreadsheet host's
#                                    window on a new "行情.dvbook" in the demo
#                                    folder, its rows (the demo's first A
#                                    shares of both exchanges) kept up to date
#                                    by dvlink_sheetfeed from the terminal's
#                                    quotes; the host's settings in the demo
#                                    folder's "sheet-config/" (XDG_CONFIG_HOME
#                                    for the host alone: the add-in's
#                                    registration, Install_Dir the demo
#                                    folder; its log folder "DVAI_log" there
#                                    too), and the relay DVRelay, whose form
#                                    service (127.0.0.1:8861, or DV_CDB_PORT)
#                                    serves the sheets registered with it;
#                                    scripts/sheet-window.sh opens a second
#                                    sheet window beside it; closing the
#                                    window or the terminal ends the run
#   scripts/run.sh sheet --calc      the same over LibreOffice Calc: the office
#                                    on the run's display (its own profile in
#                                    the demo folder's "calc-profile/", a local
#                                    pipe), the workbook "行情.ods" in it, made
#                                    from a "行情.dvbook" of the securities'
#                                    codes, with the add-in's Drovane(M) in
#                                    Calc's menu bar, and the host's window
#                                    with the same menu; closing the Calc
#                                    window, the host's or the terminal ends
#                                    the run
# The desktop tests run the same path with the programs they built
# (DV_RUN_BUILT=<build folder>: no build), their own demo folder (DV_RUN_DEMO)
# and free ports (DV_LOCAL_QUOTE_PORT; DV_LOCAL_BROKER_PORT; DV_FUR_LOGIN_PORT,
# DV_FUR_REQUEST_PORT and DV_FUR_MONITOR_PORT; DV_CHAT_PORT; DV_CDB_PORT;
# DV_DEMO_WEB_PORT).
set -euo pipefail
cd "$(dirname "$0")/.."

ALONE=0
SHEET=0
CALC=0
SERVE=""
CRASH_REPORT=0
TERMINAL_ARGS=(-a)
while [ $# -gt 0 ]; do
  case "$1" in
    quoteforge) ALONE=1 ;;
    sheet) SHEET=1 ;;
    --calc) CALC=1 ;;
    --crash-report) CRASH_REPORT=1 ;;
    --dialog) TERMINAL_ARGS=() ;;
    --serve) [ $# -ge 2 ] || { echo "run.sh: --serve needs a time such as 10:00" >&2; exit 2; }
      SERVE="$2"; shift ;;
    *) echo "usage: run.sh [quoteforge | sheet [--calc]] [--serve H:MM] [--crash-report] [--dialog]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$ALONE" = 1 ] && { [ "$SHEET" = 1 ] || [ "$CRASH_REPORT" = 1 ]; }; then
  echo "run.sh: quoteforge runs alone; sheet and --crash-report need the terminal" >&2
  exit 2
fi
if [ "$CALC" = 1 ] && [ "$SHEET" = 0 ]; then
  echo "run.sh: --calc is a form of the sheet run: run.sh sheet --calc" >&2
  exit 2
fi
if [ "$SHEET" = 1 ] && [ "$CRASH_REPORT" = 1 ]; then
  echo "run.sh: sheet and --crash-report are two runs; choose one" >&2
  exit 2
fi
if [ "$ALONE" = 0 ] && [ -z "$SERVE" ]; then
  SERVE=10:00
fi

PORT="${DV_LOCAL_QUOTE_PORT:-7709}"
export DV_LOCAL_QUOTE_PORT="$PORT"
BROKER_PORT="${DV_LOCAL_BROKER_PORT:-8002}"
export DV_LOCAL_BROKER_PORT="$BROKER_PORT"
export DV_FUR_LOGIN_PORT="${DV_FUR_LOGIN_PORT:-13130}"
export DV_FUR_REQUEST_PORT="${DV_FUR_REQUEST_PORT:-13152}"
export DV_FUR_MONITOR_PORT="${DV_FUR_MONITOR_PORT:-13153}"
FUR_PORTS=("$DV_FUR_LOGIN_PORT" "$DV_FUR_REQUEST_PORT" "$DV_FUR_MONITOR_PORT")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); run it in a desktop session or under xvfb-run" >&2
  exit 1
fi
MAIL_PORT="${DV_SMTP_PORT:-15325}"
if [ "$CRASH_REPORT" = 1 ] && ! /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
  echo "run.sh: python3-aiosmtpd is not installed (scripts/install.sh installs it); the crash report's mail server needs it" >&2
  exit 1
fi
if [ "$ALONE" = 0 ] && ! command -v prosody >/dev/null; then
  echo "run.sh: prosody is not installed (scripts/install.sh installs it); the terminal's chat server needs it" >&2
  exit 1
fi
# Debian puts nginx in /usr/sbin, which a user's PATH may lack.
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
if [ "$ALONE" = 0 ] && [ ! -x "$NGINX" ]; then
  echo "run.sh: nginx is not installed (scripts/install.sh installs nginx-light); the demo web site needs it" >&2
  exit 1
fi
WEB_PORT="${DV_DEMO_WEB_PORT:-18180}"
if ! [[ "$WEB_PORT" =~ ^[0-9]{1,5}$ ]] || [ "$WEB_PORT" -lt 1 ] || [ "$WEB_PORT" -gt 65535 ]; then
  echo "run.sh: DV_DEMO_WEB_PORT must be a port number (1-65535), not \"$WEB_PORT\"" >&2
  exit 2
fi
# The port of the site's dead link, kept closed: the link shows the error page.
CLOSED_PORT="$(python3 scripts/make_demo_data.py --closed-port)"
if [ "$WEB_PORT" = "$CLOSED_PORT" ]; then
  echo "run.sh: DV_DEMO_WEB_PORT may not be $CLOSED_PORT, the port of the demo web site's dead link; choose another" >&2
  exit 2
fi

BUILT="${DV_RUN_BUILT:-}"
if [ -z "$BUILT" ]; then
  bash scripts/build.sh >/dev/null
  BUILT=build
fi
DEMO="${DV_RUN_DEMO:-$BUILT/demo}"
accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
BESIDE="to run beside it, give this run its own XDG_RUNTIME_DIR, DV_CHANNEL_TAG, DV_RUN_DEMO and free DV_*_PORT ports (README, \"Side by side\")"
# "name (process N)" of whoever holds an flock on the file, or of the
# process listening on a port; empty when nobody is found.
lock_holder() {
  local inode pid
  inode="$(stat -c %i "$1" 2>/dev/null)" || return 0
  pid="$(awk -v i=":$inode" '$2 == "FLOCK" && substr($6, length($6) - length(i) + 1) == i { print $5; exit }' /proc/locks)"
  [ -n "$pid" ] && echo "$(cat "/proc/$pid/comm" 2>/dev/null || echo '?') (process $pid)"
}
# One run at a time over a demo folder: the lock is taken before anything
# is touched and held by this script and the programs it starts, so a second
# run leaves a running one alone.
mkdir -p "$(dirname "$DEMO")"
exec 9>"$DEMO.lock"
if ! flock -n 9; then
  holder="$(lock_holder "$DEMO.lock")"
  echo "run.sh: another run holds $DEMO (its Quoteforge or terminal is still running${holder:+, the lock taken by $holder}); close it, or $BESIDE" >&2
  exit 1
fi
port_holder() {
  command -v ss >/dev/null || return 0
  ss -ltnpH "sport = :$1" 2>/dev/null | sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\).*/\1 (process \2)/p' | head -n 1
}
# A running terminal of this user holds its instance lock in the runtime
# folder and its interface channel's names in /dev/shm: a second terminal
# would only show its box, so say it at once, and who holds them.
RUNTIME_FOLDER="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}/drovane-$(id -u)}"
# The channel's guard is a socket of the abstract namespace, no file.
CHANNEL_LOCK="@DV_SharedMemory_$(id -u)${DV_CHANNEL_TAG:+_$DV_CHANNEL_TAG}.lock"
# Quoteforge's lock is keyed to its folder (FNV-1a of the path, as it names it).
FORGE_LOCK="$RUNTIME_FOLDER/$(python3 -c 'import sys
h = 1469598103934665603
for b in sys.argv[1].encode():
    h = ((h ^ b) * 1099511628211) % (1 << 64)
print("Quoteforge-%016x.lock" % h)' "$(cd "$DEMO" 2>/dev/null && pwd -P || echo "$DEMO")")"
if [ -e "$FORGE_LOCK" ] && ! flock -n "$FORGE_LOCK" true 2>/dev/null; then
  echo "run.sh: a Quoteforge of this user, $(lock_holder "$FORGE_LOCK"), runs in $DEMO; close it, or $BESIDE" >&2
  exit 1
fi
if [ "$ALONE" = 0 ]; then
  for lock in "$RUNTIME_FOLDER/Drovane.lock"; do
    if [ -e "$lock" ] && ! flock -n "$lock" true 2>/dev/null; then
      holder="$(lock_holder "$lock")"
      echo "run.sh: a Drovane terminal of this user, ${holder:-a running program}, holds $lock; $BESIDE" >&2
      exit 1
    fi
  done
  if awk -v n="$CHANNEL_LOCK" '$NF == n { found = 1 } END { exit !found }' /proc/net/unix 2>/dev/null; then
    holder="$(command -v ss >/dev/null && ss -xlpH 2>/dev/null | awk -v n="$CHANNEL_LOCK" '$5 == n' \
      | sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\).*/\1 (process \2)/p' | head -n 1)"
    echo "run.sh: a Drovane terminal of this user, ${holder:-a running program}, holds $CHANNEL_LOCK; $BESIDE" >&2
    exit 1
  fi
fi
# One port for every run: the chat accounts the terminal stored after a
# login keep the server's port, as a user's would.
CHAT_PORT="${DV_CHAT_PORT:-15322}"
if [ "$ALONE" = 0 ]; then
  PORTS=("$PORT" "${FUR_PORTS[@]}" "$BROKER_PORT" "$CHAT_PORT")
  if [ "$CRASH_REPORT" = 1 ]; then
    PORTS+=("$MAIL_PORT")
  fi
  # The relay's form service, which the terminal and a second sheet window ask.
  if [ "$SHEET" = 1 ] && [ -f "$BUILT/apps/DVRelay/DVRelay" ]; then
    PORTS+=("${DV_CDB_PORT:-8861}")
  fi
  for port in "${PORTS[@]}"; do
    if accepts "$port"; then
      holder="$(port_holder "$port")"
      echo "run.sh: port $port on 127.0.0.1 is in use by ${holder:-another program}; $BESIDE" >&2
      exit 1
    fi
  done
  if accepts "$WEB_PORT"; then
    echo "run.sh: port $WEB_PORT on 127.0.0.1, the demo web site's, is in use; set DV_DEMO_WEB_PORT to a free port" >&2
    exit 1
  fi
  if accepts "$CLOSED_PORT"; then
    echo "run.sh: note: something listens on 127.0.0.1:$CLOSED_PORT, so the demo web site's dead link reaches it instead of the error page" >&2
  fi
fi
# Laid out once and kept, with what the programs wrote into it, while the
# generator and what it reads are unchanged (their digest beside the folder);
# a folder emptied by hand is laid out again. A folder of another generator,
# or one that lost its configuration or settings file, holds the user's
# files still: it is moved aside whole, never deleted, and said so. A
# damaged settings file is no reason to lay out again (below).
STAMP="$(python3 scripts/make_demo_data.py --stamp)"
if [ ! -e "$DEMO" ] || { [ -d "$DEMO" ] && [ -z "$(ls -A "$DEMO")" ]; }; then
  rm -rf "$DEMO" "$DEMO.stamp"
  python3 scripts/make_demo_data.py "$DEMO" >/dev/null
  printf '%s\n' "$STAMP" > "$DEMO.stamp"
elif [ ! -f "$DEMO/drovane.cf" ] || { [ ! -e "$DEMO/user.xml" ] && [ ! -L "$DEMO/user.xml" ]; } ||
    [ "$(cat "$DEMO.stamp" 2>/dev/null)" != "$STAMP" ]; then
  aside="$DEMO.before-$(date +%Y%m%d-%H%M%S)"
  n=2
  while [ -e "$aside" ]; do aside="$DEMO.before-$(date +%Y%m%d-%H%M%S)-$n"; n=$((n + 1)); done
  mv "$DEMO" "$aside"
  rm -f "$DEMO.stamp"
  echo "run.sh: $DEMO is of another demo generator or lacks its drovane.cf or user.xml: laid out anew, the old folder kept whole as $aside" >&2
  python3 scripts/make_demo_data.py "$DEMO" >/dev/null
  printf '%s\n' "$STAMP" > "$DEMO.stamp"
fi
cp "$BUILT/apps/Drovane/Drovane" "$BUILT/apps/Quoteforge/Quoteforge" "$BUILT/apps/fur_quote_server/fur_quote_server" \
  "$DEMO/"
# The converter the bookmark import runs for HTML files, beside the terminal.
cp "$BUILT/apps/Drovane/htmlToXBel" "$DEMO/"
if [ "$CRASH_REPORT" = 1 ]; then
  cp "$BUILT/apps/Drovane/Drovane_crashtest" "$DEMO/"
fi
# The cryptographic library the terminal loads at start-up, and the drivers it loads.
cp "$BUILT/apps/Drovane/"lib{sealkit,Sealcsp,Sealcard,Sealtoken}.so "$DEMO/"
# The demo trader with the interface library, its server text naming this
# run's broker port; its futures front is the one inside the terminal
# ("futures_front.cf" of the demo folder). Under the name
# dvlink_futures_trader (a link) it starts on its futures tab.
cp "$BUILT/apps/DVLink/dvlink_trader" "$BUILT/apps/DVLink/libDVLink.so" "$DEMO/"
ln -sfn dvlink_trader "$DEMO/dvlink_futures_trader"
printf '[broker]\nserver=127.0.0.1:%s\nthird=\n[futures]\nfront=127.0.0.1:41205\nbroker=9999\n' "$BROKER_PORT" \
  > "$DEMO/dvlink_trader.ini"
# The Trade menu starts the programs the settings name, by their full paths.
# Settings that do not read are treated as the terminal treats them: a copy
# kept beside as "user.xml.damaged-<time>" (once for the same bytes, the
# copy the terminal and Quoteforge name again), one line, and the file left
# as it is.
python3 scripts/demo_settings.py "$DEMO/user.xml" "$(cd "$DEMO" && pwd)"
# The spreadsheet host, the feed of quotes and, once built, the add-in.
if [ "$SHEET" = 1 ]; then
  cp "$BUILT/apps/sheethost/sheethost" "$BUILT/apps/DVLink/dvlink_sheetfeed" "$BUILT/apps/DVLink/dvlink_quotes" \
    "$DEMO/"
  if [ -f "$BUILT/apps/DVSheet/libDVSheet.so" ]; then
    cp "$BUILT/apps/DVSheet/libDVSheet.so" "$DEMO/"
  fi
  # The relay the add-in registers with, once built.
  if [ -f "$BUILT/apps/DVRelay/DVRelay" ]; then
    cp "$BUILT/apps/DVRelay/DVRelay" "$DEMO/"
  fi
fi
# The Chinese texts: ours, and Qt's own when Debian's catalogue is there.
cp "$BUILT/translations/DV_ch.qm" "$DEMO/"
# The same catalogue as the zh_CN translation the browser's language manager
# finds in its installed folder ("locale/" beside the program).
mkdir -p "$DEMO/locale"
cp "$BUILT/translations/DV_ch.qm" "$DEMO/locale/zh_CN.qm"
# Debian's qt_zh_CN.qm only names the catalogues that hold Qt's texts: they
# come along, or Qt's own buttons stay English.
for qm in qt qtbase qtscript qtmultimedia qtxmlpatterns; do
  if [ -f "/usr/share/qt5/translations/${qm}_zh_CN.qm" ]; then
    cp "/usr/share/qt5/translations/${qm}_zh_CN.qm" "$DEMO/"
  fi
done
# The shipped drawers and their default settings, and the pictures, as the
# build laid them out.
for folder in Plugin Plugin_config resource; do
  if [ -d "$BUILT/apps/Drovane/$folder" ]; then
    cp -r "$BUILT/apps/Drovane/$folder" "$DEMO/"
  fi
done

SERVE_ARGS=()
if [ -n "$SERVE" ]; then
  SERVE_ARGS=(--serve "$SERVE")
fi
QUOTEFORGE_ARGS=("${SERVE_ARGS[@]}" --broker "127.0.0.1:$BROKER_PORT")
if [ "$ALONE" = 1 ]; then
  exec "$DEMO/Quoteforge" "${QUOTEFORGE_ARGS[@]}"
fi

# Its stderr also in a file: a simulator that finds another one in the
# folder says so there while its box waits for OK.
rm -f "$DEMO/Quoteforge.err"
"$DEMO/Quoteforge" "${QUOTEFORGE_ARGS[@]}" 2> >(tee "$DEMO/Quoteforge.err" >&2) &
SERVER=$!
"$DEMO/fur_quote_server" --demo "$DEMO" "${SERVE_ARGS[@]}" > "$DEMO/fur_quote_server.log" 2>&1 &
FUR_SERVER=$!
CHAT_SERVER=""
SERVICE_BOT=""
CONTACTS=""
MAIL_SERVER=""
TERMINAL=""
SHEET_HOST=""
SHEET_FEED=""
OFFICE=""
OFFICE_SOCKETS=""
RELAY=""
WEB_SERVER=""
stop_servers() {
  # The sheet window and its feed first: the window closes as its close box
  # would (SIGTERM), the feed ends with its link.
  if [ -n "$SHEET_FEED" ]; then
    kill "$SHEET_FEED" 2>/dev/null || true
    wait "$SHEET_FEED" 2>/dev/null || true
  fi
  if [ -n "$SHEET_HOST" ]; then
    kill "$SHEET_HOST" 2>/dev/null || true
    wait "$SHEET_HOST" 2>/dev/null || true
  fi
  # Calc after the host that worked in it (its soffice.bin ends with it);
  # then its sockets in /tmp, which it leaves there at a kill.
  if [ -n "$OFFICE" ]; then
    kill "$OFFICE" 2>/dev/null || true
    wait "$OFFICE" 2>/dev/null || true
    if [ -n "$OFFICE_SOCKETS" ] && [ -f "$OFFICE_SOCKETS" ]; then
      local socket
      while IFS= read -r socket; do
        case "$socket" in /tmp/OSL_PIPE_*) rm -f "$socket" ;; esac
      done < "$OFFICE_SOCKETS"
    fi
  fi
  # The relay after its add-in's host: it has nobody left to tell that it quits.
  if [ -n "$RELAY" ]; then
    kill "$RELAY" 2>/dev/null || true
    wait "$RELAY" 2>/dev/null || true
  fi
  # A terminal run in the background (--crash-report) closes first, as on Ctrl+C.
  if [ -n "$TERMINAL" ]; then
    kill "$TERMINAL" 2>/dev/null || true
    wait "$TERMINAL" 2>/dev/null || true
  fi
  # The bot and the contact first: they log out while the chat server still runs.
  if [ -n "$CONTACTS" ]; then
    kill "$CONTACTS" 2>/dev/null || true
    wait "$CONTACTS" 2>/dev/null || true
  fi
  if [ -n "$SERVICE_BOT" ]; then
    kill "$SERVICE_BOT" 2>/dev/null || true
    wait "$SERVICE_BOT" 2>/dev/null || true
  fi
  kill "$SERVER" "$FUR_SERVER" ${CHAT_SERVER:+"$CHAT_SERVER"} ${MAIL_SERVER:+"$MAIL_SERVER"} \
    ${WEB_SERVER:+"$WEB_SERVER"} 2>/dev/null || true
  wait "$SERVER" 2>/dev/null || true
  wait "$FUR_SERVER" 2>/dev/null || true
  if [ -n "$WEB_SERVER" ]; then
    wait "$WEB_SERVER" 2>/dev/null || true
  fi
  if [ -n "$CHAT_SERVER" ]; then
    wait "$CHAT_SERVER" 2>/dev/null || true
  fi
  if [ -n "$MAIL_SERVER" ]; then
    wait "$MAIL_SERVER" 2>/dev/null || true
  fi
}
trap stop_servers EXIT
trap 'exit 130' INT TERM

# The demo web site: nginx as this script's child (no daemon, one process,
# so $! is the server), from a configuration made anew each run; its
# compiled-in paths are the system's, so every path it writes is given.
WEB_DIR="$(cd "$DEMO" && pwd)/web-server"
rm -rf "$WEB_DIR"
mkdir -p "$WEB_DIR/tmp"
cat > "$WEB_DIR/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid "$WEB_DIR/nginx.pid";
error_log "$WEB_DIR/error.log";
events { worker_connections 64; }
http {
  types { text/html html; text/css css; image/x-icon ico; image/png png; text/plain txt; }
  default_type application/octet-stream;
  access_log "$WEB_DIR/access.log";
  log_format languages '\$http_accept_language';
  log_format cookies '\$http_cookie';
  client_body_temp_path "$WEB_DIR/tmp/body";
  proxy_temp_path "$WEB_DIR/tmp/proxy";
  fastcgi_temp_path "$WEB_DIR/tmp/fastcgi";
  uwsgi_temp_path "$WEB_DIR/tmp/uwsgi";
  scgi_temp_path "$WEB_DIR/tmp/scgi";
  server {
    listen 127.0.0.1:$WEB_PORT;
    root "$(dirname "$WEB_DIR")/web";
    index index.html;
    # About five seconds for its 45 KB.
    location = /slow.html { limit_rate 8k; }
    # The demo search engine the index page links: a description naming
    # this server's port, one fixed suggestions answer, the result page.
    location = /opensearch.xml {
      default_type application/opensearchdescription+xml;
      return 200 '<?xml version="1.0" encoding="UTF-8"?>
<OpenSearchDescription xmlns="http://a9.com/-/spec/opensearch/1.1/">
<ShortName>行情搜索</ShortName>
<Description>演示行情搜索</Description>
<Url type="text/html" template="http://127.0.0.1:$WEB_PORT/search?q={searchTerms}"/>
<Url type="application/x-suggestions+json" template="http://127.0.0.1:$WEB_PORT/suggest?q={searchTerms}"/>
<Image width="16" height="16">http://127.0.0.1:$WEB_PORT/favicon.ico</Image>
</OpenSearchDescription>
';
    }
    location = /suggest { default_type application/json; return 200 '["股",["股票","股指","股市行情"]]'; }
    location = /search { try_files /search.html =404; }
    # The languages the browser asked for, as the server saw them.
    # Also logged alone, one line a request, in lang.log.
    location = /lang {
      access_log "$WEB_DIR/access.log";
      access_log "$WEB_DIR/lang.log" languages;
      default_type text/plain; charset utf-8; return 200 "\$http_accept_language";
    }
    # The login form's POST: a page saying the login arrived.
    location = /login {
      default_type text/html; charset utf-8;
      return 200 '<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>登录成功</title></head><body><h1>登录成功</h1><p><a href="login.html">返回登录页</a></p></body></html>';
    }
    # The login page's report of what the browser filled in (user name and
    # the password's length), in the access log.
    location = /login-filled { add_header Cache-Control no-store; return 204; }
    # The cookie page: it sets the cookie demo_visit (kept a year) and shows
    # the Cookie header its own request brought, after <plaintext>, so no
    # cookie text can be markup. That header is also logged alone, one line
    # a request, in cookies.log ("-" for none).
    location = /cookie.html {
      access_log "$WEB_DIR/access.log";
      access_log "$WEB_DIR/cookies.log" cookies;
      add_header Set-Cookie "demo_visit=1; Path=/; Max-Age=31536000";
      add_header Cache-Control no-store;
      default_type text/html; charset utf-8;
      return 200 '<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Cookie 演示</title></head><body>
<p><a href="./">返回</a></p>
<p>本页记下 Cookie demo_visit=1，保存一年。第一次打开时下面为空；再次启动终端后打开，下面显示它，说明 Cookie 保留了下来。</p>
<p>本页的请求带来的 Cookie：</p>
<plaintext>\$http_cookie';
    }
    # The index page's download: an attachment with a Chinese name (RFC 5987).
    location = /download/quotes.zip {
      types { }
      default_type application/zip;
      add_header Content-Disposition "attachment; filename*=UTF-8''%E8%A1%8C%E6%83%85%E6%95%B0%E6%8D%AE.zip";
    }
  }
}
EOF
"$NGINX" -p "$WEB_DIR" -c "$WEB_DIR/nginx.conf" -e "$WEB_DIR/error.log" < /dev/null > "$WEB_DIR/console.log" 2>&1 &
WEB_SERVER=$!

# The chat server in the demo folder's "chat-server/" (its log is
# prosody.log there). Its set-up (CA, certificate, accounts, then the
# rosters once it serves) is kept between runs of one demo folder while what
# it is made from is unchanged: the scripts that make it, the port and the
# demo folder's stamp, whose digest "setup.digest" holds once all of it was
# done; else it is made anew.
CHAT_DIR="$DEMO/chat-server"
CHAT_INPUTS="$(cat scripts/chat_peer_config.py scripts/xmpp_probe.py "$DEMO.stamp" <(echo "$CHAT_PORT") | sha256sum)"
CHAT_KEPT=0
# The system accounts' password is made with the set-up, in "system.password"
# there (0600), which the service bot reads: a kept set-up keeps it too.
if [ "$(cat "$CHAT_DIR/setup.digest" 2>/dev/null)" = "$CHAT_INPUTS" ] && [ -s "$CHAT_DIR/system.password" ]; then
  CHAT_KEPT=1
fi
if [ "$CHAT_KEPT" = 1 ]; then
  : > "$CHAT_DIR/prosody.log"
  rm -f "$CHAT_DIR/service_bot.in"
else
  python3 scripts/chat_peer_config.py demo "$DEMO" --port "$CHAT_PORT"
fi
# Its own process group, so Ctrl+C reaches the terminal alone and the
# terminal's logout still finds the server; it goes when this script goes.
python3 scripts/chat_peer_config.py serve "$CHAT_DIR" < /dev/null > "$CHAT_DIR/console.log" 2>&1 &
CHAT_SERVER=$!

# Up when it accepts; gone when it could not start (it said so). Two
# minutes at most: a loaded machine takes its time to load the market.
wait_serving() {
  local name="$1" pid="$2" port="$3" errors="${4:-}" line
  for _ in $(seq 1 1200); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run.sh: $name ended before it served on 127.0.0.1:$port" >&2
      return 1
    fi
    accepts "$port" && return 0
    # Its "already running" box: it will never serve, so say why at once.
    if [ -n "$errors" ] && line="$(grep -m 1 -e 'already running' -e '已经在运行中' "$errors" 2>/dev/null)"; then
      echo "run.sh: $name did not start: ${line#*: }; close the other one, or $BESIDE" >&2
      kill "$pid" 2>/dev/null
      return 1
    fi
    sleep 0.1
  done
  echo "run.sh: $name does not serve on 127.0.0.1:$port" >&2
  return 1
}
# A line matching the pattern in the log within 10 s, while the process lives.
wait_line() {
  local pid="$1" log="$2" pattern="$3"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 1
    grep -q "$pattern" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_serving Quoteforge "$SERVER" "$PORT" "$DEMO/Quoteforge.err" || exit 1
wait_serving "Quoteforge's broker" "$SERVER" "$BROKER_PORT" || exit 1
if ! wait_serving fur_quote_server "$FUR_SERVER" "$DV_FUR_LOGIN_PORT"; then
  cat "$DEMO/fur_quote_server.log" >&2
  exit 1
fi
if ! wait_serving prosody "$CHAT_SERVER" "$CHAT_PORT"; then
  cat "$CHAT_DIR/console.log" >&2
  exit 1
fi
if [ "$CHAT_KEPT" = 0 ]; then
  python3 scripts/chat_peer_config.py demo-roster "$DEMO" --port "$CHAT_PORT"
  printf '%s\n' "$CHAT_INPUTS" > "$CHAT_DIR/setup.digest"
fi
# 张三 online for the whole run; its lines in "chat-server/demo_contacts.log".
CONTACTS_LOG="$CHAT_DIR/demo_contacts.log"
python3 scripts/demo_contacts.py "$DEMO" --port "$CHAT_PORT" --reconnect --exit-with-parent > "$CONTACTS_LOG" 2>&1 &
CONTACTS=$!
if ! wait_line "$CONTACTS" "$CONTACTS_LOG" '^## online '; then
  echo "run.sh: the demo contact did not come online:" >&2
  cat "$CONTACTS_LOG" >&2
  exit 1
fi
echo "run.sh: the chat server for drovane.example listens on 127.0.0.1:$CHAT_PORT (its files in $CHAT_DIR)"

# The service's system accounts. The admin account answers the start-up
# commands with this source's version (so no update) and the demo's quote
# servers: the lists replace the configured ones, and an empty futures list
# would leave the futures side nothing to connect to. Both accounts ask for
# the demo user's presence, so its roster gets them. The bot reads commands
# from a FIFO held open on both ends (never an end of input), writes each
# line it prints to its log and, marked, to this script's output; it logs its
# accounts in again when the chat server restarts, and ends with the script.
VERSION="$(sed -n 's/^inline const std::string ProgramVersion = "\([^"]*\)";$/\1/p' constants/ModuleConstants.h)"
if [ -z "$VERSION" ]; then
  echo "run.sh: no ProgramVersion in constants/ModuleConstants.h" >&2
  exit 1
fi
BOT_LOG="$CHAT_DIR/service_bot.log"
mkfifo -m 600 "$CHAT_DIR/service_bot.in"
python3 scripts/service_bot.py --exit-with-parent --reconnect --port "$CHAT_PORT" \
  --ca "$CHAT_DIR/ca.crt" --password-file "$CHAT_DIR/system.password" --domain sys.drovane.example --accounts admin,advice \
  --subscribe demo_drovane@drovane.example \
  --reply "admin:check_update=<cur_program version=\"$VERSION\" md5=\"\" pos=\"\" force=\"0\"/>" \
  --reply 'admin:get_servers_se=<servers_se servers="127.0.0.1;"/>' \
  --reply 'admin:get_servers_fur=<servers_fur servers="127.0.0.1;"/>' \
  0<> "$CHAT_DIR/service_bot.in" > >(tee "$BOT_LOG" | sed -u 's/^/service_bot: /') 2>&1 &
SERVICE_BOT=$!
echo "$SERVICE_BOT" > "$CHAT_DIR/service_bot.pid"
if ! wait_line "$SERVICE_BOT" "$BOT_LOG" '^## ready advice$'; then
  echo "run.sh: the service's system accounts did not log in (see $BOT_LOG)" >&2
  exit 1
fi
echo "run.sh: admin and advice@sys.drovane.example are played by scripts/service_bot.py (log: $BOT_LOG)"
if ! wait_serving nginx "$WEB_SERVER" "$WEB_PORT"; then
  cat "$WEB_DIR/error.log" "$WEB_DIR/console.log" >&2 2>/dev/null || true
  exit 1
fi
echo "run.sh: the demo web site is at http://127.0.0.1:$WEB_PORT/ (nginx, pid $WEB_SERVER; its files in $WEB_DIR); open it in the terminal: WebB(&W) -> New Tab, type the address"
# The demo pages as an HTML bookmark file, for WebB(&W) -> Import Bookmarks...;
# written each run, so its addresses name this run's port.
SITE="http://127.0.0.1:$WEB_PORT"
cat > "$DEMO/demo-bookmarks.html" <<BOOKMARKS
<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>演示书签</H1>
<DL><p>
    <DT><A HREF="$SITE/index.html">行情演示</A>
    <DT><H3>演示页面</H3>
    <DD>演示网站的页面
    <DL><p>
        <DT><A HREF="$SITE/market/index.html">沪深 A 股</A>
        <DT><A HREF="$SITE/gbk.html">GBK 编码的页面</A>
        <HR>
        <DT><A HREF="$SITE/keys.html">访问键</A>
        <DT><A HREF="$SITE/find.html">页内查找</A>
    </DL><p>
</DL><p>
BOOKMARKS
echo "run.sh: the demo pages as bookmarks to import: $DEMO/demo-bookmarks.html"

# The paths under /tmp of the sockets that a process ($1) and its children
# listen on, once the socket $2 is there (20 s at most).
office_sockets() {
  local pid=$1 first=$2 i procs inodes
  for i in $(seq 1 200); do
    [ -S "$first" ] && break
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  procs="$pid $(pgrep -P "$pid" | tr '\n' ' ')"
  inodes=$(for i in $procs; do ls -l "/proc/$i/fd" 2>/dev/null; done | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | sort -u)
  [ -n "$inodes" ] || return 0
  awk -v inodes="$inodes" 'BEGIN { n = split(inodes, a, "\n"); for (i = 1; i <= n; i++) want[a[i]] = 1 }
    $7 in want && $8 ~ /^\/tmp\/OSL_PIPE_/ { print $8 }' /proc/net/unix
}

# The sheet window: its settings folder made anew (Install_Dir the demo
# folder, the add-in registered by its own function when it is there), a new
# "行情.dvbook", and the feed's lines through a FIFO into the host's script.
start_sheet() {
  local config="$DEMO/sheet-config" folder book feed
  folder="$(cd "$DEMO" && pwd)"
  rm -rf "$config"
  mkdir -p "$config/Drovane"
  printf '[Software/Drovane]\nInstall_Dir=%s\n' "$folder" > "$config/Drovane/registry.ini"
  # The add-in registers its class itself; which ProgIDs the host loads is
  # the installation's list, "sheetapp.ini" [AddIns].
  if [ -f "$DEMO/libDVSheet.so" ]; then
    XDG_CONFIG_HOME="$config" "$DEMO/sheethost" --register "$folder/libDVSheet.so" >/dev/null
    printf '[AddIns]\nDV_Sheet.Connect=1\n' > "$config/Drovane/sheetapp.ini"
  else
    echo "run.sh: the spreadsheet add-in (libDVSheet.so) is not built: the sheet window opens without its menu" >&2
  fi
  book="$folder/行情.dvbook"
  local host_args=() first_lines
  if [ "$CALC" = 1 ]; then
    command -v soffice >/dev/null || { echo "run.sh: --calc needs LibreOffice Calc (bash scripts/install.sh)" >&2; exit 1; }
    # A profile of the run's own, and a pipe of its own: nothing on TCP.
    local pipe="drovane-${DV_CHANNEL_TAG:-demo}-$$"
    local office_args=()
    if ! compgen -G "/usr/lib/libreoffice/program/libvclplug_*" >/dev/null; then
      echo "run.sh: this LibreOffice has no window (libreoffice-calc-nogui): Calc runs headless behind the sheet window; libreoffice-calc shows it" >&2
      office_args=(--headless --invisible)
    fi
    # --nodefault: no Start Center beside the workbook's window.
    soffice "${office_args[@]}" --norestore --nologo --nodefault "-env:UserInstallation=file://$folder/calc-profile" \
      "--accept=pipe,name=$pipe;urp;" > "$DEMO/calc.log" 2>&1 &
    OFFICE=$!
    # The named sockets the office's processes listen on, once its pipe is up.
    OFFICE_SOCKETS="$DEMO/calc.sockets"
    rm -f "$OFFICE_SOCKETS"
    office_sockets "$OFFICE" "/tmp/OSL_PIPE_$(id -u)_$pipe" > "$OFFICE_SOCKETS" &
    host_args=(--calc "$pipe")
  fi
  rm -f "$book"
  # The demo's first four A shares of Shanghai (600…) and of Shenzhen (000…).
  local securities=()
  mapfile -t securities < <(
    awk -F'\t' 'NR > 2 && $3 == 1 && $4 ~ /^600/ { print $2 ":" $4 }' "$DEMO/data/SH.cl" | head -4
    awk -F'\t' 'NR > 2 && $3 == 1 && $4 ~ /^000/ { print $2 ":" $4 }' "$DEMO/data/SZ.cl" | head -4)
  # A script word: quoted, with \ and " escaped.
  quoted() { local w="${1//\\/\\\\}"; printf '"%s"' "${w//\"/\\\"}"; }
  if [ "$CALC" = 1 ]; then
    # 行情.dvbook with the securities' codes under the feed's first header,
    # made by our own application (settings of its own: no add-in); Calc
    # opens it and saves it as 行情.ods, which the feed then keeps up.
    local book_config="$DEMO/sheet-book-config"
    rm -rf "$book_config"
    mkdir -p "$book_config"
    {
      printf 'new\nset Book1 Sheet1 1 1 代码\n'
      local row=2 security
      for security in "${securities[@]}"; do
        printf 'set Book1 Sheet1 %d 1 %s\n' "$row" "$(quoted "${security#*:}")"
        row=$((row + 1))
      done
      printf 'save Book1 %s\nquit\n' "$(quoted "$book")"
    } | QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$book_config" "$DEMO/sheethost" - > "$DEMO/sheet_book.log" 2>&1 \
      || { echo "run.sh: 行情.dvbook was not made (see $DEMO/sheet_book.log)" >&2; exit 1; }
    first_lines="open $(quoted "$book")"$'\n'"save 行情.dvbook $(quoted "$folder/行情.ods")"
    book="$folder/行情.ods"
    rm -f "$book"
  else
    first_lines="new"$'\n'"save Book1 $(quoted "$book")"
  fi
  feed="$DEMO/sheet.feed"
  rm -f "$feed"
  mkfifo -m 600 "$feed"
  # The lines also go to "sheet_feed.lines", for whoever wants to see what was sent.
  (
    exec > >(tee "$DEMO/sheet_feed.lines" > "$feed")
    printf '%s\n' "$first_lines"
    LD_LIBRARY_PATH="$folder${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$DEMO/dvlink_sheetfeed" --book "${book##*/}" \
      "${securities[@]}"
  ) 2> "$DEMO/sheet_feed.log" &
  SHEET_FEED=$!
  XDG_CONFIG_HOME="$config" "$DEMO/sheethost" "${host_args[@]}" - < "$feed" > "$DEMO/sheethost.log" 2>&1 &
  SHEET_HOST=$!
  echo "run.sh: the sheet window shows $book, fed by dvlink_sheetfeed (${securities[*]}); logs: $DEMO/sheethost.log, $DEMO/sheet_feed.log"
}

status=0
if [ "$SHEET" = 1 ]; then
  # The terminal, then the sheet window fed by the terminal's quotes; the
  # first of the two to end ends the run.
  "$DEMO/Drovane" "${TERMINAL_ARGS[@]}" &
  TERMINAL=$!
  if [ -x "$DEMO/DVRelay" ]; then
    "$DEMO/DVRelay" > "$DEMO/DVRelay.log" 2>&1 &
    RELAY=$!
  fi
  start_sheet
  if [ -n "$RELAY" ]; then
    echo "run.sh: DVRelay (window \"VURezezavo\") serves the registered sheets on 127.0.0.1:${DV_CDB_PORT:-8861}; a second sheet window that synchronises them: ${DV_RUN_DEMO:+DV_RUN_DEMO=$DEMO }bash scripts/sheet-window.sh"
  fi
  wait -n "$TERMINAL" "$SHEET_HOST" || true
  if ! kill -0 "$TERMINAL" 2>/dev/null; then
    wait "$TERMINAL" || status=$?
    TERMINAL=""
  fi
  exit "$status"
fi
if [ "$CRASH_REPORT" = 0 ]; then
  "$DEMO/Drovane" "${TERMINAL_ARGS[@]}" || status=$?
  exit "$status"
fi

# The crash report: a mail server of this run's own that requires STARTTLS
# and AUTH, the demo's settings naming it (the account's password new for
# each run, in clear in "/user.xml" until the terminal protects it), one
# crash of the crash-test build, then the terminal, which mails the report
# at its start.
MAIL_DIR="$CHAT_DIR/mail"
mkdir -p "$MAIL_DIR"
SMTP_PASSWORD="$(python3 -c 'import secrets; print(secrets.token_hex(16))')"
SMTP_PEER_PASSWORD="$SMTP_PASSWORD" python3 scripts/smtp_peer.py demo "$DEMO" --port "$MAIL_PORT"
SMTP_PEER_PASSWORD="$SMTP_PASSWORD" /usr/bin/python3 -u scripts/smtp_peer.py serve --port "$MAIL_PORT" \
  --outdir "$MAIL_DIR" --user crash --cert "$CHAT_DIR/mail.crt" --key "$CHAT_DIR/mail.key" \
  --require-starttls --auth-require-tls --auth-required < /dev/null > "$CHAT_DIR/smtp_peer.log" 2>&1 &
MAIL_SERVER=$!
unset SMTP_PASSWORD
if ! wait_serving "the mail server" "$MAIL_SERVER" "$MAIL_PORT"; then
  cat "$CHAT_DIR/smtp_peer.log" >&2
  exit 1
fi
echo "run.sh: the crash report's mail server listens on 127.0.0.1:$MAIL_PORT (its mails in $MAIL_DIR)"
rm -f "$DEMO/crash.dmp" "$DEMO/crash-box.log"
# Its crash box goes to a file instead of the screen.
DV_TEST_BOX_LOG="$DEMO/crash-box.log" "$DEMO/Drovane_crashtest" -a || true
if [ ! -f "$DEMO/crash.dmp" ]; then
  echo "run.sh: Drovane_crashtest left no crash.dmp" >&2
  exit 1
fi
echo "run.sh: Drovane_crashtest crashed and left crash.dmp; the terminal mails it at its start"
echo "run.sh: the crashed run's logs move to $DEMO/DV_log.1 as the terminal starts (the logs of the last 5 runs are kept, DV_log.1 the newest .. DV_log.5)"
"$DEMO/Drovane" -a &
TERMINAL=$!
for _ in $(seq 1 600); do
  ls "$MAIL_DIR"/*.eml >/dev/null 2>&1 && break
  kill -0 "$TERMINAL" 2>/dev/null || break
  sleep 0.1
done
/usr/bin/python3 scripts/smtp_peer.py show "$MAIL_DIR" || status=1
wait "$TERMINAL" || status=$?
TERMINAL=""
exit "$status"
