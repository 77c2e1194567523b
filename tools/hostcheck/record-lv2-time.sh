#!/usr/bin/env bash
# Records the time:Position objects jalv sends under JACK's transport (a timebase master at
# 128 BPM in 4/4: rolling from the start, a stop, a relocate, rolling again, a tempo change), with
# the bare recorder plug-in, into the file given. Made once; the tests replay the recording.
#   record-lv2-time.sh RECORDER_SO OUTPUT
set -euo pipefail
recorder=$(realpath "$1") output=$(realpath -m "$2")
work=$(mktemp -d)
export HOME=$work JACK_DEFAULT_SERVER="divova-record-$$" LV2_PATH="$work/lv2"
mkdir -p "$LV2_PATH/time-recorder.lv2"
cp "$(dirname "$0")/time-recorder.lv2/manifest.ttl" "$recorder" "$LV2_PATH/time-recorder.lv2/"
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

DIVOVA_TIME_RECORD=$output jalv -n divova-recorder https://divova-tovel.example/plugins/time-recorder \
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
