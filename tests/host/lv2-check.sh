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
# The parameters are described as patch parameters in dsp.ttl, with their labels.
ttl="$bundle/dsp.ttl"
[ -f "$ttl" ] || { echo "no dsp.ttl in bundle"; exit 1; }
for name in "Input Gain" "Dry/Wet" "Drive" "Freeze" "Rate" "DC Offset" "Chaos" "Glitch Prob" "Reverse Prob" \
            "ZC Reverse" "Sync On" "Subdivision" "BPM" "Bit Depth" "SR Reduction" "Single Win" "Leveler" "Quant" "Trans"; do
  grep -qF "rdfs:label \"$name\"" "$ttl" || { echo "parameter not described: $name"; fail=1; }
done
count=$(grep -c 'a lv2:Parameter' "$ttl" || true)
[ "$count" -ge 19 ] || { echo "expected at least 19 patch parameters, got $count"; fail=1; }
[ "$fail" -eq 0 ] && echo "lv2info: Vortrel as expected"
exit "$fail"
