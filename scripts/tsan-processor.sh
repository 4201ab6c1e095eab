#!/usr/bin/env bash
# Builds the plug-in's processor tests under ThreadSanitizer and runs the thread test: audio blocks
# on one thread while the editor side moves parameters, taps the tempo and reads the display feed,
# the CPU figure and the slot snapshots on another. Only the shared-code library and the processor
# test program are built (no wrappers, tools or benchmarks); the engine's own thread tests run in
# the engine-only sanitizer build (engine-sanitizers.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORTREL_TSAN_BUILD_DIR:-$root/build-tsan-processor}"
jobs="${VORTREL_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTREL_SANITIZE=thread \
    -DVORTREL_BENCHMARKS=OFF >/dev/null || { echo "tsan-processor: configure failed" >&2; exit 1; }
fi
cmake --build "$build" --parallel "$jobs" --target vortrel_plugin_tests \
  || { echo "tsan-processor: build failed" >&2; exit 1; }
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
exec "$root/scripts/run-tests.sh" "$build" -R '^plugin-threads$'
