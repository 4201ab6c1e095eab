#!/usr/bin/env bash
# What an installation carries besides the binaries, as built into build/share: a valid desktop
# entry, the icon in the window's palette at every size, a manual that needs no network, and a
# completion that completes. Usage: share-check.sh SOURCE_DIR SHARE_DIR TOOL
set -euo pipefail
src="$1" share="$2" tool="$3"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# The desktop entry: desktop-file-validate has nothing to say about it, not even a hint.
entry="$share/applications/vortrel.desktop"
report="$(desktop-file-validate "$entry" 2>&1)" || bad "desktop-file-validate: $report"
[ -z "$report" ] || bad "desktop-file-validate: $report"
for line in "Exec=vortrel" "Icon=vortrel" "Categories=AudioVideo;Audio;" "Type=Application" "Terminal=false"; do
  grep -qxF "$line" "$entry" || bad "the desktop entry lacks $line"
done

# The icon: only the palette's colours, and PNGs of the size their folder names.
svg="$share/icons/hicolor/scalable/apps/vortrel.svg"
palette="$(grep -oE '0xFF[0-9A-F]{6}' "$src/source/ui/Palette.h" | sed 's/^0xFF/#/' | sort -u)"
while read -r colour; do
  grep -qixF "$colour" <<<"$palette" || bad "the icon uses $colour, which is not in the palette"
done < <(grep -oE '#[0-9A-Fa-f]{6}' "$svg" | sort -u)
for size in 16 22 24 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/vortrel.png"
  [ -f "$png" ] || { bad "no $png"; continue; }
  got="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")"
  [ "$got" = "${size}x${size}" ] || bad "$png is $got"
done

# The manual: one file that loads nothing from outside, with the pictures inside it, and every
# control of the README's table, the MENU's items and the render tool's options in it.
manual="$share/doc/vortrel/manual.html"
grep -qE '<(link|script)|(src|href)="(https?:)?//[^"]*\.(css|js|png|jpg|svg)' "$manual" && bad "the manual loads something from outside"
grep -q 'src="data:image/png;base64,' "$manual" || bad "the manual has no embedded picture"
text="$(sed -e 's/<[^>]*>//g' -e 's/&amp;/\&/g' -e 's/&quot;/"/g' -e 's/&lt;/</g' -e 's/&gt;/>/g' "$manual")"
controls="$(sed -n '/^## The controls/,/^## /p' "$src/README.md" | awk -F'|' 'NR > 4 && NF > 3 { print $2 }' \
  | sed 's/ and the box//; s/< >/<,>/' | tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^(' || true)"
[ "$(wc -l <<<"$controls")" -ge 19 ] || bad "could not read the README's controls"
while IFS= read -r control; do
  [ -n "$control" ] && ! grep -qF -- "$control" <<<"$text" && bad "the manual does not mention $control"
done <<<"$controls"
for item in "Download Manual..." "About..." "www.kelvane.com" "Audio/MIDI Settings" "--list-params" "--automate"; do
  grep -qF -- "$item" <<<"$text" || bad "the manual does not mention $item"
done

# The completion: options, the values an option takes, parameter IDs.
complete_line() {
  bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); _vortrel_render
    printf "%s\n" "${COMPREPLY[@]}"' _ "$share/bash-completion/completions/vortrel-render" "$@"
}
expect_completion() {
  local want="$1"; shift
  local offered
  offered="$(complete_line "$@")"
  grep -qxF -- "$want" <<<"$offered" || bad "completing '$*' does not offer '$want'"
}
expect_completion "--set" vortrel-render --se
expect_completion "--list-presets" vortrel-render --list-p
expect_completion "Glitch Prob=" vortrel-render --set Gli
expect_completion "Input Gain=" vortrel-render --automate In
expect_completion "flac" vortrel-render --format f
expect_completion "24" vortrel-render in.wav out.wav --bits ""
every_option="$(complete_line vortrel-render "--")"
for option in $("$tool" --help | grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u); do
  grep -qxF -- "$option" <<<"$every_option" || bad "the completion lacks $option"
done

[ "$fail" -eq 0 ] && echo "desktop entry, icons, manual and completion as expected"
exit "$fail"
