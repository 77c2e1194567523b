# Sourced by the app scripts: a throw-away home, the stand-in service and the standalone app
# pointed at it, and a few helpers. Expects $standin (and $app for start_session); sets $work,
# $base, $window. A script that starts other programs adds their pids to other_pids.
work=$(mktemp -d)
other_pids=()
# Ends what the session started, the last started first (a JACK client before its server: libjack
# can hang for good closing a client while its server goes away), each given five seconds to go
# before it is killed.
running() { [[ -r /proc/$1/status ]] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
cleanup() {
    local pids=(${app_pid:-} ${standin_pid:-} "${other_pids[@]}") i
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[i]}" 2>/dev/null || continue
        for _ in $(seq 25); do running "${pids[i]}" || break; sleep 0.2; done
        kill -KILL "${pids[i]}" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_CACHE_HOME=$work/.cache \
       XDG_STATE_HOME=$work/.local/state XDG_DATA_HOME=$work/.local/share LANG=C.UTF-8 LC_ALL= LC_MESSAGES=
log_file="$XDG_STATE_HOME/divova.tovel/divova.tovel Library.log"

# The windows write where their controls are (see ui/ControlMap.h).
export DIVOVA_CONTROL_MAP=$work/controls

# The framework's Linux font list reads the folders of fonts.conf, or JUCE_FONT_PATH when set: the
# windows draw with DejaVu Sans only, as the reference pictures were drawn, whatever else the
# machine has installed (Verdana or Liberation Sans would take its place).
dejavu=/usr/share/fonts/truetype/dejavu
[[ -f $dejavu/DejaVuSans.ttf ]] || { echo "FAILED: no $dejavu/DejaVuSans.ttf (package fonts-dejavu-core)" >&2; exit 1; }
export JUCE_FONT_PATH=$dejavu

# A failure leaves a screenshot of the whole display beside the test (<script>-failure.png) and says
# what the service saw and which controls were in view.
fail() {
    echo "FAILED: $*" >&2
    local shot_file
    shot_file="${DIVOVA_SHOT_DIR:-$PWD}/$(basename "$0" .sh)-failure.png"
    import -window root "$shot_file" 2>/dev/null && echo "screenshot: $shot_file" >&2 || true
    cat "$work/standin.out" >&2
    [[ ! -s $DIVOVA_CONTROL_MAP ]] || { echo "controls in view:" >&2; cat "$DIVOVA_CONTROL_MAP" >&2; }
    exit 1
}
waitfor() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.2; done; return 1; }

# The stand-in service, on a free port; the app (any program started afterwards) finds it through
# DIVOVA_TOVEL_API.
start_standin() {
    "$standin" --port 0 --data "$work/standin" "$@" >"$work/standin.out" 2>&1 &
    standin_pid=$!
    # Its first address line is the endpoint (a debug build of the framework may print a banner first).
    waitfor 'grep -q "^http" "$work/standin.out"' 50 || fail "the stand-in did not start"
    export DIVOVA_TOVEL_API=$(grep -m1 '^http' "$work/standin.out")
    base=${DIVOVA_TOVEL_API%api.php}
}

# The first window with the name (a pattern), or nothing. xdotool stops with an X error when a
# window goes away while it searches (hosts open and close a few at start): ask again then.
window_named() {
    local found=
    for _ in $(seq 10); do
        found=$(xdotool search --name "$1" 2>/dev/null | head -1) && [[ -n $found ]] && break
        sleep 0.2
    done
    echo "$found"
}

start_session() {
    start_standin "$@"
    "$app" >"$work/app.out" 2>&1 &
    app_pid=$!
    waitfor '[[ -n "$(window_named "divova.tovél library")" ]]' 20 || fail "no window"
    window=$(window_named "divova.tovél library")
}

source "$(dirname "${BASH_SOURCE[0]}")/pixels.sh"

