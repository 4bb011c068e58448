#!/usr/bin/env bash
# Two games share one world under Xvfb, as two players on one machine would:
# the first hosts on a UDP port, the second joins it. The client's player
# walks, the host spawns three cubes from its console and pauses; then each
# saves, and the two saves hold the same entities and players, bit for bit.
# The client leaves with Escape, and the host plays on.
source "$(dirname "$0")/common.bash" "$1" "$2"
start_display

port=$((42000 + $$ % 1000))
config='[display]
WindowWidth=480
WindowHeight=320
[game]
Debug=1'

# The host, in $work/game (common.bash's folder).
make_workdir "$config"
unset SDL_VIDEODRIVER
(cd "$work/game" && exec "$exe" --host "$port" >"$work/stdout.txt" 2>"$work/stderr.txt") &
game_pid=$!
host_pid=$game_pid
host=$(find_window) || exit 1
wait_main_loop

# The client, in a folder of its own.
mkdir -p "$work/client"
cp -r "$root/Shaders" "$work/client/"
printf '%s\n' "$config" >"$work/client/config.ini"
(cd "$work/client" && exec "$exe" --connect "127.0.0.1:$port" >"$work/client/stdout.txt" 2>"$work/client/stderr.txt") &
client_pid=$!
for _ in $(seq 100); do
  grep -q 'joined the shared world' "$work/client/stderr.txt" 2>/dev/null && break
  kill -0 "$client_pid" 2>/dev/null || fail "the client exited: $(cat "$work/client/stderr.txt")"
  sleep 0.1
done
grep -q 'joined the shared world at 127.0.0.1:[0-9]* as player 2' "$work/client/stderr.txt" ||
  fail "the client did not join: $(cat "$work/client/stderr.txt")"
grep -q 'player 2 joined the shared world' "$work/stderr.txt" || fail "the host did not see player 2 join"
client=$(xdotool search --name '^Vorlandis$' 2>/dev/null | grep -vx "$host" | head -n 1)
[ -n "$client" ] || fail "no second window"

# to WINDOW: the window gets the pointer and the keys.
to() {
  xdotool mousemove --window "$1" 50 50 windowfocus --sync "$1" 2>/dev/null
  sleep 0.2
}
# console WINDOW LINE: types a line into that game's developer console.
console() {
  to "$1"
  press grave
  xdotool type --delay 60 "$2"
  press Return
  press grave
}

to "$client"
hold_keys() { xdotool keydown $1; sleep "$2"; xdotool keyup $1; sleep 0.3; }
hold_keys w 1.0
console "$host" "spawn cube 3 0 2 3"
sleep 1.5
to "$host"
press p
sleep 1.0
console "$host" "save e2e"
console "$client" "save e2e"
sleep 0.5
for folder in "$work/game" "$work/client"; do
  [ -s "$folder/saves/e2e.json" ] || fail "no save in $folder: $(cat "$folder/stderr.txt" 2>/dev/null)"
done


python3 - "$work/game/saves/e2e.json" "$work/client/saves/e2e.json" <<'EOF' || fail "the saves differ"
import json, sys
host, client = (json.load(open(path)) for path in sys.argv[1:3])
for part in ("entities", "players", "platformPhase", "game"):
    if host.get(part) != client.get(part):
        print("the saves' " + part + " differ", file=sys.stderr)
        sys.exit(1)
players = [e for e in host["entities"] if e["kind"] == "player"]
if len(players) != 2 or len(host["entities"]) != 10 + 1 + 3:
    print("not two players and three more cubes: %d entities" % len(host["entities"]), file=sys.stderr)
    sys.exit(1)
walked = players[1]["state"]["transform"]["position"]
if abs(walked[0] - 1.6) + abs(walked[2] + 1.0) < 0.5:
    print("player 2 did not walk: %s" % walked, file=sys.stderr)
    sys.exit(1)
if host["game"] != {"state": "paused", "pausedBy": 1}:
    print("not paused by player 1: %s" % host["game"], file=sys.stderr)
    sys.exit(1)
EOF

# The client leaves; the host plays on without player 2.
to "$client"
press Escape
for _ in $(seq 100); do
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$client_pid" 2>/dev/null && fail "the client did not leave on Escape"
wait "$client_pid" || fail "the client's exit code was $?"
for _ in $(seq 100); do
  grep -q 'player 2 left the shared world' "$work/stderr.txt" && break
  sleep 0.1
done
grep -q 'player 2 left the shared world' "$work/stderr.txt" || fail "the host did not see player 2 leave"
kill -0 "$host_pid" 2>/dev/null || fail "the host stopped when the client left"
to "$host"
press Escape
wait_game 20
code=$?
[ "$code" -eq 0 ] || fail "the host's exit code was $code"
echo "shared_world: passed"
