#!/usr/bin/env bash
# Standard streams the game cannot use must neither freeze it nor corrupt
# log.txt. Started with standard output or error closed, log.txt keeps only
# its own lines. With both on a pipe that nobody reads, a Debug run (whose
# status line writes to standard output every 0.1 s) keeps drawing frames
# and ends on SIGTERM with its whole shut-down.
source "$(dirname "$0")/common.bash" "$1" "$2"
filler_pid=
trap '[ -n "$filler_pid" ] && kill "$filler_pid" 2>/dev/null; cleanup' EXIT
start_display

debug_config='[display]
WindowWidth=640
WindowHeight=400
[game]
Debug=1'

# Ends the running game with SIGTERM and checks the shut-down reached the log.
terminate_cleanly() {
  kill -TERM "$game_pid"
  wait_game 20
  local code=$?
  [ "$code" -eq 0 ] || fail "exit code $code after SIGTERM ($1)"
  [ "$(log_lines | tail -n 1)" = '----> END OF DEBUG CONSOLE <----' ] || fail "no end banner ($1)"
}

log_is_clean() {
  grep -qv $'\r$' "$work/game/log.txt" && fail "log.txt has a line without CR LF ($1)"
  grep -q -e 'Camera:' -e 'Error' "$work/game/log.txt" && fail "console or error text in log.txt ($1)"
  return 0
}

# Standard output closed: the status line must not find log.txt in its place.
make_workdir "$debug_config"
(cd "$work/game" && exec "$exe" >&- 2>"$work/stderr.txt") &
game_pid=$!
find_window >/dev/null || exit 1
wait_main_loop
sleep 1
terminate_cleanly "standard output closed"
log_is_clean "standard output closed"

# Standard error closed and a shader missing: the error texts must not land
# in log.txt, which ends at the failing step.
rm -rf "$work/game"
make_workdir '[display]
WindowWidth=640
WindowHeight=400'
rm "$work/game/Shaders/test.hlsl"
(cd "$work/game" && VORLANDIS_NO_MESSAGE_BOXES=1 exec "$exe" >"$work/stdout.txt" 2>&-) &
game_pid=$!
wait_game 30
code=$?
[ "$code" -eq 1 ] || fail "exit code $code after a failed start-up with standard error closed"
[ "$(log_lines | tail -n 2 | head -n 1)" = 'Loading shaders... ERROR: 0x80070002' ] || fail "log does not end at the failing step"
log_is_clean "standard error closed"

# Standard output and error on a FIFO that is full and never read.
rm -rf "$work/game"
make_workdir "$debug_config"
mkfifo "$work/fifo"
python3 - "$work/fifo" >"$work/filler.txt" <<'PY' &
import os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NONBLOCK)  # a reader that never reads
for size in (4096, 1):
    try:
        while True:
            os.write(fd, b'x' * size)
    except BlockingIOError:
        pass
print('full', flush=True)
time.sleep(600)
PY
filler_pid=$!
for _ in $(seq 50); do grep -q full "$work/filler.txt" && break; sleep 0.1; done
grep -q full "$work/filler.txt" || fail "the FIFO could not be filled"
(cd "$work/game" && exec "$exe" >"$work/fifo" 2>&1) &
game_pid=$!
window=$(find_window) || exit 1
wait_main_loop
[ "$(changed_pixels "$window")" -gt 0 ] || fail "the picture stands still with a stalled standard output"
sleep 1
[ "$(changed_pixels "$window")" -gt 0 ] || fail "the picture stopped with a stalled standard output"
terminate_cleanly "stalled standard output"
echo "standard_streams: passed"
