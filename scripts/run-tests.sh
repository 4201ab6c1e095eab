#!/usr/bin/env bash
# Runs the test suite of a build folder with CTest, under a virtual X display when there is no
# display and Xvfb is installed, so that windows and editors are tested too.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"; shift || true
cd "$build"
exec "$here/with-display.sh" ctest --output-on-failure "$@"
