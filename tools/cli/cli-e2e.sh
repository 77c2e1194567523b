#!/usr/bin/env bash
# End to end: every route of the service through the command-line client, against the stand-in.
#   cli-e2e.sh STANDIN_BINARY CLI_BINARY
# Needs a D-Bus session with an unlocked Secret Service (the session is shared between runs
# through it, as between the plug-in and the client).
set -euo pipefail
standin=$1
divova=$2

work=$(mktemp -d)
trap 'kill "$standin_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_CACHE_HOME=$work/.cache \
       XDG_STATE_HOME=$work/.local/state XDG_DATA_HOME=$work/.local/share XDG_MUSIC_DIR=$work/Music
cd "$work"

"$standin" --port 0 --data "$work/standin" >"$work/standin.out" 2>&1 &
standin_pid=$!
# Its first address line is the endpoint (a debug build of the framework may print a banner first).
for _ in $(seq 100); do
    grep -q '^http' "$work/standin.out" 2>/dev/null && break
    sleep 0.1
done
export DIVOVA_TOVEL_API=$(grep -m1 '^http' "$work/standin.out")
base=${DIVOVA_TOVEL_API%api.php}

fail() { echo "FAILED: $*" >&2; echo "--- stand-in:" >&2; cat "$work/standin.out" >&2; exit 1; }
expect() { grep -q -- "$2" <<<"$1" || fail "expected '$2' in: $1"; }

# Signed out: the public routes answer, the others ask for a session.
expect "$("$divova" version)" "0.6.0 (version 0.7.0 is out)"
catalogue=$("$divova" catalogue)
[[ $(wc -l <<<"$catalogue") -ge 24 ]] || fail "catalogue too short"
expect "$catalogue" $'acier\tAcier'
expect "$("$divova" offers)" $'cover\tSung cover'
if "$divova" library 2>"$work/err"; then fail "library without a session"; fi
expect "$(cat "$work/err")" "Not signed in"
if "$divova" nonsense 2>/dev/null; then fail "unknown command accepted"; fi

# A wrong code is refused with the service's message; the code the service prints signs in.
if echo 000000 | "$divova" signin me@example.com >/dev/null 2>"$work/err"; then fail "wrong code accepted"; fi
expect "$(cat "$work/err")" "This code is wrong or has expired."
expect "$(echo "1 2 3" | "$divova" signin me@example.com 2>&1 || true)" "wrong"
codes() { grep -c 'sign-in code for me@example.com: ' "$work/standin.out" || true; }
asked=$(codes)
# The client asks for a code, then reads it: hand it the one printed for this request.
mkfifo "$work/code"
"$divova" signin me@example.com <"$work/code" >"$work/signin.out" 2>&1 &
signin_pid=$!
exec 4>"$work/code"
for _ in $(seq 100); do
    [[ $(codes) -gt $asked ]] && break
    sleep 0.1
done
[[ $(codes) -gt $asked ]] || fail "no code printed for the sign-in"
code=$(grep -o 'sign-in code for me@example.com: [0-9]*' "$work/standin.out" | tail -1 | awk '{print $NF}')
echo "$code" >&4
exec 4>&-
wait "$signin_pid" || fail "the printed code was refused: $(cat "$work/signin.out")"
expect "$(cat "$work/signin.out")" "Signed in as me@example.com"

# The library, a pack's sounds, downloads.
expect "$("$divova" library)" $'velours\tVelours'
sounds=$("$divova" sounds velours)
expect "$sounds" $'Chorus/Lead Dry.wav\tLoops\tChorus\tLead\tDry'
files=$("$divova" download velours "Chorus/Lead Dry.wav" "Verse/Adlibs Wet.wav" 2>/dev/null)
expect "$files" "Music/divova.tovél library/Velours/Chorus/Lead Dry.wav"
listed=$(awk -F'\t' '$1=="Chorus/Lead Dry.wav"{print $8}' <<<"$sounds")
[[ $(stat -c %s "$work/Music/divova.tovél library/Velours/Chorus/Lead Dry.wav") == "$listed" ]] || fail "size differs from the listing"
all=$("$divova" download "Soul/R&B: Vol. 1" 2>/dev/null)
[[ $(wc -l <<<"$all") == $(("$("$divova" sounds soul-rnb | wc -l)")) ]] || fail "not every sound downloaded"
expect "$all" "SoulR&B Vol. 1/One-Shots/Adlib 1 Wet.wav"
if "$divova" download velours "No such.wav" 2>/dev/null; then fail "unknown sound accepted"; fi
twice=$("$divova" download velours "Chorus/Lead Dry.wav" "Chorus Lead Dry" "Chorus/Lead Dry.wav" 2>/dev/null)
[[ $(wc -l <<<"$twice") == 1 ]] || fail "a sound named twice was downloaded twice: $twice"

