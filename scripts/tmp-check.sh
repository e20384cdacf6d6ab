#!/usr/bin/env bash
# What a test run leaves in the temporary folder (${TMPDIR:-/tmp}): this
# user's entries of the names the tests, benches, fuzz targets and the
# family's programs make there ("dv*", the programs' own, a Qt temporary
# folder "<test>-XXXXXX" or "<child>-XXXXXX", xvfb-run's), and one level
# inside each, so a shared folder that fills up counts too. Before a run they are recorded; after it,
# those that are new and that no live process holds (a file open or its
# working folder inside, or its environment naming it: a run beside this
# one) are listed and fail the check. Entries of other names are not ours
# and not looked at.
#   scripts/tmp-check.sh before FILE     records the entries
#   scripts/tmp-check.sh after FILE      lists them again; exit 1 on growth
set -uo pipefail
mode="${1:-}"
file="${2:-}"
[ -n "$file" ] || { echo "usage: tmp-check.sh before|after FILE" >&2; exit 2; }
folder="${TMPDIR:-/tmp}"
folder="${folder%/}"
ours=(-name 'dv*' -o -name 'DV*' -o -name 'drovane*' -o -name 'Drovane*' -o -name 'Quoteforge*'
      -o -name '*_test-??????' -o -name '*_tests-??????' -o -name '*_bench-??????' -o -name '*_child-??????' -o -name '*_test.*'
      -o -name 'xvfb-run.*' -o -name 'qipc_*')
entries() {
  find "$folder" -mindepth 1 -maxdepth 1 -user "$(id -u)" \( "${ours[@]}" \) -printf '%f\n' 2>/dev/null |
    while IFS= read -r name; do
      printf '%s\n' "$name"
      if [ -d "$folder/$name" ] && [ ! -L "$folder/$name" ]; then
        find "$folder/$name" -mindepth 1 -maxdepth 1 -printf "$name/%f\n" 2>/dev/null
      fi
    done | LC_ALL=C sort
}
# The top-level names of a listing, the first 40 of them.
show() {
  printf '%s\n' "$1" | sed '/^$/d' | grep -v / | head -n 40 | sed 's/^/  /'
}
case "$mode" in
before)
  entries >"$file"
  echo "tmp-check: $(grep -vc / "$file") entries of ours in $folder before ($(grep -c / "$file") inside them)"
  show "$(cat "$file")"
  ;;
after)
  now="$(entries)"
  new="$(LC_ALL=C comm -13 "$file" <(printf '%s\n' "$now" | sed '/^$/d'))"
  # Paths a live process holds: open files, working folders, and the paths
  # named in its environment (HOME, TMPDIR and the like of a run beside).
  held="$(for p in /proc/[0-9]*; do
            [ "$p" = "/proc/$$" ] && continue
            ls -l "$p"/fd 2>/dev/null | sed -n 's|.* -> \(/.*\)|\1|p'
            readlink "$p"/cwd 2>/dev/null
            tr '\0' '\n' 2>/dev/null <"$p"/environ | sed -n 's|^[A-Za-z_][A-Za-z0-9_]*=\(/.*\)|\1|p'
          done | sed -n "s|^$folder/\([^/]*\).*|\1|p" | LC_ALL=C sort -u)"
  left="$(printf '%s\n' "$new" | sed '/^$/d' | while IFS= read -r entry; do
            top="${entry%%/*}"
            printf '%s\n' "$held" | grep -qxF -- "$top" || printf '%s\n' "$entry"
          done)"
  echo "tmp-check: $(grep -vc / "$file") entries of ours in $folder before, $(printf '%s\n' "$now" | sed '/^$/d' | grep -vc /) after"
  show "$now"
  if [ -n "$left" ]; then
    echo "tmp-check: left in $folder by the run:" >&2
    printf '%s\n' "$left" | sed 's/^/  /' >&2
    exit 1
  fi
  ;;
*)
  echo "usage: tmp-check.sh before|after FILE" >&2
  exit 2
  ;;
esac
