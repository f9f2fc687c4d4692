#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Retakes docs/window.png: the real program under a virtual X server with a window
# manager, a generated test video opened through File > Open AVI and captured with
# a slit 5 pixels wide.
#
#   docs/screenshot.sh [path/to/lumirack]     (default: build/release/lumirack)
#
# Needs xvfb, openbox, xdotool, x11-utils, imagemagick and ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:-$here/build/release/lumirack}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=360x240:rate=25" \
    -vf "crop=320:240:40:0,hue=h=t*150" -t 2.4 -c:v mjpeg -q:v 3 "$work/demo.avi"

cat >"$work/session.sh" <<INNER
#!/usr/bin/env bash
set -eu
openbox >/dev/null 2>&1 &
sleep 1
"$program" &
pid=\$!
sleep 2
win=\$(xdotool search --name "Lumirack Simulation" | head -1)
xdotool windowactivate --sync "\$win" || true
sleep 0.5
X=\$(xwininfo -id "\$win" | awk '/Absolute upper-left X/{print \$4}')
Y=\$(xwininfo -id "\$win" | awk '/Absolute upper-left Y/{print \$4}')
menu=\$(( \$(xwininfo -id "\$win" | awk '/Height/{print \$2}') - 304 ))
xdotool key --window "\$win" alt+f; sleep 0.5; xdotool key o; sleep 1.5
xdotool type --delay 20 "$work/demo.avi"; xdotool key Return; sleep 1.5
xdotool mousemove \$((X + 270)) \$((Y + menu + 266)) click 1; sleep 0.3
xdotool key ctrl+a BackSpace; xdotool type 5; sleep 0.3
xdotool mousemove \$((X + 197)) \$((Y + menu + 268)) click 1; sleep 3
import -window root "$work/root.png"
xdotool key --window "\$win" alt+f; sleep 0.5; xdotool key x
wait "\$pid"
INNER
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1024x600x24" "$work/session.sh"
# The window's frame as the window manager placed it (at 192, 107).
convert "$work/root.png" -crop 672x352+190+106 +repage "$here/docs/window.png"
echo "wrote $here/docs/window.png"
