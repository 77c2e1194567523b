#!/usr/bin/env bash
# Records the time:Position objects a host sends, with the bare recorder plug-in, into the file
# given. Made once; the tests replay the recordings (tests/fixtures/lv2-time-*.txt).
# - jalv: under JACK's transport, a timebase master at 128 BPM in 4/4 (jack_transport): rolling
#   from the start, a stop, a relocate, rolling again, a tempo change to 100;
# - ardour: a headless session (ardour7-lua) on the dummy backend at 48 kHz, Ardour's own 120 BPM
#   in 4/4: rolling from the start, a stop, a relocate, rolling again.
#   record-lv2-time.sh jalv|ardour RECORDER_SO OUTPUT
set -euo pipefail
host=$1 recorder=$(realpath "$2") output=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
export HOME=$work JACK_DEFAULT_SERVER="divova-record-$$" LV2_PATH="$work/.lv2"
mkdir -p "$LV2_PATH/time-recorder.lv2"
cp "$here/time-recorder.lv2/manifest.ttl" "$recorder" "$LV2_PATH/time-recorder.lv2/"
uri=https://divova-tovel.example/plugins/time-recorder

if [[ $host == ardour ]]; then
    unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
    (cd "$work" && DIVOVA_TIME_RECORD=$output timeout 60 ardour7-lua "$here/record-ardour-time.lua" "$work/session" "$uri") \
        >"$work/lua.log" 2>&1 || { cat "$work/lua.log" >&2; rm -rf "$work"; exit 1; }
    rm -rf "$work"
    echo "recorded $(($(wc -l <"$output") - 1)) positions into $output"
    exit 0
fi

cleanup() {
    kill -KILL "${transport_pid:-}" 2>/dev/null || true
    kill "${jalv_pid:-}" 2>/dev/null || true
    sleep 0.5; kill "${jack_pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

mkfifo "$work/transport" "$work/input"
exec 4<>"$work/transport" 3<>"$work/input"
jack_transport <"$work/transport" >"$work/transport.log" 2>&1 &
transport_pid=$!
printf 'master\ntempo 128\n' >&4
sleep 0.3

DIVOVA_TIME_RECORD=$output jalv -n divova-recorder "$uri" \
    <"$work/input" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
sleep 1
printf "play\n" >&4; sleep 2.5
printf 'stop\n' >&4; sleep 0.5
printf 'locate 200000\n' >&4; sleep 0.5
printf "play\n" >&4; sleep 2.5
printf "tempo 100\n" >&4; sleep 3
printf 'stop\n' >&4; sleep 0.5
exec 3>&-
for _ in $(seq 50); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.1; done
kill "$jalv_pid" 2>/dev/null || true
wait "$jalv_pid" 2>/dev/null || true
[[ -s $output ]] || { cat "$work/jalv.log" "$work/transport.log" >&2; echo "nothing recorded" >&2; exit 1; }
echo "recorded $(($(wc -l <"$output") - 1)) positions into $output"
