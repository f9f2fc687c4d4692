#!/usr/bin/env bash
# Starts the built program on a virtual X server with a window manager and drives
# it as a person would, through keyboard and mouse only. Every wait has a
# deadline, so a program that hangs fails the flow instead of stalling the run.
#
#   run_e2e.sh FLOW LUMIRACK E2E_TOOL OUTDIR SAMPLE
#
# FLOW is one of start_open_capture, lossy_reopen, failures_close. Screenshots and
# saved files stay in OUTDIR for a look afterwards.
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
    shot failure || true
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
: >"$out/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -dpi 96 3>"$out/display" \
    >"$out/xvfb.log" 2>&1 &
pids+=($!)
until_ok 20 "the X server" grep -q '[0-9]' "$out/display"
export DISPLAY=:$(head -n1 "$out/display")
log "X server on $DISPLAY"
openbox --sm-disable >"$out/openbox.log" 2>&1 &
pids+=($!)
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
until_ok 20 "the window manager" wm_up

x() { timeout 10 xdotool "$@"; }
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
    # Where the client area lies on screen, and how high the menu bar above the
    # designed 664 x 304 client area is.
    local info
    info=$(timeout 10 xwininfo -id "$main")
    ax=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    ay=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    cw=$(sed -n 's/.*Width: *//p' <<<"$info")
    ch=$(sed -n 's/.*Height: *//p' <<<"$info")
    menu_h=$((ch - 304))
    panel_x=$((ax + 8))
    panel_y=$((ay + menu_h + 8))
    log "window $main: client ${cw}x${ch} at $ax,$ay (menu bar $menu_h high)"
}

# Sets status to the program's exit status (124 when it outlived its timeout).
wait_app_exit() {
    local deadline=$((SECONDS + 20))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "the program did not end"
        sleep 0.1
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
    log "dialog \"$(active_window_name)\" for $2"
    sleep 0.3
    x key ctrl+a
    x type --delay 15 "$1"
    sleep 0.3
    shot "$2-dialog"
    x key Return
    until_ok 10 "the $2 dialog to close" active_is_main
}

menu() { # menu ITEM_KEY: File, then the item by its access key
    x key alt+f
    sleep 0.3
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
    save_bmp "$out/result.bmp"
    until_ok 10 "the saved file" file_has_size "$out/result.bmp" $((54 + 4 * $1 * $2 * 237))
    shot captured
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
    sleep 0.3
    local info
    info=$(timeout 10 xwininfo -id "$box")
    grab
    "$tool" enlarge "$out/now.ppm" "$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")" \
        "$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")" \
        "$(sed -n 's/.*Width: *//p' <<<"$info")" "$(sed -n 's/.*Height: *//p' <<<"$info")" \
        4 "$out/box.ppm"
    local text
    text=$(timeout 30 tesseract "$out/box.ppm" - 2>/dev/null | sed "s/[‘’\`]/'/g")
    shot error-box
    grep -qF -- "$1" <<<"$text" || fail "error box reads \"$text\", expected \"$1\""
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
lossless=$("$tool" video e2e-ffv1-320x240.avi 320 240 $lossless_n -c:v ffv1)
lossy_n=24
lossy=$("$tool" video e2e-mjpeg-640x360.avi 640 360 $lossy_n -c:v mjpeg -q:v 3)

