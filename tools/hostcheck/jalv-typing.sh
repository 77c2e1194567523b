#!/usr/bin/env bash
# Typing into the editor inside jalv.gtk3, where suil embeds it in a GTK window: text goes to the
# field clicked into, also after a click elsewhere in the editor moved the focus first. Search
# field, "abc"; the My library tab; the sign-in e-mail field, an address and Return: the stand-in
# must receive the address whole. Then the code it printed signs in. Run on a bare X server and
# under a window manager (tests/own-display.sh --openbox), where a click into the embedded window
# first focuses the host's window.
#   jalv-typing.sh STANDIN_BINARY LV2_BUNDLE URI
set -euo pipefail
standin=$1 bundle=$2 uri=$3
work=$(mktemp -d)
# One fixed server name: JACK keeps a small table of server names in shared memory.
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_CACHE_HOME=$work/.cache \
       XDG_STATE_HOME=$work/.local/state XDG_DATA_HOME=$work/.local/share LANG=C.UTF-8 LC_ALL= LC_MESSAGES= \
       JACK_DEFAULT_SERVER=divova-hostcheck LV2_PATH=$work/lv2
log_file="$XDG_STATE_HOME/divova.tovel/divova.tovel Library.log"
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
waitfor() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.2; done; return 1; }
fail() {
    echo "FAILED: $*" >&2
    import -window root "$PWD/jalv-typing-failed.png" 2>/dev/null && echo "screen: $PWD/jalv-typing-failed.png" >&2
    cat "$work/standin.out" >&2
    exit 1
}

mkdir -p "$LV2_PATH"
cp -r "$bundle" "$LV2_PATH/"

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
waitfor 'jack_lsp >/dev/null 2>&1' 50 || fail "jackd did not start"

"$standin" --port 0 --data "$work/standin" >"$work/standin.out" 2>&1 &
pids+=($!)
waitfor 'grep -q "^http" "$work/standin.out"' 50 || fail "the stand-in did not start"
export DIVOVA_TOVEL_API=$(grep -m1 '^http' "$work/standin.out")

# jalv reads commands from its input and quits at its end: keep it open.
mkfifo "$work/input"
exec 3<>"$work/input"
jalv.gtk3 "$uri" <"$work/input" >"$work/jalv.log" 2>&1 &
pids+=($!)

# The editor's own window, 1100 x 660 at the top left of its parent; its place on the screen, once
# it holds still (suil maps it first, then jalv's window takes it in).
editor_at() { xwininfo -root -tree 2>/dev/null | grep -E ' 1100x660\+0\+0 +\+[0-9]+\+[0-9]+$' | grep -oE '\+[0-9]+\+[0-9]+$' | head -1 || true; }
waitfor '[[ -n $(editor_at) ]]' 150 || { cat "$work/jalv.log" >&2; fail "no editor window"; }
waitfor 'grep -q "catalogue -> 200" "$log_file" 2>/dev/null' 100 || fail "no catalogue"
at=
settled() { local now; now=$(editor_at); [[ -n $now && $now == "$at" ]] || { at=$now; return 1; }; }
waitfor settled 50 || fail "the editor window does not hold still"
left=$(cut -d+ -f2 <<<"$at") top=$(cut -d+ -f3 <<<"$at")
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; sleep 0.5; }

click 752 23
xdotool type --delay 30 abc
click 334 26
sleep 1
email=alls.test@example.com
click 550 354
xdotool type --delay 30 "$email"
xdotool key Return
waitfor 'grep -q "sign-in code for $email" "$work/standin.out"' 50 || fail "the e-mail typed into its field never reached the service"
code=$(grep -o "sign-in code for $email: [0-9]*" "$work/standin.out" | tail -1 | awk '{print $NF}')
sleep 0.5
click 550 404
xdotool type --delay 30 "$code"
xdotool key Return
waitfor 'grep -q "signed in: $email" "$work/standin.out"' 50 || fail "the code typed into its field did not sign in"
echo "typing in jalv.gtk3: ok"
