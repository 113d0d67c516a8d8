#!/usr/bin/env python3
"""Prints one line naming every test that was skipped and why, read from the
JUnit files that ctest writes (--output-junit) and from the TAP output of
node --test. Each argument is LABEL=FILE; a missing file counts as a run that
did not get that far."""
import re
import sys
import xml.etree.ElementTree as ET

TAP_SKIP = re.compile(r"^\s*ok \d+ - (.*?) # SKIP\s*(.*)$")


def reason(case):
    # GoogleTest prints "file:line: Skipped" and then the message, up to its
    # "[  SKIPPED ]" line.
    out = case.findtext("system-out") or ""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            why = []
            for more in lines[i + 1:]:
                if more.startswith("["):
                    break
                if more.strip():
                    why.append(more.strip())
            if why:
                return " ".join(why)
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    return message or "no reason given"


def main(args):
    found = []
    for arg in args:
        label, _, path = arg.partition("=")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        if not text.lstrip().startswith("<"):
            for line in text.splitlines():
                m = TAP_SKIP.match(line)
                if m:
                    found.append(f"{m.group(1)} in {label} ({m.group(2) or 'no reason given'})")
            continue
        try:
            root = ET.fromstring(text)
        except ET.ParseError:
            continue
        for case in root.iter("testcase"):
            if case.find("skipped") is not None or case.get("status") == "notrun":
                found.append(f"{case.get('name')} in {label} ({reason(case)})")
    if found:
        print(f"Skipped {len(found)}: " + "; ".join(found))
    else:
        print("Skipped: none")


if __name__ == "__main__":
    main(sys.argv[1:])
