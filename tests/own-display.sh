#!/usr/bin/env bash
# Runs a command on an X display of its own (Xvfb picks the number), so that it need not wait for
# other tests and no other test's window or pointer moves its focus. With --openbox the display is
# managed by openbox, as a producer's desktop is: focus, keys and drags behave differently under a
# window manager than on a bare X server.
#   own-display.sh [--openbox] COMMAND [ARG...]
set -euo pipefail
manager=
if [[ ${1:-} == --openbox ]]; then
    manager=openbox
    shift
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
# -noreset: the server does not start over each time its last client leaves, which would refuse
# the clients connecting meanwhile.
Xvfb -displayfd 3 -screen 0 1800x1000x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
export DISPLAY=:$number
others=()
trap 'kill "${others[@]}" $xvfb 2>/dev/null || true; wait 2>/dev/null || true' EXIT

# Answering before anything starts on it.
for _ in $(seq 100); do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.1
done

if [[ -n $manager ]]; then
    openbox_log=$(mktemp)
    openbox --sm-disable >"$openbox_log" 2>&1 &
    others+=($!)
    # Ready once it has announced itself on the root window.
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" \
        || { echo "openbox did not start on $DISPLAY:" >&2; cat "$openbox_log" >&2; xprop -root >&2 || true; exit 1; }
    rm -f "$openbox_log"
fi
"$@"
