#!/usr/bin/python3
"""Writes inst/extdata/readxl/: quon's own workbooks under the names of
readxl's examples (datasets, deaths, geometry, clippy and type-me, each as
.xlsx and .xls), which readxl_example() gives where readxl is not
installed. They have readxl's sheets and layouts, so that the examples of
readxl's help pages and tutorials read the same shapes and types; the
content is R's own data (datasets) or made up here.

Usage (from the repository root): data-raw/make-readxl-examples.R runs it
with the folder where it wrote R's data sets, one .tsv file each (a header
of column names, a line of column kinds, then the rows). Needs Debian's
python3-xlsxwriter and python3-xlwt.

Each workbook is described once, as cells, and written in both formats
from that description: the .xlsx and the .xls of one name cannot drift
apart. The .xlsx files carry a fixed creation date (xlsxwriter dates the
ZIP entries itself) and xlwt writes no time stamps, so a rerun writes the
same bytes.
"""
import csv
import datetime
import os
import sys

import xlsxwriter
import xlwt

CREATED = datetime.datetime(2025, 9, 1, 12, 0, 0)
OUT = os.path.join("inst", "extdata", "readxl")

D = datetime.date
T = datetime.datetime


# A sheet: its name, its cells as {(row, col): value} (0-based; a value is
# a str, a bool, an int or float, a date or a datetime), and its
# merged areas as (first_row, first_col, last_row, last_col).
def sheet(name, cells, merged=()):
    return {"name": name, "cells": cells, "merged": list(merged)}


def cell_ref(ref):
    """"B4" -> (3, 1)."""
    letters = ref.rstrip("0123456789")
    col = 0
    for ch in letters:
        col = col * 26 + ord(ch) - ord("A") + 1
    return int(ref[len(letters):]) - 1, col - 1


def cells_at(**refs):
    return {cell_ref(ref): value for ref, value in refs.items()}


