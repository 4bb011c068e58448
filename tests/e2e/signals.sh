#!/usr/bin/env bash
# SIGHUP (the terminal closing), SIGTERM and SIGINT each end the game through
# its normal shut-down: exit code 0 and the end banner in log.txt. A hang-up
# that was ignored when the game started (nohup) stays ignored.
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

config='[display]
WindowWidth=640
WindowHeight=400'

# A background job of a script starts with SIGINT ignored; the game is
# started with SIGINT at its default, as from a terminal.
for signal in HUP TERM INT; do
  rm -rf "$work/game"
  make_workdir "$config"
  (cd "$work/game" && exec env --default-signal=INT "$exe" >"$work/stdout.txt" 2>"$work/stderr.txt") &
  game_pid=$!
  find_window >/dev/null || exit 1
  wait_main_loop
  kill -s "$signal" "$game_pid"
  wait_game 20
  code=$?
  [ "$code" -eq 0 ] || fail "exit code $code after SIG$signal"
  log_lines | grep -qxF 'Main loop terminated!' || fail "no shut-down after SIG$signal"
  [ "$(log_lines | tail -n 1)" = '----> END OF DEBUG CONSOLE <----' ] || fail "no end banner after SIG$signal"
done

rm -rf "$work/game"
make_workdir "$config"
(cd "$work/game" && exec nohup "$exe" >"$work/stdout.txt" 2>"$work/stderr.txt") &
game_pid=$!
window=$(find_window) || exit 1
wait_main_loop
kill -HUP "$game_pid"
sleep 1
kill -0 "$game_pid" 2>/dev/null || fail "SIGHUP ended a game started with nohup"
[ "$(changed_pixels "$window")" -gt 0 ] || fail "the game stopped drawing after an ignored SIGHUP"
kill -TERM "$game_pid"
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM"
echo "signals: passed"
