#!/usr/bin/env bash
# Instructions per stereo frame inside processBlock, counted by callgrind: the same figure on any
# machine, however loaded, on each kernel path the processor has; then the instructions to
# construct, prepare and free one instance. Usage: instruction-count.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: instruction-count.sh BUILD_DIR}"
program="$build/benchmarks/vortrel_instruction_count"
[ -x "$program" ] || { echo "error: $program was not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "error: valgrind is not installed (./vortrel setup installs it)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# case, material, the most it may cost
cases=(
  "defaults drum-loop 170"
  "busy drum-loop 170"
  "worst drum-loop 500"
  "busy-noise white-noise -"
)
# Every kernel path the processor has, each forced in turn (see "Kernel paths" in docs/DESIGN.md),
# the best first. The budget holds for the best path, which sets the exit status; a fallback over
# it is marked, so that a slow fallback is seen, without failing the run.
paths=(avx2 sse2 plain)

printf '%-6s %-12s %-12s %14s %8s\n' "path" "settings" "material" "instr/frame" "target"
status=0
best=""
for path in "${paths[@]}"; do
  busy=""
  for entry in "${cases[@]}"; do
    read -r name material target <<<"$entry"
    out="$work/$path-$name.callgrind"
    line="$(VORTREL_KERNELS="$path" valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
      "$program" "$name" 2>"$work/$path-$name.log" | awk -v n="$name" '$1 == n')" \
      || { cat "$work/$path-$name.log" >&2; exit 1; }
    read -r _ frames ran <<<"$line"
    [ -n "${frames:-}" ] || { echo "error: $name printed no frame count" >&2; cat "$work/$path-$name.log" >&2; exit 1; }
    if [ "$ran" != "$path" ]; then
      printf '%-6s not on this processor (it runs %s)\n' "$path" "$ran"
      break
    fi
    best="${best:-$path}"
    total="$(awk '/^(summary|totals):/ { print $2; exit }' "$out")"
    figure="$(awk -v t="$total" -v f="$frames" 'BEGIN { printf "%.1f", t / f }')"
    [ "$name" = busy ] && busy="$figure"
    # White noise may cost at most twice what the drum loop costs at the same settings.
    [ "$target" = "-" ] && target="$(awk -v b="$busy" 'BEGIN { printf "%.1f", 2 * b }')"
    verdict="ok"
    if ! awk -v f="$figure" -v t="$target" 'BEGIN { exit !(f <= t) }'; then
      verdict="OVER"
      if [ "$best" = "$path" ]; then status=1; else verdict="OVER (fallback)"; fi
    fi
    printf '%-6s %-12s %-12s %14s %8s  %s\n' "$path" "$name" "$material" "$figure" "<= $target" "$verdict"
  done
done

# What one instance costs to construct, prepare and free (no audio: the path does not matter), with
# a first instance created before counting, as a host's process has.
out="$work/instance.callgrind"
VORTREL_KERNELS="$best" valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
  "$program" instance >/dev/null 2>"$work/instance.log" || { cat "$work/instance.log" >&2; exit 1; }
total="$(awk '/^(summary|totals):/ { print $2; exit }' "$out")"
printf '\nconstruct, prepare and free one instance: %s instructions\n' "$total"
exit "$status"
