#!/usr/bin/env bash
# The plug-in inside Ardour's own window, on a JACK server with the dummy driver, as a producer
# meets it (run under a window manager: tests/own-display.sh --openbox). The editor opens from the
# track's mixer strip; then: the e-mail and the code typed into it sign in (the stand-in receives
# the e-mail whole); a click on a sound plays it on Ardour's master output; the sound dragged onto
# the track's lane becomes a region of the saved session; and after a click inside the editor the
# space bar still starts and stops Ardour's transport.
#   ardour-gui.sh STANDIN ARDOUR_LUA VST3_SCANNER LV2|VST3 BUNDLE PLUGIN_ID
set -euo pipefail
standin=$1 lua_runner=$2 scanner=$3 kind=$4 bundle=$5 plugin_id=$6
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/app-session.sh"
# A server of its own: two suites on one machine do not share it.
export JACK_DEFAULT_SERVER=divova-ardour-$$-$RANDOM
# SHOTS=FOLDER keeps every screenshot there; a failure leaves one beside the test in any case.
shot() { import -window root "$work/$1.png"; [[ -z ${SHOTS:-} ]] || cp "$work/$1.png" "$SHOTS/"; }
# A failure also says what Ardour and the JACK server wrote last.
fail_shot() {
    shot failure; cp "$work/failure.png" "${DIVOVA_SHOT_DIR:-$PWD}/ardour-gui-$kind-failure.png" 2>/dev/null || true
    echo "Ardour's last lines:" >&2; tail -n 15 "$work/ardour.log" >&2 2>/dev/null || true
    # Without its chatter about each period's notices: what happened to its clients.
    echo "jackd's last lines:" >&2
    grep -v -E 'BuildPoolTable|ServerChannel::Execute|ClientNotify|JackRequest::Notification' "$work/jackd.log" 2>/dev/null | tail -n 40 >&2 || true
    fail "$@"
}

# The plug-in where Ardour looks for it; Ardour reads VST3 plug-ins from its scanner's cache only,
# and ignores a cache that is not newer than the binary.
if [[ $kind == VST3 ]]; then
    mkdir -p "$HOME/.vst3"
    cp -r "$bundle" "$HOME/.vst3/"
    installed="$HOME/.vst3/$(basename "$bundle")"
    find "$installed" -name '*.so' -exec touch -d '-1 minute' {} +
    LD_LIBRARY_PATH=$(dirname "$scanner") "$scanner" -f "$installed" >"$work/scan.log" 2>&1 || { cat "$work/scan.log"; fail "the VST3 scan failed"; }
    export VST3_PATH=$HOME/.vst3
else
    mkdir -p "$HOME/.lv2"
    cp -r "$bundle" "$HOME/.lv2/"
fi

# The session: made headless on the dummy backend, without its engine hints (the GUI on JACK
# would stop on "Engine I/O device has changed").
(cd "$work" && timeout 60 "$lua_runner" "$here/ardour-gui-session.lua" "$work/session" check "$plugin_id" "$kind") \
    >"$work/lua.log" 2>&1 || { cat "$work/lua.log"; fail "no session"; }
sed -i '/<EngineHints/d' "$work/session/check.ardour"

# Ardour's settings: no first-run wizard, JACK as the engine without the set-up dialog, no scan.
mkdir -p "$XDG_CONFIG_HOME/ardour7"
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="discover-plugins-on-start" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000" buffer-size="512" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

# Verbose: when Ardour loses the server ("an error communicating with the audio hardware"), the
# failure's account shows why the server let it go.
jackd --no-realtime -v -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
other_pids+=($jackd_pid)
waitfor 'jack_lsp >/dev/null 2>&1' 50 && kill -0 $jackd_pid 2>/dev/null \
    || { cat "$work/jackd.log"; fail "jackd did not start"; }
start_standin

ardour -n -a "$work/session/check.ardour" >"$work/ardour.log" 2>&1 &
other_pids+=($!)
waitfor '[[ -n $(window_named "^check - Ardour") ]]' 60 \
    || { tail -20 "$work/ardour.log"; fail_shot "Ardour's window did not open"; }
main=$(window_named "^check - Ardour")
# Once Ardour has sized its window; then at the top, to the right: the track's lane stays in sight
# beside the plug-in's window.
geometry() { xdotool getwindowgeometry "$main"; }
held=; waitfor 'holds_still geometry' 100 || fail_shot "Ardour's window does not hold still"
placed=$(geometry)
xdotool windowmove "$main" 450 0
held=; waitfor '[[ $(geometry) != "$placed" ]] && holds_still geometry' 100 || fail_shot "Ardour's window did not move"
eval "$(xdotool getwindowgeometry --shell "$main")"
# Places in Ardour's main window (its default size), from its top-left corner as xdotool gives it.
at_main() { xdotool mousemove $((X + $1)) $((Y + $2)); }
mix_button=(1324 52) edit_button=(1324 23) strip_plugin=(333 186) track_lane=(1000 340)

