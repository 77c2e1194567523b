#!/usr/bin/env bash
# A real drag under X: sign in, select three sounds of a pack in My library, keep two of them on
# disk, drag the selection out of the window onto a drop-target window, which must receive
# exactly the two local files; they stay in the library folder. Keeps drag-e2e.png.
#   drag-e2e.sh STANDIN_BINARY STANDALONE_BINARY DROPTARGET_BINARY
set -euo pipefail
standin=$1
app=$2
droptarget=$3
out=$PWD/drag-e2e.png
source "$(dirname "$0")/app-session.sh"

start_session
waitfor 'grep -q "catalogue -> 200" "$log_file" 2>/dev/null' 100 || fail "no catalogue"
locate_view
sign_in_through_panel dragger@example.com

# My library opens on its first pack, Aurora Toplines; its table starts below the filters.
waitfor 'grep -q "pack -> 200" "$log_file"' 50 || fail "no sounds listed"
waitfor '[[ -n $(control_place "Lead, Wet, Verse") ]]' 50 || fail "no sound rows in view"
first=$(sound_row_y 0) last=$(sound_row_y 2)
click 800 $first 'row_selected $first'
xdotool keydown shift; click 800 $last 'row_selected $last'; xdotool keyup shift

folder="$work/Music/divova.tovél library/Aurora Toplines"
waitfor '[[ $(find "$folder" -name "*.wav" 2>/dev/null | wc -l) -ge 3 ]]' 100 || fail "the three sounds were not downloaded"
waitfor '[[ $(grep -c "on disk" "$DIVOVA_CONTROL_MAP") -ge 3 ]]' 50 || fail "the rows do not say the three sounds are on disk"
mapfile -t files < <(find "$folder" -name "*.wav" | sort)
[[ ${#files[@]} -eq 3 ]] || fail "expected three files, found ${#files[@]}"
# One of the three is gone again: only the two others may be dragged.
rm -f "$folder/Verse/HarmHigh Wet.wav"
[[ -f "$folder/Verse/HarmHigh Wet.wav" ]] && fail "could not remove a file"

# The drop target, to the right of the app's window.
eval "$(xdotool getwindowgeometry --shell "$window")"
target_x=$((X + WIDTH + 20))
start_drop_target "$target_x" 100

# Press on a selected row, move out of the window in steps, release over the target.
drag_between $((left + 800)) $((top + $(sound_row_y 1))) $((target_x + 180)) 220 'grep -q "drag over the target" "$work/droptarget.err"'

if ! waitfor 'grep -q -- "--" "$work/dropped"' 50; then
    # What each side saw: the target's messages, the app's log, where the pointer is and which window
    # has the focus.
    echo "drop target said: $(tr '\n' ' ' <"$work/droptarget.err")" >&2
    echo "pointer: $(xdotool getmouselocation 2>&1); focus: $(xdotool getwindowfocus getwindowname 2>&1)" >&2
    # The app owns XDND's selection once it has handed a drag over to X (and keeps it afterwards).
    echo "XdndSelection owned by: $(selection_owner XdndSelection) (the app's window: $(printf 0x%x "$window"))" >&2
    tail -n 20 "$log_file" >&2 2>/dev/null || true
    fail "nothing was dropped"
fi
import -window root "$out"
mapfile -t received < <(grep -v -- "^--$" "$work/dropped" | sed 's|^file://||' | sort)
expected=("$folder/Verse/Lead Dry.wav" "$folder/Verse/Lead Wet.wav")
[[ ${#received[@]} -eq 2 ]] || fail "received ${#received[@]} files: ${received[*]}"
for i in 0 1; do
    [[ "${received[$i]}" == "${expected[$i]}" ]] || fail "received ${received[$i]}, expected ${expected[$i]}"
    [[ -f "${expected[$i]}" ]] || fail "${expected[$i]} left the library folder"
done
echo "drag end to end: ok ($out)"
