#!/usr/bin/env bash
# Makes docs/window.png: under a virtual X display, the Lumatick window and the sign emulator's
# window side by side, a few seconds after a click on "Poll Now" has sent the demo workbook's
# first sheet, so that the panel shows lit text. Not a test; needs xvfb-run, xdotool and
# ImageMagick's import.
#   both_windows.sh LUMATICK SIGNSIM SOURCE_DIR OUT.png      (TRACE=1 shows each step)
set -euo pipefail
app="$(realpath "$1")"
sim="$(realpath "$2")"
src="$(realpath "$3")"
out="$(realpath -m "$4")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The window runs from a scratch folder that holds its settings and the workbook, named relative
# to that folder, so that the picture shows no path of this machine.
cp "$app" "$work/lumatick"
cp "$src/app/demo/messages-demo.xls" "$work/"
"$src/scripts/write-demo-settings" "$work/lumatick.oxp" "messages-demo.xls" "127.0.0.1:2323" 1

cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
work="$1"
sim="$(realpath "$2")"
out="$3"
cd "$work"
env -u QT_QPA_PLATFORM LC_ALL=C "$sim" --window 127.0.0.1:2323 >sign.txt 2>&1 &
sim_pid=$!
env -u QT_QPA_PLATFORM LC_ALL=C ./lumatick &
app_pid=$!
trap 'kill "$app_pid" "$sim_pid" 2>/dev/null || true; wait || true' EXIT
main="$(timeout 20 xdotool search --sync --onlyvisible --name '^Lumatick 1\.0$' | head -n 1)"
sign="$(timeout 20 xdotool search --sync --onlyvisible --name '^Lumatick sign$' | head -n 1)"
# No window manager: the windows go where they are put, the sign right of the main window and
# as high as it.
eval "$(xdotool getwindowgeometry --shell "$main")"
main_width="$WIDTH"
main_height="$HEIGHT"
xdotool windowmove "$main" 0 0
xdotool windowmove "$sign" "$main_width" 0
xdotool windowsize "$sign" 700 "$main_height"
# The middle of "Poll Now" (12, 108, 75 x 25 in the window's client area).
xdotool mousemove --window "$main" 49 120 click 1
timeout 20 bash -c "until grep -q '^connection 1 closed' sign.txt; do sleep 0.1; done"
# Three seconds bring the first message 96 LEDs in: its start stands at the panel's left edge.
sleep 3
xdotool mousemove 0 1000
import -window root -crop "$((main_width + 700))x${main_height}+0+0" +repage "$out"
cat sign.txt
SESSION
xvfb-run -a -s "-screen 0 1400x400x24" bash ${TRACE:+-x} "$work/session.sh" "$work" "$sim" "$out"
