#!/usr/bin/env bash
# The plug-in binaries export their format's entry points and nothing else, so a host that already
# holds a library with the same names cannot bind the plug-in's calls to that library's code.
# Usage: exports-check.sh VST3_BUNDLE LV2_BUNDLE
set -euo pipefail
vst3="$1/Contents/x86_64-linux/Vortrel.so"
lv2="$2/libVortrel.so"
fail=0
check() {
  local binary="$1" expected="$2" exported
  [ -f "$binary" ] || { echo "missing: $binary"; fail=1; return; }
  exported="$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort | tr '\n' ' ' | sed 's/ $//')"
  if [ "$exported" = "$expected" ]; then
    echo "ok: $(basename "$(dirname "$binary")")/$(basename "$binary") exports $exported"
  else
    echo "FAIL: $binary exports $(wc -w <<<"$exported") symbols, expected only: $expected"
    comm -23 <(tr ' ' '\n' <<<"$exported") <(tr ' ' '\n' <<<"$expected") | head -20 | sed 's/^/  extra: /'
    comm -13 <(tr ' ' '\n' <<<"$exported") <(tr ' ' '\n' <<<"$expected") | sed 's/^/  missing: /'
    fail=1
  fi
}
check "$vst3" "GetPluginFactory ModuleEntry ModuleExit"
check "$lv2" "lv2_descriptor lv2ui_descriptor"
exit "$fail"
