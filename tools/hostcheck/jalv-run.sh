#!/usr/bin/env bash
# lv2info lists the bundle's ports; jalv instantiates and runs it under a JACK dummy server.
set -euo pipefail
bundle=$1 uri=$2
work=$(mktemp -d)
# A server name of its own for each run, so runs beside each other do not meet.
export HOME=$work JACK_DEFAULT_SERVER="divova-hostcheck-$$" LV2_PATH="$work/lv2"
mkdir -p "$LV2_PATH"
cp -r "$bundle" "$LV2_PATH/"
cleanup() { kill "${jalv_pid:-}" "${jack_pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

info=$(lv2info "$uri")
# A port's types span several lines, up to its Symbol line.
count_ports() { awk -v dir="$1" '/Port [0-9]+:/{t=""} /lv2core#/{t=t $0} /Symbol:/{ if (t ~ /AudioPort/ && t ~ dir) n++ } END{print n+0}' <<<"$info"; }
audio_in=$(count_ports InputPort)
audio_out=$(count_ports OutputPort)
echo "lv2info: $audio_in audio inputs, $audio_out audio outputs"
[[ $audio_in == 2 && $audio_out == 2 ]] || { echo "$info"; exit 1; }

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

# jalv's console reads commands from its input and quits at its end: keep it open.
mkfifo "$work/input"
exec 3<>"$work/input"
jalv -n divova-check "$uri" <"$work/input" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
# Running once its four audio ports are on the server (it registers them when it activates).
ports=""
for _ in $(seq 100); do
    ports=$(jack_lsp 2>/dev/null | grep '^divova-check:' || true)
    [[ $(wc -l <<<"$ports") -ge 4 ]] && break
    sleep 0.1
done
kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv exited:"; cat "$work/jalv.log"; exit 1; }
echo "jalv is running the plug-in; its JACK ports:"
echo "$ports"
[[ $(grep -c . <<<"$ports") -ge 4 ]] || { cat "$work/jalv.log"; exit 1; }