case "$flow" in
start_open_capture)
    start_app
    shot start
    [ "$cw" = 664 ] || fail "client area is $cw wide, not 664"
    # Placed where designed, its frame's top-left corner at 192, 107.
    extents=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= *//')
    frame_x=$((ax - $(cut -d, -f1 <<<"$extents")))
    frame_y=$((ay - $(cut -d, -f3 <<<"$extents")))
    [ "$frame_x,$frame_y" = 192,107 ] || fail "window frame at $frame_x,$frame_y, not 192,107"
    ((menu_h >= 15 && menu_h <= 40)) || fail "client area is $ch high: no room for 304 below a menu bar"
    # The empty panel at its place: raised one-pixel bevel over the button face.
    grab
    px() { "$tool" pixel "$out/now.ppm" "$1" "$2"; }
    [ "$(px "$panel_x" "$panel_y")" = FFFFFF ] || fail "panel top-left is $(px "$panel_x" "$panel_y")"
    [ "$(px $((panel_x + 160)) "$panel_y")" = FFFFFF ] || fail "panel top row"
    [ "$(px $((panel_x + 160)) $((panel_y + 120)))" = F0F0F0 ] || fail "panel face"
    [ "$(px $((panel_x + 319)) $((panel_y + 120)))" = A0A0A0 ] || fail "panel right column"
    [ "$(px $((panel_x + 160)) $((panel_y + 239)))" = A0A0A0 ] || fail "panel bottom row"
    [ "$(px $((panel_x - 1)) $((panel_y + 120)))" != FFFFFF ] || fail "panel starts left of x = 8"

    open_video "$lossless"
    expect_panel 0 240 0 "frame 0 after the open"
    shot opened
    click_step
    # A tenth of the video per step after an open.
    step=$((lossless_n / 10))
    expect_panel 0 240 "$step" "the step button to move to frame $step"
    shot stepped

    width=7
    capture_and_save $width $lossless_n
    # The result shows unscaled at the top left of the scroll box.
    grab
    "$tool" shows "$out/now.ppm" $((ax + 331)) $((ay + menu_h + 8)) "$out/result.bmp" ||
        fail "the scroll box does not show the result"
    frames_of "$lossless" null "$out/frames.bgra"
    "$tool" strips "$out/result.bmp" "$out/frames.bgra" 320 240 0 $lossless_n $width "$step" 0 ||
        fail "the saved strips differ from FFmpeg's frames"
    # The capture leaves the step at one frame.
    click_step
    expect_panel 0 240 $((step + 1)) "one frame per step after a capture"

    menu x
    wait_app_exit
    [ "$status" = 0 ] || fail "File, Exit ended the program with status $status"
    ;;

lossy_reopen)
    start_app
    # A first video, replaced by a second of another size: the panel fits it
    # (640 x 360 becomes 320 x 180 at row 30) and the capture starts at its start.
    open_video "$lossless"
    expect_panel 0 240 0 "the first video"
    open_video "$lossy"
    expect_panel 30 180 0 "the second video, fitted"
    shot reopened
    width=12
    capture_and_save $width $lossy_n
    frames_of "$lossy" "scale=320:180" "$out/frames.bgra"
    "$tool" strips "$out/result.bmp" "$out/frames.bgra" 320 180 30 $lossy_n $width 0 6 ||
        fail "the saved strips differ from FFmpeg's frames beyond the tolerance"
    # The sample video the build makes for a first try opens and shows.
    [ -f "$sample" ] || fail "the build made no sample video at $sample"
    open_video "$sample"
    sample_shown() {
        grab
        [ "$("$tool" frame "$out/now.ppm" "$panel_x" "$panel_y" 0 240)" = -1 ] &&
            [ "$("$tool" pixel "$out/now.ppm" $((panel_x + 160)) $((panel_y + 120)))" != F0F0F0 ]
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
    sleep 1
    [ ! -e "$out/nothing.bmp" ] || fail "Save BMP before a capture created a file"
    # Enter in the width box does not press "Go!".
    x key Tab Tab ctrl+a
    x type --delay 15 abc
    x key Return
    sleep 1
    ! x search --onlyvisible --name '^lumirack$' >/dev/null || fail "Enter in the width box pressed Go!"
    x key shift+Tab space
    expect_error_box "'abc' is not a valid integer value."
    # The window answers at once: a good width, and Go! without a video.
    capture 1 10
    expect_error_box "No MCI device open."
    # And still works: a video opens and shows.
    open_video "$lossless"
    expect_panel 0 240 0 "the video after the error boxes"
    # The close button of the window manager's frame, top right.
    frame_top=$((ay - $(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= *//' | cut -d, -f3)))
    frame_right=$((ax + cw + $(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= *//' | cut -d, -f2)))
    x mousemove $((frame_right - 12)) $((frame_top + 10))
    sleep 0.3
    shot close-button
    x click 1
    wait_app_exit
    [ "$status" = 0 ] || fail "the close button ended the program with status $status"
    ;;

*)
    fail "unknown flow $flow"
    ;;
esac
log "$flow passed"
