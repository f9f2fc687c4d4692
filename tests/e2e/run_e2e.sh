#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the built program on a virtual X server with a window manager and drives
# it as a person would, through keyboard and mouse only. Every wait has a
# deadline, so a program that hangs fails the flow instead of stalling the run.
#
#   run_e2e.sh FLOW LUMIRACK E2E_TOOL OUTDIR SAMPLE
#
# FLOW is one of start_open_capture, lossy_reopen, failures_close, stop_run.
# Screenshots and saved files stay in OUTDIR for a look afterwards.
set -euo pipefail

flow=$1
app=$2
tool=$3
out=$4
sample=$5

rm -rf "$out"
mkdir -p "$out/home" "$out/config" "$out/runtime"
chmod 700 "$out/runtime"
log() { echo "[$(date +%T)] $*"; }
fail() {
    echo "FAIL: $*" >&2
    # No screenshot before there is a screen to take one of.
    if declare -F shot >/dev/null; then
        shot failure || true
    fi
    exit 1
}

for t in Xvfb openbox xdotool xwininfo xprop import ffmpeg tesseract timeout; do
    command -v "$t" >/dev/null || fail "$t is not installed (scripts/setup.sh test installs it)"
done

# --- processes, each ended by its own id ---------------------------------------
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT

# until SECONDS_ALLOWED WHAT COMMAND...: retries COMMAND until it succeeds.
until_ok() {
    local limit=$1 what=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < deadline)) || fail "timed out waiting for $what"
        sleep 0.1
    done
}

export HOME=$out/home XDG_CONFIG_HOME=$out/config XDG_RUNTIME_DIR=$out/runtime
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI SESSION_MANAGER
# The X server, on a display number drawn at random rather than the lowest free
# one: flows run side by side, and a server that is just ending can still answer on
# its number, then take the socket away from a new server given the same number.
# A number in use, or a server that takes no client within 10 s, and another
# number is tried, five times at most. -noreset: by default a server starts afresh
# when its last client leaves, and the window manager, coming just after the probe
# has left, would find it in the middle of that.
x_up() { xprop -root >/dev/null 2>&1; }
for try in 1 2 3 4 5; do
    number=$((100 + RANDOM % 800))
    [ ! -e "/tmp/.X$number-lock" ] || continue
    export DISPLAY=:$number
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset -dpi 96 >"$out/xvfb.log" 2>&1 &
    pids+=($!)
    deadline=$((SECONDS + 10))
    until x_up || ((SECONDS >= deadline)) || ! kill -0 "${pids[-1]}" 2>/dev/null; do
        sleep 0.1
    done
    x_up && break
    log "no X server on $DISPLAY (try $try)"
    kill "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
done
x_up || fail "timed out waiting for the X server"
log "X server on $DISPLAY"
openbox --sm-disable >"$out/openbox.log" 2>&1 &
pids+=($!)
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
until_ok 20 "the window manager" wm_up

x() { timeout 10 xdotool "$@"; }

# The panel's width and height and the result's height, as the program has them.
read -r panel_w panel_h strip_h < <("$tool" sizes)

