#!/usr/bin/env python3
"""frame_times.py against picture times made up to show each way a frame
period can go wrong: the figures must give each away.

    python3 bench/frame_times_test.py
"""
import pathlib
import random
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent


def fixed_beat(beat_s, n=800, jitter_s=0.0005, late=lambda i: 0.0):
    """Pictures on a fixed beat (a late one does not move the next), each a
    little off it, as a real clock's wake-ups are."""
    rng = random.Random(7)
    return [i * beat_s + rng.uniform(0, jitter_s) + late(i) for i in range(n)]


def figures(times):
    with tempfile.TemporaryDirectory() as d:
        path = pathlib.Path(d) / "times"
        path.write_text("".join(f"{100 + t:.6f}\n" for t in times))
        out = subprocess.run([sys.executable, str(HERE / "frame_times.py"), str(path), "x"], check=True,
                             capture_output=True, text=True).stdout
    return {k[2:]: float(v) for k, v in (line.split() for line in out.splitlines())}


class FrameTimes(unittest.TestCase):
    def test_period_from_the_pictures(self):
        # (case, times, mean period in ms, the figures that must be out of
        # the budgets' bounds: a mean 25.0 ms within 0.1, sd under 2 ms, at
        # most 1% of intervals over 5 ms past the beat)
        cases = [
            ("steady 25 ms", fixed_beat(0.025), 25.0, set()),
            ("a 50 ms beat", fixed_beat(0.050), 50.0, {"mean", "late"}),
            ("a 30 ms beat", fixed_beat(0.030), 30.0, {"mean"}),
            # Every 20th picture 15 ms late, the next one back on the beat.
            ("a stutter", fixed_beat(0.025, late=lambda i: 0.015 if i % 20 == 10 else 0), 25.0, {"sd", "late"}),
        ]
        for name, times, mean_ms, out in cases:
            with self.subTest(name):
                f = figures(times)
                self.assertAlmostEqual(f["period_mean_ms"], mean_ms, delta=0.05)
                self.assertAlmostEqual(f["pictures_per_s"], 1000 / mean_ms, delta=0.1)
                self.assertEqual(f["frames"], len(times))
                failing = {name for name, ok in (("mean", abs(f["period_mean_ms"] - 25) <= 0.1),
                                                 ("sd", f["period_sd_ms"] < 2), ("late", f["late_pct"] <= 1))
                           if not ok}
                self.assertTrue(out <= failing if out else not failing, (failing, f))

    def test_a_stutter_shows_its_length(self):
        f = figures(fixed_beat(0.025, jitter_s=0, late=lambda i: 0.012 if i == 400 else 0))
        self.assertAlmostEqual(f["late_max_ms"], 12, delta=0.01)


if __name__ == "__main__":
    unittest.main()
