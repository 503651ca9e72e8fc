#!/usr/bin/env python3
"""Writes the OpenDocument spreadsheets (.ods, one flat .fods) that the
mutation campaign mutates: small documents written by ods.py that between
them hold every feature it writes (every kind of cell, formulas with
cached values and errors, texts with spaces, tabs, line breaks, spans,
links, several paragraphs and annotations, merged areas whose covered
cells hold values, hidden rows, columns and sheets, named ranges and
expressions, a database range, the 1904 null date, repeated rows and
cells, empty and valued, sheets filled out to LibreOffice's limits), the
.xlsb bases' own description written as .ods, the features under other
namespace prefixes and as a flat document, a few hundred rows of the
benchmark's columns, long texts, and two encrypted documents (AES and
Blowfish, password "quon") where python3-cryptography is there.

Usage: python3 tools/mutation/make-ods-bases.py OUTPUT_DIR
"""
import copy
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ods  # noqa: E402

FEATURES = {
    "sheets": [
        {"name": "Features", "rows": [
            ["plain", "a & b <c>", "two  spaces", {"s": " lead and trail "}, {"s": "tab\there"}],
            [1.5, {"n": 45000.5, "style": "yyyy-mm-dd hh:mm"}, True, {"s": "line\nfeed"},
             {"s": "kept\nas a break", "line_breaks": True}],
            [{"formula": 2, "expr": "of:=1+1"}, {"formula": "from a formula", "expr": "of:=\"from a formula\""},
             {"error": "#DIV/0!"}, {"formula": True, "expr": "of:=TRUE()"}, {"formula": {"error": "#N/A"}, "expr": "of:=NA()"}],
            [{"percent": 0.125}, {"currency": -12.5, "code": "EUR"}, {"date": "2024-01-01"},
             {"date": "2024-01-01T06:00:00.5"}, {"time": "PT36H30M15S"}],
            [{"p": [["bold ", {"span": "part", "style": "T1"}, " and ", {"a": "a link", "href": "https://example.org/?a=1&b=2"}],
                    ["second paragraph", {"s": 3}, "spaced", {"tab": True}, "tabbed", {"br": True}, "broken"]]},
             {"s": "noted", "note": "a comment"}, {"blank": True, "note": {"p": [["on a blank cell"]], "author": "Zoë"}},
             {"blank": True, "style": "percent"}, {"n": -0.0}],
            [1e300, 5e-324, {"n": 123456789.123456789}, {"s": "", "note": "empty text"}, {"b": False}],
            {"row": 7, "cells": ["after a gap", {"col": 4, "n": 100.25, "style": "0.000"}], "hidden": True},
            {"row": 10, "cells": ["merged", "covered with a value", None, {"col": 3, "s": "B"}]},
            ["covered", None, "C"],
        ], "hidden_rows": [9], "hidden_cols": [2], "merged": ["A11:B12", "D13:E14"],
            "cols": [{"first": 0, "last": 1, "width": 20}], "tables": [{"name": "Sales", "ref": "A1:E6"}]},
        {"name": "R&D's data", "rows": [["Ωμέγα 中文 \U0001F600", "  padded  "], [3, {"date": "1999-12-31"}]]},
        {"name": "Hidden", "state": "hidden", "rows": [[42]]},
        {"name": "Empty", "state": "veryHidden", "rows": []},
    ],
    "names": [{"name": "Everything", "ref": "Features!$A$1:$E$6"},
              {"name": "Local", "ref": "'R&D''s data'!$B$2", "scope": "R&D's data"},
              {"name": "Rate", "expression": "of:=0.25"}, {"name": "Twice", "expression": "of:=[.$A$2]*2"}],
}

REPEATS = {
    "sheets": [
        {"name": "Repeats", "rows": [
            ["head", {"n": 7, "repeat": 3}, {"blank": True, "repeat": 2}, {"s": "x", "repeat": 2}],
            {"repeat": 3, "cells": [1, {"s": "same", "repeat": 4}]},
            {"row": 20, "cells": [{"col": 1000, "s": "far"}]},
            {"repeat": 2, "hidden": True, "cells": [{"b": True, "repeat": 2}]},
        ], "fill": [1048576, 1024]},
        {"name": "Sparse", "columns": 16384, "rows": [
            [{"col": 16383, "s": "last column"}],
            {"row": 1048575, "cells": ["last row", {"col": 16383, "n": 1}]}]},
    ],
}


def xlsb_features():
    # The description of the .xlsb bases, as .ods (its rich text runs and
    # phonetic readings have no counterpart here and are plain texts).
    bases = ods.load_script(os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-xlsb-bases.py"))
    return bases.FEATURES, bases.many_rows()


def with_keys(**keys):
    def make():
        d = copy.deepcopy(FEATURES)
        d.update(keys)
        return d
    return make


def long_texts():
    spans = [{"span": "r" * 50, "style": "T1"} if i % 2 else "p" * 50 for i in range(300)]
    return {"sheets": [{"name": "Long", "rows": [
        ["x" * 100000, "Ω" * 30000, {"p": [spans]}, {"p": [["para %d" % i] for i in range(500)]},
         {"s": ("word " * 20000).strip()}]] + [["short %d" % i, i] for i in range(300)]}]}


BASES = {
    "features.ods": with_keys(),
    "features.fods": with_keys(flat=True),
    "prefixed.ods": with_keys(prefixes={"table": "t", "office": "o", "text": "x"}),
    "null-date-1904.ods": with_keys(date1904=True),
    "repeats.ods": lambda: REPEATS,
    "xlsb-features.ods": lambda: xlsb_features()[0],
    "many-rows.ods": lambda: xlsb_features()[1],
    "long-texts.ods": long_texts,
}
ENCRYPTED = {
    "encrypted-aes.ods": with_keys(password="quon"),
    "encrypted-blowfish.ods": with_keys(password="quon", encryption="blowfish"),
}


def main():
    # One argument, a folder: anything else (an option) gets the usage,
    # not a folder of its name.
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__.strip().splitlines()[-1])
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    bases = dict(BASES)
    if ods.have_cryptography():
        bases.update(ENCRYPTED)
    else:
        print("make-ods-bases.py: no encrypted bases: " + ods.CRYPTOGRAPHY_NEEDED, file=sys.stderr)
    for name, make in bases.items():
        with open(os.path.join(out, name), "wb") as fh:
            ods.write_package(make(), fh)


if __name__ == "__main__":
    main()
