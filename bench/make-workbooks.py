#!/usr/bin/python3
"""Writes the benchmark workbooks with XlsxWriter (Debian: python3-xlsxwriter),
or, for an OUTPUT ending in .xls, a legacy workbook with xlwt (Debian:
python3-xlwt).

Usage: make-workbooks.py ROWS OUTPUT.xlsx [SHEETS]
       make-workbooks.py ROWS OUTPUT.xlsb [SHEETS]
       make-workbooks.py ROWS OUTPUT.ods [SHEETS]
       make-workbooks.py ROWS OUTPUT.xls
       make-workbooks.py 0 repeat-rows.ods   (the repeat workbook)
       make-workbooks.py ROWS text-ROWS.xlsx   (the text-heavy workbook)
       make-workbooks.py ROWS wide-ROWS.xlsx   (the wide workbook)

Ten columns of mixed kinds, the same for every run (fixed seed): an id,
a category from 40 shared strings, amounts, dates, booleans, a sparse note
column (about one row in ten), quantities with blanks, a mixed column of
numbers and texts, ratios and date-times. Strings are shared strings, as a
desktop spreadsheet application writes them. With SHEETS (default 1) the
workbook holds that many such sheets, each from its own seed.

The .xls workbook has one sheet of the same columns and the same values
(the same seed), written by xlwt as a spreadsheet application writes
BIFF8: texts in the shared string table, numbers as RK, MULRK or NUMBER
records, dates as numbers with a date format, booleans as BOOLERR. A .xls
sheet holds at most 65,536 rows: ROWS is at most 65,535 below the header.

The text-heavy workbook (an OUTPUT whose name starts with "text-") holds
what real sheets are often full of: an identifier per row (as many
distinct texts as rows), a measure column that is mostly numbers with
fractional digits but holds some texts (so its numbers are read as text),
long comments on about a third of the rows, and numbers and dates beside
them.

An OUTPUT ending in .xlsb is the same workbook (the same sheets, values
and number formats) as an Excel binary workbook, written by
tools/mutation/xlsb.py: strings shared, numbers as RK or real cells.

An OUTPUT ending in .ods is the same workbook as an OpenDocument
spreadsheet, written by tools/mutation/ods.py: dates and date-times as
date cells (office:date-value) with the same formats, booleans as boolean
cells, texts in the cells themselves (ODF has no shared strings).

The repeat workbook (an OUTPUT named repeat-rows.ods; ROWS is not used)
is what LibreOffice writes of a sheet's empty space, at the format's
limits: a value in the first row, 1,048,574 empty rows of 16,384 empty
cells written as one row repeated (table:number-rows-repeated) holding one
cell repeated (table:number-columns-repeated), and a value in the last
row. A reader that makes each repeat stands for 17 billion cells.

The wide workbook (an OUTPUT whose name starts with "wide-") is ROWS rows
of 2,000 columns and no header: two columns in three hold short distinct
texts (shared strings, one per cell), the third numbers with a fraction.
Each column is short, so its strings are all made as it is read, and the
cost of a column's set-up counts 2,000 times.
"""
import datetime
import os
import random
import sys

HEADER = ["id", "category", "amount", "date", "flag", "note", "qty", "mixed", "ratio", "timestamp"]


def rows_of(rows, seed):
    """The cells of each row below the header: (column, kind, value) with
    kind one of number, string, date, datetime, boolean. Both writers take
    the same values from the same seed."""
    rng = random.Random(seed)
    categories = ["category %02d" % i for i in range(40)]
    start = datetime.date(2000, 1, 1)
    stamp = datetime.datetime(2020, 1, 1)
    for r in range(1, rows + 1):
        cells = [(0, "number", r),
                 (1, "string", categories[rng.randrange(40)]),
                 (2, "number", round(rng.uniform(-1000, 100000), 2)),
                 (3, "date", start + datetime.timedelta(days=rng.randrange(9000))),
                 (4, "boolean", rng.random() < 0.5)]
        if rng.random() < 0.1:
            cells.append((5, "string", "note %d" % rng.randrange(1000000)))
        if rng.random() < 0.8:
            cells.append((6, "number", rng.randrange(1, 500)))
        if rng.random() < 0.9:
            cells.append((7, "number", rng.randrange(100000)))
        else:
            cells.append((7, "string", "n/a"))
        cells.append((8, "number", rng.random()))
        cells.append((9, "datetime", stamp + datetime.timedelta(seconds=rng.randrange(10**8))))
        yield r, cells


def write_sheet(workbook, name, rows, seed, date_format, time_format):
    sheet = workbook.add_worksheet(name)
    sheet.write_row(0, 0, HEADER)
    for r, cells in rows_of(rows, seed):
        for c, kind, value in cells:
            if kind == "number":
                sheet.write_number(r, c, value)
            elif kind == "string":
                sheet.write_string(r, c, value)
            elif kind == "boolean":
                sheet.write_boolean(r, c, value)
            else:
                sheet.write_datetime(r, c, value, date_format if kind == "date" else time_format)


TEXT_HEADER = ["id", "code", "measure", "comment", "category", "amount", "date", "ratio", "stamp", "qty"]
WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet",
         "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo", "sierra", "tango",
         "uniform", "victor", "whiskey", "xray", "yankee", "zulu", "caf\u00e9", "na\u00efve", "Z\u00fcrich",
         "\u65e5\u672c"]


