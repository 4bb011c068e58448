#!/usr/bin/env bash
# Files the game cannot use are named on standard error and never freeze it:
# a FIFO as config.ini is no file (every setting at its default), a folder
# as log.txt leaves the game running without a log, and a shader the
# player may not read is reported as "Access is denied." in its box.
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

make_workdir ''
rm "$work/game/config.ini"
mkfifo "$work/game/config.ini"
start_game
window=$(find_window) || exit 1
wait_main_loop
grep -qxF 'config.ini: cannot be read (a FIFO, not a regular file); every setting keeps its default' \
  "$work/stderr.txt" || fail "no line about the FIFO config.ini"
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
kill -TERM "$game_pid"
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM with a FIFO config.ini"
[ -p "$work/game/config.ini" ] || fail "the FIFO config.ini was replaced"
[ "$geometry" = 1280x800 ] || fail "window $geometry, not the desktop's size as without a config.ini"

# log.txt a folder: Debug mode shows the log's lines on standard output.
rm -rf "$work/game"
make_workdir '[display]
WindowWidth=640
WindowHeight=400
[game]
Debug=1'
mkdir "$work/game/log.txt"
start_game
find_window >/dev/null || exit 1
for _ in $(seq 200); do
  grep -q 'Entering main loop' "$work/stdout.txt" && break
  kill -0 "$game_pid" 2>/dev/null || fail "the game exited without a log.txt"
  sleep 0.1
done
kill -TERM "$game_pid"
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code without a log.txt"
grep -q 'END OF DEBUG CONSOLE' "$work/stdout.txt" || fail "no shut-down without a log.txt"
grep -qxF 'log.txt: cannot be written (a folder, not a regular file); the game runs without a log' \
  "$work/stderr.txt" || fail "no line about log.txt"

# A shader the player may not read. Root reads any file through its
# capabilities to override file permissions, so as root the game runs
# without them (no other user is needed, and every path stays reachable).
# Where they cannot be dropped the case cannot be made: exit 77, a skip.
rm -rf "$work/game"
make_workdir ''
chmod 000 "$work/game/Shaders/test.hlsl"
runner=()
skip() {
  echo "unusable_files: skipped ($1)"
  exit 77
}
if [ "$(id -u)" -eq 0 ]; then
  runner=(setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search --)
  "${runner[@]}" true 2>/dev/null || skip "root's capabilities cannot be dropped here"
fi
"${runner[@]}" cat "$work/game/Shaders/test.hlsl" >/dev/null 2>&1 && skip "file permissions are not enforced here"
(cd "$work/game" && SDL_VIDEODRIVER=offscreen VORLANDIS_NO_MESSAGE_BOXES=1 HOME="$work/game" \
  timeout -s KILL 60 "${runner[@]}" "$exe" >"$work/stdout.txt" 2>"$work/stderr.txt")
code=$?
[ "$code" -eq 1 ] || fail "exit code $code with an unreadable shader"
grep -qF 'Error code: Access is denied. (0x80070005)' "$work/stderr.txt" || fail "the box does not say access is denied"
[ "$(log_lines | tail -n 2 | head -n 1)" = 'Loading shaders... ERROR: 0x80070005' ] || fail "log does not end at the shader step"
echo "unusable_files: passed"
