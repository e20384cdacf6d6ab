#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and the
# fontconfig alias that serves the SimSun family with a CJK font. Idempotent;
# run as root or with sudo available.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  # the fuzz build: clang with libFuzzer and the sanitizer runtimes, llvm-symbolizer
  clang-14 libclang-rt-14-dev llvm-14
  # libraries
  qtbase5-dev qtbase5-dev-tools libqt5webkit5-dev qtscript5-dev qttools5-dev-tools
  qtmultimedia5-dev libqt5svg5-dev
  libxerces-c-dev
  libboost-dev libboost-thread-dev libboost-date-time-dev libboost-filesystem-dev
  libboost-regex-dev libboost-serialization-dev libboost-system-dev
  libssl-dev zlib1g-dev libminizip-dev libidn11-dev
  # the Public Suffix List (its data, libpsl and its command-line tool) for cookie domains
  libpsl-dev publicsuffix psl
  libgtest-dev libgmock-dev libbenchmark-dev
  # fonts and a display for window tests and screenshots
  fontconfig fonts-wqy-zenhei xvfb xauth x11-utils imagemagick
  # the desktop tests' own X client, and the X driver of the simulator's end-to-end run
  libx11-dev xdotool
  # a system tray in the same Xvfb, for the main window's tray test
  trayer
  # Qt's own Chinese texts (the programs load "/qt_zh_CN")
  qttranslations5-l10n
  # tools the tests call
  libc-bin coreutils zip nginx-light libnginx-mod-http-echo util-linux libxml2-utils
  # the cryptographic library's reference peer (digests, ciphers, Base64, OIDs); binutils for nm and readelf
  openssl binutils
  # certificates the cryptographic library decodes: the Mozilla roots and the PKITS and X.509 vectors
  ca-certificates python3-cryptography-vectors
  # real peers and data of the tests: an NTP server, the time-zone database (zdump)
  chrony tzdata
  # the chat's test peers: XMPP servers with TLS (ejabberd for DIGEST-MD5),
  # DNS with SRV records, HTTP CONNECT and SOCKS5 proxies
  prosody lua-sec ejabberd dnsmasq-base tinyproxy microsocks dante-server
  # the crash report's and the mail client's peers: an SMTP server with
  # STARTTLS and AUTH, and DNS with MX records
  python3-aiosmtpd dnsmasq-base
  # the ad-block tests' real filter lists (EasyList and EasyPrivacy; no browser comes in without recommends)
  webext-ublock-origin-firefox
  # the spreadsheet add-in's second host: LibreOffice Calc with its windows (the
  # add-in's menu is in Calc's menu bar; the tests run it headless), and its
  # SDK (UNO headers, cppumaker). It takes the place of libreoffice-calc-nogui.
  libreoffice-calc libreoffice-dev
)
# Services those packages bring: the tests run their own on free loopback
# ports, so none may keep a default port.
# erlang-base's epmd socket listens on every address.
SERVICES=(prosody ejabberd epmd.socket epmd tinyproxy danted chrony)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install.sh: run as root or install sudo" >&2; exit 1; }
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install.sh: installing ${missing[*]}"
  # A fresh machine may still be installing on its own: wait for its dpkg
  # lock (say so) rather than fail at once with exit 100.
  # apt-get update does not wait for the lists' lock itself: wait here for
  # every lock apt and dpkg take (each tried without blocking).
  LOCK_WAIT="${DV_APT_LOCK_WAIT:-600}"
  APT_WAIT=(-o "DPkg::Lock::Timeout=$LOCK_WAIT")
  apt_locked() {
    $SUDO python3 -c 'import fcntl, os, sys
for path in sys.argv[1:]:
    try:
        fd = os.open(path, os.O_RDWR)
    except OSError:
        continue
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit(0)
sys.exit(1)' /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  }
  waited=0
  while apt_locked && [ "$waited" -lt "$LOCK_WAIT" ]; do
    [ "$waited" = 0 ] && echo "install.sh: another apt or dpkg holds its lock; waiting for it (at most $LOCK_WAIT s)"
    sleep 2
    waited=$((waited + 2))
  done
  [ "$waited" -gt 0 ] && echo "install.sh: the lock is free after $waited s"
  $SUDO apt-get "${APT_WAIT[@]}" update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${APT_WAIT[@]}" install -y -q --no-install-recommends "${missing[@]}"
  # An image without a policy that keeps daemons from starting at install
  # time lets them start: stop them again.
  for service in "${SERVICES[@]}"; do
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$service" 2>/dev/null; then
      $SUDO systemctl stop "$service" || true
      $SUDO systemctl disable "$service" >/dev/null 2>&1 || true
    elif [ "$service" = ejabberd ]; then
      # Its init script asks ejabberdctl for the status, which starts epmd:
      # look for the node instead, and end the epmd its stop leaves.
      if pgrep -u ejabberd -x beam.smp >/dev/null 2>&1; then
        $SUDO /etc/init.d/ejabberd stop >/dev/null 2>&1 || true
        pgrep -x epmd >/dev/null 2>&1 && { $SUDO epmd -kill >/dev/null 2>&1 || true; }
      fi
    elif [ -x "/etc/init.d/$service" ] && $SUDO "/etc/init.d/$service" status >/dev/null 2>&1; then
      $SUDO "/etc/init.d/$service" stop >/dev/null 2>&1 || true
    fi
  done
fi

# The windows ask for SimSun (宋体); the repository's alias serves it with
# WenQuanYi Zen Hei Mono. An older alias file is replaced.
ALIAS=/etc/fonts/conf.d/64-drovane-simsun.conf
ALIAS_SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fonts/64-drovane-simsun.conf"
if ! cmp -s "$ALIAS_SOURCE" "$ALIAS"; then
  $SUDO install -m 644 "$ALIAS_SOURCE" "$ALIAS"
  $SUDO fc-cache -f >/dev/null 2>&1 || true
fi
echo "install.sh: done"
