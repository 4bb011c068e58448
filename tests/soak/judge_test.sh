#!/usr/bin/env bash
# The soak's verdict (tests/soak/judge.awk) on made-up sampler lines: memory
# that swings within a cycle but settles passes, wherever its steps land
# before the middle of the run; a step in the last half, in-use above its
# warm-up range or a held heap far above the highest in use fails.
# Usage: judge_test.sh SOURCE_DIR
set -euo pipefail
judge=$1/tests/soak/judge.awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# samples SECONDS [FROM FIELD KIB]...: one line every 10 s up to SECONDS of a
# run whose resident memory swings 123-126 MB, heap in use 36.5-40.7 MB and
# held 1 MB above it over a 50-s cycle; each FROM FIELD KIB adds KIB to FIELD
# (2 resident, 3 in use, 4 held) from FROM seconds on.
samples() {
  local seconds=$1
  shift
  awk -v seconds="$seconds" -v changes="$*" 'BEGIN {
    n = split(changes, c, " ")
    for (t = 10; t <= seconds; t += 10) {
      phase = (t / 10) % 5
      f[2] = 123 * 1024 + phase * 768
      f[3] = 36.5 * 1024 + phase * 1075
      f[4] = f[3] + 1024
      for (i = 1; i + 2 <= n; i += 3) if (t >= c[i]) f[c[i + 1]] += c[i + 2]
      printf "%d %d %d %d\n", t, f[2], f[3], f[4]
    }
  }'
}

failures=0
# check NAME EXPECTED-EXIT EXPECTED-LINE SECONDS [CHANGES]...
check() {
  local name=$1 expected=$2 line=$3 seconds=$4
  shift 4
  samples "$seconds" "$@" >"$work/samples"
  local code=0
  awk -v name=run -v warm=300 -f "$judge" "$work/samples" >"$work/verdict" || code=$?
  if [ "$code" -ne "$expected" ] || ! grep -qF "$line" "$work/verdict"; then
    echo "FAIL $name: exit $code (expected $expected), expected a line with \"$line\":"
    cat "$work/verdict"
    failures=$((failures + 1))
  fi
}

check "settled" 0 "soak run: passed: memory settled" 1800
check "steps in the warm-up and before the middle" 0 "passed" 1800 \
  100 2 8192  100 4 8192  600 2 3072  600 3 512
check "resident step in the last half" 1 "FAILED: resident memory grew by 1 MB or more" 1800 1200 2 1024
check "resident step under 1 MB in the last half" 0 "passed" 1800 1200 2 900
check "in use above the warm-up range" 1 "FAILED: heap in use rose 1 MB or more" 1800 1500 3 1024
check "held 8.8 MB above the highest in use at the end" 1 "FAILED: heap held at the end" 1800 1790 4 12288
check "held 7.8 MB above the highest in use at the end" 0 "held at the end +7.8 MB" 1800 1790 4 11264
check "held above in use only before the end" 0 "passed" 1800 400 4 16384 1000 4 -16384
check "shorter than twice the warm-up" 3 "not judged" 500 400 2 8192
check "figures at the warm-up and the end" 0 \
  "heap in use / held 36.5 / 37.5 MB after the warm-up, 36.5 / 37.5 MB at the end" 1800

: >"$work/samples"
if awk -v name=run -v warm=300 -f "$judge" "$work/samples" >/dev/null; then
  echo "FAIL no samples: judged as passed"
  failures=$((failures + 1))
fi
exit $((failures > 0))
