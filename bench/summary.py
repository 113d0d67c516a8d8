#!/usr/bin/env python3
"""Summary of one bench/run.sh run: benchmark medians, ratios taken from the
same run, the whole-program figures, and one PASS or FAIL line per budget. A
budget whose figure was not measured fails, with the reason the run gave.

    summary.py RESULTS_DIR [--report]

The exit status is 1 when a budget failed, unless --report is given.
--strict, which used to ask for that, is still taken.
"""
import json
import pathlib
import sys


def load_benchmarks(results):
    """{run name: {"time": ns, "unit": shown unit, "counters": {...}}} of the
    median aggregates."""
    out = {}
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    for path in sorted(results.glob("*.json")):
        for b in json.loads(path.read_text()).get("benchmarks", []):
            if b.get("aggregate_name") != "median":
                continue
            fixed = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
                     "repetition_index", "threads", "aggregate_name", "aggregate_unit", "iterations", "real_time",
                     "cpu_time", "time_unit", "error_occurred", "error_message"}
            out[b["run_name"]] = {
                "time": b["real_time"] * scale[b["time_unit"]],
                "unit": b["time_unit"],
                "counters": {k: v for k, v in b.items() if k not in fixed},
            }
    return out


def load_figures(results):
    figures = {}
    path = results / "figures.txt"
    if path.exists():
        for line in path.read_text().splitlines():
            name, _, value = line.partition(" ")
            figures[name] = value
    for extra in ("front-ends.txt", "pixel-terminals.txt"):
        path = results / extra
        if not path.exists():
            continue
        for line in path.read_text().splitlines():
            name, _, value = line.partition(" ")
            figures[name] = value
    for front in ("terminal", "window", "sleep"):
        p = results / f"pacing-{front}.txt"
        if p.exists():
            for line in p.read_text().splitlines():
                name, _, value = line.partition(" ")
                figures[f"pacing_{front}_{name}"] = value
    return figures


def human(v):
    for div, suffix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if abs(v) >= div:
            return f"{v / div:.3g}{suffix}"
    return f"{v:.3g}"


def show_time(ns, unit):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]
    return f"{ns / scale:.4g} {unit}"


# The window and the X server it makes work, each against the same for a bare
# SDL program that changes one cell every 25 ms (and is sent the same keys).
# The X server is given more: with bullets flying six or more cells change a
# frame, where the bare program changes one.
WINDOW_RATIO = 1.2
SERVER_RATIO = 1.35
# tmux against the same for an ncurses program changing one cell every 25 ms
# in the same pane: most of tmux's cost is per wake-up, which the two share,
# and the rest is reading, parsing and drawing every byte written.
TMUX_RATIO = 1.5
# The terminal front end's wait for the cursor report at start-up
# (kCursorReplyWait in platform/terminal/terminal_frontend.cpp).
CURSOR_REPLY_WAIT_S = 0.1


def num(figures, name):
    try:
        return float(figures[name])
    except (KeyError, ValueError):
        return None


