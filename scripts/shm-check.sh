#!/usr/bin/env bash
# What the family leaves in /dev/shm: the names of this user's channel
# objects ("DV_*") before a run, and after it those that are new and that no
# live process has open or mapped (a program that ended without removing its
# channel, a host killed and not cleaned up after).
#   scripts/shm-check.sh before FILE     records the names
#   scripts/shm-check.sh after FILE      counts again; exit 1 on anything left
set -uo pipefail
mode="${1:-}"
file="${2:-}"
[ -n "$file" ] || { echo "usage: shm-check.sh before|after FILE" >&2; exit 2; }
names() { find /dev/shm -maxdepth 1 -user "$(id -u)" -name 'DV_*' -printf '%f\n' 2>/dev/null | sort; }
case "$mode" in
before)
  names >"$file"
  echo "shm-check: $(wc -l <"$file") DV_ objects in /dev/shm before"
  ;;
after)
  now="$(names)"
  new="$(comm -13 "$file" <(printf '%s\n' "$now" | sed '/^$/d'))"
  # Held by a live process: open (a lock, a descriptor) or mapped.
  held="$(for p in /proc/[0-9]*; do
            ls -l "$p"/fd 2>/dev/null | sed -n 's|.* -> /dev/shm/\([^ ]*\).*|\1|p'
            sed -n 's|.* /dev/shm/\([^ ]*\).*|\1|p' "$p"/maps 2>/dev/null
          done | sort -u)"
  left="$(comm -23 <(printf '%s\n' "$new" | sed '/^$/d') <(printf '%s\n' "$held" | sed '/^$/d'))"
  echo "shm-check: $(wc -l <"$file") DV_ objects before, $(printf '%s\n' "$now" | sed '/^$/d' | wc -l) after"
  if [ -n "$left" ]; then
    echo "shm-check: left in /dev/shm by programs that have ended:" >&2
    printf '  %s\n' $left >&2
    exit 1
  fi
  ;;
*)
  echo "usage: shm-check.sh before|after FILE" >&2
  exit 2
  ;;
esac
