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
locate_view
sign_in_through_panel producer@example.com

# The Store, the card of Horizon Hooks (paid), its Buy button.
press "Store" '[[ -n $(control_place "Horizon Hooks, ") ]]'
press "Horizon Hooks, " '[[ $(control_line "Horizon Hooks, ") == *selected ]] && [[ -n $(control_place "Buy  ") ]]'
[[ $(control_line "Horizon Hooks, ") != *"in your library"* ]] || fail "Horizon Hooks is owned before it is bought"
press "Buy  "
waitfor '[[ -s "$work/opened" ]]' 50 || fail "the payment page was not opened"
address=$(head -1 "$work/opened")
[[ $address == "${base}payer.php?paiement="*"&l=en" ]] || fail "unexpected payment address $address"

# Pay on the stand-in's page; the Store notices within a few seconds and reads the library again.
payment=$(sed 's/.*paiement=\([0-9a-f]*\).*/\1/' <<<"$address")
curl -sf -o /dev/null -d "paiement=$payment" "${base}payer.php" || fail "payment refused"
waitfor 'grep -q "purchase arrived: horizon-hooks" "$log_file"' 60 || fail "the purchase never arrived"
waitfor '[[ $(grep -c "moi -> 200" "$log_file") -ge 2 ]]' 60 || fail "the library was not read again after the purchase"
# The Store's card now says the pack is in the library.
waitfor '[[ $(control_line "Horizon Hooks, ") == *"in your library"* ]]' 50 \
    || fail "the card does not show Horizon Hooks as owned: $(control_line "Horizon Hooks, ")"
# The pack's page draws its extract's waveform.
extract=$work/.cache/divova.tovel/extracts/extract-$(printf horizon-hooks | od -An -tx1 | tr -d ' \n').mp3
waitfor '[[ -s $extract ]]' 150 || fail "no extract of Horizon Hooks"
still_picture "$out" || fail "the window never held still"
find_view "$out" 554 1 200 || fail "no header rule in $out"
compare_view "$out" purchase-e2e.png "$left" "$top"
echo "purchase end to end: ok ($out${differing:+, $differing pixels off the reference})"
