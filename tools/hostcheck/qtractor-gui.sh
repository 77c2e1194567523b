#!/usr/bin/env bash
# The LV2 plug-in inside qtractor's own windows, on a JACK server with the dummy driver, as a
# producer meets it (run under a window manager: tests/own-display.sh --openbox). A session with an
# audio track holding the plug-in is opened, and a double-click on the plug-in in the track list
# opens its editor, a window of its own. Then: the e-mail and the code typed into it sign in; a click
# on a sound plays it on qtractor's master output; the sound dragged onto the track's lane becomes
# a clip of the saved session; and after a click inside the editor the space bar still starts and
# stops qtractor's transport (JACK's). These machines have no ALSA sequencer, without which qtractor
# does not start its engine: a stand-in answers for it (EMPTY_SEQUENCER, loaded with LD_PRELOAD).
#   qtractor-gui.sh STANDIN EMPTY_SEQUENCER BUNDLE PLUGIN_URI
set -euo pipefail
standin=$1 sequencer=$2 bundle=$3 plugin_uri=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/app-session.sh"
source "$here/qt-host-session.sh"
fail_shot() { shot failure; cp "$work/failure.png" "${DIVOVA_SHOT_DIR:-$PWD}/qtractor-gui-failure.png" 2>/dev/null || true
              tail -20 "$work/qtractor.log" >&2 2>/dev/null || true; fail "$@"; }

# qtractor's settings: its messages in a file, no auto-save, the editor opening with a plug-in.
mkdir -p "$XDG_CONFIG_HOME/rncbc.org"
cat >"$XDG_CONFIG_HOME/rncbc.org/Qtractor.conf" <<CONF
[AutoSave]
Enabled=false

[Options]
Display\\StdoutCapture=false
Logging\\MessagesLog=true
Logging\\MessagesLogPath=$work/qtractor.log

[Plugins]
OpenEditor=true
QueryEditorType=false
CONF

# The session: one audio track, monitored (so that the plug-in plays while the transport stands),
# holding the plug-in.
mkdir -p "$work/session"
session=$work/session/check.qtr
cat >"$session" <<XML
<!DOCTYPE qtractorSession>
<session name="check" version="Qtractor 0.9.31">
 <properties>
  <directory>$work/session</directory>
  <sample-rate>48000</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <tracks>
  <track name="Vox" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <mute>0</mute>
    <solo>0</solo>
    <record>0</record>
    <monitor>1</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <plugins>
    <plugin type="LV2">
     <filename>$plugin_uri</filename>
     <index>0</index>
     <activated>1</activated>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
XML

start_jack
start_standin

LD_PRELOAD=$sequencer qtractor "$session" >"$work/qtractor.out" 2>&1 &
other_pids+=($!)
waitfor '[[ -n $(window_named "check.qtr") ]]' 60 \
    || { tail -20 "$work/qtractor.out"; fail_shot "qtractor's window did not open"; }
main=$(window_named "check.qtr")
grep -q "could not be started" "$work/qtractor.log" 2>/dev/null && fail_shot "qtractor's engine did not start"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
# Places in qtractor's main window (its default layout), from its top-left corner as xdotool gives it.
at_main() { xdotool mousemove $((X + $1)) $((Y + $2)); }
track_plugin=(183 159) track_lane=(500 150)

# A double-click on the plug-in in the track list opens its editor.
at_main "${track_plugin[@]}"; xdotool click --repeat 2 --delay 80 1
waitfor '[[ -n $(window_named "library - Vox") ]]' 50 || fail_shot "the plug-in's window did not open"
plugin_window=$(window_named "library - Vox")
# Low on the screen, so that the track's lane stays in sight above it.
xdotool windowmove "$plugin_window" 0 340
waitfor embedded_editor_settled 50 || fail_shot "the plug-in's window does not hold still"
waitfor 'grep -q "catalogue -> 200" "$log_file" 2>/dev/null' 100 || fail_shot "no catalogue"
shot editor

sign_in_through_panel qtractor.test@example.com
echo "typing in qtractor: ok"

preview_reaches "Qtractor:Master/out_1" "Qtractor:Master/out_2"

# The sound dragged out of the plug-in onto the track's lane, then the session saved.
row_y=$(sound_row_y 0)
drag_start=$(date +%s.%N)
drag_between $((left + 800)) $((top + row_y)) $((X + track_lane[0])) $((Y + track_lane[1]))
# The drop changes the session (its title says so), then it is saved.
waitfor '[[ $(xdotool getwindowname "$main") == *"[modified]"* ]]' 50 || fail_shot "the drop did not change the session"
shot dropped
xdotool windowactivate --sync "$main"
sleep 0.3
xdotool key ctrl+s
waitfor '[[ $(xdotool getwindowname "$main") != *"[modified]"* ]]' 50 || fail_shot "the session was not saved"
grep -q "<clip name=\"Lead" "$session" || { grep -A3 "<clip" "$session" >&2; fail_shot "no clip named after the sound in the saved session"; }
echo "drag onto the track's lane: $(grep -o '<clip name="Lead[^"]*"' "$session" | head -1), $(python3 -c "import time; print(round(time.time() - $drag_start, 1))") s from the press to the saved clip"

space_reaches_transport
