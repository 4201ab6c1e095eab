#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need; skips what is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git dpkg-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev ccache
  # The editor draws in JUCE's default monospaced face, which on Linux is DejaVu Sans Mono (first in
  # JUCE's list); JUCE finds the font folders through fontconfig's /etc/fonts/fonts.conf.
  fonts-dejavu-core fontconfig-config
  xvfb xauth x11-apps x11-utils imagemagick
  # The standalone app's tests click in its window.
  xdotool
  lilv-utils
  # The LV2 wrapper builds on the LV2 headers; its tests host it through lilv (and lv2apply, in
  # lilv-utils).
  lv2-dev liblilv-dev
  # lv2_validate (in lv2-dev) checks the bundle's description with sord_validate, from sordi.
  sordi
  # ./vortrel bench --instructions counts instructions under callgrind.
  valgrind
  # The JACK test runs the standalone app's device against jackd's dummy driver.
  jackd2
  # The tests run under a comma-decimal language too; localedef builds it from these sources.
  locales
  # benchmarks/render-batch.sh makes its audio with Python.
  python3
  # What an installation carries, built and checked: the HTML manual (python3-markdown), the
  # render tool's manual page (help2man, man-db, col from bsdextrautils), the icons (rsvg-convert),
  # the desktop entry (desktop-file-validate) and the Debian package (lintian).
  python3-markdown help2man man-db bsdextrautils librsvg2-bin desktop-file-utils lintian
  # The engine is cross-built for arm64 (cmake/aarch64-linux-gnu.cmake) and its tests run under the
  # user-mode emulator; GoogleTest is compiled for it from the googletest sources above. The
  # emulators of qemu-user (not the static ones) load the plug-in that counts instructions for
  # ./vortrel bench --engine-instructions.
  g++-aarch64-linux-gnu qemu-user-static qemu-user
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "system packages: all present"
  exit 0
fi

echo "system packages: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to raise real-time limits: the tests need none.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -q || { echo "error: apt-get update failed" >&2; exit 1; }
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" || {
  echo "error: apt-get install failed for: ${missing[*]}" >&2; exit 1; }
