#!/usr/bin/env bash
# Obtains JUCE 8 as Debian 13's source package "juce" (with Debian's patches applied) into .deps/.
# The mirror is taken from this machine's own apt sources; a private apt configuration under
# .deps/apt keeps the machine's package lists untouched.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/.deps"
aptdir="$deps/apt"
want_prefix="8.0."

if [ -f "$deps/juce.version" ] && [ -f "$deps/juce/CMakeLists.txt" ]; then
  echo "JUCE: $(cat "$deps/juce.version") already in .deps/juce"
  exit 0
fi

# The first Debian archive URI of the configured sources (deb822 or one-line format).
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  while read -r key value _; do
    if [ "$key" = "URIs:" ] && [[ "$value" == */debian ]]; then mirror="$value"; break 2; fi
  done < "$f"
done
if [ -z "$mirror" ]; then
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    mirror="$(awk '$1=="deb" { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { if ($i ~ /\/debian\/?$/) { print $i; exit } } }' "$f")"
    [ -n "$mirror" ] && break
  done
fi
if [ -z "$mirror" ]; then
  echo "error: no Debian mirror found in the machine's apt sources" >&2
  exit 1
fi
mirror="${mirror%/}"

mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$aptdir/sources.list.d" "$aptdir/preferences.d"
echo "deb-src $mirror trixie main" > "$aptdir/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$aptdir/sources.list"
  -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
  -o "Dir::Etc::PreferencesParts=$aptdir/preferences.d"
  -o "Dir::State::Lists=$aptdir/lists"
  -o "Dir::Cache=$aptdir/cache"
  -o "APT::Sandbox::User=root"
)

echo "JUCE: reading the trixie source index from $mirror"
apt-get "${apt_opts[@]}" update -q || { echo "error: apt-get update of the trixie sources failed" >&2; exit 1; }

version="$(apt-cache "${apt_opts[@]}" showsrc juce 2>/dev/null | awk '/^Version:/ {print $2}' | grep "^${want_prefix}" | sort -V | tail -n 1)"
if [ -z "$version" ]; then
  echo "error: no juce source package version ${want_prefix}x in trixie" >&2
  exit 1
fi

work="$deps/src"
rm -rf "$work" "$deps/juce"
mkdir -p "$work"
echo "JUCE: downloading source package juce $version"
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only "juce=$version") || {
  echo "error: apt-get source juce=$version failed" >&2; exit 1; }

dsc="$(ls "$work"/juce_*.dsc | head -n 1)"
echo "JUCE: unpacking $(basename "$dsc") with Debian's patches"
(cd "$work" && dpkg-source --no-check -x "$(basename "$dsc")" juce) || {
  echo "error: dpkg-source -x failed" >&2; exit 1; }
mv "$work/juce" "$deps/juce"
rm -f "$work"/*.orig.tar.* "$work"/*.debian.tar.*
echo "$version" > "$deps/juce.version"
echo "JUCE: $version in .deps/juce"
