# Judges one soak run's memory from its sampler's lines
#   <seconds> <resident KiB> <C heap in use KiB> <C heap held KiB>
# (each the highest of 10 s). Variables: name (the run's name in the
# messages) and warm (the warm-up, seconds).
# Prints the figures at the start, after the warm-up and at the end; exits 1
# when the run fails, 0 when it passes, 3 when it is too short to judge
# (shorter than twice the warm-up). A run passes when, after the warm-up,
#   - the highest resident figure of the last half is less than 1 MB above
#     the highest from the warm-up to the middle;
#   - the heap in use never rises 1 MB or more above its warm-up highest;
#   - the heap held at the end is within 8 MB of the highest heap in use.
{ t[NR] = $1; rss[NR] = $2 / 1024; use[NR] = $3 / 1024; held[NR] = $4 / 1024 }
END {
  if (NR == 0) { printf "soak %s: no samples\n", name; exit 1 }
  w = 1
  for (i = 1; i <= NR; i++) if (t[i] <= warm) w = i
  half = t[NR] / 2
  warmLow = warmHigh = use[1]; earlyRss = 0; lateRss = 0; laterHigh = 0; peak = 0
  for (i = 1; i <= NR; i++) {
    if (use[i] > peak) peak = use[i]
    if (i <= w) {
      if (use[i] < warmLow) warmLow = use[i]
      if (use[i] > warmHigh) warmHigh = use[i]
    } else if (use[i] > laterHigh) laterHigh = use[i]
    if (i >= w && t[i] <= half && rss[i] > earlyRss) earlyRss = rss[i]
    if (t[i] > half && rss[i] > lateRss) lateRss = rss[i]
  }
  printf "soak %s: resident %.1f MB at the start (%d s), %.1f MB after the warm-up (%d s), %.1f MB at the end (%d s)\n",
    name, rss[1], t[1], rss[w], t[w], rss[NR], t[NR]
  printf "soak %s: heap in use / held %.1f / %.1f MB after the warm-up, %.1f / %.1f MB at the end\n",
    name, use[w], held[w], use[NR], held[NR]
  later = NR > w ? sprintf("at most %.1f MB after it", laterHigh) : "no figures after it"
  printf "soak %s: heap in use %.1f to %.1f MB during the warm-up, %s; held at the end %+.1f MB from the highest in use (%.1f MB)\n",
    name, warmLow, warmHigh, later, held[NR] - peak, peak
  if (half < warm) { printf "soak %s: shorter than twice the warm-up: not judged\n", name; exit 3 }
  growth = lateRss - earlyRss
  printf "soak %s: resident memory over the last half: highest %.1f MB against %.1f MB before it (from the warm-up): %+.1f MB\n",
    name, lateRss, earlyRss, growth
  bad = 0
  if (growth >= 1) { printf "soak %s: FAILED: resident memory grew by 1 MB or more over the last half\n", name; bad = 1 }
  if (laterHigh - warmHigh >= 1) { printf "soak %s: FAILED: heap in use rose 1 MB or more above its warm-up range\n", name; bad = 1 }
  if (held[NR] - peak > 8) { printf "soak %s: FAILED: heap held at the end more than 8 MB above the highest in use\n", name; bad = 1 }
  if (!bad) printf "soak %s: passed: memory settled\n", name
  exit bad
}
