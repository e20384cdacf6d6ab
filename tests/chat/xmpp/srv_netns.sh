#!/bin/bash
# Run as: unshare --net --mount --propagation private bash srv_netns.sh PROBE DIR NAME
# A private network whose only resolver is a dnsmasq on 127.0.0.1:53, named
# by an /etc/resolv.conf bind-mounted over the machine's for this namespace
# alone; the probe then asks for NAME as the product does. The probe's output
# is this script's; the logs go to DIR.
set -euo pipefail
probe=$1 dir=$2 name=$3

ip link set lo up
echo "nameserver 127.0.0.1" > "$dir/resolv.conf"
mount --bind "$dir/resolv.conf" /etc/resolv.conf

dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --no-poll \
  --listen-address=127.0.0.1 --bind-interfaces --port=53 --user=root --pid-file="$dir/dnsmasq.pid" \
  --log-queries --log-facility="$dir/dnsmasq.log" --local=/test/ \
  --srv-host=_xmpp-client._tcp.netns.test,xmpp2.netns.test,5223,10,50 \
  --srv-host=_xmpp-client._tcp.netns.test,xmpp1.netns.test,5222,0,5 &
dns=$!
trap 'kill $dns 2>/dev/null; wait $dns 2>/dev/null || true' EXIT

# Ready once it takes a TCP connection (it serves UDP from the same moment).
for _ in $(seq 1 200); do
  (echo > /dev/tcp/127.0.0.1/53) 2>/dev/null && break
  kill -0 $dns 2>/dev/null || { echo "dnsmasq ended" >&2; exit 1; }
  sleep 0.05
done

"$probe" "$name" 2>> "$dir/probe.log"
