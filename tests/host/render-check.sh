#!/usr/bin/env bash
# The offline renderer: built-in material through the built bundle, reproducible with a seed,
# and a clear failure on bad input.
set -euo pipefail
tool="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
args=(--seconds 2 --seed 11 --set "Chaos=1" --set "Glitch Prob=0.5" --set "Reverse Prob=0.5")
"$tool" "${args[@]}" a.wav >/dev/null
"$tool" "${args[@]}" b.wav >/dev/null
cmp -s a.wav b.wav || { echo "the same seed rendered different audio"; exit 1; }
[ "$(stat -c %s a.wav)" -gt 100000 ] || { echo "render too short"; exit 1; }
"$tool" a.wav c.wav --set "Drive=8" >/dev/null || { echo "rendering a file failed"; exit 1; }
if "$tool" missing.wav d.wav >/dev/null 2>&1; then echo "a missing input did not fail"; exit 1; fi
if "$tool" --set "NoSuchParam=1" e.wav >/dev/null 2>&1; then echo "an unknown parameter did not fail"; exit 1; fi
echo "render: reproducible and strict"
