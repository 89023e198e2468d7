#!/usr/bin/env bash
# Under a virtual X display: the real lumatick executable with the demo settings, a real mouse
# click on "Poll Now" (xdotool), and the sign emulator printing the sample's messages.
#   demo_click_test.sh LUMATICK SIGNSIM SOURCE_DIR
# Every wait is bounded; the window's own one-second timer sends the first sheet after the click.
set -euo pipefail
app="$1"
sim="$2"
src="$3"

work="$(mktemp -d)"
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Bounded wait for a line in a file: wait_for FILE PATTERN SECONDS
wait_for() {
    timeout "$3" bash -c "until grep -q -- \"\$1\" \"\$0\"; do sleep 0.1; done" "$1" "$2"
}

"$sim" 127.0.0.1:0 >"$work/sign.txt" 2>&1 &
sim_pid=$!
wait_for "$work/sign.txt" "^listening on" 10
port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sign.txt")"

# The settings live beside the executable, so the window runs from a copy in the scratch folder.
cp "$app" "$work/lumatick"
"$src/scripts/write-demo-settings" "$work/lumatick.oxp" "$src/app/demo/messages-demo.xls" \
    "127.0.0.1:$port" 1

cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
work="$1"
env -u QT_QPA_PLATFORM LC_ALL=C "$work/lumatick" &
app_pid=$!
window="$(timeout 20 xdotool search --sync --onlyvisible --name '^Lumatick 1\.0$' | head -n 1)"
# The middle of "Poll Now" (12, 108, 75 x 25 in the window's client area).
xdotool mousemove --window "$window" 49 120 click 1
# The automatic poll would come only after a minute: messages within 20 s come from the click.
timeout 20 bash -c "until grep -q '^connection 1 closed' '$work/sign.txt'; do sleep 0.1; done"
kill "$app_pid"
wait "$app_pid" || true
SESSION
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/session.sh" "$work"

cat "$work/sign.txt"
grep -qx "001 Welcome to Lumatick" "$work/sign.txt"
grep -qx "002 Messages come from a workbook, one sheet per group" "$work/sign.txt"
grep -qx "003 Café au lait €2" "$work/sign.txt"
grep -qx "connection 1 closed: 3 messages" "$work/sign.txt"
echo "demo click: passed"
