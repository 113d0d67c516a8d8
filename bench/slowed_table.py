#!/usr/bin/env python3
"""The table of bench/slowed.sh: each budget, its verdict on the real
programs, and on each slowed copy whether it failed. Exits 1 unless the
real programs pass and every budget fails on each copy it is there to catch.

    slowed_table.py SLOWED_DIR
"""
import json
import pathlib
import re
import sys

# The budgets each copy must fail (patterns of their labels), and why they
# can see it.
CATCHES = {
    # Pictures come every 50 ms.
    "beat": [r"^frame period of the game .*mean within", r"^idle match: mean frame period"],
    # 2 ms of each 25 ms frame is 8% of a core.
    "pause": [r"^terminal CPU, ", r"^the window's CPU, (idle|one|bullets) match"],
    # Every cell written, drawn and put again for each picture; in the
    # browser a picture each frame, even in an idle match, drawn whole. tmux
    # and the X server read and draw all of it, where the least-work
    # programs beside the matches change one cell.
    "repaint": [r"^terminal: a frame where one bullet moves", r"^terminal, bullets(256)?: .*bytes a frame",
                r"^tmux's server CPU, bullets(256)? match", r"^the window's CPU, (one|bullets) match",
                r"^the X server's CPU, bullets match", r"^idle match: main thread busy"],
    # 2 ms for each of the 40 pictures a second with bullets flying is 8% of
    # the page's main thread (an idle match has no pictures to draw).
    "page": [r"^bullets flying: main thread busy"],
    # 2 ms before each of the 40 frame pauses a second is 8% of a core.
    "worker": [r"^idle match: the program's worker busy"],
}


def verdicts(run):
    out = {}
    for name in ("budgets.json", "web-budgets.json"):
        path = run / name
        if path.exists():
            out.update({k: tuple(v) for k, v in json.loads(path.read_text()).items()})
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    today = verdicts(root / "today")
    copies = [k for k in CATCHES if (root / k).is_dir()]
    runs = {k: verdicts(root / k) for k in copies}
    ok = True
    # A check with nothing to hold against passes nothing.
    if not today or not copies:
        print(f"no run of today's programs or of a slowed copy under {root}", file=sys.stderr)
        return 1
    print("| Budget | Today | " + " | ".join(copies) + " |")
    print("|---|---|" + "---|" * len(copies))
    for label, (verdict, shown) in today.items():
        watched = any(re.search(p, label) for k in copies for p in CATCHES[k])
        if shown.startswith("not measured") and not watched:
            continue  # measured by run.sh, outside this check
        if verdict != "PASS":
            ok = False
        cells = []
        for k in copies:
            expected = any(re.search(p, label) for p in CATCHES[k])
            got = runs[k].get(label, ("missing", ""))[0]
            caught = got == "FAIL"
            if expected and not caught:
                ok = False
            cells.append(("**caught**" if caught else "MISSED") if expected else ("caught" if caught else "-"))
        print(f"| {label} | {verdict} {shown} | " + " | ".join(cells) + " |")
    for k in copies:
        if not any(any(re.search(p, label) for p in CATCHES[k]) for label in today):
            print(f"the {k} copy has no budget to catch it in this run", file=sys.stderr)
            ok = False
    print()
    print("**caught**: a budget that must fail on that copy, and did; MISSED: one that must and did not; caught or -: "
          "one that need not, and did or did not. " + ("Every budget caught what it must." if ok else
                                                       "CHECK FAILED: a budget missed its copy, or today's programs "
                                                       "failed one."))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
