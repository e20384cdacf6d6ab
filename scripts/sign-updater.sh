#!/usr/bin/env bash
# Signs an updater for release: writes <updater>.sig, the raw 64-byte
# Ed25519 signature of the whole file, which the terminal checks against the
# public key built into it (maintenance/keys/updater-signing.pub.pem).
#
#   bash scripts/sign-updater.sh /secure/place/updater-signing.key dist/Updrift
#
# The private key never enters the repository; keep it where releases are
# made. A new key pair:
#   openssl genpkey -algorithm ed25519 -out updater-signing.key
#   openssl pkey -in updater-signing.key -pubout -out maintenance/keys/updater-signing.pub.pem
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <private key (PEM)> <updater>" >&2
    exit 2
fi
key=$1
updater=$2
[ -r "$key" ] || { echo "$0: cannot read the key $key" >&2; exit 1; }
[ -f "$updater" ] || { echo "$0: no updater file $updater" >&2; exit 1; }

tmp=$(mktemp "$updater.sig.XXXXXX")
trap 'rm -f "$tmp"' EXIT
openssl pkeyutl -sign -rawin -inkey "$key" -in "$updater" -out "$tmp"
size=$(stat -c %s "$tmp")
if [ "$size" -ne 64 ]; then
    echo "$0: the key is not an Ed25519 key (a signature of $size bytes)" >&2
    exit 1
fi
# The check of the signature just made, against the key's own public half.
openssl pkey -in "$key" -pubout -out "$tmp.pub"
trap 'rm -f "$tmp" "$tmp.pub"' EXIT
openssl pkeyutl -verify -rawin -pubin -inkey "$tmp.pub" -in "$updater" -sigfile "$tmp" >/dev/null
chmod 0644 "$tmp"
mv "$tmp" "$updater.sig"
echo "$updater.sig"
