#!/usr/bin/env python3
"""Writes vortrel-render's bash completion from the tool itself: the options from its --help, the
values an option takes from the same text ("--format wav|aiff|flac"), the parameter IDs from
--list-params. Usage: completion.py TOOL OUTPUT (run with a scratch HOME)."""
import re
import shlex
import subprocess
import sys


def run(tool: str, *args: str) -> str:
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def main() -> int:
    tool, target = sys.argv[1], sys.argv[2]
    help_text = run(tool, "--help")
    options = sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*[a-z])", help_text)))
    # An option line: "  --name VALUE  what it does"; a VALUE of words joined by | lists the choices.
    takes_value, choices = set(), {}
    for name, value in re.findall(r"^  (--[a-z][a-z-]*[a-z]) (\S+)", help_text, re.M):
        if value.startswith("-") or value == "[INPUT]":
            continue
        takes_value.add(name)
        if "|" in value:
            choices[name] = value.split("|")
    table = run(tool, "--list-params", "--defaults").splitlines()
    ids = []
    for line in table[1:]:  # the parameters' rows, up to the first blank line
        if not line.strip():
            break
        ids.append(line[:14].strip())
    if len(ids) < 19 or not options:
        print("completion.py: unexpected --help or --list-params output", file=sys.stderr)
        return 1

    quoted = lambda words: " ".join(shlex.quote(w) for w in words)
    choice_cases = "".join(
        f"        {name}) COMPREPLY=($(compgen -W {shlex.quote(' '.join(values))} -- \"$cur\")); return ;;\n"
        for name, values in sorted(choices.items()))
    script = f"""# bash completion for vortrel-render: options, parameter IDs and presets.
# Generated from the tool's --help and --list-params; do not edit.

_vortrel_render()
{{
    local cur="${{COMP_WORDS[COMP_CWORD]}}" prev="${{COMP_WORDS[COMP_CWORD-1]}}"
    local options=({quoted(options)})
    local valued=" {' '.join(sorted(takes_value))} "
    local ids=({quoted(ids)})
    COMPREPLY=()
    case "$prev" in
{choice_cases}        --set|--automate)
            local id IFS=$'\\n'
            compopt -o nospace 2>/dev/null
            for id in "${{ids[@]}}"; do
                [[ "$id=" == "${{cur#[\\"\\']}}"* ]] && COMPREPLY+=("$id=")
            done
            return ;;
        --preset)
            local IFS=$'\\n'
            COMPREPLY=($(compgen -W "$(vortrel-render --list-presets 2>/dev/null)" -- "${{cur#[\\"\\']}}"))
            return ;;
        --out-dir|--demo)
            COMPREPLY=($(compgen -d -- "$cur")); return ;;
    esac
    if [[ "$valued" == *" $prev "* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    elif [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "${{options[*]}}" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}}
complete -o filenames -F _vortrel_render vortrel-render
"""
    with open(target, "w", encoding="utf-8") as out:
        out.write(script)
    return 0


if __name__ == "__main__":
    sys.exit(main())
