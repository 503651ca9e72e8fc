#!/usr/bin/python3
"""Writes inst/extdata/sales.xlsx, the example workbook of the functions that
list a workbook's defined names and tables: a sheet with a table (a header,
five orders and a totals row), a sheet with a named range, a hidden sheet,
a report whose title and region cells are merged, and defined names for a
range, a constant and a print area.

Usage (from the repository root; needs Debian's python3-xlsxwriter):
    /usr/bin/python3 data-raw/make-sales-example.py
"""
import datetime

import xlsxwriter


def main():
    workbook = xlsxwriter.Workbook("inst/extdata/sales.xlsx")
    date = workbook.add_format({"num_format": "yyyy-mm-dd"})

    sales = workbook.add_worksheet("Sales")
    orders = [
        ("A-101", "North", datetime.date(2026, 1, 5), 120.5),
        ("A-102", "South", datetime.date(2026, 1, 9), 80.0),
        ("A-103", "North", datetime.date(2026, 2, 2), 45.25),
        ("A-104", "East", datetime.date(2026, 2, 14), 310.0),
        ("A-105", "West", datetime.date(2026, 3, 1), 99.9),
    ]
    sales.add_table("A1:D7", {
        "name": "Orders",
        "total_row": True,
        "columns": [
            {"header": "order", "total_string": "Total"},
            {"header": "region"},
            {"header": "date", "format": date},
            {"header": "amount", "total_function": "sum"},
        ],
        "data": [list(o) for o in orders],
    })
    sales.set_column("A:D", 12)
    sales.print_area("A1:D7")

    regions = workbook.add_worksheet("Regions")
    regions.write_row("B2", ["region", "manager"])
    for i, row in enumerate([("North", "Ada"), ("South", "Grace"), ("East", "Edsger"), ("West", "Barbara")]):
        regions.write_row(2 + i, 1, row)
    workbook.define_name("Managers", "=Regions!$B$2:$C$6")
    workbook.define_name("VAT", "=0.2")

    report = workbook.add_worksheet("Report")
    merged = workbook.add_format({"bold": True, "align": "center", "valign": "vcenter"})
    report.merge_range("A1:C1", "Sales by region and product", merged)
    report.write_row("A2", ["region", "product", "amount"])
    for first, region in [(2, "North"), (4, "South")]:
        report.merge_range(first, 0, first + 1, 0, region, merged)
    for i, (product, amount) in enumerate([("tea", 120.5), ("coffee", 45.25), ("tea", 80.0), ("coffee", 99.9)]):
        report.write_row(2 + i, 1, [product, amount])

    notes = workbook.add_worksheet("Notes")
    notes.write("A1", "Figures are in euros.")
    notes.hide()
    workbook.close()


if __name__ == "__main__":
    main()
