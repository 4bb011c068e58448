# Shared by the scripts that record the committed replays: starting the game
# with --record into $output, a player's input as xdotool gives it, and
# screenshots into the folder $shots names (none when it is empty). Sourced
# after tests/e2e/common.bash, once the display is started.

# start_recording DEBUG: the game in a 960x540 window at the screen's corner
# with Debug=DEBUG (0 or 1), recording into $output; returns once it has the
# pointer and the focus and runs its main loop.
start_recording() {
  make_workdir "[display]
WindowWidth=960
WindowHeight=540
WindowX=0
WindowY=0
[game]
Debug=$1"
  unset SDL_VIDEODRIVER
  (cd "$work/game" && exec "$exe" --record "$output" >"$work/stdout.txt" 2>"$work/stderr.txt") &
  game_pid=$!
  window=$(find_window) || exit 1
  xdotool mousemove --window "$window" 480 270 windowfocus --sync "$window" 2>/dev/null
  wait_main_loop
}

# hold KEYS SECONDS: keys held down together for a while.
hold() {
  xdotool keydown $1
  sleep "$2"
  xdotool keyup $1
  sleep 0.2
}

# orbit DX DY STEPS: the mouse moved in small relative steps.
orbit() {
  for _ in $(seq "$3"); do
    xdotool mousemove_relative -- "$1" "$2"
    sleep 0.02
  done
  sleep 0.2
}

# shot NAME: the whole screen as $shots/NAME.png.
shot() {
  [ -n "$shots" ] && import -window root "$shots/$1.png" 2>/dev/null
  return 0
}
