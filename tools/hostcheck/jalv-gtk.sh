#!/usr/bin/env bash
# The editor inside jalv.gtk3, where suil embeds it in a GTK window. Typing: text goes to the field
# clicked into, also after a click elsewhere in the editor moved the focus first; "abc" into the
# search field, then the sign-in through the panel of My library: the stand-in must receive the
# e-mail address whole, and the code it printed must sign in. Then the host's time: JACK's
# transport rolling at 128 BPM (jalv passes it on only when it changes), a loop with Sync on
# dragged out of the editor arrives matched to 128 BPM. Run on a bare X server and under a window
# manager (tests/own-display.sh --openbox), where a click into the embedded window first focuses
# the host's window.
#   jalv-gtk.sh STANDIN_BINARY DROPTARGET_BINARY LV2_BUNDLE URI
set -euo pipefail
standin=$1 droptarget=$2 bundle=$3 uri=$4
source "$(dirname "$0")/../../tests/app-session.sh"
# One fixed server name: JACK keeps a small table of server names in shared memory.
export JACK_DEFAULT_SERVER=divova-hostcheck LV2_PATH=$work/lv2
mkdir -p "$LV2_PATH"
cp -r "$bundle" "$LV2_PATH/"

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
other_pids+=($!)
waitfor 'jack_lsp >/dev/null 2>&1' 50 || fail "jackd did not start"
start_standin

# jalv reads commands from its input and quits at its end: keep it open.
mkfifo "$work/input"
exec 3<>"$work/input"
jalv.gtk3 "$uri" <"$work/input" >"$work/jalv.log" 2>&1 &
other_pids+=($!)

# The editor's own window, 1100 x 660 at the top left of its parent; its place on the screen, once
# it holds still (suil maps it first, then jalv's window takes it in).
waitfor '[[ -n $(embedded_editor_at) ]]' 150 || { cat "$work/jalv.log" >&2; fail "no editor window"; }
waitfor 'grep -q "catalogue -> 200" "$log_file" 2>/dev/null' 100 || fail "no catalogue"
waitfor embedded_editor_settled 50 || fail "the editor window does not hold still"

click 752 23
xdotool type --delay 30 abc
sign_in_through_panel alls.test@example.com
echo "typing in jalv.gtk3: ok"

# JACK's transport as a host's: a timebase master at 128 BPM, rolling. jack_transport reads its
# commands from its input and must stay to keep the tempo: keep that open too.
mkfifo "$work/transport"
exec 4<>"$work/transport"
jack_transport <"$work/transport" >"$work/transport.log" 2>&1 &
# Ended with SIGKILL: its SIGTERM handler closes its JACK client inside the handler and can hang
# there, which held the script up at its end now and then.
transport=$!
trap 'kill -KILL $transport 2>/dev/null || true; cleanup' EXIT
printf 'master\ntempo 128\nplay\n' >&4

# My library opened on its first pack (once the search typed above is emptied); Sync on, then a
# loop selected (downloaded) and dragged out.
waitfor 'grep -q "pack -> 200" "$log_file"' 50 || fail "no sounds listed"
focus_field "Search packs and sounds"
xdotool key ctrl+a BackSpace
waitfor '[[ -n $(control_place "Lead, Wet, Verse") ]]' 50 || fail "no sound rows once the search was emptied"
controls_still || fail "the page never held still"
press "Sync" '[[ $(control_line "Sync") == *" on"* ]]'
press "Lead, Wet, Verse"
row_y=$cy
waitfor '[[ -n $(find "$work/Music" -name "Lead Wet.wav" 2>/dev/null) ]]' 100 || fail "the loop was not downloaded"
waitfor '[[ $(control_line "Lead, Wet, Verse") == *"on disk"* ]]' 50 || fail "the loop's row does not say it is on disk"
# Its copy at the transport's tempo, which the drag carries, is made once it is on disk.
waitfor '[[ -n $(find "$work/.cache/divova.tovel/matched" -name "Lead Wet 128 BPM*" 2>/dev/null) ]]' 150 \
    || fail "no copy of the loop at 128 BPM ($(cat "$work/transport.log"))"

target_x=$((left + 1100 + 20))
"$droptarget" "$target_x" 100 >"$work/dropped" 2>"$work/droptarget.err" &
other_pids+=($!)
waitfor '[[ -n "$(xdotool search --name "divova drop target" 2>/dev/null | head -1)" ]]' 50 || fail "no drop target window"
sleep 0.5
drag_between $((left + 800)) $((top + row_y)) $((target_x + 180)) 220 'grep -q "drag over the target" "$work/droptarget.err"'
waitfor 'grep -q -- "--" "$work/dropped"' 100 || fail "nothing was dropped ($(cat "$work/droptarget.err"))"
dropped=$(grep -v -- "^--$" "$work/dropped" | head -1)
[[ $dropped == *"Lead Wet 128 BPM"* ]] || fail "the loop dropped is not matched to the transport's 128 BPM: $dropped ($(cat "$work/transport.log"))"
echo "JACK's transport at 128 BPM reached the plug-in: ${dropped##*/}"
