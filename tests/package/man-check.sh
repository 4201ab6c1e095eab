#!/usr/bin/env bash
# vortrel-render.1 says what --help says: the page renders with man, and every line of --help is in
# it, word for word (headings and the usage lines as the manual page sets them out).
# Usage: man-check.sh TOOL MANPAGE
set -euo pipefail
tool="$1" page="$2"
command -v man >/dev/null || { echo "man is missing (package man-db)"; exit 1; }
# One line of plain words: typographic quotes, dashes and hyphens back to ASCII, spaces squeezed.
plain() {
  sed -e "s/[‘’]/'/g" -e 's/[“”]/"/g' -e 's/[‐−–]/-/g' | tr -s ' \t\n' '   ' | sed 's/^ //; s/ $//'
}
rendered="$(MANWIDTH=400 MANROFFOPT=-rHY=0 man -l "$page" 2>"${TMPDIR:-/tmp}/man-check.$$" | col -b | plain)" \
  || { cat "${TMPDIR:-/tmp}/man-check.$$"; exit 1; }
rm -f "${TMPDIR:-/tmp}/man-check.$$"
[ -n "$rendered" ] || { echo "man -l rendered nothing"; exit 1; }
fail=0 lines=0
while IFS= read -r line; do
  # The usage lines are the page's SYNOPSIS, without "Usage:" and "or:".
  line="$(plain <<<"$line" | sed -E 's/^ *(Usage|or): +//; s/^ +//')"
  [ -n "$line" ] || continue
  lines=$((lines + 1))
  # A heading ("Settings (applied in this order):") is a section title in the page.
  if [[ "$line" == *: ]] && ! grep -qiF -- "$line" <<<"$rendered"; then
    line="${line%:}"
  fi
  grep -qiF -- "$line" <<<"$rendered" || { echo "not in the manual page: $line"; fail=1; }
done < <("$tool" --help)
for option in $("$tool" --help | grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u); do
  grep -qF -- "$option" <<<"$rendered" || { echo "option missing from the manual page: $option"; fail=1; }
done
grep -qF "/usr/lib/vst3/Vortrel.vst3" <<<"$rendered" || { echo "the page does not name the installed bundle"; fail=1; }
[ "$fail" -eq 0 ] && echo "vortrel-render.1: all $lines lines of --help are in the page"
exit "$fail"
