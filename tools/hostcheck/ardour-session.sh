#!/usr/bin/env bash
# A real Ardour session, headless: ardour7-lua runs ardour-session.lua on the dummy backend with
# the LV2 and the VST3 build on one track (see the Lua file for what it checks).
#   ardour-session.sh <ardour7-lua> <ardour-vst3-scanner> <bundle.vst3> <bundle.lv2> <LV2 URI>
set -euo pipefail
lua_runner=$1 scanner=$2 vst3_bundle=$3 lv2_bundle=$4 lv2_uri=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ardour's settings, caches and plug-in folders all live in this HOME.
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
cp -r "$lv2_bundle" "$HOME/.lv2/"
cp -r "$vst3_bundle" "$HOME/.vst3/"
vst3="$HOME/.vst3/$(basename "$vst3_bundle")"
export VST3_PATH=$HOME/.vst3

# ardour7-lua never scans VST3: it reads the scanner's cache, and ignores a cache that is not
# newer than the binary (a copy and a scan within one second would tie).
find "$vst3" -name '*.so' -exec touch -d '-1 minute' {} +
scan=$(LD_LIBRARY_PATH=$(dirname "$scanner") "$scanner" -f "$vst3" 2>&1) || { echo "$scan"; echo "the VST3 scan failed"; exit 1; }

start=$(date +%s)
status=0
(cd "$work" && timeout 60 "$lua_runner" "$here/ardour-session.lua" "$work/session" divova-check "$lv2_uri" \
    "divova.tovél library") >"$work/lua.log" 2>&1 || status=$?
grep -E '^  (ok|FAIL)|passed|Error|error' "$work/lua.log" || true
echo "ardour7-lua: exit $status after $(( $(date +%s) - start )) s"
if [[ $status -ne 0 ]] || ! grep -q '^ardour session check passed' "$work/lua.log"; then
    echo "--- ardour7-lua output ---"; cat "$work/lua.log"; exit 1
fi
