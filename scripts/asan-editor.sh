#!/usr/bin/env bash
# Builds the editor and preset-bar tests with AddressSanitizer + UBSan and runs them, the
# open/close-while-audio-runs stress among them, under the same virtual display as the main run;
# and the LV2 with its teardown test (instances and windows closed in every order).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORTREL_ASAN_BUILD_DIR:-$root/build-asan-editor}"
jobs="${VORTREL_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTREL_SANITIZE=address \
    -DVORTREL_BENCHMARKS=OFF >/dev/null || { echo "asan-editor: configure failed" >&2; exit 1; }
fi
cmake --build "$build" --parallel "$jobs" --target vortrel_ui_tests vortrel_lv2_teardown_tests || { echo "asan-editor: build failed" >&2; exit 1; }
# Leaks are left to JUCE's own leak detector (the X and font libraries keep caches for the process).
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$root/scripts/run-tests.sh" "$build" -R '^(ui|lv2-teardown)$'
