#!/usr/bin/env python3
"""Checks of the .xlsb writer and walker (xlsb.py): record headers at the
edges of their 7-bit bytes, the walker reading back what the writer
writes, damage where the walker must see it, and the real workbooks of
../shared/corpus/xlsb (skipped where it is absent): every record part
walks to its end, and the writer's records come in the order Excel's do.

Usage: python3 tools/mutation/test_xlsb.py   (ends with "N passed, N failed")
"""
import collections
import glob
import io
import os
import re
import runpy
import struct
import sys
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xlsb  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "xlsb")

# A workbook with every kind of record the writer makes.
FEATURES = {
    "date1904": False,
    "sheets": [
        {"name": "Data", "rows": [
            ["id", "text", "when", "flag", "rich"],
            [1, "a", {"date": "2024-01-31"}, True, {"s": "bold", "runs": [[0, 0], [2, 1]]}],
            [2.5, {"s": "inline é", "inline": True}, {"date": "2024-01-31T12:30:00"}, False,
             {"s": "漢字", "phonetic": "カンジ"}],
            [{"error": "#N/A"}, {"formula": 3}, {"formula": "x"}, {"formula": True}, {"formula": {"error": "#DIV/0!"}}],
            [{"blank": True, "style": "percent"}, {"n": 0.1, "style": "0.000"}, 1e300, -0.0, {"n": 7, "real": True}],
            {"row": 9, "cells": ["after a gap", {"col": 4, "n": -123456}], "hidden": True},
        ], "merged": ["A12:B13"], "hidden_rows": [6], "hidden_cols": [3],
            "cols": [{"first": 0, "last": 1, "width": 12.5}],
            "tables": [{"name": "Sales", "ref": "A1:E5", "columns": ["id", "text", "when", "flag", "rich"]}]},
        {"name": "Other sheet", "state": "hidden", "rows": [["x"]]},
        {"name": "Gone", "state": "veryHidden", "rows": []},
    ],
    "names": [{"name": "Ids", "ref": "Data!$A$2:$A$4"}, {"name": "One", "ref": "'Other sheet'!$A$1", "scope": "Data"}],
}


def decode_cells(part, strings=()):
    """(row, col, value) of a worksheet part's cells, as a reader would
    take them: a text, a number, a bool, ("error", code), ("blank",), or
    ("formula", cached value)."""
    out = []
    row = None
    for kind, _, data in xlsb.walk(part):
        if kind == xlsb.ROW_HDR:
            row = struct.unpack_from("<i", data)[0]
            continue
        if kind > xlsb.FMLA_ERROR:
            continue
        col = struct.unpack_from("<i", data)[0]
        body = data[8:]
        if kind == xlsb.CELL_BLANK:
            value = ("blank",)
        elif kind == xlsb.CELL_RK:
            rk = struct.unpack_from("<I", body)[0]
            value = (rk >> 2) - ((rk >> 2) & 0x20000000) * 2 if rk & 2 else struct.unpack("<d", struct.pack("<Q", (rk & 0xFFFFFFFC) << 32))[0]
            value = value / 100 if rk & 1 else value
        elif kind in (xlsb.CELL_ERROR, xlsb.FMLA_ERROR):
            value = ("error", body[0])
        elif kind in (xlsb.CELL_BOOL, xlsb.FMLA_BOOL):
            value = body[0] == 1
        elif kind in (xlsb.CELL_REAL, xlsb.FMLA_NUM):
            value = struct.unpack_from("<d", body)[0]
        elif kind in (xlsb.CELL_ST, xlsb.FMLA_STRING):
            n = struct.unpack_from("<I", body)[0]
            value = body[4:4 + 2 * n].decode("utf-16-le")
        else:
            value = strings[struct.unpack_from("<I", body)[0]]
        if kind >= xlsb.FMLA_STRING:
            value = ("formula", value)
        out.append((row, col, value))
    return out


def decode_strings(part):
    out = []
    for kind, _, data in xlsb.walk(part):
        if kind == xlsb.SST_ITEM:
            n = struct.unpack_from("<I", data, 1)[0]
            out.append(data[5:5 + 2 * n].decode("utf-16-le"))
    return out


def corpus_parts():
    """(file, part, content type, bytes) of every record part of the
    corpus's ZIP packages, and the files that are not ZIP packages."""
    parts, others = [], []
    for path in sorted(glob.glob(os.path.join(CORPUS, "*.xlsb"))):
        with open(path, "rb") as fh:
            data = fh.read()
        if data[:4] != b"PK\x03\x04":
            others.append(os.path.basename(path))
            continue
        members = xlsb.read_package(data)
        bodies = dict(members)
        types = bodies["[Content_Types].xml"].decode("utf-8", "replace")
        for name in xlsb.record_parts(members):
            m = re.search(r'PartName="/%s" ContentType="([^"]*)"' % re.escape(name), types, re.I)
            parts.append((os.path.basename(path), name, m.group(1) if m else "workbook", bodies[name]))
    return parts, others


