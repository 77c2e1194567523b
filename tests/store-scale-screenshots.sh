#!/usr/bin/env bash
# Starts the standalone app against the stand-in service at an interface scale of 100 %, then of
# 200 % (DIVOVA_TOVEL_SCALE), takes a picture of the Store once its covers are in, and keeps them
# as store-100.png and store-200.png in the working folder. The picture at 200 % is twice as wide
# and as high in its view, and its header rule lies twice as low.
#   store-scale-screenshots.sh STANDIN_BINARY STANDALONE_BINARY
set -euo pipefail
standin=$1
app=$2

# The window at 200 % (2200 x 1320 and its frame) is larger than the suite's screen: the pictures
# are taken on a display of their own.
if [[ -z ${DIVOVA_SCALE_SCREEN:-} ]]; then
    exec env DIVOVA_SCALE_SCREEN=1 xvfb-run -a -s "-screen 0 2400x1400x24" "$0" "$@"
fi

source "$(dirname "$0")/pixels.sh"

shoot() {
    local scale=$1 out=$PWD/store-$2.png
    export DIVOVA_TOVEL_SCALE=$scale
    source "$(dirname "$0")/app-session.sh"
    start_session
    waitfor '[[ $(ls "$work/.cache/divova.tovel/covers" 2>/dev/null | wc -l) -ge 6 ]]' 150 || fail "covers missing at $scale"
    waitfor 'ls "$work/.cache/divova.tovel/extracts/"extract-*.mp3 >/dev/null 2>&1' 150 || fail "no extract at $scale"
    still_picture "$out" || fail "the window never held still at $scale"
    echo "$(identify -format '%w %h' "$out")"
}

read -r w1 h1 < <( (shoot 1 100) | tail -1)
read -r w2 h2 < <( (shoot 2 200) | tail -1)
echo "store at 100 %: ${w1}x${h1}, at 200 %: ${w2}x${h2}"

# The window holds the view (1100 x 660 at 100 %) in the standalone's frame and options strip,
# which do not scale: at 200 % the window is larger by exactly one more view.
(( w2 - w1 >= 1098 && w2 - w1 <= 1102 )) || { echo "FAILED: widths ${w1} and ${w2} differ by $((w2 - w1)), not 1100" >&2; exit 1; }
(( h2 - h1 >= 658 && h2 - h1 <= 662 )) || { echo "FAILED: heights ${h1} and ${h2} differ by $((h2 - h1)), not 660" >&2; exit 1; }

# The header rule of the view (Theme::line) crosses the 200 % picture twice as low as the 100 % one.
rule_at() {
    local y
    for ((y = 0; y < $3; ++y)); do
        [[ $(pixel_of "$1" $2 $y) == 2A3140 ]] && { echo $y; return; }
    done
    echo -1
}
# Probed between the title and the Store tab (view x = 200), where nothing else crosses the header;
# the frame's left edge is the same in both pictures.
frame=$(( (w1 - 1100) / 2 ))
r1=$(rule_at "$PWD/store-100.png" $((frame + 200)) 200)
r2=$(rule_at "$PWD/store-200.png" $((frame + 400)) 400)
(( r1 > 0 && r2 > 0 )) || { echo "FAILED: no header rule ($r1, $r2)" >&2; exit 1; }
offset=$((r1 - 51))
(( r2 >= offset + 102 - 2 && r2 <= offset + 102 + 2 )) || { echo "FAILED: rule at $r2, expected about $((offset + 102))" >&2; exit 1; }
# Both views against the Store's reference, the one at 200 % brought down to 1100 x 660: its texts,
# drawn at twice the size, come down a little differently.
source "$(dirname "$0")/app-session.sh"
compare_view "$PWD/store-100.png" store-screenshot.png $frame $offset
off100=$differing
compare_view "$PWD/store-200.png" store-screenshot.png $frame $offset 2200x1320 20
echo "store scale screenshots: ok ($PWD/store-100.png, $PWD/store-200.png${differing:+; $off100 and $differing pixels off the reference})"