# geometry WINDOW: where the window's client area lies on screen (win_x, win_y,
# win_w, win_h) and how far the window manager's frame reaches beyond it
# (frame_left, frame_right, frame_top, frame_bottom; 0 where it has no frame).
geometry() {
    local info extents
    info=$(timeout 10 xwininfo -id "$1") || fail "cannot read the geometry of window $1"
    win_x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    win_y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    win_w=$(sed -n 's/.*Width: *//p' <<<"$info")
    win_h=$(sed -n 's/.*Height: *//p' <<<"$info")
    extents=$(timeout 10 xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p')
    IFS=', ' read -r frame_left frame_right frame_top frame_bottom <<<"${extents:-0, 0, 0, 0}"
}

# Whether the window is mapped and on screen.
viewable() { timeout 10 xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# The program's windows on show (its menus too), counted by its process id.
windows_shown() { x search --onlyvisible --pid "$app_x_pid" 2>/dev/null | wc -l; }
shots=0
shot() { # shot NAME: keeps a screenshot of the whole screen
    shots=$((shots + 1))
    timeout 20 import -window root "$out/$(printf %02d "$shots")-$1.png"
}
grab() { timeout 20 import -window root -depth 8 "$out/now.ppm"; }

# --- the program ----------------------------------------------------------------
app_pid=
start_app() {
    timeout 120 "$app" >"$out/lumirack.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    find_main() { main=$(x search --onlyvisible --name '^Lumirack Simulation$' | head -n1) && [ -n "$main" ]; }
    until_ok 30 "the window \"Lumirack Simulation\"" find_main
    is_active() { [ "$(x getactivewindow 2>/dev/null)" = "$main" ]; }
    until_ok 10 "the window to take the focus" is_active
    app_x_pid=$(timeout 10 xprop -id "$main" _NET_WM_PID | sed -n 's/.*= *//p')
    # Where the client area lies on screen, and how high the menu bar above the
    # designed 664 x 304 client area is.
    geometry "$main"
    ax=$win_x ay=$win_y cw=$win_w ch=$win_h
    menu_h=$((ch - 304))
    panel_x=$((ax + 8))
    panel_y=$((ay + menu_h + 8))
    log "window $main: client ${cw}x${ch} at $ax,$ay (menu bar $menu_h high)"
}

# Sets status to the program's exit status (124 when it outlived its timeout);
# fails when the program is still there after SECONDS_ALLOWED (20 unless given).
wait_app_exit() {
    local limit=${1:-20}
    local deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((${EPOCHREALTIME/./} < deadline)) || fail "the program did not end within $limit s"
        sleep 0.05
    done
    status=0
    wait "$app_pid" || status=$?
}

active_is_main() { [ "$(x getactivewindow 2>/dev/null)" = "$main" ]; }
active_not_main() {
    local w
    w=$(x getactivewindow 2>/dev/null) && [ -n "$w" ] && [ "$w" != "$main" ]
}
active_window_name() { x getactivewindow getwindowname 2>/dev/null; }

# The frame the panel shows, or -1; TOP and HEIGHT place the picture in the panel.
panel_frame() { # panel_frame TOP HEIGHT
    grab
    "$tool" frame "$out/now.ppm" "$panel_x" "$panel_y" "$1" "$2"
}
panel_shows() { [ "$(panel_frame "$1" "$2")" = "$3" ]; }
expect_panel() { # expect_panel TOP HEIGHT FRAME WHAT
    until_ok 10 "$4 (the panel shows frame $(panel_frame "$1" "$2"))" panel_shows "$1" "$2" "$3"
}

# Types a full path into the file dialog that the menu item opened, and confirms.
answer_dialog() { # answer_dialog PATH WHAT
    until_ok 10 "the $2 dialog" active_not_main
    local dialog
    dialog=$(x getactivewindow)
    log "dialog \"$(active_window_name)\" for $2"
    # Keys reach the window that has the focus in the order they were sent, so
    # from here on they all go to the dialog's name field.
    until_ok 10 "the $2 dialog on screen" viewable "$dialog"
    x key ctrl+a
    x type --delay 15 "$1"
    shot "$2-dialog"
    x key Return
    until_ok 10 "the $2 dialog to close" active_is_main
}

menu() { # menu ITEM_KEY: File, then the item by its access key
    local before
    before=$(windows_shown)
    x key alt+f
    menu_open() { (($(windows_shown) > before)); }
    until_ok 10 "the File menu" menu_open
    x key "$1"
}

open_video() { # open_video PATH
    menu o
    answer_dialog "$1" open
}

save_bmp() { # save_bmp PATH
    menu s
    answer_dialog "$1" save
}

# TABS presses of Tab to the width box (two from the player bar, where the focus
# starts, one from "Go!"), a new width, back to "Go!" and press it.
capture() { # capture TABS WIDTH
    local i
    for ((i = 0; i < $1; i++)); do x key Tab; done
    shift
    x key ctrl+a
    x type --delay 15 "$1"
    x key shift+Tab space
}

# A capture of WIDTH from the player bar, saved to $out/result.bmp, whose size must
# then be that of FRAMES strips.
capture_and_save() { # capture_and_save WIDTH FRAMES
    capture 2 "$1"
    # Save BMP does nothing during a run, so the menu waits for its end: the last
    # strip shows in the scroll box (white until it is taken, the scroll box's face
    # before this first capture of a flow).
    result_shown() {
        grab
        local last
        last=$("$tool" pixel "$out/now.ppm" $((ax + 331 + 2 + $1 * $2 - 1)) $((ay + menu_h + 8 + 100)))
        [ "$last" != F0F0F0 ] && [ "$last" != FFFFFF ]
    }
    until_ok 60 "the run to end with its result in the scroll box" result_shown "$1" "$2"
    save_bmp "$out/result.bmp"
    until_ok 10 "the saved file" file_has_size "$out/result.bmp" $((54 + 4 * $1 * $2 * strip_h))
    shot captured
}

click_go() {
    x mousemove $((ax + 160 + 37)) $((ay + menu_h + 256 + 12)) click 1
}

# A run under way: the panel shows one frame and then another.
run_going() {
    local a b
    a=$(panel_frame 0 "$panel_h")
    sleep 0.3
    b=$(panel_frame 0 "$panel_h")
    [ "$a" != -1 ] && [ "$b" != -1 ] && [ "$a" != "$b" ]
}

# Nothing left behind in the flow's folder but what the flow put there itself.
no_stray_files() {
    local stray
    stray=$(find "$out" -maxdepth 1 -type f ! -name '*.png' ! -name '*.ppm' ! -name '*.log' \
        ! -name '*.txt' ! -name display ! -name '*.bmp' -print)
    [ -z "$stray" ] || fail "files left behind: $stray"
}

click_step() {
    x mousemove $((ax + 8 + 84 + 14)) $((ay + menu_h + 256 + 15)) click 1
}

# The box the failure handler shows: its caption, its text read off the screen.
expect_error_box() { # expect_error_box TEXT
    local box=
    find_box() { box=$(x search --onlyvisible --name '^lumirack$' | head -n1) && [ -n "$box" ]; }
    until_ok 10 "the error box" find_box
    box_active() { [ "$(x getactivewindow 2>/dev/null)" = "$box" ]; }
    until_ok 10 "the error box to take the focus" box_active
    [ "$(x getwindowname "$box")" = lumirack ] || fail "error box caption: $(x getwindowname "$box")"
    # Read until the box, drawn in full, shows the text (or the deadline passes).
    local text
    box_reads() {
        geometry "$box"
        grab
        "$tool" enlarge "$out/now.ppm" "$win_x" "$win_y" "$win_w" "$win_h" 4 "$out/box.ppm"
        text=$(timeout 30 tesseract "$out/box.ppm" - 2>/dev/null | sed "s/[‘’\`]/'/g")
        printf '%s\n' "$text" >"$out/box.txt"
        grep -qF -- "$1" <<<"$text"
    }
    until_ok 30 "the error box to read \"$1\" (its last reading is in box.txt)" box_reads "$1"
    shot error-box
    log "error box \"lumirack\": $1"
    x key Return
    box_gone() { ! x search --onlyvisible --name '^lumirack$' >/dev/null; }
    until_ok 10 "the error box to close" box_gone
    until_ok 10 "the window to take the focus back" active_is_main
}

frames_of() { # frames_of VIDEO FILTER OUT: FFmpeg's own decoding, BGRA
    timeout 60 ffmpeg -nostdin -hide_banner -loglevel error -i "$1" -vf "$2" \
        -f rawvideo -pix_fmt bgra -y "$3"
}

file_has_size() { [ -f "$1" ] && [ "$(stat -c %s "$1")" = "$2" ]; }

# --- the flows ------------------------------------------------------------------
lossless_n=30
lossless=$("$tool" video "e2e-ffv1-${panel_w}x$panel_h.avi" "$panel_w" "$panel_h" $lossless_n -c:v ffv1)
lossy_n=24
lossy=$("$tool" video e2e-mjpeg-640x360.avi 640 360 $lossy_n -c:v mjpeg -q:v 3)

case "$flow" in
start_open_capture)
    start_app
    shot start
    [ "$cw" = 664 ] || fail "client area is $cw wide, not 664"
    # Placed where designed, its frame's top-left corner at 192, 107.
    geometry "$main"
    frame_x=$((ax - frame_left))
    frame_y=$((ay - frame_top))
    [ "$frame_x,$frame_y" = 192,107 ] || fail "window frame at $frame_x,$frame_y, not 192,107"
    ((menu_h >= 15 && menu_h <= 40)) || fail "client area is $ch high: no room for 304 below a menu bar"
    # The empty panel at its place: raised one-pixel bevel over the button face.
    grab
    px() { "$tool" pixel "$out/now.ppm" "$1" "$2"; }
    [ "$(px "$panel_x" "$panel_y")" = FFFFFF ] || fail "panel top-left is $(px "$panel_x" "$panel_y")"
    mid_x=$((panel_x + panel_w / 2)) mid_y=$((panel_y + panel_h / 2))
    [ "$(px $mid_x "$panel_y")" = FFFFFF ] || fail "panel top row"
    [ "$(px $mid_x $mid_y)" = F0F0F0 ] || fail "panel face"
    [ "$(px $((panel_x + panel_w - 1)) $mid_y)" = A0A0A0 ] || fail "panel right column"
    [ "$(px $mid_x $((panel_y + panel_h - 1)))" = A0A0A0 ] || fail "panel bottom row"
    [ "$(px $((panel_x - 1)) $((panel_y + 120)))" != FFFFFF ] || fail "panel starts left of x = 8"

    open_video "$lossless"
    expect_panel 0 "$panel_h" 0 "frame 0 after the open"
    shot opened
    click_step
    # A tenth of the video per step after an open.
    step=$((lossless_n / 10))
    expect_panel 0 "$panel_h" "$step" "the step button to move to frame $step"
    shot stepped

    width=7
    capture_and_save $width $lossless_n
    # The result shows unscaled at the top left of the scroll box.
    grab
    "$tool" shows "$out/now.ppm" $((ax + 331)) $((ay + menu_h + 8)) "$out/result.bmp" ||
        fail "the scroll box does not show the result"
    frames_of "$lossless" null "$out/frames.bgra"
    "$tool" strips "$out/result.bmp" "$out/frames.bgra" "$panel_w" "$panel_h" 0 $lossless_n $width "$step" 0 ||
        fail "the saved strips differ from FFmpeg's frames"
    # The capture leaves the step at one frame.
    click_step
    expect_panel 0 "$panel_h" $((step + 1)) "one frame per step after a capture"
    # The result leads back into the video: a click on a strip shows the frame it was
    # taken from (band b holds frame step + b + 1), and with the result focused by
    # that click, Right and Enter show the next strip's. The pointer moves off at
    # once, so that no tooltip stands in the way of what follows.
    strip=10
    strip_frame=$((step + strip + 1))
    x mousemove $((ax + 331 + 2 + strip * width + width / 2)) $((ay + menu_h + 8 + 100)) click 1 \
        mousemove $((ax + 600)) $((ay + menu_h + 290))
    expect_panel 0 "$panel_h" "$strip_frame" "a click on strip $strip to show frame $strip_frame"
    shot strip-clicked
    x key Right Return
    expect_panel 0 "$panel_h" $((strip_frame + 1)) "Right and Enter on the result to show the next strip's frame"

    menu x
    wait_app_exit
    [ "$status" = 0 ] || fail "File, Exit ended the program with status $status"
    ;;

lossy_reopen)
    start_app
    # A first video, replaced by a second of another size: the panel fits it
    # (640 x 360 becomes 320 x 180 at row 30) and the capture starts at its start.
    fit_h=$((360 * panel_w / 640)) fit_top=$(((panel_h - 360 * panel_w / 640) / 2))
    open_video "$lossless"
    expect_panel 0 "$panel_h" 0 "the first video"
    open_video "$lossy"
    expect_panel $fit_top $fit_h 0 "the second video, fitted"
    shot reopened
    width=12
    capture_and_save $width $lossy_n
    frames_of "$lossy" "scale=$panel_w:$fit_h" "$out/frames.bgra"
    "$tool" strips "$out/result.bmp" "$out/frames.bgra" "$panel_w" $fit_h $fit_top $lossy_n $width 0 6 ||
        fail "the saved strips differ from FFmpeg's frames beyond the tolerance"
    # The sample video the build makes for a first try opens and shows.
    [ -f "$sample" ] || fail "the build made no sample video at $sample"
    open_video "$sample"
    sample_shown() {
        grab
        [ "$("$tool" frame "$out/now.ppm" "$panel_x" "$panel_y" 0 "$panel_h")" = -1 ] &&
            [ "$("$tool" pixel "$out/now.ppm" $((panel_x + panel_w / 2)) $((panel_y + panel_h / 2)))" != F0F0F0 ]
    }
    until_ok 10 "the sample video in the panel" sample_shown
    shot sample
    menu x
    wait_app_exit
    [ "$status" = 0 ] || fail "File, Exit ended the program with status $status"
    ;;