class Headers(unittest.TestCase):
    def test_types_and_sizes_at_the_edges_of_their_bytes(self):
        cases = [  # (type, size, header bytes)
            (0, 0, "0000"), (127, 127, "7f7f"), (128, 128, "80018001"), (16383, 16383, "ff7fff7f"),
            (1, 16384, "01808001"), (1, (1 << 21) - 1, "01ffff7f"), (1, 1 << 21, "0180808001"),
            (1, (1 << 28) - 1, "01ffffff7f"),
        ]
        for kind, size, expected in cases:
            with self.subTest(kind=kind, size=size):
                head = xlsb.header(kind, size)
                self.assertEqual(head.hex(), expected)
                if size <= 16384:
                    data = bytes(range(256)) * (size // 256) + bytes(size % 256)
                    self.assertEqual(list(xlsb.walk(head + data)), [(kind, 0, data)])
                else:
                    # The walker decodes the size and finds too few bytes.
                    with self.assertRaisesRegex(xlsb.RecordError, "type %d, size %d, but 0 bytes" % (kind, size)):
                        list(xlsb.walk(head))

    def test_values_that_take_more_bytes_than_allowed_are_refused(self):
        for kind, size in [(16384, 0), (-1, 0), (0, 1 << 28), (0, -1)]:
            with self.subTest(kind=kind, size=size), self.assertRaises(ValueError):
                xlsb.header(kind, size)

    def test_wider_encodings_mean_the_same_and_longer_ones_are_errors(self):
        self.assertEqual(xlsb.header(1, 2, type_bytes=2, size_bytes=4).hex(), "8100" + "82808000")
        self.assertEqual(list(xlsb.walk(xlsb.record(1, b"ab", 2, 4))), [(1, 0, b"ab")])
        for part, what in [(b"\x81\x80\x00\x00", "type takes more than 2"), (b"\x01\x80\x80\x80\x80\x00", "size takes more than 4"),
                           (b"\x81", "type runs past"), (b"\x01\x80", "size runs past")]:
            with self.subTest(part=part.hex()), self.assertRaisesRegex(xlsb.RecordError, what):
                list(xlsb.walk(part))


class Writer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.members = dict(xlsb.read_package(xlsb.package(FEATURES)))

    def test_every_part_walks_to_its_end_and_closes(self):
        ends = {"xl/workbook.bin": xlsb.END_BOOK, "xl/styles.bin": xlsb.END_STYLE_SHEET,
                "xl/sharedStrings.bin": xlsb.END_SST, "xl/tables/table1.bin": xlsb.END_LIST,
                "xl/worksheets/sheet1.bin": xlsb.END_SHEET, "xl/worksheets/sheet3.bin": xlsb.END_SHEET}
        parts = xlsb.record_parts(list(self.members.items()))
        self.assertEqual(set(ends) - set(parts), set())
        for name, end in ends.items():
            with self.subTest(part=name):
                recs, error = xlsb.records(self.members[name])
                self.assertIsNone(error)
                self.assertEqual(recs[-1][0], end)

    def test_cells_read_back_as_written(self):
        strings = decode_strings(self.members["xl/sharedStrings.bin"])
        self.assertEqual(strings, ["id", "text", "when", "flag", "rich", "a", "bold", "漢字", "after a gap", "x"])
        cells = decode_cells(self.members["xl/worksheets/sheet1.bin"], strings)
        expected = [
            (0, 0, "id"), (0, 1, "text"), (0, 2, "when"), (0, 3, "flag"), (0, 4, "rich"),
            (1, 0, 1), (1, 1, "a"), (1, 2, 45322), (1, 3, True), (1, 4, "bold"),
            (2, 0, 2.5), (2, 1, "inline é"), (2, 2, 45322 + 12.5 / 24), (2, 3, False), (2, 4, "漢字"),
            (3, 0, ("error", 0x2A)), (3, 1, ("formula", 3.0)), (3, 2, ("formula", "x")), (3, 3, ("formula", True)),
            (3, 4, ("formula", ("error", 0x07))),
            (4, 0, ("blank",)), (4, 1, 0.1), (4, 2, 1e300), (4, 3, -0.0), (4, 4, 7.0),
            (9, 0, "after a gap"), (9, 4, -123456),
        ]
        self.assertEqual(cells, expected)
        # -0 keeps its sign (a real, not an RK integer).
        self.assertEqual(struct.pack("<d", cells[23][2]), struct.pack("<d", -0.0))

    def test_rows_columns_merges_names_and_sheets(self):
        sheet = {kind: [] for kind in (xlsb.ROW_HDR, xlsb.COL_INFO, xlsb.MERGE_CELL, xlsb.WS_DIM, xlsb.LIST_PART)}
        for kind, _, data in xlsb.walk(self.members["xl/worksheets/sheet1.bin"]):
            if kind in sheet:
                sheet[kind].append(data)
        hidden = [struct.unpack_from("<i", d)[0] for d in sheet[xlsb.ROW_HDR] if d[11] & 0x10]
        self.assertEqual(hidden, [6, 9])
        self.assertEqual([struct.unpack_from("<iiIIH", d) for d in sheet[xlsb.COL_INFO]],
                         [(0, 1, 3200, 0, 2), (3, 3, 2158, 0, 3)])
        self.assertEqual([struct.unpack("<iiii", d) for d in sheet[xlsb.MERGE_CELL]], [(11, 12, 0, 1)])
        self.assertEqual([struct.unpack("<iiii", d) for d in sheet[xlsb.WS_DIM]], [(0, 9, 0, 4)])
        self.assertEqual(sheet[xlsb.LIST_PART], [xlsb.wide("rId1")])
        self.assertIn(b'Target="../tables/table1.bin"', self.members["xl/worksheets/_rels/sheet1.bin.rels"])

        book = collections.defaultdict(list)
        for kind, _, data in xlsb.walk(self.members["xl/workbook.bin"]):
            book[kind].append(data)
        self.assertEqual([struct.unpack_from("<II", d) for d in book[xlsb.BUNDLE_SH]], [(0, 1), (1, 2), (2, 3)])
        self.assertEqual(book[xlsb.EXTERN_SHEET], [struct.pack("<IIiiIii", 2, 0, 0, 0, 0, 1, 1)])
        # The names: workbook scope and Data's; PtgArea3d and PtgRef3d, absolute.
        ids, one = book[xlsb.NAME]
        self.assertEqual(ids[5:9], b"\xff\xff\xff\xff")
        self.assertIn(struct.pack("<I", 15) + bytes([0x3B]) + struct.pack("<HiiHH", 0, 1, 3, 0, 0), ids)
        self.assertEqual(one[5:9], struct.pack("<I", 0))
        self.assertIn(struct.pack("<I", 9) + bytes([0x3A]) + struct.pack("<HiH", 1, 0, 0), one)

    def test_styles_and_dates(self):
        def xfs(members):
            return [struct.unpack_from("<H", d, 2)[0] for kind, _, d in xlsb.walk(members["xl/styles.bin"]) if kind == xlsb.XF]
        self.assertEqual(xfs(self.members), [0, 0, 14, 22, 10, 164])  # the style XF, then the cells'
        formats = [d for kind, _, d in xlsb.walk(self.members["xl/styles.bin"]) if kind == xlsb.FMT]
        self.assertEqual(formats, [struct.pack("<H", 164) + xlsb.wide("0.000")])
        old = {"date1904": True, "sheets": [{"name": "S", "rows": [[{"date": "1904-01-02"}, {"date": "2024-01-31"}]]}]}
        members = dict(xlsb.read_package(xlsb.package(old)))
        props = [d for kind, _, d in xlsb.walk(members["xl/workbook.bin"]) if kind == xlsb.WB_PROP]
        self.assertEqual(props[0][0] & 1, 1)
        self.assertEqual([v for _, _, v in decode_cells(members["xl/worksheets/sheet1.bin"])], [1, 45322 - 1462])
        for text, number in [("1900-01-01", 1), ("1900-02-28", 59), ("1900-03-01", 61), ("1899-12-31", 0)]:
            with self.subTest(date=text):
                self.assertEqual(xlsb.serial(text), number)

    def test_damage_the_walker_must_see(self):
        description = {"sheets": [{"name": "S", "rows": [["a", {"s": "b", "inline": True, "count": 0x7FFFFFFF}]]}],
                       "damage": {"overrun": ["xl/worksheets/sheet1.bin"], "truncate": {"xl/sharedStrings.bin": 15},
                                  "no_end": ["xl/workbook.bin"], "omit": ["xl/styles.bin"], "sst_counts": [5, 9],
                                  "type_bytes": 2, "size_bytes": 4}}
        members = dict(xlsb.read_package(xlsb.package(description)))
        self.assertNotIn("xl/styles.bin", members)
        recs, error = xlsb.records(members["xl/worksheets/sheet1.bin"])
        self.assertEqual(recs[-1][0], xlsb.MARGINS)
        self.assertRegex(str(error), "type 130, size 1000, but 0 bytes")
        cell_st = [d for kind, _, d in recs if kind == xlsb.CELL_ST][0]
        self.assertEqual(cell_st[8:12], struct.pack("<I", 0x7FFFFFFF))
        recs, error = xlsb.records(members["xl/sharedStrings.bin"])
        self.assertEqual(recs[0][2], struct.pack("<II", 5, 9))
        self.assertRegex(str(error), "record at offset 14: its type runs past the end")
        recs, error = xlsb.records(members["xl/workbook.bin"])
        self.assertIsNone(error)
        self.assertEqual(recs[-1][0], xlsb.FILE_RECOVER)
        # Every header written wide: two bytes of type, four of size.
        self.assertEqual(members["xl/workbook.bin"][:6], bytes.fromhex("8301") + bytes.fromhex("80808000"))


class Mutants(unittest.TestCase):
    def test_each_base_mutates_the_same_way_every_time_into_a_zip_package(self):
        import random
        import zipfile

        import xlsb_mutants
        bases = types.SimpleNamespace(**runpy.run_path(os.path.join(os.path.dirname(__file__), "make-xlsb-bases.py")))
        kinds = set()
        for name, make in bases.BASES.items():
            data = xlsb.package(make())
            for i in range(60):
                with self.subTest(base=name, mutant=i):
                    one, label = xlsb_mutants.mutant(data, random.Random("%s:%d" % (name, i)))
                    self.assertEqual(xlsb_mutants.mutant(data, random.Random("%s:%d" % (name, i))), (one, label))
                    zipfile.ZipFile(io.BytesIO(one)).testzip()
                    kinds.add(label.split(":")[0])
        self.assertEqual(len(kinds), 15, sorted(kinds))


@unittest.skipUnless(os.path.isdir(CORPUS), "the corpus (../shared/corpus/xlsb) is absent")
class Corpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.parts, cls.others = corpus_parts()

    def test_every_record_part_walks_to_its_end(self):
        self.assertGreater(len(self.parts), 500)
        # The password-protected workbooks are OLE2 compound files.
        self.assertEqual(self.others, ["calamine-pass_protected.xlsb", "poi-protected_passtika.xlsb"])
        bad = []
        for path, name, _, body in self.parts:
            _, error = xlsb.records(body)
            if error is not None:
                bad.append("%s %s: %s" % (path, name, error))
        self.assertEqual(bad, [])

    def test_the_writer_orders_its_records_as_excel_does(self):
        # For each kind of part: every record Excel writes in all its parts
        # of that kind (where the corpus has a few) is one the writer writes
        # too, and any two records the
        # writer writes come in the same order in every Excel part that has
        # both (the first of each; cells and rows repeat, and records in
        # future-record and alternate-content blocks may sit anywhere).
        ours = dict(xlsb.read_package(xlsb.package(FEATURES)))
        kinds = {"workbook": "xl/workbook.bin", "application/vnd.ms-excel.worksheet": "xl/worksheets/sheet1.bin",
                 "application/vnd.ms-excel.styles": "xl/styles.bin",
                 "application/vnd.ms-excel.sharedStrings": "xl/sharedStrings.bin",
                 "application/vnd.ms-excel.table": "xl/tables/table1.bin"}
        # Excel's own parts: from workbooks whose BrtFileVersion names the
        # application "xl" (two of the corpus's come from another writer).
        excel = set()
        for path, name, kind, body in self.parts:
            if kind == "workbook":
                versions = [d for k, _, d in xlsb.walk(body) if k == xlsb.FILE_VERSION]
                if versions and versions[0][16:24] == xlsb.wide("xl"):
                    excel.add(path)
        self.assertGreater(len(excel), 60)
        skip = set(range(0, 12)) | {xlsb.FRT_BEGIN, xlsb.FRT_END, xlsb.AC_BEGIN, xlsb.AC_END}
        for kind, part in kinds.items():
            mine = [k for k, _, _ in xlsb.walk(ours[part]) if k not in skip]
            first = {k: mine.index(k) for k in mine}
            theirs = [[k for k, _, _ in xlsb.walk(body)] for path, _, kd, body in self.parts if kd == kind and path in excel]
            with self.subTest(part=kind):
                self.assertTrue(theirs)
                if len(theirs) >= 5:
                    everywhere = set.intersection(*(set(t) for t in theirs)) - skip
                    self.assertEqual(everywhere - set(first), set())
                for t in theirs:
                    at = {}
                    for i, k in enumerate(t):
                        at.setdefault(k, i)
                    both = sorted((k for k in first if k in at), key=first.get)
                    self.assertEqual(sorted(both, key=at.get), both)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=1).result
    failed = len(result.failures) + len(result.errors)
    print("%d passed, %d failed, %d skipped" % (result.testsRun - failed - len(result.skipped), failed, len(result.skipped)))
    sys.exit(1 if failed else 0)
