#!/usr/bin/env python3
"""How late after the turn of its clock's second each readout changed.

Reads the lines "T NAME" of damage_watch (T in seconds since 1970): the
reports of one area less than 50 ms apart are one change, dated by its
first. Each NAME=MS names an area and how far its clock is ahead of the
machine's in milliseconds (0 for the local clock). Prints, per area, the
number of changes and the median, 90th percentile and worst lateness in
milliseconds. With --check BOUND it fails (exit 1) when a change after the
first came more than BOUND ms late or more than 5 ms early, or when a second
went by without a change.
"""
import argparse
import math
import sys

GAP_S = 0.050


def changes(lines, name):
    times = []
    for line in lines:
        parts = line.split()
        if len(parts) == 2 and parts[1] == name:
            t = float(parts[0])
            if not times or t - last > GAP_S:
                times.append(t)
            last = t
    return times


def lateness_ms(t, ahead_ms):
    into = (t + ahead_ms / 1000.0) % 1.0
    # A change just before the turn counts as early, not as a second late.
    return (into - 1.0 if into > 0.5 else into) * 1000.0


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(p * len(ordered)) - 1))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", type=float)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("log")
    parser.add_argument("areas", nargs="+")
    args = parser.parse_args()
    with open(args.log) as f:
        lines = f.read().splitlines()
    failed = False
    for area in args.areas:
        name, ahead = area.split("=")
        times = changes(lines, name)
        # The first change may be the one the watch began in.
        late = [lateness_ms(t, float(ahead)) for t in times[1:]]
        if not late:
            print(f"{name}: no changes", file=sys.stderr)
            failed = True
            continue
        print(f"{name}: {len(late)} changes, lateness median {percentile(late, 0.5):.1f} ms, "
              f"90th percentile {percentile(late, 0.9):.1f} ms, worst {max(late):.1f} ms, "
              f"earliest {min(late):.1f} ms")
        if args.check is not None:
            for t, l in zip(times[1:], late):
                if l > args.check or l < -5:
                    print(f"{name}: a change at {t:.6f} came {l:.1f} ms after the turn",
                          file=sys.stderr)
                    failed = True
            for a, b in zip(times, times[1:]):
                if b - a > 1.5:
                    print(f"{name}: no change from {a:.6f} to {b:.6f}", file=sys.stderr)
                    failed = True
            if args.seconds and len(late) < args.seconds - 3:
                print(f"{name}: {len(late)} changes in {args.seconds} s", file=sys.stderr)
                failed = True
    sys.exit(1 if failed else 0)


main()
