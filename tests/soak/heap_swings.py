#!/usr/bin/env python3
"""Reads a heaptrack recording and prints the allocation sites whose live
memory swings the most: for each site, the bytes it holds are followed
through the run (from --from seconds on, so start-up is left out, up to
--until seconds, so shut-down is too), and its
swing is the largest rise from a low to a later high, so memory that comes
and goes counts, and so does memory that only grows, but memory released
once and never taken again does not.

A site is the code that asked for the memory: the first frame outside the
C and C++ allocators (a library function, or the library alone when it has
no symbols) together with the innermost frames of the program that led
there, so "swrast_dri.so <- DrawIndexed <- DrawQuad <- DrawDebugView" names
both the library that holds the memory and the drawing that made it.

Usage: heap_swings.py RECORDING [--from SECONDS] [--until SECONDS] [--top N] [--program NAME]
RECORDING is heaptrack's .zst or .gz file; NAME is the file name of the
profiled executable (default: the one the recording names).
"""
import argparse
import collections
import gzip
import os
import re
import subprocess
import sys

# Frames that only pass the request on: the allocators and their wrappers.
ALLOCATOR_MODULES = ("libc.so", "libstdc++.so", "libheaptrack", "ld-linux")
PASSING_ON = re.compile(r"^(?:void |[\w:<>, *&]+ )?(?:operator new|malloc|calloc|realloc|posix_memalign|"
                        r"aligned_alloc|allocate|std::|__gnu_cxx::|btAlignedAlloc)")
OUR_FRAMES = 3  # frames of the program shown per site


def open_recording(path):
    if path.endswith(".gz"):
        return gzip.open(path, "rt", errors="replace")
    process = subprocess.Popen(["zstd", "-dc", path], stdout=subprocess.PIPE, text=True, errors="replace")
    return process.stdout


class Recording:
    """The parts of heaptrack's interpreted format the swings need: strings,
    instruction pointers, the trace tree, allocation records, allocations,
    frees and timestamps (all numbers hexadecimal, indices 1-based except
    allocation records)."""

    def __init__(self, program):
        self.program = program
        self.strings = [None]
        self.ips = [None]  # [module, function, ...] string indices
        self.traces = [(0, 0)]  # (ip index, parent trace)
        self.allocations = []  # (size, trace)
        self.sites = {}  # trace -> site name

    def string(self, index):
        return self.strings[index] if 0 < index < len(self.strings) and self.strings[index] else "?"

    def frames(self, trace):
        while trace:
            ip, trace = self.traces[trace]
            record = self.ips[ip]
            module = os.path.basename(self.string(record[0]))
            function = self.string(record[1]) if len(record) > 1 else "?"
            yield module, function

    def site(self, trace):
        name = self.sites.get(trace)
        if name is not None:
            return name
        holder = None
        ours = []
        for module, function in self.frames(trace):
            if module == self.program:
                if not PASSING_ON.match(function):
                    ours.append(function.split("(")[0])
                    if len(ours) == OUR_FRAMES:
                        break
                continue
            if ours:
                break  # a library called back into the program; its callers do not matter
            if holder is None and not module.startswith(ALLOCATOR_MODULES) and not PASSING_ON.match(function):
                holder = module if function == "?" else "%s (%s)" % (function.split("(")[0], module)
        if holder is None:
            holder = ours[0] if ours else "?"
            ours = ours[1:]
        name = " <- ".join([holder] + ours)
        self.sites[trace] = name
        return name


def swings(path, start_ms, end_ms, program):
    recording = Recording(program)
    live = collections.defaultdict(int)
    low, high, rise, last = {}, {}, {}, {}
    total_low = total_high = None
    total = 0
    now = 0
    for line in open_recording(path):
        kind = line[:1]
        if kind == "+" or kind == "-":
            size, trace = recording.allocations[int(line[2:], 16)]
            name = recording.site(trace)
            change = size if kind == "+" else -size
            live[name] += change
            total += change
        elif kind == "c":
            now = int(line[2:], 16)
            if now < start_ms or now > end_ms:
                continue
            for name, held in live.items():
                if name not in low or held < low[name]:
                    low[name] = held
                if name not in high or held > high[name]:
                    high[name] = held
                rise[name] = max(rise.get(name, 0), held - low[name])
                last[name] = held
            total_low = total if total_low is None else min(total_low, total)
            total_high = total if total_high is None else max(total_high, total)
        elif kind == "a":
            size, trace = line[2:].split()
            recording.allocations.append((int(size, 16), int(trace, 16)))
        elif kind == "t":
            ip, parent = line[2:].split()
            recording.traces.append((int(ip, 16), int(parent, 16)))
        elif kind == "i":
            recording.ips.append([int(field, 16) for field in line[2:].split()[1:]])
        elif kind == "s":
            parts = line[2:].rstrip("\n").split(" ", 1)
            recording.strings.append(parts[1] if len(parts) > 1 else "")
        elif kind == "X" and recording.program is None:
            recording.program = os.path.basename(line[2:].split()[0])
    rows = [(rise[n], n, low[n], high[n], last[n]) for n in high]
    rows.sort(reverse=True)
    return rows, total_low, total_high, now


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("recording")
    parser.add_argument("--from", dest="start", type=float, default=30.0,
                        help="seconds of the run left out at its start (default 30)")
    parser.add_argument("--until", dest="end", type=float, default=float("inf"),
                        help="seconds after which the run is left out (default: none)")
    parser.add_argument("--top", type=int, default=3)
    parser.add_argument("--program", default=None)
    args = parser.parse_args()
    rows, total_low, total_high, end_ms = swings(args.recording, args.start * 1000.0, args.end * 1000.0,
                                                 args.program)
    if total_low is None:
        print("heap profile: the recording ends before %.0f s" % args.start, file=sys.stderr)
        return 1
    mb = 1024.0 * 1024.0
    print("heap profile: %.0f s to %.0f s, heap in use %.1f to %.1f MB (swing %.1f MB)"
          % (args.start, min(end_ms / 1000.0, args.end), total_low / mb, total_high / mb,
             (total_high - total_low) / mb))
    for rank, (swing, name, low, high, last) in enumerate(rows[:args.top], 1):
        print("heap profile: swing %d: %.1f MB (%.1f to %.1f MB, %.1f MB at the end)  %s"
              % (rank, swing / mb, low / mb, high / mb, last / mb, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
