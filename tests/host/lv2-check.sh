#!/usr/bin/env bash
# Lists the built LV2 bundle with lilv's lv2info, as an LV2 host would see it.
set -euo pipefail
bundle="$1"
command -v lv2info >/dev/null || { echo "lv2info missing (package lilv-utils)"; exit 1; }
out="$(LV2_PATH="$(dirname "$bundle")" lv2info urn:kelvane:vortrel)"
fail=0
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing in lv2info output: $1"; fail=1; }; }
expect "urn:kelvane:vortrel"
expect "Name:              Vortrel"
grep -q 'AudioPort' <<<"$out" || { echo "no audio ports"; fail=1; }
in_count=$(grep -cE '^\s+Symbol:\s+audio_in_' <<<"$out" || true)
out_count=$(grep -cE '^\s+Symbol:\s+audio_out_' <<<"$out" || true)
[ "$in_count" -eq 2 ] || { echo "expected 2 audio inputs, got $in_count"; fail=1; }
[ "$out_count" -eq 2 ] || { echo "expected 2 audio outputs, got $out_count"; fail=1; }
# Every parameter is a control input port with its name; nothing is published as a patch property.
for name in "Input Gain" "Dry/Wet" "Drive" "Freeze" "Rate" "DC Offset" "Chaos" "Glitch Prob" "Reverse Prob" \
            "ZC Reverse" "Sync On" "Subdivision" "BPM" "Bit Depth" "SR Reduction" "Single Win" "Leveler" "Quant" "Trans"; do
  grep -qE "^\s+Name:\s+$name\$" <<<"$out" || { echo "no port for parameter: $name"; fail=1; }
done
controls=$(grep -c 'lv2core#ControlPort' <<<"$out" || true)
[ "$controls" -eq 19 ] || { echo "expected 19 control ports, got $controls"; fail=1; }
ttl="$bundle/dsp.ttl"
[ -f "$ttl" ] || { echo "no dsp.ttl in bundle"; exit 1; }
! grep -q 'lv2:Parameter\|patch:writable' "$ttl" || { echo "parameters also published as patch properties"; fail=1; }
# The event input is optional, so hosts that speak only control ports can load it.
grep -qF 'connectionOptional' <<<"$out" || { echo "event port not optional"; fail=1; }
[ "$fail" -eq 0 ] && echo "lv2info: Vortrel as expected"
exit "$fail"
