#!/usr/bin/env bash
# Records the committed grip replay again: starts the real game in Debug mode
# under Xvfb with --record and plays about 80 seconds as a player would, with
# real X key and mouse events from xdotool: spawning three cubes in the
# console, the physics wireframe on, taking hold of a cube with E, carrying
# it while walking and turning, throwing it at the wall with the left mouse
# button, taking hold of another and dropping it, R while holding one, then
# `remove cube` and `remove cube all`, and Escape to quit. Needed after a
# change that alters the simulation on purpose. The new recording is then
# replayed by the test that checks the committed one
# (ReplayRunTest.TheGripRecordingHoldsAGrabAndAThrow in the built test_app
# beside the game): it must match and hold a grab and a throw, or the script
# fails, since a press of E or the button can miss on a busy machine.
# Usage: tests/replay/record_grip_session.sh BUILT_GAME [OUTPUT] [SHOTS_FOLDER]
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/common.bash" "$(realpath "$1")" "$(cd "$here/../.." && pwd)"
output=$(realpath -m "${2:-$here/grip_session.replay}")
shots=${3:-}

source "$here/playing.bash"

# click: the left mouse button held across a few frames.
click() {
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}

# console LINE: opens the developer console, types the line, submits it and
# closes the console again.
console() {
  press grave
  xdotool type --delay 40 "$1"
  press Return
  press grave
}

# No key repeats: on a busy machine a key held a little long by xdotool would
# type its character twice in the console.
start_display -ardelay 60000
start_recording 1

# The player starts at (1, 0.3, -1) looking along +z.
console "spawn cube 1 1 0.5 0"      # right in front
console "spawn cube 1 -0.5 0.5 1.5" # ahead, a little to the left
console "spawn cube 1 2.5 0.5 1"    # ahead, to the right
sleep 0.8
press F8                             # the physics wireframe
shot spawned
press e                              # take hold of the cube in front
sleep 0.6
shot holding
hold "w" 0.8                         # carry it forward
orbit -8 0 60                        # turn left, towards the wall
shot carrying
hold "w" 1.0                         # carry it towards the wall
click                                # and throw it at the wall
sleep 1.0
shot thrown
orbit 8 0 25                         # turn back to the other cubes
hold "s" 0.5
press e                              # take hold of the nearest in reach, if any
hold "d" 0.6
press e                              # and drop it
sleep 0.8
hold "w" 0.4
press e                              # hold one again
sleep 0.5
press r                              # R lets go before everything goes back
sleep 0.8
shot reset
console "remove cube"
sleep 0.5
console "remove cube all"
sleep 0.8
shot removed
press Escape                         # Debug mode: quits at once
wait_game 20 || fail "exit code $? after Escape"
[ -s "$output" ] || fail "no recording in $output"
echo "record_grip_session: $(stat -c %s "$output") bytes in $output"

tests=$(dirname "$exe")/tests/test_app
[ -x "$tests" ] || fail "no $tests to check the recording with (build the tests)"
(cd "$root" && VORLANDIS_GRIP_REPLAY="$output" SDL_VIDEODRIVER=offscreen VORLANDIS_NO_MESSAGE_BOXES=1 \
  "$tests" --gtest_filter=ReplayRunTest.TheGripRecordingHoldsAGrabAndAThrow >"$work/check.txt" 2>&1) || {
  grep -E 'Failure|Expected|actual|fastest' "$work/check.txt" >&2
  fail "the recording in $output does not hold a grab and a throw, or does not replay"
}
echo "record_grip_session: the recording replays and holds a grab and a throw"