def write_text_sheet(workbook, rows, seed, date_format, time_format):
    rng = random.Random(seed)
    categories = ["category %02d" % i for i in range(40)]
    start = datetime.date(2000, 1, 1)
    stamp = datetime.datetime(2020, 1, 1)
    sheet = workbook.add_worksheet("data")
    sheet.write_row(0, 0, TEXT_HEADER)
    for r in range(1, rows + 1):
        sheet.write_number(r, 0, r)
        sheet.write_string(r, 1, "ID-%07d-%06x" % (r, rng.getrandbits(24)))
        u = rng.random()
        if u < 0.05:
            sheet.write_string(r, 2, rng.choice(["n/a", "pending", "<0.01", "see note"]))
        elif u < 0.5:
            sheet.write_number(r, 2, round(rng.uniform(-1000, 100000), 2))
        elif u < 0.9:
            sheet.write_number(r, 2, rng.uniform(0, 1000))  # 15 to 17 significant digits
        else:
            sheet.write_number(r, 2, rng.randrange(100000))
        if rng.random() < 0.3:
            sheet.write_string(r, 3, " ".join(rng.choice(WORDS) for _ in range(rng.randrange(10, 40))))
        sheet.write_string(r, 4, categories[rng.randrange(40)])
        sheet.write_number(r, 5, round(rng.uniform(-1000, 100000), 2))
        sheet.write_datetime(r, 6, start + datetime.timedelta(days=rng.randrange(9000)), date_format)
        sheet.write_number(r, 7, rng.random())
        sheet.write_datetime(r, 8, stamp + datetime.timedelta(seconds=rng.randrange(10**8)), time_format)
        sheet.write_number(r, 9, rng.randrange(1, 500))


WIDE_COLUMNS = 2000


def write_wide_sheet(workbook, rows):
    sheet = workbook.add_worksheet("data")
    for r in range(rows):
        for c in range(WIDE_COLUMNS):
            if c % 3 == 2:
                sheet.write_number(r, c, r + 0.25)
            else:
                sheet.write_string(r, c, "r%dc%d" % (r + 1, c + 1))


def write_xls(rows, path):
    import xlwt

    if rows > 65535:
        sys.exit("a .xls sheet holds at most 65,536 rows: the header and 65,535 below it")
    workbook = xlwt.Workbook(encoding="utf-8")
    sheet = workbook.add_sheet("data")
    styles = {"date": xlwt.easyxf(num_format_str="yyyy-mm-dd"),
              "datetime": xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")}
    for c, name in enumerate(HEADER):
        sheet.write(0, c, name)
    for r, cells in rows_of(rows, 20261215):
        row = sheet.row(r)
        for c, kind, value in cells:
            if kind in styles:
                row.write(c, value, styles[kind])
            else:
                row.write(c, value)
        # xlwt keeps every row until save; flushing packs each finished one.
        if r % 1000 == 0:
            sheet.flush_row_data()
    workbook.save(path)


def fixture_writer(name):
    """A writer of tools/mutation (xlsb.py, ods.py)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "mutation"))
    return __import__(name)


def description_of(rows, sheets):
    """The bench workbook as the fixture writers' description: the same
    sheets, values and number formats as the .xlsx."""
    # The number formats of the .xlsx's dates and date-times.
    styles = {"date": "yyyy-mm-dd", "datetime": "yyyy-mm-dd hh:mm:ss"}

    def rows_in(seed):
        yield HEADER
        for _, cells in rows_of(rows, seed):
            row = [None] * len(HEADER)
            for c, kind, value in cells:
                if kind in styles:
                    value = {"date": value, "style": styles[kind]}
                elif isinstance(value, float):
                    # The double the .xlsx holds: XlsxWriter writes a
                    # number's 16 significant digits ("%.16G"), and one
                    # ratio in four needs 17.
                    value = float("%.16G" % value)
                row[c] = value
            yield row

    return {"sheets": [{"name": "data" if k == 0 else "data%d" % (k + 1), "rows": rows_in(20261215 + k),
                        "columns": len(HEADER)} for k in range(sheets)]}


def write_xlsb(rows, path, sheets):
    with open(path, "wb") as fh:
        fixture_writer("xlsb").write_package(description_of(rows, sheets), fh)


def write_ods(rows, path, sheets):
    with open(path, "wb") as fh:
        fixture_writer("ods").write_package(description_of(rows, sheets), fh)


def write_repeat_rows(path):
    last = 1048576
    description = {"sheets": [{"name": "data", "columns": 16384, "rows": [
        ["first"],
        {"repeat": last - 2, "cells": [{"blank": True, "repeat": 16384}]},
        ["last"]]}]}
    with open(path, "wb") as fh:
        fixture_writer("ods").write_package(description, fh)


def main():
    rows = int(sys.argv[1])
    path = sys.argv[2]
    if path.endswith(".xls"):
        write_xls(rows, path)
        return
    if path.endswith(".xlsb"):
        write_xlsb(rows, path, int(sys.argv[3]) if len(sys.argv) > 3 else 1)
        return
    if os.path.basename(path) == "repeat-rows.ods":
        write_repeat_rows(path)
        return
    if path.endswith(".ods"):
        write_ods(rows, path, int(sys.argv[3]) if len(sys.argv) > 3 else 1)
        return
    import xlsxwriter

    sheets = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    workbook = xlsxwriter.Workbook(path, {"strings_to_numbers": False})
    date_format = workbook.add_format({"num_format": "yyyy-mm-dd"})
    time_format = workbook.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    if os.path.basename(path).startswith("text-"):
        write_text_sheet(workbook, rows, 2112, date_format, time_format)
        workbook.close()
        return
    if os.path.basename(path).startswith("wide-"):
        write_wide_sheet(workbook, rows)
        workbook.close()
        return
    for k in range(sheets):
        name = "data" if k == 0 else "data%d" % (k + 1)
        write_sheet(workbook, name, rows, 20261215 + k, date_format, time_format)
    workbook.close()


if __name__ == "__main__":
    main()
