#!/usr/bin/env python3
"""The frame period of the real game from the times of its pictures (one a
line, in seconds, as counting_preload.so writes them), for a match where
every frame changes the picture (bullets flying):

    frame_times.py TIMES_FILE PREFIX

Prints "name value" lines, every one taken from the pictures' own times and
nothing from the beat the game means to keep: PREFIX_pictures_per_s,
PREFIX_period_mean_ms (the mean interval between successive pictures),
PREFIX_period_sd_ms and PREFIX_period_p99_ms (of those intervals),
PREFIX_frames (pictures), PREFIX_late_pct (intervals more than LATE_MS
longer than the beat) and PREFIX_late_max_ms (the longest interval's excess
over the beat). A copy of the game on another beat, or one that stutters,
shows in these; a steady picture every 25 ms gives 40 a second.
"""
import statistics
import sys

BEAT_MS = 25
LATE_MS = 5


def figures(times):
    """The figures of a list of picture times (seconds), or None when there
    are too few to say anything."""
    if len(times) < 40:
        return None
    intervals = [(b - a) * 1000 for a, b in zip(times, times[1:])]
    span = times[-1] - times[0]
    late = [v - BEAT_MS for v in intervals]
    return {
        "frames": len(times),
        "pictures_per_s": f"{len(intervals) / span:.3f}",
        "period_mean_ms": f"{statistics.fmean(intervals):.3f}",
        "period_sd_ms": f"{statistics.pstdev(intervals):.3f}",
        "period_p99_ms": f"{sorted(intervals)[int(len(intervals) * 0.99)]:.2f}",
        "late_pct": f"{100 * sum(1 for v in late if v > LATE_MS) / len(late):.2f}",
        "late_max_ms": f"{max(late):.2f}",
    }


def main():
    path, prefix = sys.argv[1:3]
    times = [float(line) for line in open(path) if line.strip()]
    out = figures(times)
    if out is None:
        print(f"{prefix}_frames {len(times)}")
        return
    for name, value in out.items():
        print(f"{prefix}_{name} {value}")


if __name__ == "__main__":
    main()
