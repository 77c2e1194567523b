#!/usr/bin/env bash
# The editor inside jalv.gtk3, where suil embeds it in a GTK window. Typing: text goes to the field
# clicked into, also after a click elsewhere in the editor moved the focus first; "abc" into the
# search field, then the sign-in through the panel of My library: the stand-in must receive the
# e-mail address whole, and the code it printed must sign in. Then the host's time: JACK's
# transport rolling at 128 BPM (jalv passes it on only when it changes): a loop with Sync on,
# played with a click on its row, starts on the transport's next bar line (its first sound, heard
# on jalv's output, where the bar line and the loop's own lead-in put it), and dragged out of the
# editor it arrives matched to 128 BPM. Run on a bare X server and under a window manager
# (tests/own-display.sh --openbox), where a click into the embedded window first focuses the
# host's window.
#   jalv-gtk.sh STANDIN_BINARY DROPTARGET_BINARY JACK_ONSETS_BINARY LV2_BUNDLE URI
set -euo pipefail
standin=$1 droptarget=$2 onsets=$3 bundle=$4 uri=$5
source "$(dirname "$0")/../../tests/app-session.sh"
# A server name of its own for each run, so runs beside each other do not meet.
export JACK_DEFAULT_SERVER=divova-hostcheck-$$ LV2_PATH=$work/lv2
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

click 752 23 '[[ $(control_place "Search packs and sounds") == *focused* ]]'
xdotool type --delay 30 abc
sign_in_through_panel alls.test@example.com
echo "typing in jalv.gtk3: ok"

# JACK's transport as a host's: a timebase master at 128 BPM in 4/4, rolling from frame 0, whose
# bars and beats always agree with its frame: jalv sends the position again whenever the frame is
# not the one it expected (on a busy machine, now and then), and jack_transport's bars and beats
# fall behind its frame, which put the loop's start tens of milliseconds past the bar line.
"$onsets" --timebase 128 >"$work/transport.log" 2>&1 &
other_pids+=($!)
waitfor 'grep -q rolling "$work/transport.log"' 50 || fail "no timebase master: $(cat "$work/transport.log")"

# My library opened on its first pack (once the search typed above is emptied); Sync on, then a
# loop selected (downloaded) and dragged out.
waitfor 'grep -q "pack -> 200" "$log_file"' 50 || fail "no sounds listed"
focus_field "Search packs and sounds"
xdotool key ctrl+a BackSpace
waitfor '[[ -n $(control_place "Lead, Wet, Verse") ]]' 50 || fail "no sound rows once the search was emptied"
controls_still || fail "the page never held still"
press "Sync" '[[ $(control_line "Sync") == *" on"* ]]'
# Where on the transport the plug-in's output first sounds: the click on the row plays the loop.
output_port=$(jack_lsp | grep -m1 ':audio_out_1$') || fail "jalv has no audio output port"
"$onsets" "$output_port" 60 --first >"$work/onsets" 2>"$work/onsets.err" &
other_pids+=($!)
waitfor 'grep -q listening "$work/onsets"' 50 || fail "the onset listener did not start: $(cat "$work/onsets.err")"
press "Lead, Wet, Verse"
row_y=$cy
waitfor '[[ -n $(find "$work/Music" -name "Lead Wet.wav" 2>/dev/null) ]]' 100 || fail "the loop was not downloaded"
waitfor '[[ $(control_line "Lead, Wet, Verse") == *"on disk"* ]]' 50 || fail "the loop's row does not say it is on disk"
# Its copy at the transport's tempo, which the drag carries, is made once it is on disk.
waitfor '[[ -n $(find "$work/.cache/divova.tovel/matched" -name "Lead Wet 128 BPM*" 2>/dev/null) ]]' 150 \
    || fail "no copy of the loop at 128 BPM ($(cat "$work/transport.log"))"

# The loop's first sound: on a bar line of the transport, plus the lead-in the matched copy
# itself starts with, within 1.5 ms (the start's fade and the copy's other rate; measured here: 0).
# A loop started at the click lands on a block's first sample anywhere in the bar.
waitfor 'grep -q "^onset" "$work/onsets"' 150 || fail "the loop never sounded on jalv's output ($(cat "$work/onsets.err"))"
copy=$(find "$work/.cache/divova.tovel/matched" -name "Lead Wet 128 BPM*" | head -1)
python3 - "$copy" "$(grep -m1 '^onset' "$work/onsets")" <<'PY' || fail "the synced loop did not start on the transport's bar line"
import struct, sys
data = open(sys.argv[1], "rb").read()
pos, rate, bits, channels, lead = 12, 0, 0, 0, None
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    body = data[pos + 8:pos + 8 + size]
    if tag == b"fmt ":
        channels, rate = struct.unpack("<HI", body[2:8])
        bits = struct.unpack("<H", body[14:16])[0]
    elif tag == b"data":
        width = bits // 8
        for i in range(0, len(body) - width + 1, width):
            value = int.from_bytes(body[i:i + width], "little", signed=True) / float(1 << (bits - 1))
            if abs(value) > 1e-4:
                lead = (i // (width * channels)) / rate
                break
    pos += 8 + size + (size & 1)
words = sys.argv[2].split()
beat, per_bar, bpm = float(words[6]), float(words[8]), float(words[10])
expected = (lead * bpm / 60.0) % per_bar
off = min(abs(beat - expected), per_bar - abs(beat - expected))
print("loop's first sound at beat %.4f of the bar (%s); its lead-in %.4f beats; off by %.4f beats (%.1f ms)"
      % (beat, " ".join(words[1:5]), expected, off, off * 60000.0 / bpm))
sys.exit(0 if off * 60000.0 / bpm <= 1.5 else 1)
PY

target_x=$((left + 1100 + 20))
start_drop_target "$target_x" 100
drag_between $((left + 800)) $((top + row_y)) $((target_x + 180)) 220 'grep -q "drag over the target" "$work/droptarget.err"'
waitfor 'grep -q -- "--" "$work/dropped"' 100 || fail "nothing was dropped ($(cat "$work/droptarget.err"))"
dropped=$(grep -v -- "^--$" "$work/dropped" | head -1)
[[ $dropped == *"Lead Wet 128 BPM"* ]] || fail "the loop dropped is not matched to the transport's 128 BPM: $dropped ($(cat "$work/transport.log"))"
echo "JACK's transport at 128 BPM reached the plug-in: ${dropped##*/}"