# datasets: four of R's data sets, one sheet each, a header row over the
# values (mtcars without its row names).
def read_dataset(folder, name):
    with open(os.path.join(folder, name + ".tsv"), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
    header, kinds, body = rows[0], rows[1], rows[2:]
    cells = {(0, j): text for j, text in enumerate(header)}
    for i, row in enumerate(body):
        for j, text in enumerate(row):
            if text == "NA":
                continue
            cells[(1 + i, j)] = float(text) if kinds[j] == "number" else text
    return sheet(name, cells)


# deaths: people who never lived, on two sheets laid out for people to
# read: notes above and below a table of ten rows (A5:F15), a note in a
# merged area over four columns (B4:E4) and, on the second sheet, one at
# the bottom over two (E19:F19).
DEATH_HEADER = ["Name", "Profession", "Age", "Has kids", "Date of birth", "Date of death"]

ARTS = [
    ("Marguerite Olsen", "actor", D(1931, 5, 14), D(2016, 1, 3), True),
    ("Tobias Reinholt", "musician", D(1948, 11, 2), D(2016, 2, 19), False),
    ("Nadia Okafor", "author", D(1939, 7, 27), D(2016, 3, 30), True),
    ("In\u00e9s Vald\u00e9s", "painter", D(1925, 1, 9), D(2016, 4, 12), True),
    ("Leonard Ashby", "actor", D(1952, 9, 18), D(2016, 5, 25), True),
    ("Priya Raman", "musician", D(1960, 12, 5), D(2016, 7, 8), False),
    ("Henrik Dahl", "author", D(1934, 4, 21), D(2016, 8, 16), True),
    ("Colette Marchand", "actor", D(1946, 6, 30), D(2016, 10, 2), False),
    ("Samuel Quaye", "musician", D(1957, 2, 14), D(2016, 11, 21), True),
    ("Agnes Whitlow", "painter", D(1929, 8, 8), D(2016, 12, 29), True),
]

OTHER = [
    ("Ruth Calloway", "scientist", D(1927, 10, 3), D(2016, 1, 22), True),
    ("Diego Arancibia", "athlete", D(1944, 5, 17), D(2016, 3, 4), True),
    ("Walter Pryce", "journalist", D(1933, 12, 11), D(2016, 4, 27), False),
    ("Helena Sorvik", "politician", D(1938, 2, 26), D(2016, 6, 9), True),
    ("Kenji Morita", "lawyer", D(1941, 9, 13), D(2016, 7, 19), True),
    ("Amara Nwosu", "politician", D(1972, 3, 8), D(2016, 8, 30), False),
    ("Frances Tilley", "lawyer", D(1936, 11, 19), D(2016, 9, 15), False),
    ("Oskar Lindgren", "journalist", D(1955, 6, 1), D(2016, 10, 28), True),
    ("Margaret Eyre", "astronaut", D(1930, 7, 24), D(2016, 11, 9), True),
    ("Joseph Adeyemi", "coach", D(1949, 4, 6), D(2016, 12, 14), True),
]


def age(born, died):
    return died.year - born.year - ((died.month, died.day) < (born.month, born.day))


def deaths_sheet(name, people, notes, merged):
    cells = cells_at(**notes)
    for j, text in enumerate(DEATH_HEADER):
        cells[(4, j)] = text
    for i, (who, job, born, died, kids) in enumerate(people):
        for j, value in enumerate([who, job, age(born, died), kids, born, died]):
            cells[(5 + i, j)] = value
    return sheet(name, cells, merged)


def deaths():
    arts = deaths_sheet("arts", ARTS, {
        "A1": "These people", "A2": "never lived:", "F2": "notes",
        "A3": "the", "B3": "names,", "C3": "dates", "E3": "and", "F3": "ages",
        "A4": "are", "B4": "made up", "F4": "above",
        "A16": "More", "B17": "notes below", "C18": "the", "D18": "data,", "F19": "too.",
    }, [(3, 1, 3, 4)])
    other = deaths_sheet("other", OTHER, {
        "A1": "The same", "B2": "layout", "E2": "on this", "F2": "sheet:",
        "A3": "notes", "E3": "in", "F3": "the margins",
        "A4": "over", "B4": "a merged cell", "F4": "and data.",
        "A16": "That", "B17": "is all", "A18": "for", "C19": "this", "E19": "sheet.",
    }, [(3, 1, 3, 4), (18, 4, 18, 5)])
    return [arts, other]


# geometry: one sheet whose cells B3:D6 hold their own references, with
# empty rows above and an empty column before them, to show which cells a
# range reads.
def geometry():
    cells = {}
    for row in range(2, 6):
        for col in range(1, 4):
            cells[(row, col)] = "%s%d" % ("ABCD"[col], row + 1)
    return [sheet("Sheet1", cells)]


# clippy: a record of one office supply as name and value pairs, whose
# values are of several types (a list column), and the same record under a
# header of two rows.
def clippy():
    record = cells_at(
        A1="name", B1="value",
        A2="Name", B2="Staples",
        A3="Species", B3="stapler",
        A4="Date of purchase", B4=D(2003, 9, 15),
        A5="Weight in grams", B5=412.5,
    )
    two_rows = cells_at(
        A1="name", B1="species", C1="purchase", D1="weight",
        A2="(as labelled)", B2="(office supply type)", C2="(date is approximate)", D2="(in grams)",
        A3="Staples", B3="stapler", C3=D(2003, 9, 15), D3=412.5,
    )
    return [sheet("list-column", record), sheet("two-row-header", two_rows)]


# type-me: one sheet per type a column may be asked for, each a column of
# cells of every kind (row 2 empty) beside a column that says what each
# cell holds.
# The time of day is a sum of powers of two of a day (13:30 is 9/16), so
# that both writers store the same serial.
def type_me():
    def column(title, rows):
        cells = {(0, 0): title, (0, 1): "what the cell holds", (1, 1): "an empty cell"}
        for i, (value, said) in enumerate(rows):
            cells[(2 + i, 0)] = value
            cells[(2 + i, 1)] = said
        return cells

    return [
        sheet("logical_coercion", column("maybe logical?", [
            (0, "the number 0"), (1, "the number 1"), (D(2019, 3, 1), "a date"),
            (True, "the boolean TRUE"), (False, "the boolean FALSE"), ("parsnip", "a word"),
            ("true", 'the text "true"'), ("T", 'the letter "T"'),
            ("False", 'the text "False"'),
        ])),
        sheet("numeric_coercion", column("maybe numeric?", [
            (True, "the boolean TRUE"), (False, "the boolean FALSE"), (D(2018, 11, 30), "a date"),
            ("654321", 'the text "654321"'), (654321, "the number 654321"), ("parsnip", "a word"),
        ])),
        sheet("date_coercion", column("maybe a date?", [
            (D(2017, 8, 14), "a date, shown as a date"), (T(2017, 2, 9, 13, 30), "a date and a time"),
            (True, "the boolean TRUE"), ("parsnip", "a word"), (2.7, "the number 2.7"),
            (41000, "another number"),
        ])),
        sheet("text_coercion", column("text", [
            ("parsnip", "a word"), (True, "the boolean TRUE"), (3.9, "a number"),
            (D(2015, 6, 21), "a date"), (98765432, "another number"),
        ])),
    ]


def is_date(value):
    return isinstance(value, (datetime.date, datetime.datetime))


def date_format(value):
    return "yyyy-mm-dd hh:mm" if isinstance(value, datetime.datetime) else "yyyy-mm-dd"


def write_xlsx(path, sheets):
    workbook = xlsxwriter.Workbook(path)
    workbook.set_properties({"created": CREATED})
    formats = {code: workbook.add_format({"num_format": code}) for code in ("yyyy-mm-dd", "yyyy-mm-dd hh:mm")}
    for s in sheets:
        worksheet = workbook.add_worksheet(s["name"])
        for (row, col), value in sorted(s["cells"].items()):
            if isinstance(value, str):
                worksheet.write_string(row, col, value)
            elif isinstance(value, bool):
                worksheet.write_boolean(row, col, value)
            elif is_date(value):
                worksheet.write_datetime(row, col, value, formats[date_format(value)])
            else:
                worksheet.write_number(row, col, value)
        # The area's top-left cell holds its value; its other cells stay
        # empty, so that they read as empty cells unless merged cells are
        # filled.
        for first_row, first_col, last_row, last_col in s["merged"]:
            worksheet.merge_range(first_row, first_col, last_row, last_col, s["cells"][(first_row, first_col)])
    workbook.close()


def write_xls(path, sheets):
    workbook = xlwt.Workbook(encoding="utf-8")
    formats = {code: xlwt.easyxf(num_format_str=code) for code in ("yyyy-mm-dd", "yyyy-mm-dd hh:mm")}
    for s in sheets:
        worksheet = workbook.add_sheet(s["name"])
        merged_cells = set()
        for first_row, first_col, last_row, last_col in s["merged"]:
            worksheet.write_merge(first_row, last_row, first_col, last_col, s["cells"][(first_row, first_col)])
            merged_cells.add((first_row, first_col))
        for (row, col), value in sorted(s["cells"].items()):
            if (row, col) in merged_cells:
                continue
            if is_date(value):
                worksheet.write(row, col, value, formats[date_format(value)])
            else:
                worksheet.write(row, col, value)
    workbook.save(path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-readxl-examples.py FOLDER-OF-DATASETS")
    folder = sys.argv[1]
    workbooks = {
        "datasets": [read_dataset(folder, name) for name in ("iris", "mtcars", "chickwts", "quakes")],
        "deaths": deaths(),
        "geometry": geometry(),
        "clippy": clippy(),
        "type-me": type_me(),
    }
    os.makedirs(OUT, exist_ok=True)
    for name, sheets in workbooks.items():
        write_xlsx(os.path.join(OUT, name + ".xlsx"), sheets)
        write_xls(os.path.join(OUT, name + ".xls"), sheets)
        print("wrote %s/%s.xlsx and .xls" % (OUT, name))


if __name__ == "__main__":
    main()
