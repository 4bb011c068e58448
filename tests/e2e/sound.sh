#!/usr/bin/env bash
# The game heard: a real run under Xvfb with OpenAL Soft writing what it
# plays to a wave file, measured with sox. The scene's cubes start in the
# air: silence until the first lands on the bobbing platform (right of the
# camera), the second on the turning one (left of it) 0.225 s later, the
# hardest hit (a cube from 40 m on the one below) 2 s after the first;
# nothing clips, standard error stays empty, log.txt keeps its lines.
# Without a sound device the game plays silently and quits with 0; in
# Debug mode standard error says why, once.
source "$(dirname "$0")/common.bash" "$1" "$2"
command -v sox >/dev/null || { echo "sox is not installed"; exit 77; }
start_display

# No user configuration of the sound library may interfere.
mkdir -p "$work/home/.config"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
wav=$work/heard.wav
cat >"$work/alsoft.conf" <<EOF
[general]
drivers = wave
channels = stereo
frequency = 48000
hrtf = false
[wave]
file = $wav
EOF
export ALSOFT_CONF=$work/alsoft.conf ALSOFT_DRIVERS=wave

config='[display]
WindowWidth=640
WindowHeight=400
[game]
Debug=0
CameraWobble=0'
make_workdir "$config"
start_playing
sleep 5
press Escape
press Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after Escape twice"
[ -s "$work/stderr.txt" ] && fail "standard error is not empty"
expected_start='---> START OF DEBUG CONSOLE <---
Loading config files... done!
Creating main window handle... done!'
[ "$(log_lines | head -n 3)" = "$expected_start" ] || fail "log.txt does not start as it should"
[ "$(log_lines | tail -n 1)" = '----> END OF DEBUG CONSOLE <----' ] || fail "no end banner in log.txt"

[ -s "$wav" ] || fail "no wave file was written"
length=$(soxi -D "$wav" 2>/dev/null)
# A device closed by the shut-down finishes the file's header: a plausible
# length, not the unfinished file's 2^32 - 1 bytes.
awk -v l="$length" 'BEGIN {exit !(l > 5 && l < 60)}' || fail "the recording is $length s long"
peak=$(sox "$wav" -n stats 2>&1 | awk '/^Max level/ {max = $3} /^Min level/ {min = -$3} END {print (max > min ? max : min)}')
awk -v p="$peak" 'BEGIN {exit !(p > 0.01 && p < 1)}' || fail "peak level $peak (nothing heard, or clipping)"

# 10 ms windows: "time rmsLeft rmsRight", and the time of the first sample
# that is not exactly 0 (the wave output writes silence as zeros).
sox "$wav" -t dat - 2>/dev/null | awk '
  /^;/ {next}
  {
    if (first == "" && ($2 != 0 || $3 != 0)) first = $1
    l += $2 * $2; r += $3 * $3; n++
    if (n == 480) {printf "%.2f %.6f %.6f\n", $1, sqrt(l / n), sqrt(r / n); l = r = n = 0}
  }
  END {print first > "/dev/stderr"}' >"$work/windows.txt" 2>"$work/first.txt"
first=$(cat "$work/first.txt")
[ -n "$first" ] || fail "the recording is silent"
awk -v t="$first" 'BEGIN {exit !(t > 0.3)}' || fail "sound at $first s, before any cube can have landed"

# Loud onsets: windows at least 4 times the one before and within 30 dB of
# the loudest window, with left and right energy.
awk 'NR == FNR {m = $2 > m ? $2 : m; m = $3 > m ? $3 : m; next}
     {s = $2 + $3; if (s > 0.03 * m && s > 4 * prev) print $1, $2, $3; prev = s}' \
  "$work/windows.txt" "$work/windows.txt" >"$work/onsets.txt"
read -r t1 l1 r1 < <(sed -n 1p "$work/onsets.txt")
read -r t2 l2 r2 < <(sed -n 2p "$work/onsets.txt")
summary="onsets: $(head -n 5 "$work/onsets.txt" | tr '\n' ';')"
[ -n "${t2:-}" ] || fail "fewer than two cubes heard landing ($summary)"
awk -v a="$t1" -v f="$first" 'BEGIN {exit !(a - f < 0.02)}' || fail "the first sound ($first s) is not the first landing ($summary)"
awk -v a="$t1" -v b="$t2" 'BEGIN {d = b - a; exit !(d > 0.165 && d < 0.3)}' ||
  fail "the second landing is not about 0.225 s after the first ($summary)"
awk -v l="$l1" -v r="$r1" 'BEGIN {exit !(r > 1.4 * l)}' || fail "the first landing is not on the right ($summary)"
awk -v l="$l2" -v r="$r2" 'BEGIN {exit !(l > 1.4 * r)}' || fail "the second landing is not on the left ($summary)"
# The two hardest hits, cubes from 40 m and 80 m on the one below (27 and
# 39 m/s), come 2.0 and 3.17 s after the first landing.
for after in 2.0 3.17; do
  awk -v a="$t1" -v d="$after" '{if ($1 - a > d - 0.15 && $1 - a < d + 0.25) found = 1} END {exit !found}' \
    "$work/onsets.txt" || fail "no hit heard $after s after the first landing ($summary)"
done

# No sound device: silent play, exit code 0; Debug mode names the reason once.
export ALSOFT_DRIVERS=none
for debug in 0 1; do
  rm -rf "$work/game"
  make_workdir "[display]
WindowWidth=640
WindowHeight=400
[game]
Debug=$debug"
  start_playing
  press Escape
  [ "$debug" -eq 0 ] && press Escape
  wait_game 20
  code=$?
  [ "$code" -eq 0 ] || fail "exit code $code without a sound device (Debug=$debug)"
  said=$(grep -c '^sound: ' "$work/stderr.txt")
  if [ "$debug" -eq 1 ]; then
    [ "$said" -eq 1 ] && grep -q '^sound: no sound device could be opened; playing without sound$' "$work/stderr.txt" ||
      fail "Debug mode does not say once why there is no sound"
  else
    [ -s "$work/stderr.txt" ] && fail "standard error is not empty without a sound device"
  fi
done
echo "sound: first sound at $first s; $summary peak $peak"
exit 0
