#!/usr/bin/env bash
# Starts the standalone app against the stand-in service under the current X display, takes a
# screenshot of the Store once its covers are in, checks a few pixels of the header and the first
# card, and keeps the picture as store-screenshot.png in the working folder.
#   store-screenshot.sh STANDIN_BINARY STANDALONE_BINARY
set -euo pipefail
standin=$1
app=$2
out=$PWD/store-screenshot.png

work=$(mktemp -d)
cleanup() { kill "$app_pid" "$standin_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_CACHE_HOME=$work/.cache \
       XDG_STATE_HOME=$work/.local/state XDG_DATA_HOME=$work/.local/share LANG=C.UTF-8 LC_ALL= LC_MESSAGES=

"$standin" --port 0 --data "$work/standin" >"$work/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do [[ -s "$work/standin.out" ]] && break; sleep 0.1; done
export DIVOVA_TOVEL_API=$(head -1 "$work/standin.out")

"$app" >"$work/app.out" 2>&1 &
app_pid=$!

fail() { echo "FAILED: $*" >&2; exit 1; }

# The window, then every cover of the first screen (they land in the cover cache).
window=
for _ in $(seq 100); do
    window=$(xdotool search --name "divova.tovél library" 2>/dev/null | head -1 || true)
    [[ -n "$window" ]] && break
    sleep 0.2
done
[[ -n "$window" ]] || fail "no window"
for _ in $(seq 150); do
    [[ $(ls "$work/.cache/divova.tovel/covers" 2>/dev/null | wc -l) -ge 6 ]] && break
    sleep 0.2
done
sleep 1.5
import -window "$window" "$out"

pixel() { convert "$out" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
width=$(identify -format %w "$out")
height=$(identify -format %h "$out")

# The header's rule (Theme::line, full width) and the filter bar's, 48 pixels below it: they fix
# where the view starts inside the window, whatever frame surrounds it.
rule=
for ((y = 0; y < height - 60; ++y)); do
    if [[ $(pixel $((width / 2)) $y) == 2A3140 && $(pixel $((width - 20)) $y) == 2A3140 \
          && $(pixel $((width / 2)) $((y + 48))) == 2A3140 && $(pixel $((width / 2)) $((y - 1))) == 0E111A ]]; then
        rule=$y
        break
    fi
done
[[ -n "$rule" ]] || fail "no header rule in the screenshot"
top=$((rule - 51))
left=0
while [[ $(pixel $left $rule) != 2A3140 ]]; do left=$((left + 1)); done

# The title's "tovél" in Theme::blue, the active Store tab filled in Theme::blueDark's family.
blue=$(convert "$out" -crop "190x52+$left+$top" -fill black +opaque "#76B3EC" -fill white -opaque "#76B3EC" -format "%[fx:mean*w*h]" info:)
[[ ${blue%.*} -gt 20 ]] || fail "no blue title text ($blue pixels)"
tab=$(pixel $((left + 12 + 190 + 4)) $((top + 14)))
[[ $tab != 171C29 && $tab != 0E111A ]] || fail "the Store tab is not active ($tab)"

# The first card: its cover is drawn (neither the placeholder nor the background).
cover=$(pixel $((left + 12 + 8 + 60)) $((top + 100 + 12 + 8 + 60)))
[[ $cover != 1E2433 && $cover != 0E111A ]] || fail "the first cover is missing ($cover)"

echo "store screenshot: ok ($out, view at $left,$top)"
