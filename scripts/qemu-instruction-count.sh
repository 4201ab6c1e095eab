#!/usr/bin/env bash
# Instructions per stereo frame of the engine's block path (benchmarks/instructions/
# EngineInstructionCount.cpp), counted by qemu's user-mode emulator with an instruction-counting
# plugin (benchmarks/qemu/InstructionCountPlugin.c): an emulator count, the same figure on any
# machine, for arm64 builds as well as x86-64 ones, on each kernel path of the build's processor.
# The program runs twice per path, for BLOCKS and for 2 x BLOCKS counted blocks, and the difference
# is divided by the frames of BLOCKS blocks, so set-up and warm-up cancel out.
# Usage: qemu-instruction-count.sh BUILD_DIR [BLOCKS]   (BUILD_DIR: build/, build-arm64/, ...)
set -euo pipefail
build="${1:?usage: qemu-instruction-count.sh BUILD_DIR [BLOCKS]}"
blocks="${2:-200}"
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$build/benchmarks/vortrel_engine_instruction_count"
[ -x "$program" ] || { echo "error: $program was not built" >&2; exit 1; }

# The processor the program is built for: the ELF header's machine field.
case "$(od -An -tx1 -j18 -N2 "$program" | tr -d ' ')" in
  b700) arch=arm64; emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu); paths=(neon plain) ;;
  3e00) arch=amd64; emulator=(qemu-x86_64 -cpu max); paths=(avx2 sse2 plain) ;;
  *) echo "error: $program is built for a processor this script does not know" >&2; exit 1 ;;
esac
command -v "${emulator[0]}" >/dev/null \
  || { echo "error: ${emulator[0]} is not installed (qemu-user; ./vortrel setup installs it)" >&2; exit 1; }

# The plugin, for the machine that runs the emulator.
plugin="$build/qemu-instruction-count.so"
if [ ! -f "$plugin" ] || [ "$root/benchmarks/qemu/InstructionCountPlugin.c" -nt "$plugin" ]; then
  cc -O2 -shared -fPIC -o "$plugin" "$root/benchmarks/qemu/InstructionCountPlugin.c"
fi

# Prints "FRAMES PATH INSTRUCTIONS" for one run.
count() {
  local out err
  err="$(mktemp)"
  out="$(VORTREL_KERNELS="$1" "${emulator[@]}" -plugin "$plugin" "$program" "$2" 2>"$err")" \
    || { cat "$err" >&2; rm -f "$err"; return 1; }
  read -r frames ran _ <<<"$out"
  echo "$frames $ran $(awk '$1 == "instructions:" { print $2 }' "$err")"
  rm -f "$err"
}

printf '%-6s %-6s %14s\n' "arch" "path" "instr/frame"
for path in "${paths[@]}"; do
  read -r frames ran once <<<"$(count "$path" "$blocks")"
  read -r _ _ twice <<<"$(count "$path" $((2 * blocks)))"
  if [ "$ran" != "$path" ]; then
    printf '%-6s %-6s not on this emulated processor (it runs %s)\n' "$arch" "$path" "$ran"
    continue
  fi
  printf '%-6s %-6s %14s\n' "$arch" "$path" "$(awk -v a="$once" -v b="$twice" -v f="$frames" 'BEGIN { printf "%.1f", (b - a) / f }')"
done
