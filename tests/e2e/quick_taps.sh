#!/usr/bin/env bash
# Quick taps count: F12 tapped five times with its press and release sent
# back to back (`xdotool key --delay 0`), so both arrive in one frame, saves
# five screenshots, as do instant taps from remote desktops, on-screen
# keyboards and macro keys.
source "$(dirname "$0")/common.bash" "$1" "$2"

start_display
make_workdir '[display]
WindowWidth=640
WindowHeight=360
[game]
Debug=0'
start_playing

for _ in 1 2 3 4 5; do
  xdotool key --delay 0 F12
  sleep 0.4
done
# The shots are written in the background.
shots=0
for _ in $(seq 100); do
  shots=$(find "$work/game/screenshots" -name 'vorlandis-*.png' 2>/dev/null | wc -l)
  [ "$shots" -ge 5 ] && break
  sleep 0.1
done
[ "$shots" -eq 5 ] || fail "five quick F12 taps saved $shots screenshots"

# Escape twice, each as a quick tap: the first asks, the second quits.
xdotool key --delay 0 Escape
sleep 0.4
xdotool key --delay 0 Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after two quick Escape taps"
echo "quick_taps: passed"
