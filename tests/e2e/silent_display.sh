#!/usr/bin/env bash
# An X server that accepts the connection and never answers must not hold
# start-up for ever: after about 10 s standard error names the display, and
# start-up fails through the fatal-error path with exit code 1. A SIGTERM
# during that wait (log.txt open, the video system not yet started) ends the
# wait at once, through the same path: the process is never killed outright.
source "$(dirname "$0")/common.bash" "$1" "$2"

python3 - >"$work/server.txt" <<'PY' &
import socket, time
for number in range(100, 200):
    server = socket.socket()
    try:
        server.bind(('127.0.0.1', 6000 + number))
    except OSError:
        server.close()
        continue
    server.listen(8)
    print(number, flush=True)
    clients = []
    server.settimeout(120)
    while True:
        try:
            clients.append(server.accept()[0])  # kept open, never answered
        except socket.timeout:
            break
    break
PY
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; cleanup' EXIT
for _ in $(seq 50); do [ -s "$work/server.txt" ] && break; sleep 0.1; done
number=$(head -n 1 "$work/server.txt")
[ -n "$number" ] || fail "no port free for the silent server"

make_workdir ''
start=$SECONDS
(cd "$work/game" && env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY="127.0.0.1:$number" \
  timeout -s KILL 60 "$exe" >"$work/stdout.txt" 2>"$work/stderr.txt")
code=$?
elapsed=$((SECONDS - start))
[ "$code" -eq 1 ] || fail "exit code $code with a silent display (137: still waiting after 60 s)"
[ "$elapsed" -ge 9 ] && [ "$elapsed" -le 40 ] || fail "gave up after $elapsed s, not about 10 s"
grep -qF "DISPLAY=127.0.0.1:$number: the X server accepted the connection but did not answer within 10 s" \
  "$work/stderr.txt" || fail "standard error does not name the silent display"
log_lines | grep -q 'ERROR: 0x' || fail "the failure did not reach log.txt"
log_lines | grep -q 'END OF DEBUG CONSOLE' && fail "a failed start-up ran the shut-down"

rm -rf "$work/game"
make_workdir ''
(cd "$work/game" && exec env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY="127.0.0.1:$number" \
  "$exe" >"$work/stdout.txt" 2>"$work/stderr.txt") &
game_pid=$!
sleep 2
start=$SECONDS
kill -TERM "$game_pid"
wait_game 30
code=$?
elapsed=$((SECONDS - start))
[ "$code" -eq 1 ] || fail "exit code $code after SIGTERM while waiting for a silent display (143: killed)"
[ "$elapsed" -le 5 ] || fail "still waiting $elapsed s after SIGTERM"
grep -qF "DISPLAY=127.0.0.1:$number: the X server had not answered when the game was told to stop" \
  "$work/stderr.txt" || fail "standard error does not say why start-up stopped"
log_lines | head -n 1 | grep -qF 'START OF DEBUG CONSOLE' || fail "log.txt lost its start banner"
log_lines | grep -q 'ERROR: 0x' || fail "the stopped start-up did not reach log.txt"
echo "silent_display: passed"