def main():
    args = sys.argv[1:]
    strict = "--report" not in args
    args = [a for a in args if a not in ("--strict", "--report")]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    results = pathlib.Path(args[0])
    bench = load_benchmarks(results)
    fig = load_figures(results)

    print(f"Boltyard benchmarks, {fig.get('date', '?')}, {fig.get('nproc', '?')} cores, "
          f"load average {fig.get('loadavg', '?')} at the start; medians of {fig.get('reps', '?')} repetitions")
    print()
    print(f"{'benchmark':<44}{'median':>12}  counters (medians)")
    for name, b in bench.items():
        counters = "  ".join(f"{k}={human(v)}" for k, v in sorted(b["counters"].items()))
        print(f"{name:<44}{show_time(b['time'], b['unit']):>12}  {counters}")

    def t(name):
        return bench[name]["time"] if name in bench else None

    def c(name, counter):
        return bench.get(name, {}).get("counters", {}).get(counter)

    print()
    print("Ratios, side by side in this run:")
    ratios = [
        ("match frame, 27 bullets / no bullet", t("BM_MatchFrame/27/iterations:200000"),
         t("BM_MatchFrame/0/iterations:200000")),
        ("match frame, picture-copying front end / none", t("BM_MatchFrameHeadless/27/iterations:200000"),
         t("BM_MatchFrame/27/iterations:200000")),
        ("cells per second, 40-character print / 1-character print", c("BM_Print40", "cells_per_s"),
         c("BM_Print1", "cells_per_s")),
        ("printNumber / 1-character print", t("BM_PrintNumber"), t("BM_Print1")),
        ("speedCount / (1 s / calibration pass)", c("BM_Calibration/iterations:1", "speedCount"),
         1e9 / t("BM_CalibrationPass") if t("BM_CalibrationPass") else None),
        ("map load / match frame with 27 bullets", t("BM_LoadMap"), t("BM_MatchFrame/27/iterations:200000")),
        ("terminal bytes, full redraw / one bullet moving", c("BM_DiffFullRedraw", "bytes"),
         c("BM_DiffBulletMoves", "bytes")),
        ("terminal time, full redraw / one bullet moving", t("BM_DiffFullRedraw"), t("BM_DiffBulletMoves")),
        ("window render of a screen / match frame with 27 bullets", t("BM_RenderScreen"),
         t("BM_MatchFrame/27/iterations:200000")),
        ("frame period, terminal / sleeping front end", num(fig, "pacing_terminal_period_mean_ms"),
         num(fig, "pacing_sleep_period_mean_ms")),
        ("CPU, terminal match with keys / idle", num(fig, "terminal_keys_cpu_pct"),
         num(fig, "terminal_idle_cpu_pct")),
        ("CPU, window idle / terminal idle", num(fig, "window_idle_cpu_pct"), num(fig, "terminal_idle_cpu_pct")),
    ]
    for label, a, b in ratios:
        if a is not None and b:
            print(f"  {label:<60}{a / b:8.2f}")

    print()
    print("Whole program:")
    rows = [
        ("start to title menu, terminal (tmux), s", "terminal_title_s"),
        ("  the same inside the game: calibration, s", "pacing_terminal_calibration_s"),
        ("  the same inside the game: start to title, s", "pacing_terminal_title_s"),
        ("  start to title in the window, inside the game, s", "pacing_window_title_s"),
        ("terminal idle match: CPU % of one core", "terminal_idle_cpu_pct"),
        ("terminal idle match: peak memory (VmHWM), kB", "terminal_idle_hwm_kb"),
        ("terminal idle match: max RSS (time -v), kB", "terminal_idle_maxrss_kb"),
        ("terminal match, key every 50 ms: CPU %", "terminal_keys_cpu_pct"),
        ("terminal match, key every 50 ms: peak memory, kB", "terminal_keys_hwm_kb"),
        ("  keys per second sent", "terminal_keys_per_s"),
        ("window idle match: CPU % of one core", "window_idle_cpu_pct"),
        ("window idle match: peak memory (VmHWM), kB", "window_idle_hwm_kb"),
        ("window match, key every 50 ms: CPU %", "window_keys_cpu_pct"),
        ("window match, key every 50 ms: peak memory, kB", "window_keys_hwm_kb"),
    ]
    for front in ("terminal", "window", "sleep"):
        if f"pacing_{front}_frames" in fig:
            rows.append((f"frame period, {front}: mean / sd / p99, ms ({fig[f'pacing_{front}_frames']} frames)",
                         f"pacing_{front}_period"))
    kinds = (("idle", "idle match"), ("fake", "Player 1 on a Fake"), ("bullets", "on a Fake, bullets flying"),
             ("one", "one bullet at a time"), ("bullets256", "bullets flying, 256 colours (no COLORTERM)"),
             ("keys", "Player 2 stepping, 33 keys a second"))
    for front in ("terminal", "window"):
        for kind, what in kinds:
            p = f"{front}_{kind}"
            if f"{p}_cpu_pct" not in fig:
                continue
            extra = ""
            if front == "terminal":
                extra = (f", {fig.get(p + '_bytes_per_frame', '?')} bytes/frame"
                         f" ({fig.get(p + '_bytes_per_picture', '?')} a picture)")
            server = "tmux's server" if front == "terminal" else "the X server"
            extra += f"; {server} {fig.get(p + '_server_cpu_pct', '?')}% CPU"
            if p + "_keys_per_s" in fig:
                extra += f"; {fig[p + '_keys_per_s']} keys/s sent"
            if p + "_period_mean_ms" in fig:
                extra += (f"; period mean / sd / p99 {fig[p + '_period_mean_ms']} / {fig[p + '_period_sd_ms']} / "
                          f"{fig[p + '_period_p99_ms']} ms over {fig[p + '_frames']} pictures "
                          f"({fig.get(p + '_pictures_per_s', '?')} a second), {fig[p + '_late_pct']}% of intervals "
                          f"over 5 ms past the beat (most {fig[p + '_late_max_ms']} ms)")
            if front == "window":
                extra += f"; SDL's reading of events {fig.get(p + '_event_allocs_per_frame', '?')} allocations per frame"
            if front == "terminal" and p + "_floor_cpu_pct" in fig:
                extra += (f"; the ncurses program before and after it {fig[p + '_floor_cpu_pct']}% CPU, tmux's "
                          f"server {fig.get(p + '_floor_server_cpu_pct', '?')}% (before "
                          f"{fig.get(p + '_floor_before_server_cpu_pct', '?')}%, after "
                          f"{fig.get(p + '_floor_after_server_cpu_pct', '?')}%; load {fig.get(p + '_floor_load', '?')})")
            elif p + "_floor_cpu_pct" in fig:
                extra += (f"; the bare SDL program beside it {fig[p + '_floor_cpu_pct']}% CPU, the X server "
                          f"{fig.get(p + '_floor_server_cpu_pct', '?')}% (load {fig.get(p + '_floor_load', '?')})")
            rows.append((f"{front}, {what}: CPU % / pictures per frame / allocations per frame{extra}, load "
                         f"{fig.get(p + '_load', '?')}", None,
                         f"{fig[p + '_cpu_pct']} / {fig.get(p + '_pictures_per_frame', '?')} / "
                         f"{fig.get(p + '_allocs_per_frame', '?')}"))
    for row in rows:
        if len(row) == 3:
            print(f"  {row[0]}: {row[2]}")
            continue
        label, key = row
        if key.endswith("_period"):
            vals = [fig.get(f"{key}_{s}_ms", "?") for s in ("mean", "sd", "p99")]
            print(f"  {label:<66}{' / '.join(vals)}")
        elif fig.get(key):
            print(f"  {label:<66}{fig[key]}")

    print()
    print("Budgets:")
    failed = False

    start_load = fig.get("loadavg", "?")
    verdicts = {}  # label: (PASS or FAIL, what was measured), for budgets.json

    def budget(label, value, ok, shown, load=None, why=()):
        """why: the figures' prefixes whose reasons are given when the value
        is missing."""
        nonlocal failed
        if value is None:
            failed = True
            reasons = [fig[f"{p}_missing"] for p in why if f"{p}_missing" in fig]
            shown_missing = f"not measured ({'; '.join(reasons) or 'no figure in this run'})"
            verdicts[label] = ("FAIL", shown_missing)
            print(f"  FAIL  {label}: {shown_missing}")
            return
        verdict = "PASS" if ok(value) else "FAIL"
        failed = failed or verdict == "FAIL"
        verdicts[label] = (verdict, shown(value))
        print(f"  {verdict}  {label}: {shown(value)} (load {load or start_load})")

    def real(front, kind, what):
        return num(fig, f"{front}_{kind}_{what}")

    def real_load(front, kind):
        return fig.get(f"{front}_{kind}_load")

    budget("match frame with 27 bullets, median under 5 us", c("BM_MatchFrame/27/iterations:200000", "median_ns"),
           lambda v: v < 5000, lambda v: f"{v / 1000:.2f} us", why=("bench",))
    budget("heap allocations per match frame: none", c("BM_MatchFrame/27/iterations:200000", "allocs_per_frame"),
           lambda v: v == 0, lambda v: f"{v:g}", why=("bench",))
    # The real game through the real front ends (front_ends.sh).
    def rb(label, front, kind, what, ok, shown):
        budget(label, real(front, kind, what), ok, shown, real_load(front, kind), why=(f"{front}_{kind}",))

    def ratio(a, b):
        return None if a is None or not b else a / b

    for front in ("terminal", "window"):
        for kind in ("idle", "fake"):
            rb(f"{front}, {kind} match: no picture for frames that change nothing", front, kind,
               "pictures_per_frame", lambda v: v < 0.01, lambda v: f"{v:.3f} per frame")
        rb(f"{front}, bullets flying: at most one picture per frame", front, "bullets", "pictures_per_frame",
           lambda v: v <= 1.01, lambda v: f"{v:.3f} per frame")
        for kind in ("idle", "fake", "bullets"):
            rb(f"{front}, {kind} match: no heap allocation per frame", front, kind, "allocs_per_frame",
               lambda v: v == 0, lambda v: f"{v:.3f} per frame")
    rb("terminal, 33 keys a second: no heap allocation per frame", "terminal", "keys", "allocs_per_frame",
       lambda v: v == 0, lambda v: f"{v:.3f} per frame at {fig.get('terminal_keys_keys_per_s', '?')} keys/s")
    rb("terminal, 256 colours, bullets flying: no heap allocation per frame", "terminal", "bullets256",
       "allocs_per_frame", lambda v: v == 0, lambda v: f"{v:.3f} per frame")
    rb("terminal, 256 colours, bullets flying: at most one picture per frame", "terminal", "bullets256",
       "pictures_per_frame", lambda v: v <= 1.01, lambda v: f"{v:.3f} per frame")
    rb("terminal CPU, 256 colours, bullets flying, under 1% of one core", "terminal", "bullets256", "cpu_pct",
       lambda v: v < 1, lambda v: f"{v:.2f}%")
    rb("terminal: a frame where one bullet moves writes 30 bytes or fewer", "terminal", "one", "bytes_per_picture",
       lambda v: v <= 30, lambda v: f"{v:.1f} bytes")
    for kind, limit in (("bullets", 100), ("bullets256", 100)):
        rb(f"terminal, {kind}: {limit} bytes a frame or fewer", "terminal", kind, "bytes_per_frame",
           lambda v, limit=limit: v <= limit, lambda v: f"{v:.1f} bytes")
    rb("terminal CPU, idle match, under 0.5% of one core", "terminal", "idle", "cpu_pct",
       lambda v: v < 0.5, lambda v: f"{v:.2f}%")
    rb("terminal CPU, bullets flying, under 1% of one core", "terminal", "bullets", "cpu_pct",
       lambda v: v < 1, lambda v: f"{v:.2f}%")
    # What the game makes the multiplexer do, as a ratio to the ncurses
    # program run before and after the match in the same pane of the same
    # server.
    for kind in ("bullets", "bullets256"):
        floor = f"terminal_{kind}_floor"
        game, base = real("terminal", kind, "server_cpu_pct"), num(fig, f"{floor}_server_cpu_pct")
        budget(f"tmux's server CPU, {kind} match, at most {TMUX_RATIO}x what the ncurses program makes it do",
               ratio(game, base), lambda v: v <= TMUX_RATIO,
               lambda v, game=game, base=base: f"{v:.2f}x ({game:.2f}% against {base:.2f}%)",
               real_load("terminal", kind), why=(f"terminal_{kind}", floor))
    # The window and the X server, as ratios to the bare SDL program
    # changing one cell every 25 ms, run right after each match.
    for kind in ("idle", "one", "bullets"):
        floor = f"window_{kind}_floor"
        for what, whose, limit in (("cpu_pct", "the window's CPU", WINDOW_RATIO),
                                   ("server_cpu_pct", "the X server's CPU", SERVER_RATIO)):
            game, base = real("window", kind, what), num(fig, f"{floor}_{what}")
            budget(f"{whose}, {kind} match, at most {limit}x the bare SDL program's", ratio(game, base),
                   lambda v, limit=limit: v <= limit,
                   lambda v, game=game, base=base: f"{v:.2f}x ({game:.2f}% against {base:.2f}%)",
                   real_load("window", kind), why=(f"window_{kind}", floor))
    budget("start to title menu (terminal) within 1.0 s + 50 ms", num(fig, "terminal_title_s"),
           lambda v: v <= 1.05, lambda v: f"{v:.3f} s", why=("title",))
    # The frame period of the real game, from the times of its own pictures
    # in a match with bullets flying (a picture every frame).
    for front, kind in (("terminal", "bullets"), ("terminal", "bullets256"), ("window", "bullets")):
        where = f"{front}{', 256 colours' if kind == 'bullets256' else ''}"
        rb(f"frame period of the game ({where}, bullets flying) 25.0 ms, mean within 0.1 ms", front, kind,
           "period_mean_ms", lambda v: abs(v - 25) <= 0.1,
           lambda v, p=f"{front}_{kind}": f"{v:.3f} ms, {fig.get(p + '_pictures_per_s', '?')} pictures a second")
        rb(f"frame period of the game ({where}): standard deviation under 2 ms", front, kind, "period_sd_ms",
           lambda v: v < 2, lambda v: f"{v:.2f} ms")
        rb(f"late pictures of the game ({where}): at most 1% over 5 ms past the beat", front, kind, "late_pct",
           lambda v: v <= 1, lambda v, p=f"{front}_{kind}": f"{v:.2f}% (the latest {fig.get(p + '_late_max_ms', '?')} ms)")
    # Pixels in xterm (sixel) and kitty (pixel_terminals.sh).
    for term in ("xterm", "kitty"):
        rb(f"{term}: a picture where one bullet moves writes under 600 bytes", term, "one", "bytes_per_picture",
           lambda v: v < 600, lambda v: f"{v:.0f} bytes")
        for kind in ("idle", "bullets"):
            rb(f"{term} CPU, {kind} match, under 1% of one core", term, kind, "cpu_pct", lambda v: v < 1,
               lambda v: f"{v:.2f}%")
    for profile in ("silent", "cells", "sixel", "kitty"):
        now, before = num(fig, f"start_{profile}_s"), num(fig, f"start_{profile}_before_s")
        base, against = (before, "the build before pixels") if before is not None else (num(fig, "start_cells_s"), "cells")
        if before is None and profile == "silent" and base is not None:
            # Every build, pixels or none, waits this long for a cursor
            # report that a silent terminal never sends.
            base, against = base + CURSOR_REPLY_WAIT_S, "cells and the 100 ms wait for a cursor report"
        budget(f"start to first picture, {profile} terminal, within 100 ms of {against}",
               None if now is None or base is None else now - base, lambda v: v <= 0.1,
               lambda v: f"{v * 1000:+.0f} ms ({now:.3f} s)", fig.get(f"start_{profile}_load"))
    peaks = [v for v in (num(fig, "terminal_idle_hwm_kb"), num(fig, "terminal_keys_hwm_kb")) if v is not None]
    budget("peak memory in the terminal under 4 MB", max(peaks) if peaks else None, lambda v: v * 1024 < 4e6,
           lambda v: f"{v / 1024:.1f} MiB ({v:.0f} kB)", why=("memory",))

    (results / "budgets.json").write_text(json.dumps(verdicts, indent=1))
    return 1 if strict and failed else 0


if __name__ == "__main__":
    sys.exit(main())
