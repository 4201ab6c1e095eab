#!/usr/bin/env bash
# Builds the Debian package from a finished build, without building anything:
#   package.sh BUILD_DIR OUT_DIR   ->  OUT_DIR/vortrel_<version>_amd64.deb (its path is printed last)
# Binaries are stripped copies; dependencies come from dpkg-shlibdeps; files are owned by root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root_dir="$(dirname "$here")"
build="$(cd "${1:?usage: package.sh BUILD_DIR OUT_DIR}" && pwd)"
out="${2:?usage: package.sh BUILD_DIR OUT_DIR}"

die() { echo "package: $*" >&2; exit 1; }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || die "no project version in $build/CMakeCache.txt"
artefacts="$build/source/Vortrel_artefacts/Release"
vst3="$artefacts/VST3/Vortrel.vst3"
lv2="$artefacts/LV2/Vortrel.lv2"
standalone="$artefacts/Standalone/Vortrel"
render="$build/tools/render/vortrel-render"
share="$build/share"
for needed in "$vst3" "$lv2" "$standalone" "$render" "$share/doc/vortrel/manual.html" \
              "$share/man/man1/vortrel-render.1" "$share/man/man1/vortrel.1" \
              "$share/bash-completion/completions/vortrel-render" \
              "$share/applications/vortrel.desktop"; do
  [ -e "$needed" ] || die "$needed is missing: run ./vortrel build first"
done
for tool in dpkg-deb dpkg-shlibdeps strip gzip; do
  command -v "$tool" >/dev/null || die "$tool is missing (./vortrel setup installs it)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pkg="$work/root"
umask 022

install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/lib/vst3" "$pkg/usr/lib/lv2" \
  "$pkg/usr/share/doc/vortrel" "$pkg/usr/share/man/man1"
cp -r "$vst3" "$pkg/usr/lib/vst3/"
cp -r "$lv2" "$pkg/usr/lib/lv2/"
install -m 755 "$standalone" "$pkg/usr/bin/vortrel"
install -m 755 "$render" "$pkg/usr/bin/vortrel-render"
cp -r "$share/applications" "$share/icons" "$share/bash-completion" "$pkg/usr/share/"
install -m 644 "$share/doc/vortrel/manual.html" "$pkg/usr/share/doc/vortrel/"
install -m 644 "$root_dir/packaging/copyright" "$pkg/usr/share/doc/vortrel/copyright"
for page in vortrel vortrel-render; do
  gzip -9n <"$share/man/man1/$page.1" >"$pkg/usr/share/man/man1/$page.1.gz"
done

# The changelog is dated by the last commit, so the same tree gives the same package.
stamp="$(git -C "$root_dir" log -1 --format=%ct 2>/dev/null || date +%s)"
cat >"$work/changelog" <<TXT
vortrel ($version) unstable; urgency=medium

  * Release $version: VST3 and LV2 plug-ins, standalone, vortrel-render.

 -- Kelvane <support@kelvane.com>  $(LC_ALL=C date -u -d "@$stamp" -R)
TXT
gzip -9n <"$work/changelog" >"$pkg/usr/share/doc/vortrel/changelog.gz"

# Plain modes throughout: directories 755, files 644, the two programs 755. The plug-ins' shared
# objects are loaded, not run, so they are not executable.
find "$pkg/usr" -type d -exec chmod 755 {} +
find "$pkg/usr" -type f -exec chmod 644 {} +
chmod 755 "$pkg/usr/bin/vortrel" "$pkg/usr/bin/vortrel-render"
binaries=("$pkg/usr/bin/vortrel" "$pkg/usr/bin/vortrel-render"
          "$pkg/usr/lib/vst3/Vortrel.vst3/Contents/x86_64-linux/Vortrel.so" "$pkg/usr/lib/lv2/Vortrel.lv2/libVortrel.so")
for binary in "${binaries[@]}"; do
  [ -f "$binary" ] || die "$binary is missing from the bundle"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$binary"
done

# dpkg-shlibdeps reads the package's name from a control file in the current folder.
mkdir -p "$work/shlibs/debian"
printf 'Source: vortrel\n\nPackage: vortrel\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O "${binaries[@]/#/-e}" 2>"$work/shlibdeps.log" \
  | sed -n 's/^shlibs:Depends=//p')" || { cat "$work/shlibdeps.log" >&2; die "dpkg-shlibdeps failed"; }
[ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; die "dpkg-shlibdeps found no dependencies"; }

(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"
chmod 644 "$pkg/DEBIAN/md5sums"

cat >"$pkg/DEBIAN/control" <<TXT
Package: vortrel
Version: $version
Architecture: amd64
Maintainer: Kelvane <support@kelvane.com>
Installed-Size: $(du -sk --apparent-size "$pkg/usr" | cut -f1)
Depends: $depends
Recommends: fonts-dejavu-core, xdg-utils
Section: sound
Priority: optional
Homepage: https://www.kelvane.com
Description: glitch, stutter and lo-fi audio effect (VST3, LV2, standalone)
 Vortrel cuts the sound into pieces where the waveform crosses zero, keeps
 the newest sixteen and plays them back in its own order: faster or slower,
 backwards, bouncing, jumping at random, on the beat or on drum hits.
 Sample-rate and bit reduction, drive, a dry/wet blend and a soft clipper
 finish the sound. MIDI notes toggle freeze.
 .
 This package holds the VST3 and LV2 plug-ins, the standalone program with
 its desktop entry, and vortrel-render, which renders audio files through
 the plug-in from a terminal. The user manual is in /usr/share/doc/vortrel.
TXT

mkdir -p "$out"
deb="$(cd "$out" && pwd)/vortrel_${version}_amd64.deb"
SOURCE_DATE_EPOCH="$stamp" dpkg-deb -Zxz --root-owner-group --build "$pkg" "$deb" >/dev/null
echo "$deb"