# The mixer (once painted), then a double-click on the plug-in in the track's strip opens its window.
before=$(picture_of "$main")
at_main "${mix_button[@]}"; xdotool click 1
window_changed "$main" "$before" || fail_shot "the mixer did not show"
at_main "${strip_plugin[@]}"; xdotool click --repeat 2 --delay 80 1
waitfor '[[ -n $(embedded_editor_at) ]]' 100 || fail_shot "the plug-in's window did not open"
plugin_window=$(window_named "^Vox: divova")
[[ -n $plugin_window ]] || fail_shot "no window named after the track and the plug-in"
# Low on the screen, so that the track's lane in Ardour's editor stays in sight above it.
xdotool windowmove "$plugin_window" 0 420
waitfor embedded_editor_settled 50 || fail_shot "the plug-in's window does not hold still"
waitfor 'grep -q "catalogue -> 200" "$log_file" 2>/dev/null' 100 || fail_shot "no catalogue"
shot editor

sign_in_through_panel alls.test@example.com
echo "typing in Ardour ($kind): ok"

# My library opens on its first pack; a click on its first sound plays it through the track.
waitfor 'grep -q "pack -> 200" "$log_file"' 50 || fail_shot "no sounds listed"
waitfor '[[ -n $(control_place "Lead, Wet, Verse") ]]' 50 || fail_shot "no sound rows in view"
controls_still || fail_shot "the page never held still"
row_y=$(sound_row_y 0)
# Ardour's master recorded (16 bits) from before the click until the sound shows up there, for 8 s
# at most; the file is read as it grows.
jack_rec -f "$work/master.wav" -d 8 "ardour:Master/audio_out 1" "ardour:Master/audio_out 2" >"$work/jack_rec.log" 2>&1 &
recorder=$!
other_pids+=($recorder)
# Recording once its file grows (it connects to the master as it starts). Asking JACK instead, with
# jack_lsp over and over, sends Ardour a notice of each new client, which it must answer within 2 s.
waitfor '[[ $(stat -c %s "$work/master.wav" 2>/dev/null || echo 0) -gt 8192 ]]' 50 \
    || { cat "$work/jack_rec.log"; fail_shot "the recorder did not record Ardour's master output"; }
peak_of_master() {
    python3 - "$work/master.wav" <<'PY'
import array, sys
data = open(sys.argv[1], "rb").read()
at = data.find(b"data")
samples = array.array("h", data[at + 8:len(data) - (len(data) - at - 8) % 2] if at >= 0 else b"")
print(max((abs(s) for s in samples), default=0) / 32768)
PY
}
click 800 $row_y
sounded() { peak=$(peak_of_master 2>/dev/null || echo 0); python3 -c "import sys; sys.exit(0 if float('$peak') > 0.01 else 1)"; }
while ! sounded; do
    running $recorder || break
    sleep 0.2
done
sounded || { cat "$work/jack_rec.log"; fail_shot "the preview did not reach Ardour's master output in 8 s (peak $peak)"; }
kill $recorder 2>/dev/null || true
echo "preview on Ardour's master ($kind): peak $peak"

# The sound dragged out of the plug-in onto the track's lane in Ardour's editor, then saved.
before=$(picture_of "$main")
at_main "${edit_button[@]}"; xdotool click 1
window_changed "$main" "$before" || fail_shot "the editor did not show"
shot before-drag
drag_between $((left + 800)) $((top + row_y)) $((X + track_lane[0])) $((Y + track_lane[1]))
# Ardour copies the sound into the session, then draws its region.
waitfor 'ls "$work"/session/interchange/*/audiofiles/ 2>/dev/null | grep -q "^Lead"' 100 || fail_shot "the sound was not copied into the session"
held=; waitfor 'holds_still "picture_of $main"' 100 || fail_shot "Ardour's window did not hold still after the drop"
shot dropped
xdotool windowactivate --sync "$main" key ctrl+s
waitfor 'grep -q "<Region name=\"Lead" "$work/session/check.ardour"' 50 || fail_shot "no region named after the sound in the saved session"
ls "$work"/session/interchange/*/audiofiles/ | grep -q "^Lead" || fail_shot "the sound was not copied into the session"
echo "drag onto the track's lane ($kind): $(grep -o '<Region name="Lead[^"]*"' "$work/session/check.ardour" | head -1)"

# A click inside the plug-in (its title, nothing to type into), then space twice: the transport
# runs between the two, which the saved playhead shows.
# (Ardour keeps the editor's playhead, in samples, first among the places saved in instant.xml.)
playhead() { local p; p=$(grep -o 'playhead="[0-9]*"' "$work/session/instant.xml" 2>/dev/null | head -1 | tr -dc 0-9); echo "${p:-0}"; }
# The space's effect: Ardour's two clocks, at the top of its window, run once it rolls (elsewhere
# the window changes by itself: its DSP load figure).
clocks() { import -window root -crop "420x70+$((X + 450))+$((Y + 5))" rgb:- 2>/dev/null | md5sum | cut -c1-32; }
before=$(playhead)
click 60 26
held=; waitfor 'holds_still "xdotool getwindowfocus; clocks"' 50 || fail_shot "the focus did not settle after a click in the plug-in"
still=$(clocks)
xdotool key space
waitfor '[[ $(clocks) != "$still" ]]' 50 || fail_shot "space after a click in the plug-in did not start Ardour's clocks"
xdotool key space
xdotool windowactivate --sync "$main" key ctrl+s
waitfor '[[ $(playhead) -gt $before ]]' 25 || fail_shot "space after a click in the plug-in did not move Ardour's transport (playhead $before -> $(playhead))"
echo "space reaches Ardour's transport ($kind): playhead $before -> $(playhead)"
