#!/usr/bin/env bash
# Ardour's own VST3 scanner loads the bundle headless and must find our one plug-in.
set -euo pipefail
scanner=$1 libdir=$2 bundle=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
out=$(HOME=$home LD_LIBRARY_PATH=$libdir "$scanner" -f -v "$bundle" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
# The scanner writes a cache file describing what it found.
cache=$(find "$home" "$(dirname "$bundle")" -name "*.v3i" 2>/dev/null | head -n 1)
if [[ -z "$cache" ]]; then
    echo "no scan result written"; exit 1
fi
grep -q 'name="divova.tov' "$cache" || { echo "scan result does not name the plug-in:"; cat "$cache"; exit 1; }
grep -q 'n_inputs="2" n_outputs="2"' "$cache" || { echo "scan result does not show two inputs and two outputs"; exit 1; }
echo "ardour scanner found the plug-in ($cache)"
