#!/bin/bash
# Run as: unshare --net --mount --propagation private bash login_netns.sh PROBE DIR PKI GENERATOR
# A private network where the chat domain's server is found as the product
# finds it, with no test seam: the only resolver is a dnsmasq on
# 127.0.0.1:53 (resolv.conf bind-mounted for this namespace alone) that has
# no SRV record for example.test, /etc/hosts (bind-mounted too) names
# example.test 127.0.0.1, and prosody listens on the standard port 5222.
# chat_login_probe then logs in with --srv and no host. Its output is this
# script's; DIR/password holds the account's password; the logs go to DIR.
set -euo pipefail
probe=$1 dir=$2 pki=$3 generator=$4

ip link set lo up
echo "nameserver 127.0.0.1" > "$dir/resolv.conf"
mount --bind "$dir/resolv.conf" /etc/resolv.conf
printf '127.0.0.1 localhost\n::1 localhost\n127.0.0.1 example.test\n' > "$dir/hosts"
mount --bind "$dir/hosts" /etc/hosts

dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --no-poll \
  --listen-address=127.0.0.1 --bind-interfaces --port=53 --user=root --pid-file="$dir/dnsmasq.pid" \
  --log-queries --log-facility="$dir/dnsmasq.log" --local=/test/ &
dns=$!
python3 "$generator" prosody "$dir/prosody" --pki "$pki" --c2s-port 5222 --tls-port 5223 --require-tls
prosodyctl --config "$dir/prosody/prosody.cfg.lua" register alice example.test "$(cat "$dir/password")" \
  > "$dir/prosodyctl.log" 2>&1
prosody -F --config "$dir/prosody/prosody.cfg.lua" > "$dir/prosody-console.log" 2>&1 &
xmpp=$!
trap 'kill $xmpp $dns 2>/dev/null; wait $xmpp $dns 2>/dev/null || true' EXIT

# Ready once each takes a TCP connection (dnsmasq serves UDP from the same moment).
for port in 53 5222; do
  for _ in $(seq 1 200); do
    (echo > /dev/tcp/127.0.0.1/$port) 2>/dev/null && break
    kill -0 $dns $xmpp 2>/dev/null || { echo "a peer ended" >&2; exit 1; }
    sleep 0.05
  done
done

PROBE_PASSWORD="$(cat "$dir/password")" QT_LOGGING_RULES="drovane.chat.debug=true" "$probe" --jid alice@example.test/netns --password-env PROBE_PASSWORD \
  --ca "$pki/ca.crt" --srv --timeout-ms 20000 2>> "$dir/probe.log"