# Takes pictures of the window until four in a row (three quarters of a second) are the same:
# whatever was asked for has been painted (covers decoded, the waveform drawn, texts laid out).
# Keeps the last as $1; fails after about 20 s.
still_picture() {
    local previous=$work/still-previous.png same=0
    import -window "$window" "$previous"
    for _ in $(seq 80); do
        sleep 0.25
        import -window "$window" "$1"
        if [[ $(compare -metric AE "$1" "$previous" null: 2>&1 || true) == 0 ]]; then
            ((++same >= 3)) && return 0
        else
            same=0
        fi
        cp "$1" "$previous"
    done
    return 1
}

# Compares the view in a picture with a kept reference, tests/references/NAME (the view alone at
# 1100 x 660): PICTURE NAME X Y [SIZE [FUZZ]] takes the view at X,Y in its SIZE (1100x660, or larger
# at a larger interface scale, brought down to 1100 x 660) and allows at most 1 % of its pixels to
# differ by more than FUZZ % (10 unless given; anti-aliasing and font hinting move a few). A failure
# leaves PICTURE-diff.png beside the picture; DIVOVA_RENEW_REFERENCES=1 writes the view over the
# reference instead. The references were drawn with DejaVu Sans, which the windows here always draw
# with (JUCE_FONT_PATH above). Sets $differing.
compare_view() {
    local picture=$1 reference=$(dirname "${BASH_SOURCE[0]}")/references/$2 x=$3 y=$4 size=${5:-1100x660} fuzz=${6:-10}
    local view=$work/view-$2
    differing=
    convert "$picture" -crop "$size+$x+$y" +repage -filter box -resize '1100x660!' "$view"
    if [[ ${DIVOVA_RENEW_REFERENCES:-} == 1 ]]; then
        cp "$view" "$reference"
        echo "$reference renewed from $picture"
        return 0
    fi
    differing=$(compare -metric AE -fuzz "$fuzz%" "$reference" "$view" "${picture%.png}-diff.png" 2>&1 || true)
    [[ $differing =~ ^[0-9]+$ ]] || fail "$picture could not be compared with $reference: $differing"
    ((differing <= 1100 * 660 / 100)) || fail "$differing pixels of $picture differ from $reference (see ${picture%.png}-diff.png)"
    rm -f "${picture%.png}-diff.png"
}

# Where the view starts in a picture: the header's rule (Theme::line) with the filter bar's 48
# pixels below it. Sets $rule, $top and $left; $2/$3/$4: the x to probe, the rows to search.
find_view() {
    rule=
    for ((y = $3; y < $4; ++y)); do
        if [[ $(pixel_of "$1" $2 $y) == 2A3140 && $(pixel_of "$1" $2 $((y + 48))) == 2A3140 \
              && $(pixel_of "$1" $2 $((y - 1))) == 0E111A ]]; then
            rule=$y
            break
        fi
    done
    [[ -n "$rule" ]] || return 1
    top=$((rule - 51))
    left=0
    while [[ $(pixel_of "$1" $left $rule) != 2A3140 ]]; do left=$((left + 1)); done
}

# Finds the view on the screen (sets $left, $top) so that click X Y presses the view's point.
locate_view() {
    # The window's controls laid out, then its header painted.
    waitfor '[[ -n $(control_place "Store") ]]' 100 || fail "the window's controls never showed"
    local tries
    for tries in $(seq 25); do
        import -window root "$work/screen.png"
        eval "$(xdotool getwindowgeometry --shell "$window")"
        find_view "$work/screen.png" $((X + WIDTH / 2)) $Y $((Y + 200)) && break
        [[ $tries -lt 25 ]] || fail "no header rule in the window"
        sleep 0.2
    done
    local view_width=$(( (X + WIDTH) - left ))
    [[ $view_width -ge 1090 && $view_width -le 1110 ]] || fail "unexpected view width $view_width"
}
# The middle of the Nth sound row (from 0) of My library's table, in view coordinates: under the
# table's header (its "Sound" column, as the window's map of controls places it), 28 pixels a row.
sound_row_y() {
    local x y w h
    waitfor '[[ -n "$(control_place "Sound")" ]]' 100 || fail "no header over the sounds table"
    read -r x y w h _ <<<"$(control_place "Sound")"
    echo $((y + h + 28 * ${1:-0} + 14))
}

