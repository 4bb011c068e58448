# Shared by tests/e2e/installed_game.sh and scripts/package, after common.bash:
# `loadmap course` in an installed game, typed into its developer console as
# a player would, must read the installed map.
#
# check_installed_loadmap GAME DATA: GAME is the installed executable, DATA
# its data folder; HOME and the XDG variables point at a scratch tree whose
# config.ini has been made by a first start. Turns Debug mode on there, plays
# under the display (start_display first) with --record, and checks that the
# recording holds the installed maps/course.json, bytes and all (a replay
# keeps every scene file a load read), and that it replays offscreen.
check_installed_loadmap() {
  local game=$1 data=$2 config recording=$work/loadmap.replay
  config=${XDG_CONFIG_HOME:-$HOME/.config}/vorlandis/config.ini
  [ -f "$data/maps/course.json" ] || fail "no maps/course.json in $data"
  [ -f "$config" ] || fail "no $config from a first start"
  sed -i 's/^Debug=.*/Debug=1/' "$config"
  grep -qx 'Debug=1' "$config" || fail "no Debug line in $config"
  mkdir -p "$work/loadmap"
  unset SDL_VIDEODRIVER
  (cd "$work/loadmap" && exec "$game" --record "$recording" >"$work/loadmap.out" 2>"$work/stderr.txt") &
  game_pid=$!
  window=$(find_window) || exit 1
  xdotool mousemove --window "$window" 100 100 windowfocus --sync "$window" 2>/dev/null
  wait_main_loop
  press grave
  xdotool type --delay 80 'loadmap course'
  press Return
  press grave
  sleep 0.5
  press Escape
  wait_game 20 || fail "exit code $? after loadmap course"
  # One line of the map that the default scene does not hold.
  local line
  line=$(grep -m 1 '"capsule"' "$data/maps/course.json")
  [ -n "$line" ] || fail "$data/maps/course.json holds no capsule"
  grep -aqF "$line" "$recording" || fail "loadmap course did not read $data/maps/course.json"
  (cd "$work/loadmap" && SDL_VIDEODRIVER=offscreen "$game" --replay "$recording" --fast >"$work/replayed.txt" 2>&1) ||
    fail "the recording of loadmap course does not replay: $(tail -n 3 "$work/replayed.txt")"
  tail -n 1 "$work/replayed.txt" | grep -q '^replay matches: ' || fail "the replay said: $(tail -n 1 "$work/replayed.txt")"
}
