#!/usr/bin/env python3
"""Turns page_contract.h into the page's page_contract.js.

    gen_page_contract.py HEADER OUTPUT_JS

Every constexpr of the header must be a plain `inline constexpr int kName =
value;` line; anything else is an error, so a constant the page would not
see can never slip in unnoticed.
"""
import re
import sys

LINE = re.compile(r"^\s*inline constexpr int (k[A-Za-z0-9]+) = (-?[0-9]+);")


def main():
    header, output = sys.argv[1:3]
    names = {}
    with open(header, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if "constexpr" not in line or line.lstrip().startswith("//"):
                continue
            m = LINE.match(line)
            if not m:
                sys.exit(f"{header}:{number}: not an `inline constexpr int kName = value;` line")
            if m.group(1) in names:
                sys.exit(f"{header}:{number}: {m.group(1)} twice")
            names[m.group(1)] = int(m.group(2))
    if not names:
        sys.exit(f"{header}: no constants")
    body = "\n".join(f"  {k}: {v}," for k, v in names.items())
    text = ("// Made by the build from platform/web/page_contract.h, which says what each\n"
            "// value means; edit that file, not this one.\n"
            '"use strict";\n\n'
            f"const YardContract = Object.freeze({{\n{body}\n}});\n")
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