# The X window that owns the selection named $1 (0x0: none), for a failing drag's account.
selection_owner() {
    python3 - "$1" <<'PY' 2>/dev/null || echo unknown
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes, x.XInternAtom.restype = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int], ctypes.c_ulong
x.XGetSelectionOwner.argtypes, x.XGetSelectionOwner.restype = [ctypes.c_void_p, ctypes.c_ulong], ctypes.c_ulong
display = x.XOpenDisplay(None)
print(hex(x.XGetSelectionOwner(display, x.XInternAtom(display, sys.argv[1].encode(), 0))))
PY
}

# The drop target ($droptarget) at X Y, once its window is shown there and holds still (a drag
# aimed at a window that came up elsewhere is lost). What it received goes to $work/dropped, what
# it saw of drags to $work/droptarget.err.
start_drop_target() {
    local at="$1,$2"
    "$droptarget" "$1" "$2" >"$work/dropped" 2>"$work/droptarget.err" &
    other_pids+=($!)
    waitfor '[[ -n $(window_named "divova drop target") ]]' 50 || fail "no drop target window"
    drop_target=$(window_named "divova drop target")
    held=
    waitfor 'xwininfo -id "$drop_target" 2>/dev/null | grep -q IsViewable \
             && xdotool getwindowgeometry "$drop_target" | grep -q "Position: $at " \
             && holds_still "xdotool getwindowgeometry $drop_target"' 50 \
        || fail "the drop target's window is not shown at $at: $(xdotool getwindowgeometry "$drop_target" 2>&1 | tr '\n' ' ')"
}

# A real drag under X, screen coordinates FROM_X FROM_Y TO_X TO_Y: press, move in steps onto the
# target, one last small move, release (the framework hands a drag to the system only after the
# pointer has moved outside its window).
drag_between() {
    local from_x=$1 from_y=$2 to_x=$3 to_y=$4 step
    xdotool mousemove "$from_x" "$from_y" mousedown 1
    for ((step = 1; step <= 30; ++step)); do
        xdotool mousemove $((from_x + step * (to_x - from_x) / 30)) $((from_y + step * (to_y - from_y) / 30))
        sleep 0.05
    done
    sleep 0.5
    xdotool mousemove $((to_x + 2)) $((to_y + 2))
    sleep 0.5
    # A fifth argument: a condition to wait for (up to 10 s, moving a pixel at a time) before
    # releasing, such as the target having seen the drag arrive.
    if [[ -n ${5:-} ]]; then
        for ((step = 0; step < 50; ++step)); do
            eval "$5" && break
            xdotool mousemove $((to_x + 2 + step % 2)) $((to_y + 2))
            sleep 0.2
        done
    fi
    xdotool mouseup 1
}

# A plug-in's editor embedded in a host's window: its own window, 1100 x 660 at the top left of
# its parent. Its place on the screen ("+X+Y"), and whether that place held still since the last
# call (hosts map it first, then take it in); embedded_editor_settled sets $left and $top.
embedded_editor_at() { xwininfo -root -tree 2>/dev/null | grep -E ' 1100x660\+0\+0 +\+[0-9]+\+[0-9]+$' | grep -oE '\+[0-9]+\+[0-9]+$' | head -1 || true; }
embedded_editor_settled() {
    local now
    now=$(embedded_editor_at)
    [[ -n $now && $now == "${editor_place:-}" ]] || { editor_place=$now; return 1; }
    left=$(cut -d+ -f2 <<<"$now") top=$(cut -d+ -f3 <<<"$now")
}
# Clicks the view's point X Y; a third argument, a condition that shows the click's effect, is then
# waited for (up to 10 s), else the test fails.
click() {
    xdotool mousemove $((left + $1)) $((top + $2)) click 1
    [[ -z ${3:-} ]] || waitfor "$3" 50 || fail "the click at $1 $2 did nothing"
}
# Whether the sound row whose middle is at the view's height Y (as sound_row_y gives it) is selected.
row_selected() {
    awk -F'\t' -v top=$(($1 - 14)) '{ split($2, at, " "); if (at[2] == top && $2 ~ / selected/) found = 1 }
                                   END { exit ! found }' "$DIVOVA_CONTROL_MAP" 2>/dev/null
}

