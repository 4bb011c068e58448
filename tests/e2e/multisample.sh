#!/usr/bin/env bash
# Multisampling as it reaches the window: the real game under Xvfb, once
# with AAKind=1 and 4 samples a pixel and once without, each paused on its
# first frames and shot from the window. Both show the scene (not a blank
# or black window), and along the wall's lower edge, which stands still on
# the first frames, the multisampled one has the blended colours of a
# smoothed edge where the other has only the wall's and the sky's.
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

# shot AAKIND NAME: the window of a game started with that AAKind, paused.
shot() {
  make_workdir "[display]
WindowWidth=640
WindowHeight=360
WindowX=0
WindowY=0
ResolutionX=640
ResolutionY=360
AAKind=$1
AAMult=4"
  start_playing
  press p
  sleep 0.5
  import -window "$window" "$work/$2.png" 2>/dev/null || fail "no screenshot of the window ($2)"
  press Escape
  press Escape
  wait_game 20 || fail "exit code $? after quitting ($2)"
  [ ! -s "$work/stderr.txt" ] || fail "messages on standard error ($2): $(cat "$work/stderr.txt")"
  rm -rf "$work/game"
}

# blended NAME REGION: pixels of the shot in the region WxH+X+Y that have
# neither of its two most common colours.
blended() {
  convert "$work/$1.png" -crop "$2" +repage -format %c histogram:info:- |
    awk -F: '{print $1 + 0}' | sort -rn | awk 'NR > 2 {sum += $1} END {print sum + 0}'
}
# spread NAME: the standard deviation of the shot's brightness, 0..255.
spread() {
  convert "$work/$1.png" -colorspace Gray -format '%[fx:int(255*standard_deviation)]' info:
}

shot 0 plain
shot 1 smooth
for name in plain smooth; do
  [ "$(identify -format '%wx%h' "$work/$name.png")" = 640x360 ] || fail "the $name window is not 640x360"
  [ "$(spread "$name")" -ge 10 ] || fail "the $name window shows no scene (brightness spread $(spread "$name"))"
done
# The wall's lower edge, from (0, 290) to (117, 250), grey against the sky
# and nothing else in the region.
region=117x45+0+250
plain=$(blended plain "$region")
smooth=$(blended smooth "$region")
echo "multisample: $plain blended pixels along the wall's edge without multisampling, $smooth with 4 samples"
[ "$plain" -le 5 ] || fail "without multisampling the wall's edge has $plain blended pixels: the region is not that edge"
[ "$smooth" -ge 50 ] || fail "4 samples a pixel give $smooth blended pixels along the wall's edge: no smoothed edge reaches the window"
echo "multisample: passed"
