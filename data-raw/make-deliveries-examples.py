#!/usr/bin/python3
"""Writes inst/extdata/deliveries.xlsx and inst/extdata/deliveries-1904.xlsx:
the same deliveries and holidays, one workbook in Excel's usual 1900 date
system and one in the 1904 system of older Mac workbooks. The cells of the
second hold serials 1462 days smaller for the same dates, so the two
workbooks read alike only when the reader honours the workbook's date
system. Each has a sheet of deliveries (dates, date-times, a delivery not
made yet, numbers, logicals) and a sheet of public holidays.

Usage (from the repository root; needs Debian's python3-xlsxwriter):
    /usr/bin/python3 data-raw/make-deliveries-examples.py

The document properties carry a fixed creation date (xlsxwriter dates the
ZIP entries itself), so a rerun writes the same bytes.
"""
import datetime

import xlsxwriter

CREATED = datetime.datetime(2025, 4, 30, 17, 45, 0)

D = datetime.date
T = datetime.datetime

# delivery, store, due, delivered (None: not delivered yet), pallets, chilled
DELIVERIES = [
    ("D-25-0412", "Leeds Kirkgate", D(2025, 4, 14), T(2025, 4, 14, 6, 40), 12, True),
    ("D-25-0413", "York Fossgate", D(2025, 4, 14), T(2025, 4, 14, 9, 15), 7, False),
    ("D-25-0414", "Harrogate", D(2025, 4, 15), T(2025, 4, 15, 7, 5), 9, True),
    ("D-25-0415", "Leeds Kirkgate", D(2025, 4, 16), T(2025, 4, 16, 6, 55), 14, True),
    ("D-25-0416", "Ripon", D(2025, 4, 17), T(2025, 4, 17, 11, 30), 4, False),
    ("D-25-0417", "York Fossgate", D(2025, 4, 22), T(2025, 4, 22, 8, 20), 11, True),
    ("D-25-0418", "Harrogate", D(2025, 4, 23), T(2025, 4, 24, 7, 45), 8, False),
    ("D-25-0419", "Ripon", D(2025, 4, 24), T(2025, 4, 24, 10, 10), 5, True),
    ("D-25-0420", "Leeds Kirkgate", D(2025, 4, 29), T(2025, 4, 29, 6, 35), 13, True),
    ("D-25-0421", "York Fossgate", D(2025, 5, 1), None, 10, False),
]

HOLIDAYS = [
    (D(2025, 1, 1), "New Year's Day"),
    (D(2025, 4, 18), "Good Friday"),
    (D(2025, 4, 21), "Easter Monday"),
    (D(2025, 5, 5), "Early May bank holiday"),
    (D(2025, 5, 26), "Spring bank holiday"),
    (D(2025, 8, 25), "Summer bank holiday"),
    (D(2025, 12, 25), "Christmas Day"),
    (D(2025, 12, 26), "Boxing Day"),
]


def write(path, date_1904):
    workbook = xlsxwriter.Workbook(path, {"date_1904": date_1904})
    workbook.set_properties({
        "title": "Store deliveries, April 2025",
        "author": "Dispatch office",
        "created": CREATED,
    })
    bold = workbook.add_format({"bold": True})
    date = workbook.add_format({"num_format": "yyyy-mm-dd"})
    stamp = workbook.add_format({"num_format": "yyyy-mm-dd hh:mm"})

    deliveries = workbook.add_worksheet("Deliveries")
    deliveries.write_row("A1", ["delivery", "store", "due", "delivered", "pallets", "chilled"], bold)
    for i, (code, store, due, delivered, pallets, chilled) in enumerate(DELIVERIES):
        row = 1 + i
        deliveries.write_string(row, 0, code)
        deliveries.write_string(row, 1, store)
        deliveries.write_datetime(row, 2, due, date)
        if delivered is not None:
            deliveries.write_datetime(row, 3, delivered, stamp)
        deliveries.write_number(row, 4, pallets)
        deliveries.write_boolean(row, 5, chilled)
    deliveries.set_column("A:B", 16)
    deliveries.set_column("C:D", 18)

    holidays = workbook.add_worksheet("Holidays")
    holidays.write_row("A1", ["date", "holiday"], bold)
    for i, (day, name) in enumerate(HOLIDAYS):
        holidays.write_datetime(1 + i, 0, day, date)
        holidays.write_string(1 + i, 1, name)
    holidays.set_column("A:A", 12)
    holidays.set_column("B:B", 24)
    workbook.close()


def main():
    write("inst/extdata/deliveries.xlsx", False)
    write("inst/extdata/deliveries-1904.xlsx", True)


if __name__ == "__main__":
    main()
