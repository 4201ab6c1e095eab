#!/usr/bin/env bash
# Builds the JUCE-free engine and its tests under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, and runs them. Small builds: no JUCE module is compiled.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${VORTREL_JOBS:-$(nproc)}"
status=0
for kind in thread address; do
  dir="$root/build-$kind"
  echo "== engine tests under ${kind} sanitizer"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTREL_ENGINE_ONLY=ON \
    -DVORTREL_BENCHMARKS=OFF -DVORTREL_SANITIZE="$kind" >/dev/null || { echo "configure failed ($kind)" >&2; exit 1; }
  cmake --build "$dir" --parallel "$jobs" || { echo "build failed ($kind)" >&2; exit 1; }
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$dir" --output-on-failure || status=1
done
exit "$status"
