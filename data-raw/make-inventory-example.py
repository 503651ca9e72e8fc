#!/usr/bin/python3
"""Writes inst/extdata/inventory.xls, the legacy (Excel 97 to 2003, BIFF8)
example workbook: a hardware shop's stock list (codes, descriptions, costs
with one not known, counts, count dates and a discontinued flag), its
suppliers (one without a contact, one with a name outside ASCII) and the
stock counts of one month (dates and numbers).

Usage (from the repository root; needs Debian's python3-xlwt):
    /usr/bin/python3 data-raw/make-inventory-example.py

xlwt writes no document properties or time stamps, so a rerun writes the
same bytes.
"""
import datetime

import xlwt

D = datetime.date

# code, item, supplier, unit cost (None: not known), on hand, last counted,
# discontinued
STOCK = [
    ("HW-0112", "Brass butt hinge 75 mm", "Calder Ironmongery", 1.85, 240, D(2003, 3, 28), False),
    ("HW-0118", "Brass butt hinge 100 mm", "Calder Ironmongery", 2.40, 180, D(2003, 3, 28), False),
    ("HW-0230", "Mortice lock, 3 lever", "Müller Beschläge GmbH", 11.60, 36, D(2003, 3, 21), False),
    ("HW-0231", "Mortice lock, 5 lever", "Müller Beschläge GmbH", 17.95, 22, D(2003, 3, 21), False),
    ("FX-1004", "Wood screws 4 x 40 mm (box of 200)", "Pennine Fixings", 3.10, 95, D(2003, 3, 14), False),
    ("FX-1009", "Wall plugs, brown (bag of 100)", "Pennine Fixings", 0.95, 310, D(2003, 3, 14), False),
    ("FX-1120", "Coach bolt M10 x 120 mm", "Pennine Fixings", None, 48, D(2003, 3, 14), True),
    ("PT-0501", "Exterior gloss, white, 2.5 l", "Aire Valley Paints", 14.25, 27, D(2003, 2, 28), False),
    ("PT-0507", "Wood stain, dark oak, 1 l", "Aire Valley Paints", 8.80, 0, D(2003, 2, 28), True),
    ("TL-0042", "Claw hammer 16 oz", "Calder Ironmongery", 6.45, 19, D(2003, 3, 7), False),
]

# supplier, country, since, contact (None: none on file)
SUPPLIERS = [
    ("Calder Ironmongery", "England", D(1987, 6, 1), "01422 358 207"),
    ("Müller Beschläge GmbH", "Germany", D(1996, 9, 16), "+49 202 44 18 90"),
    ("Pennine Fixings", "England", D(1991, 2, 4), "0113 245 0761"),
    ("Aire Valley Paints", "England", D(1999, 11, 22), None),
]

# date, code, counted, expected
COUNTS = [
    (D(2003, 3, 7), "TL-0042", 19, 20),
    (D(2003, 3, 14), "FX-1004", 95, 95),
    (D(2003, 3, 14), "FX-1009", 310, 318),
    (D(2003, 3, 14), "FX-1120", 48, 48),
    (D(2003, 3, 21), "HW-0230", 36, 36),
    (D(2003, 3, 21), "HW-0231", 22, 23),
    (D(2003, 3, 28), "HW-0112", 240, 240),
    (D(2003, 3, 28), "HW-0118", 180, 176),
]


def write_rows(sheet, header, rows, styles, bold):
    for col, name in enumerate(header):
        sheet.write(0, col, name, bold)
    for i, row in enumerate(rows):
        for col, value in enumerate(row):
            if value is None:
                continue  # an empty cell: nothing is written
            style = styles.get(col)
            if style is None:
                sheet.write(1 + i, col, value)
            else:
                sheet.write(1 + i, col, value, style)


def main():
    workbook = xlwt.Workbook()
    bold = xlwt.easyxf("font: bold on")
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    money = xlwt.easyxf(num_format_str="#,##0.00")

    write_rows(workbook.add_sheet("Stock"),
               ["code", "item", "supplier", "unit_cost", "on_hand", "last_counted", "discontinued"],
               STOCK, {3: money, 5: date}, bold)
    write_rows(workbook.add_sheet("Suppliers"), ["supplier", "country", "since", "contact"],
               SUPPLIERS, {2: date}, bold)
    write_rows(workbook.add_sheet("Counts"), ["date", "code", "counted", "expected"],
               COUNTS, {0: date}, bold)
    workbook.save("inst/extdata/inventory.xls")


if __name__ == "__main__":
    main()
