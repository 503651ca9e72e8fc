#!/usr/bin/python3
"""Writes inst/extdata/harvest.xlsx, the example of a sheet laid out for
people rather than for reading: a field trial's yields under a title and a
note, a header of two rows whose upper cells are merged over the columns
they group, a blank spacer column, and footnotes below the data. Reading it
takes `skip`, `n_max`, `range` and `col_names` (or `fill_merged` for the
header). A second sheet lists the varieties.

Usage (from the repository root; needs Debian's python3-xlsxwriter):
    /usr/bin/python3 data-raw/make-harvest-example.py

The document properties carry a fixed creation date (xlsxwriter dates the
ZIP entries itself), so a rerun writes the same bytes.
"""
import datetime

import xlsxwriter

CREATED = datetime.datetime(2025, 8, 11, 9, 30, 0)

VARIETIES = [
    ("Albion Red", "Northfield Seeds", 2019, "bread"),
    ("Corbridge", "Avon Plant Breeding", 2021, "bread"),
    ("Fenland", "Northfield Seeds", 2017, "feed"),
    ("Marlow", "Wessex Cereals", 2022, "biscuit"),
    ("Quantock", "Avon Plant Breeding", 2020, "feed"),
    ("Tarka", "Wessex Cereals", 2023, "biscuit"),
]

# plot, variety, sown, yield of the three replicates (t/ha; None: not
# harvested), protein (%), moisture at harvest (%)
PLOTS = [
    (101, "Albion Red", datetime.date(2024, 10, 7), 9.42, 9.18, 9.61, 12.1, 14.8),
    (102, "Corbridge", datetime.date(2024, 10, 7), 10.05, 9.87, 10.22, 11.6, 15.2),
    (103, "Fenland", datetime.date(2024, 10, 8), 11.31, 11.02, 10.94, 10.4, 16.1),
    (104, "Marlow", datetime.date(2024, 10, 8), 9.76, 9.93, 9.58, 10.9, 15.5),
    (105, "Quantock", datetime.date(2024, 10, 9), 10.88, 11.12, 10.71, 10.2, 15.9),
    (106, "Tarka", datetime.date(2024, 10, 9), 9.35, 9.49, 9.12, 11.0, 15.0),
    (107, "Albion Red", datetime.date(2024, 10, 14), 8.97, 9.04, None, 12.4, 17.3),
    (108, "Corbridge", datetime.date(2024, 10, 14), 9.81, 9.66, 9.95, 11.8, 16.6),
    (109, "Fenland", datetime.date(2024, 10, 15), 10.92, 11.15, 11.03, 10.6, 16.8),
    (110, "Marlow", datetime.date(2024, 10, 15), 9.48, 9.71, 9.39, 11.1, 16.2),
    (111, "Quantock", datetime.date(2024, 10, 16), 10.64, 10.43, 10.79, 10.3, 16.4),
    (112, "Tarka", datetime.date(2024, 10, 16), 9.11, 9.27, 9.30, 11.2, 15.7),
]


def main():
    workbook = xlsxwriter.Workbook("inst/extdata/harvest.xlsx")
    workbook.set_properties({
        "title": "Winter wheat variety trial 2025",
        "author": "Station agronomy team",
        "created": CREATED,
    })
    title = workbook.add_format({"bold": True, "font_size": 14})
    note = workbook.add_format({"italic": True, "font_color": "#595959"})
    group = workbook.add_format({"bold": True, "align": "center", "valign": "vcenter", "border": 1})
    head = workbook.add_format({"bold": True, "align": "center", "border": 1})
    date = workbook.add_format({"num_format": "d mmm yyyy"})
    tonnes = workbook.add_format({"num_format": "0.00"})
    percent = workbook.add_format({"num_format": "0.0"})

    yields = workbook.add_worksheet("Yields")
    yields.write("A1", "Winter wheat variety trial, Hollins Farm, harvest 2025", title)
    yields.write("A2", "Provisional figures from the station's agronomy team; not for citation.", note)
    # Row 3 is left empty. The header takes rows 4 and 5: the first three
    # columns are merged down both rows, the measurements are grouped under
    # merged cells, and column G is an empty spacer between the groups.
    for col, name in enumerate(["plot", "variety", "sown"]):
        yields.merge_range(3, col, 4, col, name, group)
    yields.merge_range("D4:F4", "Grain yield (t/ha)", group)
    yields.merge_range("H4:I4", "Grain quality", group)
    yields.write_row("D5", ["rep 1", "rep 2", "rep 3"], head)
    yields.write_row("H5", ["protein (%)", "moisture (%)"], head)
    for i, (plot, variety, sown, r1, r2, r3, protein, moisture) in enumerate(PLOTS):
        row = 5 + i
        yields.write_number(row, 0, plot)
        yields.write_string(row, 1, variety)
        yields.write_datetime(row, 2, sown, date)
        for col, value in [(3, r1), (4, r2), (5, r3)]:
            if value is not None:
                yields.write_number(row, col, value, tonnes)
        yields.write_number(row, 7, protein, percent)
        yields.write_number(row, 8, moisture, percent)
    last = 5 + len(PLOTS)
    # One empty row, then the footnotes under the data, as reports have them.
    yields.write(last + 1, 0, "Yields are adjusted to 15% moisture.", note)
    yields.write(last + 2, 0, "Plot 107, rep 3: lodged in the storm of 12 July 2025 and not harvested.", note)
    yields.set_column("A:A", 8)
    yields.set_column("B:B", 12)
    yields.set_column("C:C", 12)
    yields.set_column("D:F", 8)
    yields.set_column("G:G", 2)
    yields.set_column("H:I", 12)

    varieties = workbook.add_worksheet("Varieties")
    varieties.write_row("A1", ["variety", "breeder", "listed", "end_use"], workbook.add_format({"bold": True}))
    for i, row in enumerate(VARIETIES):
        varieties.write_row(1 + i, 0, row)
    varieties.set_column("A:B", 20)
    workbook.close()


if __name__ == "__main__":
    main()
