#!/usr/bin/env python3
"""Writes the Excel binary workbooks (.xlsb) that the mutation campaign
mutates: small workbooks written by xlsb.py that between them hold every
record it writes (every kind of cell and formula, shared strings plain,
rich and phonetic, inline strings, dates of both systems, hidden sheets,
rows and columns, merged areas, names, a table), one with every record
header written wider than it need be, and two shaped like real sheets (a
few hundred rows of the benchmark's columns; long strings in records whose
sizes take three bytes).

Usage: python3 tools/mutation/make-xlsb-bases.py OUTPUT_DIR
"""
import copy
import datetime
import os
import random
import sys

import xlsb

FEATURES = {
    "sheets": [
        {"name": "Features", "rows": [
            ["plain", "a & b", {"s": "rich text", "runs": [[0, 0], [5, 1]]}, {"s": "base", "phonetic": "reading"}, ""],
            [1.5, {"n": 45000.5, "style": "yyyy-mm-dd hh:mm"}, True, {"s": "inline ü", "inline": True}, -0.0],
            [{"formula": 2}, {"formula": "from a formula"}, {"error": "#DIV/0!"}, {"formula": True},
             {"formula": {"error": "#N/A"}}],
            [7, {"date": "2024-01-01"}, {"date": "2024-01-01T06:00:00"}, {"n": -123456, "style": "percent"},
             {"blank": True}],
            [{"blank": True, "style": "date"}, {"n": 1e-7, "real": True}, "NA", False, 1e300],
            {"row": 7, "cells": ["after a gap", {"col": 3, "n": 100.25, "style": "percent"}], "hidden": True},
        ], "hidden_rows": [9], "hidden_cols": [2], "merged": ["A12:B13"],
            "tables": [{"name": "Sales", "ref": "A1:E5"}]},
        {"name": "R&D", "rows": [["Ωμέγα 中文", "  padded  "], [3, {"date": "1999-12-31"}]]},
        {"name": "Δεδομένα", "state": "hidden", "rows": [[42]]},
        {"name": "Empty", "state": "veryHidden", "rows": []},
    ],
    "names": [{"name": "Everything", "ref": "Features!$A$1:$E$5"}, {"name": "Local", "ref": "'R&D'!$B$2",
                                                                     "scope": "R&D"}],
}


def wide_headers():
    # The same workbook with every type in two bytes and every size in four.
    d = copy.deepcopy(FEATURES)
    d["damage"] = {"type_bytes": 2, "size_bytes": 4}
    return d


def inline_1904():
    d = copy.deepcopy(FEATURES)
    d["date1904"] = True
    for s in d["sheets"]:
        s["strings"] = "inline"
    return d


def many_rows():
    # The benchmark's ten columns, 400 rows, a second sheet of 50.
    rng = random.Random(7)
    header = ["id", "category", "amount", "date", "flag", "note", "qty", "mixed", "ratio", "timestamp"]
    start = datetime.date(2000, 1, 1)

    def rows(n):
        yield header
        for r in range(1, n + 1):
            yield [r, "category %02d" % rng.randrange(40), round(rng.uniform(-1000, 100000), 2),
                   {"date": start + datetime.timedelta(days=rng.randrange(9000)), "style": "yyyy-mm-dd"},
                   rng.random() < 0.5, "note %d" % r if rng.random() < 0.1 else None,
                   rng.randrange(1, 500) if rng.random() < 0.8 else None,
                   rng.randrange(100000) if rng.random() < 0.9 else "n/a", rng.random(),
                   {"date": datetime.datetime(2020, 1, 1) + datetime.timedelta(seconds=rng.randrange(10 ** 8)),
                    "style": "yyyy-mm-dd hh:mm:ss"}]

    return {"sheets": [{"name": "data", "rows": list(rows(400))}, {"name": "data2", "rows": list(rows(50))}]}


def long_strings():
    # Records of more than 16383 bytes (three bytes of size), many runs.
    strings = ["x" * 10000, "Ω" * 9000, {"s": "r" * 7000, "runs": [[i * 10, i % 2] for i in range(300)]},
               {"s": "i" * 20000, "inline": True}]
    return {"sheets": [{"name": "Long", "rows": [strings] + [["short %d" % i, i] for i in range(300)]}]}


BASES = {
    "features.xlsb": lambda: FEATURES,
    "wide-headers.xlsb": wide_headers,
    "inline-1904.xlsb": inline_1904,
    "many-rows.xlsb": many_rows,
    "long-strings.xlsb": long_strings,
}


def main():
    # One argument, a folder: anything else (an option) gets the usage,
    # not a folder of its name.
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__.strip().splitlines()[-1])
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in BASES.items():
        with open(os.path.join(out, name), "wb") as fh:
            xlsb.write_package(make(), fh)


if __name__ == "__main__":
    main()