# A loop matched to a tempo and key: into the cache of matched copies once, then reused; or
# into a file named on the command line. The original stays as it was.
original="$work/Music/divova.tovél library/Velours/Chorus/Lead Dry.wav"
before=$(md5sum <"$original")
matched=$("$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 100 --key "F# minor" 2>/dev/null)
# (in a folder named by the source's size and date; the key's sharp kept)
expect "$matched" "/matched/velours/Chorus/[0-9a-f]\{8\}/Lead Dry 100 BPM F#m.wav$"
[[ $(head -c 4 "$matched") == RIFF ]] || fail "the matched copy is not a WAV file: $matched"
stamp=$(stat -c %Y.%s "$matched")
sleep 1
[[ $("$divova" stretch velours "Chorus Lead Dry" --bpm 100 --key "F# minor" 2>/dev/null) == "$matched" ]] || fail "the copy was not reused"
[[ $(stat -c %Y.%s "$matched") == "$stamp" ]] || fail "the copy was rendered again"
# Shaped too: a copy of its own, named by the key it ends up in and the shape, twice as long.
shaped=$("$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 100 --key "F# minor" --pitch +3 --reverse --half 2>/dev/null)
expect "$shaped" "/matched/velours/Chorus/[0-9a-f]\{8\}/Lead Dry 100 BPM Am +3 st rev half.wav$"
(( $(stat -c %s "$shaped") > 19 * $(stat -c %s "$matched") / 10 )) || fail "a half-time copy is not twice as long"
if "$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 100 --pitch 13 2>/dev/null; then fail "a pitch of 13 accepted"; fi
if "$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 100 --pitch 2x 2>/dev/null; then fail "an unreadable pitch accepted"; fi
if "$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 100 --half --double 2>/dev/null; then fail "half and double time at once accepted"; fi
"$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 140 -o "$work/fast.wav" >/dev/null 2>&1 || fail "stretch -o failed"
[[ $(stat -c %s "$work/fast.wav") -lt $(stat -c %s "$matched") ]] || fail "a faster copy is not shorter"
[[ $(md5sum <"$original") == "$before" ]] || fail "the original changed"
# A render that fails leaves the file named by -o as it was; -o never names the sound itself.
fast=$(md5sum <"$work/fast.wav")
cp "$original" "$work/original.wav"
dd if=/dev/zero of="$original" bs=64 count=1 conv=notrunc status=none
if "$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 120 -o "$work/fast.wav" >/dev/null 2>&1; then fail "an unreadable sound matched"; fi
[[ $(md5sum <"$work/fast.wav") == "$fast" ]] || fail "a failed render changed the file named by -o"
ls -a "$work" | grep -q '\.part$' && fail "a part file was left: $(ls -a "$work")"
cp "$work/original.wav" "$original"
if "$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 120 -o "$original" >/dev/null 2>&1; then fail "-o wrote over the sound itself"; fi
[[ $(md5sum <"$original") == "$before" ]] || fail "-o naming the sound changed it"
if "$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 0 2>/dev/null; then fail "a tempo of 0 accepted"; fi
if "$divova" stretch velours "Chorus/Lead Dry.wav" --bpm 100 --key H 2>/dev/null; then fail "an unknown key accepted"; fi

# A free pack, then a paid one paid on the stand-in's page.
if "$divova" get acier 2>/dev/null; then fail "free pack taken without consent"; fi
expect "$("$divova" get acier --accept)" "now in your library"
payment=$("$divova" get horizon-hooks)
expect "$payment" "${base}payer.php?paiement="
expect "$payment" "&l=en"
expect "$(curl -s "$payment")" "Pay 29.90"
curl -s -o /dev/null -d "paiement=$(sed 's/.*paiement=\([0-9a-f]*\).*/\1/' <<<"$payment")" "${base}payer.php"
library=$("$divova" library)
expect "$library" $'horizon-hooks\tHorizon Hooks'
expect "$library" $'acier\tAcier'

# Account page, orders, an upload and a brief that carries it.
expect "$("$divova" account)" "${base}compte.php"
expect "$("$divova" orders)" "validation"
head -c 9000000 /dev/urandom >"$work/beat.wav"
reference=$("$divova" upload beat.wav 2>/dev/null)
expect "$reference" "instru-"
cat >"$work/brief.json" <<'EOF'
{ "formule": "topline", "conditions": true, "nom": "Nova", "genre": "house", "langue_voix": "en",
  "bpm": "124", "message": "Dreamy, late-night." }
EOF
brief=$("$divova" brief brief.json --instrumental beat.wav 2>/dev/null)
expect "$brief" "DT-"
expect "$("$divova" orders)" "Custom topline"
expect "$(cat "$work/standin.out")" "\"fichier_instru\": \"instru-"

# Signing out ends the session at the service too.
expect "$("$divova" signout)" "Signed out."
if "$divova" library 2>/dev/null; then fail "library after sign-out"; fi

echo "cli end to end: ok"
