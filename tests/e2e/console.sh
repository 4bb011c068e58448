#!/usr/bin/env bash
# Starts the real game in Debug mode under Xvfb and uses the developer
# console as a player would: the key left of 1 opens it over the paused
# world, typing "spawn cube 3" and Enter adds three cubes, the same key
# closes it. Checks the picture at each step and the entity count through
# the status line (comma twice from the player selects the last entity).
# Then on a German layout, where that key is the dead key ^: its accent must
# not fall on the first letter typed into the console ("exit", not "êxit").
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

make_workdir '[display]
WindowWidth=640
WindowHeight=480
WindowX=20
WindowY=20
[game]
Debug=1'
start_playing

shot() {
  import -window "$window" "$work/$1.png" 2>/dev/null || fail "no screenshot $1"
}
differing() {
  compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1
}
# Mean brightness (0..255) of the region WxH+X+Y of a shot.
brightness() {
  convert "$work/$1.png" -crop "$2" -colorspace Gray -format '%[fx:int(255*mean)]' info:
}

# Paused, the world stands still, so every change below is the console's.
press p
sleep 0.5
shot paused
press grave
sleep 0.3
shot open
[ "$(differing paused open)" -gt 100000 ] || fail "opening the console hardly changes the picture"
[ "$(brightness open 600x380+20+10)" -lt "$(brightness paused 600x380+20+10)" ] ||
  fail "the output area is not darker with the console open"

xdotool type --delay 80 'spawn cube 3'
press Return
press grave
sleep 0.3
shot closed
[ "$(differing paused closed)" -gt 1000 ] || fail "the three cubes at the origin do not show"

press comma
press comma
sleep 0.3
grep -q 'Camera: 12 (entity 12) -- ' "$work/stdout.txt" || fail "the last entity is not number 12 after spawning three cubes"

press Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after Escape"

setxkbmap -layout de || fail "cannot switch the display to a German layout"
start_playing
xdotool keydown 49  # the key left of 1, by its keycode: ^ here, a dead key
sleep 0.4
xdotool keyup 49
sleep 0.3
xdotool type --delay 80 'exit'
press Return
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after typing exit behind the dead key"
echo "console: passed"
