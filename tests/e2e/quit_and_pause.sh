#!/usr/bin/env bash
# Starts the real game under Xvfb and plays it from the keyboard: P pauses
# and resumes, and the paused picture shows the pulsing banner; with Debug
# off Escape asks first under a darkening veil and a second Escape quits;
# with Debug on one Escape quits. Checks the exit code and log.txt.
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

# The camera trails its target in float steps that can stop a few ulps
# short of it when frames are quick, and a later long frame moves it one
# more ulp: paused, that flips a pixel on some edge now and then. Without
# the trailing the eye sits on its goal, so a paused picture is exact.
config='[display]
WindowWidth=640
WindowHeight=400
WindowX=20
WindowY=20
[game]
Debug=0
CameraWobble=0'
make_workdir "$config"
start_playing
# Paused, the world stands still: only the banner changes as it pulses,
# centred on the window and 200 pixels below its top, and at its brightest
# it is white.
press p
sleep 0.3
for i in $(seq 0 7); do
  import -window "$window" "$work/paused$i.png" 2>/dev/null
  sleep 0.2
done
box=
for i in $(seq 1 7); do
  box=$(changed_box "$work/paused$((i - 1)).png" "$work/paused$i.png")
  [ -n "$box" ] && break
done
[ -n "$box" ] || fail "nothing pulses while paused"
read -r w h x y <<<"$box"
[ $((x + w / 2 - 320)) -ge -3 ] && [ $((x + w / 2 - 320)) -le 3 ] || fail "the banner ($box) is not centred"
[ "$y" -ge 200 ] && [ "$y" -le 212 ] && [ $((y + h)) -le 235 ] || fail "the banner ($box) does not start at y 200"
# The pulse is near its peak for about a tenth of each cycle: a busy
# machine may space the first shots past it, so keep looking for a while.
white_pixels() {
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -fuzz 4% -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info:
}
whitest=0
for i in $(seq 0 40); do
  if [ "$i" -le 7 ]; then
    shot="$work/paused$i.png"
  else
    shot="$work/paused-more.png"
    import -window "$window" "$shot" 2>/dev/null
  fi
  n=$(white_pixels "$shot")
  [ "$n" -gt "$whitest" ] && whitest=$n
  [ "$whitest" -gt 50 ] && break
done
[ "$whitest" -gt 50 ] || fail "the banner never shows white pixels ($whitest)"

# Running again, the platforms move.
press p
[ "$(changed_pixels "$window")" -gt 0 ] || fail "the picture stands still after resuming"

# Escape from the pause asks first: the same still picture under a veil of
# a quarter black (the banner's rows left out).
press p
import -window "$window" "$work/paused.png" 2>/dev/null
press Escape
kill -0 "$game_pid" 2>/dev/null || fail "one Escape quit with Debug off"
import -window "$window" "$work/veiled.png" 2>/dev/null
below_banner() { convert "$1" -crop 640x150+0+250 +repage -format '%[fx:mean]' info:; }
awk -v a="$(below_banner "$work/paused.png")" -v b="$(below_banner "$work/veiled.png")" \
  'BEGIN {exit !(a > 0.05 && b / a > 0.72 && b / a < 0.78)}' || fail "the quit confirmation does not darken by a quarter"
press Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after Escape twice"

expected='---> START OF DEBUG CONSOLE <---
Loading config files... done!
Creating main window handle... done!
Enumerating hardware...'
[ "$(log_lines | head -n 4)" = "$expected" ] || fail "log does not start with the banner and the first steps"
for line in 'Initializing D3D11... done!' 'Initializing RID objects... done!' 'Loading shaders... done!' \
  'Loading fonts... done!' 'Loading starting graphics... done!' 'Initializing physics... done!' 'Entering main loop...' \
  'Main loop terminated!' 'Cleaning D3D11... done!' 'Releasing files... done!'; do
  log_lines | grep -qxF "$line" || fail "log has no line '$line'"
done
[ "$(log_lines | tail -n 1)" = '----> END OF DEBUG CONSOLE <----' ] || fail "log does not end with the end banner"
grep -q $'\r$' "$work/game/log.txt" || fail "log lines do not end in CR LF"
# Mesa's software renderer shares the system's memory: it has no dedicated
# video memory, whatever the renderer query calls its video memory.
if log_lines | grep -q '^> llvmpipe'; then
  log_lines | grep -q '^> 0MB / ' || fail "a software renderer logged dedicated video memory"
fi
log_lines | awk '/^Initializing physics/ {a=NR} /^Entering main loop/ {b=NR} /^Main loop terminated/ {c=NR}
  /^Releasing files/ {d=NR} END {exit !(a && a < b && b < c && c < d)}' || fail "log lines out of order"
log_lines | awk '/^Loading shaders/ {a=NR} /^Loading fonts/ {b=NR} /^Loading starting graphics/ {c=NR}
  END {exit !(a && a < b && b < c)}' || fail "fonts are not loaded between the shaders and the starting graphics"

# Debug on: a single Escape quits at once.
rm -rf "$work/game"
make_workdir '[display]
WindowWidth=640
WindowHeight=400
[game]
Debug=1'
start_playing
press Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after Escape with Debug on"
grep -q 'Camera: 1 (entity 1) -- ' "$work/stdout.txt" || fail "no status line on the debug console"
grep -q '^fonts: "Consolas" is drawn with /.*' "$work/stderr.txt" || fail "Debug mode does not name the font files"
echo "quit_and_pause: passed"
