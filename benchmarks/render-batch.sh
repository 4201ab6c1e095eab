#!/usr/bin/env bash
# Times a vortrel-render batch with one job and with two: 40 files of 10 s stereo at 44.1 kHz,
# rendered back to back. Prints both times, their ratio and the load around them (the machine may
# be shared). Usage: benchmarks/render-batch.sh [BUILD_DIR] [FILES]
set -euo pipefail
export LC_ALL=C # the figures are printed with a decimal point

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
FILES="${2:-40}"
TOOL="$BUILD_DIR/tools/render/vortrel-render"
[ -x "$TOOL" ] || { echo "render-batch: build first (./vortrel build)" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config"
mkdir -p "$HOME" "$WORK/in"

# Four different 10 s loops (seeded noise bursts over a sine), copied to make the batch.
python3 - "$WORK/in" "$FILES" <<'PY'
import array, math, random, shutil, sys, wave
folder, count = sys.argv[1], int(sys.argv[2])
rate, seconds = 44100, 10
for k in range(4):
    rng = random.Random(k)
    samples = array.array('h')
    for i in range(rate * seconds):
        burst = rng.uniform(-0.4, 0.4) * math.exp(-(i % 5512) / 800.0) if (i // 5512) % 2 == 0 else 0.0
        value = 0.3 * math.sin(2 * math.pi * (110 + 40 * k) * i / rate) + burst
        sample = int(max(-1.0, min(1.0, value)) * 32767)
        samples.extend((sample, sample))
    with wave.open(f"{folder}/loop{k}.wav", "wb") as w:
        w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(samples.tobytes())
for n in range(4, count):
    shutil.copy(f"{folder}/loop{n % 4}.wav", f"{folder}/loop{n}.wav")
PY

SETTINGS=(--set Chaos=0.7 --set "Glitch Prob=0.4" --set "Reverse Prob=0.3" --set DryWet=0.8
          --automate "Rate=0:1,10:2" --seed 7 --quiet)

run() { # jobs, out dir: prints "wall user system" in seconds
  local TIMEFORMAT='%R %U %S'
  { time "$TOOL" "${SETTINGS[@]}" --jobs "$1" --out-dir "$WORK/$2" "$WORK/in" 2>/dev/null; } 2>&1
}

echo "cores: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r one one_user one_sys < <(run 1 one)
read -r two two_user two_sys < <(run 2 two)
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
cmp -s <(cd "$WORK/one" && cat $(ls)) <(cd "$WORK/two" && cat $(ls)) && same="identical" || same="DIFFERENT"
printf '%s files of 10 s: --jobs 1 %.2f s (cpu %.2f s), --jobs 2 %.2f s (cpu %.2f s)\n' "$FILES" "$one" \
  "$(awk -v a="$one_user" -v b="$one_sys" 'BEGIN { print a + b }')" "$two" \
  "$(awk -v a="$two_user" -v b="$two_sys" 'BEGIN { print a + b }')"
printf 'ratio %.3f (target at most 0.6); outputs %s\n' "$(awk -v a="$one" -v b="$two" 'BEGIN { print b / a }')" "$same"
