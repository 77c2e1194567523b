#!/usr/bin/env bash
# The LV2 plug-in in Audacity 3.2 as a producer meets it (run under a window manager:
# tests/own-display.sh --openbox): Audacity has run once without it, the plug-in is installed, and
# Audacity starts again, finds it new and checks it. Then: Audacity's registry keeps it as valid
# and enabled, its Effect menu lists it, and applied to a tone it runs (its log says it started)
# and gives the tone back. Audacity is driven through its scripting pipe (mod-script-pipe), whose
# place is fixed for the user: run one at a time.
#   audacity-gui.sh BUNDLE PLUGIN_URI
set -euo pipefail
bundle=$1 plugin_uri=$2
here=$(cd "$(dirname "$0")" && pwd)
standin=unused
source "$here/../../tests/app-session.sh"
export TMPDIR=$work/tmp LV2_PATH=$HOME/.lv2
mkdir -p "$TMPDIR" "$LV2_PATH" "$XDG_CONFIG_HOME/audacity"
config=$XDG_CONFIG_HOME/audacity
fail_audacity() {
    import -window root "${DIVOVA_SHOT_DIR:-$PWD}/audacity-gui-failure.png" 2>/dev/null || true
    grep -v 'Gdk-CRITICAL\|^$' "$work/audacity.out" 2>/dev/null | tail -20 >&2 || true
    tail -5 "$XDG_DATA_HOME/audacity/lastlog.txt" >&2 2>/dev/null || true
    echo "FAILED: $*" >&2
    exit 1
}

# Audacity's settings: no welcome, its scripting pipe on (the module as Audacity found it before, so that it
# loads without asking), its temporary files in the throw-away home.
script_pipe=/usr/lib/audacity/modules/mod-script-pipe.so
[[ -f $script_pipe ]] || fail_audacity "no $script_pipe (package audacity)"
cat >"$config/audacity.cfg" <<CFG
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[GUI]
ShowSplashScreen=0
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$script_pipe
[ModuleDateTime]
mod-script-pipe=$(date -r "$script_pipe" +%Y-%m-%dT%H:%M:%S)
[Directories]
TempDir=$TMPDIR
CFG

pipe_to=/tmp/audacity_script_pipe.to.$(id -u) pipe_from=/tmp/audacity_script_pipe.from.$(id -u)
# Sends each command to Audacity and prints its answers; fails when one does not end in OK.
audacity_says() {
    timeout 30 python3 - "$pipe_to" "$pipe_from" "$@" <<'PY'
import sys
to, fr = open(sys.argv[1], "w"), open(sys.argv[2])
for command in sys.argv[3:]:
    to.write(command + "\n"); to.flush()
    answer = []
    while True:
        line = fr.readline()
        if line == "":
            sys.exit(f"no answer to {command}")
        if line == "\n" and answer:
            break
        answer.append(line)
    print("".join(answer), end="")
    if not answer[-1].startswith("BatchCommand finished: OK"):
        sys.exit(f"{command}: {answer[-1].strip()}")
PY
}
# START_AUDACITY [pipe]: with the scripting pipe only where asked. The process that checks new
# plug-ins is Audacity too and opens the pipe anew, away from the main one: the pipe is for a start
# that finds nothing new.
start_audacity() {
    rm -f "$pipe_to" "$pipe_from"
    sed -i "s/^mod-script-pipe=[0-9]\$/mod-script-pipe=$([[ ${1:-} == pipe ]] && echo 1 || echo 0)/" "$config/audacity.cfg"
    audacity >>"$work/audacity.out" 2>&1 &
    audacity_pid=$!
    other_pids+=($audacity_pid)
    if [[ ${1:-} == pipe ]]; then
        waitfor '[[ -p $pipe_to && -p $pipe_from ]]' 100 || fail_audacity "Audacity's scripting pipe did not open"
    fi
}
stop_audacity() {
    # Its File menu's Quit (the scripting pipe's Exit does not end it).
    local main=
    waitfor 'main=$(xdotool search --onlyvisible --name "^Audacity\$" 2>/dev/null | head -1) && [[ -n $main ]]' 50 \
        || fail_audacity "no Audacity window in view"
    xdotool windowactivate --sync "$main" key ctrl+q
    waitfor '! running $audacity_pid' 50 || fail_audacity "Audacity did not quit"
}

# Once without the plug-in: Audacity writes down the plug-ins it knows.
start_audacity
sleep 1
stop_audacity
[[ -s $config/pluginregistry.cfg ]] || fail_audacity "Audacity wrote no plug-in registry"
! grep -q "^Path=$plugin_uri\$" "$config/pluginregistry.cfg" || fail_audacity "the plug-in was registered before it was installed"

# Installed, then Audacity again: it checks the new plug-in at its start.
cp -r "$bundle" "$LV2_PATH/"
start_audacity
registered() { entry=$(awk -v path="Path=$plugin_uri" '/^\[/ { inside = 0 } $0 == path { inside = 1 } inside' "$config/pluginregistry.cfg"); [[ -n $entry ]]; }
waitfor registered 100 || fail_audacity "Audacity did not register the plug-in"
grep -qx 'Valid=1' <<<"$entry" && grep -qx 'Enabled=1' <<<"$entry" && grep -qx 'EffectFamily=LV2' <<<"$entry" \
    || { echo "$entry" >&2; fail_audacity "Audacity keeps the plug-in out"; }
echo "Audacity's registry: $(grep -E '^(Name|Valid|Enabled)=' <<<"$entry" | paste -sd' ')"
stop_audacity
start_audacity pipe

menus=$(audacity_says "GetInfo: Type=Menus Format=Brief") || fail_audacity "no menus from Audacity"
grep -F "\"Effect_LV2_divova.tovel_divova.tovél library_$plugin_uri\"" <<<"$menus" \
    || fail_audacity "the plug-in is not in Audacity's Effect menu"

# A second of a 440 Hz tone, exported before and after the plug-in is applied to it.
starts=$(grep -c " start, " "$log_file" 2>/dev/null || true)
audacity_says "NewMonoTrack:" "Select: Start=0 End=1" "Tone: Frequency=440 Amplitude=0.5" "SelectAll:" \
              "Export2: Filename=$work/tone.wav NumChannels=1" "Divova.tovélLibrary:" \
              "Export2: Filename=$work/applied.wav NumChannels=1" >"$work/apply.out" \
    || { cat "$work/apply.out" >&2; fail_audacity "the plug-in could not be applied"; }
(( $(grep -c " start, " "$log_file" 2>/dev/null || true) > ${starts:-0} )) || fail_audacity "the plug-in did not start for the effect"
python3 - "$work/tone.wav" "$work/applied.wav" <<'PY' || fail_audacity "the plug-in did not give the tone back"
import array, sys, wave
def samples(name):
    with wave.open(name) as w:
        return array.array("h", w.readframes(w.getnframes()))
tone, applied = samples(sys.argv[1]), samples(sys.argv[2])
peak = max(abs(s) for s in applied) / 32768
# Exporting to 16 bits dithers (shaped): a few steps of difference, where a sample's shift of the
# tone would make a thousand.
difference = max(abs(a - b) for a, b in zip(tone, applied)) if len(tone) == len(applied) else None
print(f"applied to a tone: {len(applied)} samples, peak {peak:.3f}, largest difference {difference}")
sys.exit(0 if difference is not None and difference <= 32 and peak > 0.4 else 1)
PY
