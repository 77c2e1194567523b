#!/usr/bin/env bash
# The LV2 plug-in inside MusE's own windows, on a JACK server with the dummy driver, as a producer
# meets it (run under a window manager: tests/own-display.sh --openbox). A project with a wave track
# holding the plug-in, its native editor shown, is opened: the editor opens in a window of its own.
# Then: the e-mail and the code typed into it sign in; a click on a sound plays it on MusE's output
# track; the sound dragged onto the track's lane becomes a wave part of the saved project; and after
# a click inside the editor the space bar still starts and stops MusE's transport (JACK's).
#   muse-gui.sh STANDIN BUNDLE PLUGIN_URI
set -euo pipefail
standin=$1 bundle=$2 plugin_uri=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/app-session.sh"
source "$here/qt-host-session.sh"
fail_shot() { shot failure; cp "$work/failure.png" "${DIVOVA_SHOT_DIR:-$PWD}/muse-gui-failure.png" 2>/dev/null || true
              tail -20 "$work/muse.out" >&2 2>/dev/null || true; fail "$@"; }

# MusE's settings: no splash, no tip of the day.
mkdir -p "$XDG_CONFIG_HOME/MusE/MusE"
cat >"$XDG_CONFIG_HOME/MusE/MusE/MusE-seq.cfg" <<'XML'
<?xml version="1.0"?>
<muse version="3.3">
  <configuration>
    <showSplashScreen>0</showSplashScreen>
    <showDidYouKnow>0</showDidYouKnow>
  </configuration>
</muse>
XML

# The project: an output track on JACK's playback ports, a wave track monitored into it (so that the
# plug-in plays while the transport stands) with the plug-in, its native editor shown.
mkdir -p "$work/project"
project=$work/project/check.med
cat >"$project" <<XML
<?xml version="1.0"?>
<muse version="3.3">
  <configuration>
    <useJackTransport>1</useJackTransport>
    <timebaseMaster>1</timebaseMaster>
    <geometryMain x="0" y="0" w="1500" h="560"></geometryMain>
  </configuration>
  <song>
    <cpos>0</cpos>
    <master>1</master>
    <len>230400</len>
    <sampleRate>48000</sampleRate>
    <AudioOutput>
      <name>Out 1</name>
      <channels>2</channels>
    </AudioOutput>
    <wavetrack>
      <name>Vox</name>
      <channels>2</channels>
      <recMonitor>1</recMonitor>
      <plugin uri="$plugin_uri" label="divova library LV2" channel="2">
        <nativegui>1</nativegui>
      </plugin>
    </wavetrack>
    <Route channel="0">
      <source track="0"/>
      <dest type="1" name="system:playback_1"/>
    </Route>
    <Route channel="1">
      <source track="0"/>
      <dest type="1" name="system:playback_2"/>
    </Route>
    <Route>
      <source track="1"/>
      <dest track="0"/>
    </Route>
  </song>
</muse>
XML

start_jack
start_standin

muse -j -J -F "$project" >"$work/muse.out" 2>&1 &
other_pids+=($!)
waitfor '[[ -n $(window_named "^Vox: divova") ]]' 100 || fail_shot "the plug-in's window did not open"
main=$(window_named "MusE Project: check")
[[ -n $main ]] || fail_shot "MusE's window did not open"
plugin_window=$(window_named "^Vox: divova")
# Its tip of the day, which the settings do not keep away.
if waitfor '[[ -n $(xdotool search --name "^Did you know" 2>/dev/null) ]]' 25; then
    xdotool windowactivate --sync "$(xdotool search --name "^Did you know" | head -1)" key Escape
    waitfor '[[ -z $(xdotool search --name "^Did you know" 2>/dev/null) ]]' 25 || fail_shot "the tip of the day stayed"
fi
# The editor low on the screen, MusE's track lane in sight above it.
xdotool windowmove "$main" 300 0
xdotool windowmove "$plugin_window" 0 340
waitfor embedded_editor_settled 50 || fail_shot "the plug-in's window does not hold still"
waitfor 'grep -q "catalogue -> 200" "$log_file" 2>/dev/null' 100 || fail_shot "no catalogue"
eval "$(xdotool getwindowgeometry --shell "$main")"
shot editor
# The Vox track's lane in MusE's arranger, from the main window's top-left corner.
track_lane=(800 205)

sign_in_through_panel muse.test@example.com
echo "typing in MusE: ok"

preview_reaches "MusE:Out 1-0" "MusE:Out 1-1"

# The sound dragged out of the plug-in onto the track's lane, then the project saved.
row_y=$(sound_row_y 0)
drag_start=$(date +%s.%N)
drag_between $((left + 800)) $((top + row_y)) $((X + track_lane[0])) $((Y + track_lane[1]))
# MusE asks how to play the sound's 44.1 kHz at 48 kHz: with its live converter, the default.
waitfor '[[ -n $(xdotool search --name "^Import Wavefile" 2>/dev/null) ]]' 50 || fail_shot "the drop did not reach MusE"
xdotool windowactivate --sync "$(xdotool search --name "^Import Wavefile" | head -1)" key Return
waitfor '[[ $(xdotool getwindowname "$main") == *"unsaved"* ]]' 50 || fail_shot "the drop did not change the project"
shot dropped
xdotool windowactivate --sync "$main"
sleep 0.3
xdotool key ctrl+s
waitfor '[[ $(xdotool getwindowname "$main") != *"unsaved"* ]]' 50 || fail_shot "the project was not saved"
grep -a -q "<file>.*Lead" "$project" || { grep -a -A5 "<part" "$project" >&2; fail_shot "no part of the sound in the saved project"; }
echo "drag onto the track's lane: $(grep -a -o '<file>[^<]*' "$project" | head -1 | sed 's|.*/||'), $(python3 -c "import time; print(round(time.time() - $drag_start, 1))") s from the press to the saved part"

space_reaches_transport
