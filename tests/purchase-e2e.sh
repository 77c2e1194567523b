#!/usr/bin/env bash
# End to end in the standalone app under X: sign in with the stand-in's code, buy a paid pack,
# pay on the stand-in's page, and see the pack turn up. Keeps purchase-e2e.png for people.
#   purchase-e2e.sh STANDIN_BINARY STANDALONE_BINARY
set -euo pipefail
standin=$1
app=$2
out=$PWD/purchase-e2e.png

work=$(mktemp -d)
cleanup() { kill "$app_pid" "$standin_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_CACHE_HOME=$work/.cache \
       XDG_STATE_HOME=$work/.local/state XDG_DATA_HOME=$work/.local/share LANG=C.UTF-8 LC_ALL= LC_MESSAGES=

# The browser: a stand-in xdg-open that only writes down what it was asked to open.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

"$standin" --port 0 --data "$work/standin" >"$work/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do [[ -s "$work/standin.out" ]] && break; sleep 0.1; done
export DIVOVA_TOVEL_API=$(head -1 "$work/standin.out")
base=${DIVOVA_TOVEL_API%api.php}

"$app" >"$work/app.out" 2>&1 &
app_pid=$!

fail() { echo "FAILED: $*" >&2; import -window root "$out" 2>/dev/null || true; cat "$work/standin.out" >&2; exit 1; }
waitfor() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.2; done; return 1; }

window=
waitfor '[[ -n "$(xdotool search --name "divova.tovél library" 2>/dev/null | head -1)" ]]' 100 || fail "no window"
window=$(xdotool search --name "divova.tovél library" | head -1)
waitfor 'grep -q "catalogue -> 200" "$XDG_STATE_HOME/divova.tovel/divova.tovel Library.log" 2>/dev/null' 100 || fail "no catalogue"
sleep 1

# Where the view lies on the screen: find the header's rule in a screenshot.
import -window root "$work/screen.png"
pixel() { convert "$work/screen.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
eval "$(xdotool getwindowgeometry --shell "$window")"
rule=
for ((y = Y; y < Y + 200; ++y)); do
    if [[ $(pixel $((X + WIDTH / 2)) $y) == 2A3140 && $(pixel $((X + WIDTH / 2)) $((y + 48))) == 2A3140 ]]; then rule=$y; break; fi
done
[[ -n "$rule" ]] || fail "no header rule"
top=$((rule - 51))
left=$X
while [[ $(pixel $left $rule) != 2A3140 ]]; do left=$((left + 1)); done
width=$(( (X + WIDTH) - left ))
[[ $width -ge 1090 && $width -le 1110 ]] || fail "unexpected view width $width"
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; sleep 0.4; }

# My library while signed out: the sign-in panel; e-mail, code, Return each time.
click 334 26
click 550 354                                  # the e-mail field of the card
xdotool type --delay 20 "producer@example.com"
xdotool key Return
waitfor 'grep -q "sign-in code for producer@example.com" "$work/standin.out"' 50 || fail "no code asked"
code=$(grep -o 'sign-in code for producer@example.com: [0-9]*' "$work/standin.out" | tail -1 | awk '{print $NF}')
sleep 0.5
click 550 404                                  # the code field
xdotool type --delay 20 "${code:0:3} ${code:3}"
xdotool key Return
waitfor 'grep -q "signed in: producer@example.com" "$work/standin.out"' 50 || fail "not signed in"
sleep 1

# The Store, the third card (Horizon Hooks, paid), its Buy button.
click 240 26
click 538 246
click 771 232
waitfor '[[ -s "$work/opened" ]]' 50 || fail "the payment page was not opened"
address=$(head -1 "$work/opened")
[[ $address == "${base}payer.php?paiement="*"&l=en" ]] || fail "unexpected payment address $address"

# Pay on the stand-in's page; the Store notices within a few seconds.
payment=$(sed 's/.*paiement=\([0-9a-f]*\).*/\1/' <<<"$address")
curl -sf -o /dev/null -d "paiement=$payment" "${base}payer.php" || fail "payment refused"
waitfor '[[ $(grep -c "moi -> 200" "$XDG_STATE_HOME/divova.tovel/divova.tovel Library.log") -ge 2 ]]' 60 || fail "the purchase never showed up"
sleep 1
import -window "$window" "$out"
echo "purchase end to end: ok ($out)"
