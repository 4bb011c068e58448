# Shared by the scripts that record the committed replays: a player's input
# as xdotool gives it, and screenshots into the folder $shots names (none
# when it is empty). Sourced after tests/e2e/common.bash.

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
