#!/usr/bin/env bash
# Starts the real game in Debug mode under Xvfb and walks the debug views
# from the keyboard, checking each on a screenshot: F6 shows the statistics
# panel's frames in the bottom-right corner, F7 once hides the panel (page 1),
# F7 again shows the input diagram's keys, F8 draws the physics wireframe.
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

make_workdir '[display]
WindowWidth=800
WindowHeight=600
WindowX=0
WindowY=0
ResolutionX=800
ResolutionY=600
[game]
Debug=1'
start_playing

# tap KEY: one press and release. The window acts on every key-down message,
# so no frame needs to see the key held; a held key could auto-repeat on a
# busy machine and step a page too far.
tap() {
  xdotool key "$1"
  sleep 0.7
}

# count COLOUR [GEOMETRY]: pixels of the window's screenshot that have that
# colour (give or take 1 %), in the region WxH+X+Y or the whole window.
count() {
  import -window "$window" "$work/shot.png" 2>/dev/null || fail "no screenshot"
  local crop=()
  [ $# -ge 2 ] && crop=(-crop "$2" +repage)
  convert "$work/shot.png" "${crop[@]}" -fuzz 1% -fill white -opaque "$1" -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info:
}

frame='rgb(0,186,186)'    # the panel's frames and ticks: (0, 0.73, 0.73)
corner='270x220+530+380'  # the bottom-right 270 x 220 pixels
key='rgb(102,102,102)'    # the diagram's grey keys: (0.4, 0.4, 0.4)
line='rgb(0,255,0)'       # the wireframe of resting and static bodies, the velocity lines

before=$(count "$frame" "$corner")
tap F6
shown=$(count "$frame" "$corner")
# Three frames 200 pixels wide, two edges each, and five ticks: well over 800 pixels.
[ "$shown" -gt $((before + 800)) ] || fail "F6 shows no statistics panel in the corner ($before -> $shown)"

keys_before=$(count "$key")
tap F7
page1=$(count "$frame" "$corner")
[ "$page1" -lt $((before + 100)) ] || fail "page 1 still shows the panel ($page1)"
tap F7
keys=$(count "$key")
[ "$keys" -gt $((keys_before + 5000)) ] || fail "F7 twice shows no input diagram ($keys_before -> $keys grey key pixels)"

tap F6
lines_before=$(count "$line")
tap F8
lines=$(count "$line")
[ "$lines" -gt $((lines_before + 300)) ] || fail "F8 draws no wireframe ($lines_before -> $lines green pixels)"

kill -0 "$game_pid" 2>/dev/null || fail "the game exited"
press Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
echo "debug_view: passed"
