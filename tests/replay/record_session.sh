#!/usr/bin/env bash
# Records the committed replay again: starts the real game under Xvfb with
# --record and plays about 20 seconds as a player would, with real X key,
# mouse and wheel events from xdotool: walking, sprinting, a jump onto the
# turning platform, orbiting and zooming, pausing, R, comma and period, and
# Escape twice to quit. Needed after a change that alters the simulation on
# purpose; every recording differs a little, since the frames fall
# differently each time.
# Usage: tests/replay/record_session.sh BUILT_GAME [OUTPUT] [SHOTS_FOLDER]
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/common.bash" "$(realpath "$1")" "$(cd "$here/../.." && pwd)"
output=$(realpath -m "${2:-$here/session.replay}")
shots=${3:-}

source "$here/playing.bash"

start_display
start_recording 0

shot start
hold "w a space" 0.3          # jump towards the turning platform
sleep 0.8
shot platform
sleep 2.0                     # ride it round
hold "d" 0.6                  # step off
orbit 8 0 25                  # orbit to the right
shot orbited
hold "w" 1.0                  # walk along the new heading
hold "Shift_L w" 1.2          # sprint
hold "space" 0.3              # jump
orbit 0 6 15                  # look from higher up
xdotool click 4; sleep 0.3    # zoom in with the wheel
xdotool click 5; sleep 0.3    # and out
xdotool click 5; sleep 0.3
xdotool mousedown 3           # right button held: drag up to zoom in
orbit 0 -3 10
xdotool mouseup 3
shot zoomed
press p                       # pause: the world stops, the camera stays free
orbit -10 0 15
shot paused
press p
hold "s" 0.8                  # walk back
press r                       # everything back where it started
press comma                   # follow the previous entity
sleep 0.5
press period
press period                  # and on
shot following
sleep 1.0
press Escape                  # asks first
press Escape                  # and quits
wait_game 20 || fail "exit code $? after Escape twice"
[ -s "$output" ] || fail "no recording in $output"
echo "record_session: $(stat -c %s "$output") bytes in $output"
