#!/usr/bin/env bash
# Runs the test suite of a build folder: CTest, then a display-bound pass under Xvfb when there is one.
set -euo pipefail
build="$1"; shift || true
cd "$build"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure "$@"
fi
exec ctest --output-on-failure "$@"
