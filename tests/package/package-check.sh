#!/usr/bin/env bash
# The Debian package, built from this build as `./vortrel package` builds it: its name, its file
# list, lintian without an error, and, unpacked into a scratch root with the build tree out of sight,
# programs that find the package's own files when run by name, and a manual page that man renders.
# Usage: package-check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1" build="$2"
for tool in dpkg-deb lintian man python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (./vortrel setup installs it)"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

deb="$("$src/scripts/package.sh" "$build" "$work/out")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ "$(basename "$deb")" = "vortrel_${version}_amd64.deb" ] || bad "the package is named $(basename "$deb")"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KB"

listing="$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')"
for path in /usr/bin/vortrel /usr/bin/vortrel-render \
    /usr/lib/vst3/Vortrel.vst3/Contents/x86_64-linux/Vortrel.so /usr/lib/vst3/Vortrel.vst3/Contents/Resources/manual.html \
    /usr/lib/lv2/Vortrel.lv2/libVortrel.so /usr/lib/lv2/Vortrel.lv2/manifest.ttl /usr/lib/lv2/Vortrel.lv2/dsp.ttl \
    /usr/lib/lv2/Vortrel.lv2/manual.html \
    /usr/share/applications/vortrel.desktop /usr/share/icons/hicolor/scalable/apps/vortrel.svg \
    /usr/share/icons/hicolor/16x16/apps/vortrel.png /usr/share/icons/hicolor/48x48/apps/vortrel.png \
    /usr/share/icons/hicolor/256x256/apps/vortrel.png /usr/share/man/man1/vortrel-render.1.gz /usr/share/man/man1/vortrel.1.gz \
    /usr/share/bash-completion/completions/vortrel-render /usr/share/doc/vortrel/manual.html \
    /usr/share/doc/vortrel/copyright /usr/share/doc/vortrel/changelog.gz; do
  grep -qxF "$path" <<<"$listing" || bad "the package lacks $path"
done
outside="$(grep -vE '^/$|^/usr/' <<<"$listing" || true)"
[ -z "$outside" ] || bad "the package installs outside /usr: $outside"
grep -q "JUCE" <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/vortrel/copyright) \
  || bad "the copyright file does not name JUCE's licence"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libasound2 libfreetype6; do
  grep -q "$library" <<<"$depends" || bad "Depends lacks $library: $depends"
done

# lintian: warnings are shown, an error fails.
lintian_out="$(lintian --no-cfg --fail-on error --display-info "$deb" 2>&1)" || bad "lintian reports an error"
echo "lintian:"; sed 's/^/  /' <<<"${lintian_out:-(nothing)}"

# Unpacked, with the build tree out of sight (a mount namespace with an empty folder over it), the
# package's programs are run by name from PATH, as a user runs them: vortrel-render loads the
# package's own bundle, renders its demo, and the standalone names the package's manual as the one
# MENU > "Download Manual..." opens.
root="$work/root"
dpkg -x "$deb" "$root"
mkdir -p "$work/home" "$work/elsewhere"
python3 - "$work/in.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", *(2 * [int(12000 * math.sin(2 * math.pi * 110 * i / 44100))]))
                           for i in range(22050)))
PY
cat >"$work/by-name.sh" <<'SH'
set -u
build="$1" work="$2" root="$3"
mount -t tmpfs -o ro tmpfs "$build" || { echo "cannot hide the build tree"; exit 2; }
cd "$work/elsewhere"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" PATH="$root/usr/bin:$PATH"
unset DISPLAY WAYLAND_DISPLAY
[ -z "$(ls -A "$build")" ] || { echo "the build tree is still in sight"; exit 2; }
LD_DEBUG=files vortrel-render "$work/in.wav" "$work/out.wav" --defaults --seed 7 --quiet 2>"$work/render.log"
echo "render: $?"
vortrel-render --demo "$work/demo" --quiet >"$work/demo.log" 2>&1
echo "demo: $?"
timeout 60 vortrel --help >"$work/help.txt" 2>"$work/help.log"
echo "help: $?"
SH
command -v unshare >/dev/null || bad "unshare is missing (util-linux)"
results="$(unshare -m bash "$work/by-name.sh" "$build" "$work" "$root" 2>&1)" || true
echo "$results"
own="$root/usr/lib/vst3/Vortrel.vst3/Contents/x86_64-linux/Vortrel.so"
if grep -qx "render: 0" <<<"$results"; then
  grep -qF "file=$own " "$work/render.log" || bad "vortrel-render did not load the package's bundle: $(grep -o 'file=[^ ]*Vortrel.so' "$work/render.log" | head -1)"
  frames="$(python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' "$work/out.wav")"
  [ "$frames" -eq 22050 ] || bad "the render has $frames frames, not 22050"
else
  bad "vortrel-render by name failed: $(grep -v '^ *[0-9]*:' "$work/render.log" 2>/dev/null | tail -5)"
fi
if grep -qx "demo: 0" <<<"$results"; then
  wavs="$(find "$work/demo" -name '*.wav' | wc -l)"
  [ "$wavs" -ge 7 ] || bad "vortrel-render --demo wrote $wavs audio files, not the dry one and six presets"
else
  bad "vortrel-render --demo by name failed: $(tail -5 "$work/demo.log" 2>/dev/null)"
fi
manual="$root/usr/share/doc/vortrel/manual.html"
if grep -qx "help: 0" <<<"$results"; then
  grep -qxF "Manual: $manual" "$work/help.txt" || bad "the standalone started by name does not name $manual: $(cat "$work/help.txt")"
else
  bad "vortrel --help by name failed: $(tail -5 "$work/help.log" 2>/dev/null)"
fi

page="$(MANWIDTH=100 man -l "$root/usr/share/man/man1/vortrel-render.1.gz" 2>&1 | col -b)" || bad "man -l failed: $page"
grep -q "vortrel-render - render audio files" <<<"$page" || bad "the manual page has no NAME line"
grep -q -- "--preset" <<<"$page" || bad "the manual page lists no options"

[ "$fail" -eq 0 ] && echo "package as expected"
exit "$fail"
