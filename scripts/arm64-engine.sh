#!/usr/bin/env bash
# Cross-builds the JUCE-free engine and its tests for 64-bit ARM (./vortrel build --arch arm64, into
# build-arm64/) and runs them under the user-mode emulator qemu-aarch64: the whole suite on the NEON
# path and on the plain one, fingerprints included, so a render on arm64 is held to the same bits as
# on x86-64. Only the engine library, GoogleTest and the engine test program are compiled (through
# ccache, like every other build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORTREL_ARM64_BUILD_DIR:-$root/build-arm64}"
started=$SECONDS
echo "== engine tests on arm64 (cross build, under qemu-aarch64)"
VORTREL_ARM64_BUILD_DIR="$build" "$root/vortrel" build --arch arm64 \
  || { echo "arm64-engine: build failed" >&2; exit 1; }
status=0
# The paths run side by side: each is one emulated process.
ctest --test-dir "$build" --output-on-failure --parallel "${VORTREL_JOBS:-$(nproc)}" || status=1
echo "arm64-engine: build and tests took $((SECONDS - started)) s"
exit "$status"
