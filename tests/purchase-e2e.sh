#!/usr/bin/env bash
# End to end in the standalone app under X: sign in with the stand-in's code, buy a paid pack,
# pay on the stand-in's page, and see the pack turn up. Keeps purchase-e2e.png for people.
#   purchase-e2e.sh STANDIN_BINARY STANDALONE_BINARY
set -euo pipefail
standin=$1
app=$2
out=$PWD/purchase-e2e.png
source "$(dirname "$0")/app-session.sh"

# The browser: an xdg-open that only writes down what it was asked to open.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

start_session
waitfor 'grep -q "catalogue -> 200" "$log_file" 2>/dev/null' 100 || fail "no catalogue"
sleep 1

# Where the view lies on the screen.
import -window root "$work/screen.png"
eval "$(xdotool getwindowgeometry --shell "$window")"
find_view "$work/screen.png" $((X + WIDTH / 2)) $Y $((Y + 200))
view_width=$(( (X + WIDTH) - left ))
[[ $view_width -ge 1090 && $view_width -le 1110 ]] || fail "unexpected view width $view_width"
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; sleep 0.4; }

# My library while signed out: the sign-in panel; e-mail, then the code, Return each time.
click 334 26
click 550 354
xdotool type --delay 20 "producer@example.com"
xdotool key Return
waitfor 'grep -q "sign-in code for producer@example.com" "$work/standin.out"' 50 || fail "no code asked"
code=$(grep -o 'sign-in code for producer@example.com: [0-9]*' "$work/standin.out" | tail -1 | awk '{print $NF}')
sleep 0.5
click 550 404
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

# Pay on the stand-in's page; the Store notices within a few seconds and reads the library again.
payment=$(sed 's/.*paiement=\([0-9a-f]*\).*/\1/' <<<"$address")
curl -sf -o /dev/null -d "paiement=$payment" "${base}payer.php" || fail "payment refused"
waitfor '[[ $(grep -c "moi -> 200" "$log_file") -ge 2 ]]' 60 || fail "the purchase never showed up"
sleep 1
import -window "$window" "$out"
echo "purchase end to end: ok ($out)"
