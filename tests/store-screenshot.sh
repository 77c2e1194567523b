#!/usr/bin/env bash
# Starts the standalone app against the stand-in service under the current X display, takes a
# screenshot of the Store once its covers are in, checks a few pixels of the header and the first
# card, and keeps the picture as store-screenshot.png in the working folder.
#   store-screenshot.sh STANDIN_BINARY STANDALONE_BINARY
set -euo pipefail
standin=$1
app=$2
out=$PWD/store-screenshot.png
source "$(dirname "$0")/app-session.sh"
start_session

# Every cover of the first screen lands in the cover cache.
waitfor '[[ $(ls "$work/.cache/divova.tovel/covers" 2>/dev/null | wc -l) -ge 6 ]]' 150 || fail "covers missing"
# The selected pack's extract, whose waveform the page draws.
waitfor 'ls "$work/.cache/divova.tovel/extracts/"extract-*.mp3 >/dev/null 2>&1' 150 || fail "no extract"
still_picture "$out" || fail "the window never held still"
width=$(identify -format %w "$out")
height=$(identify -format %h "$out")
find_view "$out" $((width / 2)) 1 $((height - 60)) || fail "no header rule in $out"
[[ $(pixel_of "$out" $((width - 20)) $rule) == 2A3140 ]] || fail "the header rule does not cross the window"

# Nothing stands between the window's title bar and the view (the standalone used to open with a
# pale yellow "Audio input is muted" bar there).
if ((top > 0)); then
    yellow=$(convert "$out" -crop "${width}x${top}+0+0" -fx "(r>0.9&&g>0.9&&b<0.86)?1:0" -format "%[fx:mean*w*h]" info:)
    [[ ${yellow%.*} -eq 0 ]] || fail "a notification bar covers the top of the window ($yellow pixels)"
fi

# The title's "tovél" in Theme::blue, the active Store tab filled in Theme::blueDark's family.
blue=$(convert "$out" -crop "190x52+$left+$top" -fill black +opaque "#76B3EC" -fill white -opaque "#76B3EC" -format "%[fx:mean*w*h]" info:)
[[ ${blue%.*} -gt 20 ]] || fail "no blue title text ($blue pixels)"
tab=$(pixel_of "$out" $((left + 12 + 190 + 4)) $((top + 14)))
[[ $tab != 171C29 && $tab != 0E111A ]] || fail "the Store tab is not active ($tab)"

# The first card: its cover is drawn (neither the placeholder nor the background).
cover=$(pixel_of "$out" $((left + 12 + 8 + 60)) $((top + 100 + 12 + 8 + 60)))
[[ $cover != 1E2433 && $cover != 0E111A ]] || fail "the first cover is missing ($cover)"

# The whole view against the kept reference.
compare_view "$out" store-screenshot.png "$left" "$top"

echo "store screenshot: ok ($out, view at $left,$top${differing:+, $differing pixels off the reference})"
