# Sourced by the journeys through the Qt hosts (qtractor-gui.sh, muse-gui.sh), after
# tests/app-session.sh: a JACK server of the run's own, the LV2 bundle where the host finds it, and
# the checks every journey makes, on the plug-in's window once it is open ($left, $top).
# Expects $bundle; sets $jack_server.

export JACK_DEFAULT_SERVER=divova-$(basename "$0" .sh)-$$-$RANDOM
jack_server=$JACK_DEFAULT_SERVER
# SHOTS=FOLDER keeps every screenshot there; a failure leaves one beside the test in any case.
shot() { import -window root "$work/$1.png"; [[ -z ${SHOTS:-} ]] || cp "$work/$1.png" "$SHOTS/"; }

mkdir -p "$HOME/.lv2"
cp -r "$bundle" "$HOME/.lv2/"

start_jack() {
    jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    other_pids+=($jackd_pid)
    waitfor 'jack_lsp >/dev/null 2>&1' 50 && kill -0 $jackd_pid 2>/dev/null \
        || { cat "$work/jackd.log"; fail "jackd did not start"; }
}

# JACK's transport: "Rolling" or "Stopped". jack_showtime prints it until it is stopped, and can
# hang closing its client after the signal: killed then.
transport_state() { timeout -k 0.3 0.3 jack_showtime 2>/dev/null | grep -o 'state: [A-Za-z]*' | tail -1 | cut -d' ' -f2 || true; }

# A click on the first sound of My library plays it: the host's output ports $@ carry it.
preview_reaches() {
    local row_y peak
    waitfor 'grep -q "pack -> 200" "$log_file"' 50 || fail "no sounds listed"
    waitfor '[[ -n $(control_place "Lead, Wet, Verse") ]]' 50 || fail "no sound rows in view"
    row_y=$(sound_row_y 0)
    jack_rec -f "$work/output.wav" -d 5 "$@" >"$work/jack_rec.log" 2>&1 &
    local recorder=$!
    other_pids+=($recorder)
    sleep 0.3
    click 800 "$row_y"
    wait $recorder || { cat "$work/jack_rec.log"; fail "could not record the host's output"; }
    peak=$(python3 - "$work/output.wav" <<'PY'
import array, sys, wave
with wave.open(sys.argv[1]) as w:
    assert w.getsampwidth() == 2, w.getsampwidth()
    samples = array.array("h", w.readframes(w.getnframes()))
print(max((abs(s) for s in samples), default=0) / 32768)
PY
)
    python3 -c "import sys; sys.exit(0 if float('$peak') > 0.01 else 1)" || fail "the preview did not reach the host's output (peak $peak)"
    echo "preview on the host's output: peak $peak"
}

# A click inside the plug-in (its title, nothing to type into), then the space bar twice: JACK's
# transport rolls between the two.
space_reaches_transport() {
    [[ $(transport_state) == Stopped ]] || fail "the transport rolls already ($(transport_state))"
    click 60 26
    xdotool key space
    waitfor '[[ $(transport_state) == Rolling ]]' 15 || fail "space after a click in the plug-in did not start the host's transport"
    xdotool key space
    waitfor '[[ $(transport_state) == Stopped ]]' 15 || fail "space after a click in the plug-in did not stop the host's transport"
    echo "space reaches the host's transport: ok"
}
