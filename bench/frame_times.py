#!/usr/bin/env python3
"""The frame period of the real game from the times of its pictures (one a
line, in seconds, as counting_preload.so writes them), for a match where
every frame changes the picture (bullets flying):

    frame_times.py TIMES_FILE PREFIX

Prints "name value" lines: PREFIX_period_mean_ms (over the whole interval),
PREFIX_period_sd_ms and PREFIX_period_p99_ms (of consecutive pictures),
PREFIX_frames, PREFIX_late_pct (frames more than LATE_MS behind the beat)
and PREFIX_late_max_ms. The game keeps a fixed beat of 25 ms, so how late a
frame is is measured against that beat, laid through the earliest frame
within a second either side (a frame more than a whole beat late starts a
new beat, which the frames after it keep).
"""
import statistics
import sys

BEAT = 0.025
LATE_MS = 5


def main():
    path, prefix = sys.argv[1:3]
    times = [float(line) for line in open(path) if line.strip()]
    if len(times) < 40:
        return
    start = times[0]
    # Which beat each picture belongs to; a frame that changed nothing has
    # none, and the next one is two beats on.
    beats = [round((t - start) / BEAT) for t in times]
    offsets = [t - start - b * BEAT for t, b in zip(times, beats)]
    late = [(o - min(offsets[max(0, i - 40):i + 41])) * 1000 for i, o in enumerate(offsets)]
    periods = [(times[i + 1] - times[i]) * 1000 for i in range(len(times) - 1) if beats[i + 1] - beats[i] == 1]
    mean = (times[-1] - times[0]) / (beats[-1] - beats[0]) * 1000
    p99 = sorted(periods)[int(len(periods) * 0.99)] if periods else 0
    out = {
        "frames": len(times),
        "period_mean_ms": f"{mean:.3f}",
        "period_sd_ms": f"{statistics.pstdev(periods):.3f}" if periods else "0",
        "period_p99_ms": f"{p99:.2f}",
        "late_pct": f"{100 * sum(1 for v in late if v > LATE_MS) / len(late):.2f}",
        "late_max_ms": f"{max(late):.2f}",
    }
    for name, value in out.items():
        print(f"{prefix}_{name} {value}")


if __name__ == "__main__":
    main()
