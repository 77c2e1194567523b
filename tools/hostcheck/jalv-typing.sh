#!/usr/bin/env bash
# Typing into the editor inside jalv.gtk3, where suil embeds it in a GTK window: text goes to the
# field clicked into, also after a click elsewhere in the editor moved the focus first. "abc" into
# the search field, then the sign-in through the panel of My library: the stand-in must receive
# the e-mail address whole, and the code it printed must sign in. Run on a bare X server and under
# a window manager (tests/own-display.sh --openbox), where a click into the embedded window first
# focuses the host's window.
#   jalv-typing.sh STANDIN_BINARY LV2_BUNDLE URI
set -euo pipefail
standin=$1 bundle=$2 uri=$3
source "$(dirname "$0")/../../tests/app-session.sh"
# One fixed server name: JACK keeps a small table of server names in shared memory.
export JACK_DEFAULT_SERVER=divova-hostcheck LV2_PATH=$work/lv2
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
editor_at() { xwininfo -root -tree 2>/dev/null | grep -E ' 1100x660\+0\+0 +\+[0-9]+\+[0-9]+$' | grep -oE '\+[0-9]+\+[0-9]+$' | head -1 || true; }
waitfor '[[ -n $(editor_at) ]]' 150 || { cat "$work/jalv.log" >&2; fail "no editor window"; }
waitfor 'grep -q "catalogue -> 200" "$log_file" 2>/dev/null' 100 || fail "no catalogue"
at=
settled() { local now; now=$(editor_at); [[ -n $now && $now == "$at" ]] || { at=$now; return 1; }; }
waitfor settled 50 || fail "the editor window does not hold still"
left=$(cut -d+ -f2 <<<"$at") top=$(cut -d+ -f3 <<<"$at")

click 752 23
xdotool type --delay 30 abc
sign_in_through_panel alls.test@example.com
echo "typing in jalv.gtk3: ok"
