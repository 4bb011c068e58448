#!/usr/bin/env bash
# The game heard: a real run under Xvfb with OpenAL Soft writing what it
# plays to a wave file, measured with sox. The scene's cubes start in the
# air: silence until the first lands on the bobbing platform (right of the
# camera), the second on the turning one (left of it) 0.225 s later, the
# hardest hits (cubes from 40 and 80 m on the one below) 2.0 and 3.17 s
# after the first; nothing clips, standard error stays empty, log.txt keeps
# its lines. Paused (P), the sound stops and goes on where it was.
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

# Paused while the first landing rings (the platform rings for more than a
# second), the sound stops at once and goes on where it was: an unbroken
# run of exact zeros as long as the pause, with the ring about as loud
# after it as before it.
rm -f "$wav"
rm -rf "$work/game"
make_workdir "$config"
start_playing
for _ in $(seq 100); do
  level=$(sox --ignore-length "$wav" -n stats 2>&1 | awk '/^Max level/ {print $3}')
  awk -v l="${level:-0}" 'BEGIN {exit !(l > 0)}' && break
  sleep 0.1
done
sleep 0.3
xdotool keydown p
sleep 0.1
xdotool keyup p
sleep 1.5
xdotool keydown p
sleep 0.1
xdotool keyup p
sleep 1
press Escape
press Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after pausing"
# The longest run of zeros after the first sound, and the level of the
# 20 ms before and after it.
sox "$wav" -t dat - 2>/dev/null | awk '
  /^;/ {next}
  {
    t = $1; s = $2 * $2 + $3 * $3
    if (!heard) {if (s > 0) heard = 1; next}
    if (s == 0) {if (!zero) {zero = 1; from = t}; next}
    if (zero && t - from > best) {best = t - from; start = from; end = t}
    zero = 0
  }
  END {print start, end, best}' >"$work/pause.txt"
read -r pause_start pause_end pause_length <"$work/pause.txt"
awk -v l="${pause_length:-0}" 'BEGIN {exit !(l > 1.2 && l < 2.5)}' ||
  fail "no silence as long as the pause (longest: ${pause_length:-none} s)"
rms() { sox "$wav" -n trim "$1" 0.02 stats 2>&1 | awk '/^RMS lev dB/ {print $4}'; }
before=$(rms "$(awk -v t="$pause_start" 'BEGIN {print t - 0.03}')")
after=$(rms "$pause_end")
awk -v b="$before" -v a="$after" 'BEGIN {d = a - b; exit !(b > -90 && d > -8 && d < 8)}' ||
  fail "the sound does not go on where it was after the pause ($before dB before, $after dB after)"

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
echo "sound: first sound at $first s; $summary peak $peak; paused $pause_length s at $pause_start s, $before dB before, $after dB after"
exit 0
