#!/usr/bin/env python3
"""Writes the legacy .xls workbooks that the mutation campaign mutates:
small BIFF8 (and one BIFF5) workbooks in compound files that between them
use every record the .xls reader knows, written here with nothing but the
standard library so that a fresh machine can make them.

Usage: python3 tools/mutation/make-xls-bases.py OUTPUT_DIR
"""
import os
import struct
import sys

import biff as b
import cfb

# Cell XF indexes of standard_globals(): general, date (format 14), the
# custom date-time format 164, percent (10), date-time (22).
GENERAL, DATE, CUSTOM, PERCENT, DATETIME = 15, 16, 17, 18, 19
CUSTOM_FORMAT = [(164, "yyyy-mm-dd hh:mm")]

# A property set stream beside the workbook, as writers add one: byte order,
# version, system, class id, no sections.
SUMMARY = struct.pack("<HHI", 0xFFFE, 0, 0x00020006) + b"\0" * 16 + struct.pack("<I", 0)


def phonetic(text):
    """Phonetic data of a shared string: reserved (1), the size of what
    follows, the font and settings, no runs, the reading's length, the
    reading in UTF-16."""
    reading = text.encode("utf-16-le")
    body = struct.pack("<HH", 0, 0) + struct.pack("<HH", 0, len(text)) + struct.pack("<H", len(text)) + reading
    return struct.pack("<HH", 1, len(body)) + body


def features():
    strings = ["plain", "a & b", {"text": "rich text", "runs": [(0, 1), (5, 2)]},
               {"text": "base", "phonetic": phonetic("reading")}, "", "NA", "Ωμέγα 中文", "  padded  "]
    cells = b"".join([
        b.dimensions(6, 5),
        b.row(0, 0, 5), b.row(1, 0, 5), b.row(2, 0, 5), b.row(3, 0, 5), b.row(4, 0, 5), b.row(5, 0, 5),
        b.label_sst(0, 0, GENERAL, 0), b.label_sst(0, 1, GENERAL, 1), b.label_sst(0, 2, GENERAL, 2),
        b.label_sst(0, 3, GENERAL, 3), b.label(0, 4, GENERAL, "head"),
        b.rk(1, 0, GENERAL, 1.5), b.rk(1, 1, CUSTOM, 45000.5), b.boolerr(1, 2, GENERAL, 1),
        b.label(1, 3, GENERAL, "inline ü"), b.number(1, 4, CUSTOM, -0.0),
        b.formula(2, 0, GENERAL, 2.0), b.formula(2, 1, GENERAL, ("string",), "from a formula"),
        b.boolerr(2, 2, GENERAL, 0x07, error=True), b.formula(2, 3, GENERAL, ("bool", 1)),
        b.formula(2, 4, GENERAL, ("error", 0x2A)),
        b.mulrk(3, 0, [(GENERAL, 7), (DATE, 45292), (DATETIME, 45292.25), (PERCENT, -123456)]),
        b.formula(3, 4, GENERAL, ("empty",)),
        b.mulblank(4, 0, [GENERAL, DATE, CUSTOM, PERCENT, GENERAL]),
        b.number(5, 0, GENERAL, 1e-7), b.label_sst(5, 1, GENERAL, 5), b.boolerr(5, 2, GENERAL, 0),
        b.rk(5, 3, PERCENT, 100.25), b.number(5, 4, DATE, 1e300),
    ])
    # A chart inside a worksheet: its own BOF and EOF, its series' cached
    # numbers and texts among its records, and the sheet's cells go on after.
    chart = (b.bof(b.CHART) + b.record(0x1002, b"\0" * 16) + b.number(0, 0, GENERAL, 99.0)
             + b.label(1, 0, GENERAL, "series") + b.eof())
    second = b"".join([b.dimensions(3, 2), b.label_sst(0, 0, GENERAL, 6), b.label_sst(0, 1, GENERAL, 7)]) + chart + (
        b.rk(1, 0, GENERAL, 3) + b.number(2, 1, DATE, 40000.0))
    sheets = [
        {"name": "Features", "records": cells},
        {"name": "R&D", "records": second},
        {"name": "Δεδομένα", "records": b.dimensions(1, 1) + b.number(0, 0, GENERAL, 42.0), "state": 1},
        {"name": "Chart1", "records": b.record(0x1002, b"\0" * 16) + b.number(0, 0, GENERAL, 1.0), "kind": 2},
        {"name": "Empty", "records": b.dimensions(0, 0), "state": 2},
    ]
    stream = b.workbook(b.standard_globals(CUSTOM_FORMAT), sheets, shared_strings=b.sst(strings, total=13))
    return cfb.write([("Workbook", stream), ("\x05SummaryInformation", SUMMARY)])


