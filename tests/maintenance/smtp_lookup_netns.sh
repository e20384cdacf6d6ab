#!/bin/bash
# Run as: unshare --net --mount --propagation private bash smtp_lookup_netns.sh PROBE DIR
# A private network whose only name server takes every question and answers
# none, asked once with a 30 s wait (resolv.conf bind-mounted for this
# namespace alone). The probe then sends to a name only it could resolve:
# once bounded by the mailer's time-out, once cancelled. Its lines are this
# script's output.
set -euo pipefail
probe=$1 dir=$2

ip link set lo up
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' > "$dir/resolv.conf"
mount --bind "$dir/resolv.conf" /etc/resolv.conf
printf '127.0.0.1 localhost\n' > "$dir/hosts"
mount --bind "$dir/hosts" /etc/hosts

python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
print("ready", flush=True)
while True:
    s.recvfrom(4096)
' > "$dir/silent.log" 2>&1 &
silent=$!
trap 'kill $silent 2>/dev/null; wait $silent 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do
  grep -q ready "$dir/silent.log" && break
  kill -0 $silent 2>/dev/null || { echo "the silent name server ended" >&2; exit 1; }
  sleep 0.05
done

"$probe" mail.silent.test 500 -1
"$probe" mail.silent.test 60000 300
