#!/usr/bin/python3
"""Writes the benchmark workbooks with XlsxWriter (Debian: python3-xlsxwriter).

Usage: make-workbooks.py ROWS OUTPUT.xlsx [SHEETS]

Ten columns of mixed kinds, the same for every run (fixed seed): an id,
a category from 40 shared strings, amounts, dates, booleans, a sparse note
column (about one row in ten), quantities with blanks, a mixed column of
numbers and texts, ratios and date-times. Strings are shared strings, as a
desktop spreadsheet application writes them. With SHEETS (default 1) the
workbook holds that many such sheets, each from its own seed.
"""
import datetime
import random
import sys

import xlsxwriter


def write_sheet(workbook, name, rows, seed, date_format, time_format):
    rng = random.Random(seed)
    sheet = workbook.add_worksheet(name)
    header = ["id", "category", "amount", "date", "flag", "note", "qty", "mixed", "ratio", "timestamp"]
    sheet.write_row(0, 0, header)
    categories = ["category %02d" % i for i in range(40)]
    start = datetime.date(2000, 1, 1)
    stamp = datetime.datetime(2020, 1, 1)
    for r in range(1, rows + 1):
        sheet.write_number(r, 0, r)
        sheet.write_string(r, 1, categories[rng.randrange(40)])
        sheet.write_number(r, 2, round(rng.uniform(-1000, 100000), 2))
        sheet.write_datetime(r, 3, start + datetime.timedelta(days=rng.randrange(9000)), date_format)
        sheet.write_boolean(r, 4, rng.random() < 0.5)
        if rng.random() < 0.1:
            sheet.write_string(r, 5, "note %d" % rng.randrange(1000000))
        if rng.random() < 0.8:
            sheet.write_number(r, 6, rng.randrange(1, 500))
        if rng.random() < 0.9:
            sheet.write_number(r, 7, rng.randrange(100000))
        else:
            sheet.write_string(r, 7, "n/a")
        sheet.write_number(r, 8, rng.random())
        sheet.write_datetime(r, 9, stamp + datetime.timedelta(seconds=rng.randrange(10**8)), time_format)


def main():
    rows = int(sys.argv[1])
    path = sys.argv[2]
    sheets = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    workbook = xlsxwriter.Workbook(path, {"strings_to_numbers": False})
    date_format = workbook.add_format({"num_format": "yyyy-mm-dd"})
    time_format = workbook.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    for k in range(sheets):
        name = "data" if k == 0 else "data%d" % (k + 1)
        write_sheet(workbook, name, rows, 20261215 + k, date_format, time_format)
    workbook.close()


if __name__ == "__main__":
    main()