# Whether what the command $1 prints came out the same as at the call before (empty never counts):
# waitfor 'holds_still "xdotool getwindowgeometry $w"' 50 waits for a window to hold still. Set
# held= before waiting anew.
held=
holds_still() { local now; now=$(eval "$1" 2>/dev/null || true); [[ -n $now && $now == "$held" ]] && return 0; held=$now; return 1; }
# A fingerprint of what a window shows now.
picture_of() { import -window "$1" rgb:- 2>/dev/null | md5sum | cut -c1-32; }
# Waits (up to 20 s) until the window $1 shows something else than the fingerprint $2, then holds
# still: what a click asked of a host's window has been painted.
window_changed() {
    local window_id=$1 before=$2
    held=
    waitfor '[[ $(picture_of "$window_id") != "$before" ]]' 100 && waitfor 'holds_still "picture_of $window_id"' 100
}

# The line of the control in view named $1: its name, a tab, "x y width height", then "focused"
# when it has the keyboard focus, "selected" when it is a selected item, "on" for a toggle on. The control of that
# name, else the first whose name starts with it.
control_line() {
    awk -F'\t' -v name="$1" '$1 == name { print; found = 1; exit }
                              first == "" && index($1, name) == 1 { first = $0 }
                              END { if (! found && first != "") print first }' "$DIVOVA_CONTROL_MAP" 2>/dev/null || true
}
control_place() { control_line "$1" | cut -f2; }
# Waits (up to 20 s) for the control to be in view; sets cx, cy to its centre in view coordinates.
# (The conditions given to waitfor read the caller's names: its own $1 is the condition.)
find_control() {
    local wanted=$1 x y w h
    waitfor '[[ -n "$(control_place "$wanted")" ]]' 100 || return 1
    read -r x y w h _ <<<"$(control_place "$wanted")"
    cx=$((x + w / 2)) cy=$((y + h / 2))
}
# Clicks the control named $1 once; $2, a condition that shows the click's effect, is waited for
# (up to 10 s). A click without its effect fails the test: clicking again would hide a first click
# lost by the window (a field left without the focus, a press taken by the window manager).
press() {
    local pressed=$1
    find_control "$pressed" || fail "no control \"$pressed\" in view"
    xdotool mousemove $((left + cx)) $((top + cy)) click 1
    [[ -z ${2:-} ]] && return 0
    waitfor "$2" 50 || fail "pressing \"$pressed\" did nothing"
}
# Waits (up to 20 s) until the controls in view stay as they are for 0.6 s.
controls_still() {
    local previous= same=0 now
    for _ in $(seq 100); do
        now=$(cat "$DIVOVA_CONTROL_MAP" 2>/dev/null || true)
        if [[ $now == "$previous" ]]; then
            ((++same >= 3)) && return 0
        else
            same=0
        fi
        previous=$now
        sleep 0.2
    done
    return 1
}
# Clicks into the field named $1 and waits until it has the keyboard focus.
focus_field() { press "$1" '[[ $(control_place "$pressed") == *focused* ]]'; }

# My library while signed out shows the sign-in panel: the e-mail, then the code the stand-in
# printed, Return each time.
sign_in_through_panel() {
    local email=$1 code
    press "My library" '[[ -n $(control_place "Email used on divova.tov") ]]'
    focus_field "Email used on divova.tov"
    xdotool type --delay 20 "$email"
    xdotool key Return
    waitfor 'grep -q "sign-in code for $email" "$work/standin.out"' 50 || fail "no code asked"
    code=$(grep -o "sign-in code for $email: [0-9]*" "$work/standin.out" | tail -1 | awk '{print $NF}')
    focus_field "6-digit code"
    xdotool type --delay 20 "${code:0:3} ${code:3}"
    xdotool key Return
    waitfor 'grep -q "signed in: $email" "$work/standin.out"' 50 || fail "not signed in"
    # Signed in: the panel gives way to the page.
    waitfor '[[ -z $(control_place "6-digit code") ]]' 50 || fail "the sign-in panel stayed"
}
