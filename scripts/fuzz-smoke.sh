#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in a build folder of their own, JUCE's modules only) and runs
# each one for a while on the committed seed corpus. New inputs go to a scratch folder, so the
# committed corpus stays as it is; a crash leaves its input under <build>/fuzz-artifacts/.
#
#   scripts/fuzz-smoke.sh [seconds per target]      (default 60)
#   VORTREL_FUZZ_BUILD_DIR=<dir>                    (default build-fuzz/)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORTREL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
jobs="${VORTREL_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"

die() { echo "fuzz-smoke: $*" >&2; exit 1; }

command -v clang++ >/dev/null 2>&1 || die "clang++ is needed (./vortrel setup installs it)"
[ -f "$root/.deps/juce/CMakeLists.txt" ] || "$root/scripts/fetch-juce.sh"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORTREL_FUZZ=ON -DVORTREL_BENCHMARKS=OFF || die "CMake configuration of the fuzz build failed"
fi
cmake --build "$build" --parallel "$jobs" --target vortrel_fuzz_state vortrel_fuzz_preset \
  || die "building the fuzz targets failed"

mkdir -p "$build/fuzz-artifacts"
status=0
for target in state preset; do
  scratch="$(mktemp -d)"
  echo "fuzz-smoke: vortrel_fuzz_$target for ${seconds}s"
  if ! "$build/tests/fuzz/vortrel_fuzz_$target" "$scratch" "$root/tests/fuzz/corpus/$target" \
      -dict="$root/tests/fuzz/xml.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/fuzz-artifacts/$target-" -print_final_stats=1 2>"$build/fuzz-$target.log"; then
    tail -n 40 "$build/fuzz-$target.log" >&2
    echo "fuzz-smoke: vortrel_fuzz_$target FAILED (log: $build/fuzz-$target.log)" >&2
    status=1
  else
    grep -E "^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$target.log" || true
  fi
  rm -rf "$scratch"
done
[ "$status" -eq 0 ] && echo "fuzz-smoke: all targets ran clean"
exit "$status"