def long_strings():
    # Strings that cross the end of the SST record and of its CONTINUE
    # records: one byte a character; two bytes a character; a narrow piece
    # followed by a wide one (the euro signs, and a string of narrow
    # characters whose later pieces are written wide); formatting runs cut
    # between two records; then short strings, some of which start a record.
    strings = [
        "x" * 10000,
        "Ω" * 5000,
        "a" * 3000 + "€" * 300 + "b" * 2000,
        {"text": "r" * 7000, "runs": [(i * 10, i % 3) for i in range(300)]},
        {"text": "n" * 5000, "wide": False, "wide_after": True},
    ] + ["short %d" % i for i in range(1200)]
    cells = [b.dimensions(len(strings), 2)]
    for i in range(len(strings)):
        cells.append(b.label_sst(i, 0, GENERAL, i))
        if i % 50 == 0:
            cells.append(b.label(i, 1, GENERAL, ("long label " * 30) + str(i)))
    stream = b.workbook(b.standard_globals(), [{"name": "Long", "records": b"".join(cells)}],
                        shared_strings=b.sst(strings))
    return cfb.write([("Workbook", stream)], fragment_seed=11)


def many_rows(sector_shift=9):
    strings = ["plain", "a & b", "rich", "base", "", "NA"]
    rows = []
    for r in range(400):
        cells = [b.rk(r, 0, GENERAL, r), b.label_sst(r, 1, GENERAL, r % 6), b.rk(r, 2, DATE, 40000 + r),
                 b.boolerr(r, 3, GENERAL, r % 2)]
        if r % 7 == 0:
            cells.append(b.label(r, 4, GENERAL, "n%d" % r))
        elif r % 5 == 0:
            cells.append(b.number(r, 4, GENERAL, r / 3))
        else:
            cells = cells[:2] + [b.mulrk(r, 2, [(DATE, 40000 + r), (GENERAL, r % 2), (GENERAL, r / 4)])]
        rows.append(b"".join(cells))
    sheets = [{"name": "Many", "records": b.dimensions(400, 5) + b"".join(rows)},
              {"name": "Same", "records": b.dimensions(50, 5) + b"".join(rows[:50])}]
    stream = b.workbook(b.standard_globals(CUSTOM_FORMAT), sheets, shared_strings=b.sst(strings))
    return cfb.write([("Workbook", stream), ("\x05SummaryInformation", SUMMARY)], sector_shift=sector_shift)


def biff5():
    # BIFF5: texts in the cells themselves, in the workbook's code page;
    # the 1904 date system.
    globals_ = b.standard_globals([(164, "dd/mm/yyyy")], biff=5, codepage=1252, date1904=True)
    cells = b"".join([
        b.dimensions(4, 4, biff=5),
        b.label(0, 0, GENERAL, "Größe", biff=5), b.label(0, 1, GENERAL, "prix €", biff=5),
        b.label(0, 2, GENERAL, "date", biff=5), b.label(0, 3, GENERAL, "ok", biff=5),
        b.rk(1, 0, GENERAL, 12), b.number(1, 1, GENERAL, 9.99), b.rk(1, 2, CUSTOM, 30000),
        b.boolerr(1, 3, GENERAL, 1),
        b.mulrk(2, 0, [(GENERAL, -3), (GENERAL, 0.5), (DATE, 1)]), b.blank(2, 3, GENERAL),
        b.formula(3, 0, GENERAL, ("string",), "café", biff=5), b.formula(3, 1, GENERAL, 7.0, biff=5),
        b.boolerr(3, 3, GENERAL, 0x0F, error=True),
    ])
    sheets = [{"name": "Données", "records": cells},
              {"name": "Sheet2", "records": b.dimensions(1, 1, biff=5) + b.label(0, 0, GENERAL, "x", biff=5)}]
    return cfb.write([("Book", b.workbook(globals_, sheets, biff=5))])


def labels_only():
    # Texts in LABEL records and no shared string table or DIMENSIONS, as
    # some writers make BIFF8.
    cells = b"".join(b.label(r, c, GENERAL, "r%dc%d" % (r, c)) for r in range(12) for c in range(3))
    return cfb.write([("Workbook", b.workbook(b.standard_globals(), [{"name": "Sheet1", "records": cells}]))])


BASES = {
    "features.xls": features,
    "long-strings.xls": long_strings,
    "many-rows.xls": many_rows,
    "many-rows-4096.xls": lambda: many_rows(12),
    "biff5.xls": biff5,
    "labels-only.xls": labels_only,
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in BASES.items():
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(make())


if __name__ == "__main__":
    main()