failures_close)
    start_app
    # Save BMP before any capture: the dialog, then nothing.
    save_bmp "$out/nothing.bmp"
    # Enter in the width box does not press "Go!": had it done so, the box for
    # 'abc' would take the keys that follow, and the box read below would differ.
    x key Tab Tab ctrl+a
    x type --delay 15 abc
    x key Return
    x type --delay 15 d
    x key shift+Tab space
    expect_error_box "'abcd' is not a valid integer value."
    # The error box came after the save had long ended: it wrote nothing.
    [ ! -e "$out/nothing.bmp" ] || fail "Save BMP before a capture created a file"
    # The window answers at once: a good width, and Go! without a video.
    capture 1 10
    expect_error_box "No MCI device open."
    # And still works: a video opens and shows.
    open_video "$lossless"
    expect_panel 0 "$panel_h" 0 "the video after the error boxes"
    # The close button of the window manager's frame, top right.
    geometry "$main"
    x mousemove $((win_x + win_w + frame_right - 12)) $((win_y - frame_top + 10))
    shot close-button
    x click 1
    wait_app_exit
    [ "$status" = 0 ] || fail "the close button ended the program with status $status"
    ;;

stop_run)
    # A run long enough to act in the middle of it, stopped by Esc, by File, Exit,
    # by the close button and by SIGTERM and SIGINT: each ends the run after the
    # strip in hand; the last four then end the program, with status 0, at once.
    long_n=3000
    # A stopped run ends the program at once; the bound only catches one that goes
    # on to its end, and leaves room for a loaded machine.
    stop_limit=5
    # Three times the panel's size, so that each picture costs a real decode and the
    # run lasts long enough on a fast machine for the stop to land in the middle.
    long=$("$tool" video e2e-long-mjpeg.avi $((3 * panel_w)) $((3 * panel_h)) $long_n -c:v mjpeg -q:v 3)
    for how in esc exit close term int; do
        start_app
        open_video "$long"
        expect_panel 0 "$panel_h" 0 "the long video"
        click_go
        until_ok 20 "the run to get going" run_going
        shot "run-before-$how"
        case "$how" in
        esc)
            x key Escape
            # Save BMP works again once the run has stopped.
            save_bmp "$out/stopped.bmp"
            # At the width the window starts with, 10.
            until_ok 10 "the saved file" file_has_size "$out/stopped.bmp" $((54 + 4 * 10 * long_n * strip_h))
            taken=$("$tool" taken "$out/stopped.bmp" 10) || fail "the stopped result is not strips, then white"
            ((taken > 0 && taken < long_n)) || fail "Esc left $taken of $long_n strips"
            log "Esc stopped the run after $taken strips"
            menu x
            wait_app_exit "$stop_limit"
            ;;
        exit)
            menu x
            wait_app_exit "$stop_limit"
            ;;
        close)
            geometry "$main"
            x mousemove $((win_x + win_w + frame_right - 12)) $((win_y - frame_top + 10)) click 1
            wait_app_exit "$stop_limit"
            ;;
        term | int)
            kill -"${how^^}" "$app_pid"
            wait_app_exit "$stop_limit"
            ;;
        esac
        [ "$status" = 0 ] || fail "stopping a run by $how ended the program with status $status"
        grep -qiE 'sanitizer|runtime error|QThread|terminate' "$out/lumirack.log" &&
            fail "stopping a run by $how: $(head -n 5 "$out/lumirack.log")"
        no_stray_files
        log "a run stopped by $how: the program ended with status 0"
    done
    ;;

*)
    fail "unknown flow $flow"
    ;;
esac
log "$flow passed"
