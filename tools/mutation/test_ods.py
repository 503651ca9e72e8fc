#!/usr/bin/env python3
"""Checks of the OpenDocument writer and walker (ods.py): texts marked up
as ODF wants and read back, every kind of cell through a package and a
flat document, repeated rows and cells, the package's layout and its
damage, encryption both ways (skipped without python3-cryptography), the
mutants, and the real documents of ../shared/corpus/ods (skipped where it
is absent): each one walks, and what the writer writes has the elements,
attributes and order of what real writers write.

Usage: python3 tools/mutation/test_ods.py   (ends with "N passed, N failed, N skipped")
"""
import glob
import io
import os
import random
import struct
import sys
import unittest
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ods  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "ods")


def load(name):
    return ods.load_script(os.path.join(HERE, name + ".py"))


BASES = load("make-ods-bases")
FEATURES = BASES.FEATURES

# What FEATURES' first sheet holds, as the walker reads it: (kind, value).
EXPECTED = {
    (0, 0): ("string", "plain"), (0, 1): ("string", "a & b <c>"), (0, 2): ("string", "two  spaces"),
    (0, 3): ("string", " lead and trail "), (0, 4): ("string", "tab\there"),
    (1, 0): ("float", 1.5), (1, 1): ("float", 45000.5), (1, 2): ("boolean", True), (1, 3): ("string", "line\nfeed"),
    (1, 4): ("string", "kept\nas a break"),
    (2, 0): ("float", 2.0), (2, 1): ("string", "from a formula"), (2, 2): ("error", "#DIV/0!"), (2, 3): ("boolean", True),
    (2, 4): ("error", "#N/A"),
    (3, 0): ("percentage", 0.125), (3, 1): ("currency", -12.5), (3, 2): ("date", "2024-01-01"),
    (3, 3): ("date", "2024-01-01T06:00:00.5"), (3, 4): ("time", 1 + 12.5 / 24 + 15 / 86400),
    (4, 0): ("string", "bold part and a link\nsecond paragraph   spaced\ttabbed\nbroken"), (4, 1): ("string", "noted"),
    (4, 4): ("float", -0.0),
    (5, 0): ("float", 1e300), (5, 1): ("float", 5e-324), (5, 2): ("float", 123456789.123456789), (5, 3): ("string", ""),
    (5, 4): ("boolean", False),
    (7, 0): ("string", "after a gap"), (7, 4): ("float", 100.25),
    (10, 0): ("string", "merged"), (10, 3): ("string", "B"), (11, 2): ("string", "C"),
}


def walked(description, password=None):
    return ods.walk(ods.package(description), password)


class Texts(unittest.TestCase):
    def test_spaces_tabs_and_lines_are_marked_up_and_read_back(self):
        cases = [  # (text, paragraphs as written)
            ("a b", "<text:p>a b</text:p>"), ("a  b", '<text:p>a <text:s/>b</text:p>'),
            ("a    b", '<text:p>a <text:s text:c="3"/>b</text:p>'), (" lead", "<text:p><text:s/>lead</text:p>"),
            ("  two", '<text:p><text:s text:c="2"/>two</text:p>'), ("trail ", "<text:p>trail </text:p>"),
            ("trail  ", "<text:p>trail <text:s/></text:p>"), ("a\tb", "<text:p>a<text:tab/>b</text:p>"),
            ("\t x", "<text:p><text:tab/><text:s/>x</text:p>"), ("   ", '<text:p><text:s text:c="3"/></text:p>'),
            ("a\nb", "<text:p>a</text:p><text:p>b</text:p>"), ("a\n\nb", "<text:p>a</text:p><text:p></text:p><text:p>b</text:p>"),
            ("", "<text:p/>"), ("<&>\"'", "<text:p>&lt;&amp;&gt;\"'</text:p>"), ("cr\r\nlf", "<text:p>cr&#x0d;</text:p><text:p>lf</text:p>"),
        ]
        for text, markup in cases:
            with self.subTest(text=text):
                self.assertEqual(ods.paragraphs(text), markup)
                cell = ET.fromstring('<table:table-cell xmlns:table="%s" xmlns:text="%s">%s</table:table-cell>'
                                     % (ods.NS["table"], ods.NS["text"], markup))
                self.assertEqual(ods.text_of(cell), text)

    def test_line_breaks_spans_links_and_characters_xml_cannot_hold(self):
        self.assertEqual(ods.paragraphs("a\nb", line_breaks=True), "<text:p>a<text:line-break/>b</text:p>")
        self.assertEqual(ods.paragraph_items(["x ", {"span": " y", "style": "T1"}, {"a": "z", "href": "a&b"}]),
                         'x <text:span text:style-name="T1"><text:s/>y</text:span>'
                         '<text:a xlink:type="simple" xlink:href="a&amp;b">z</text:a>')
        for bad in ["\x00", "a\x01b", "\x0b", "\ufffe"]:
            with self.subTest(text=bad), self.assertRaises(ValueError):
                ods.paragraphs(bad)

    def test_numbers_dates_and_durations_as_attributes(self):
        cases = [(ods.number_attr, 1.0, "1"), (ods.number_attr, -0.0, "-0"), (ods.number_attr, 0.1, "0.1"),
                 (ods.number_attr, 1e300, "1e+300"), (ods.number_attr, 2 ** 53 + 0.0, "9007199254740992"),
                 (ods.number_attr, 1e16, "1e+16"), (ods.number_attr, 0.19183857929583939, "0.1918385792958394"),
                 (ods.date_attr, "2024-02-29", "2024-02-29"), (ods.date_attr, "2024-01-31T12:30:00", "2024-01-31T12:30:00"),
                 (ods.date_attr, "2024-01-31T12:30:00.250", "2024-01-31T12:30:00.25"),
                 (ods.duration_attr, "12:30:00", "PT12H30M00S"), (ods.duration_attr, "36:00:01.5", "PT36H00M01.5S"),
                 (ods.duration_attr, 0.5, "PT12H00M00S"), (ods.duration_attr, -1.0, "-PT24H00M00S"),
                 (ods.duration_attr, "P1DT2H", "P1DT2H")]
        for write, value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(write(value), text)
        for text, days in [("PT12H", 0.5), ("P1DT12H", 1.5), ("PT36H30M15S", 1 + 12.5 / 24 + 15 / 86400), ("-PT6H", -0.25),
                           ("PT0.5S", 0.5 / 86400)]:
            with self.subTest(duration=text):
                self.assertAlmostEqual(ods.duration_days(text), days, places=12)
        self.assertEqual(float(ods.number_attr(5e-324)), 5e-324)


class Writer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = ods.package(FEATURES)
        cls.document = ods.walk(cls.data)

    def test_every_kind_of_cell_reads_back_as_written(self):
        sheet = self.document["sheets"][0]
        self.assertEqual(sheet["cells"], EXPECTED)
        # -0 keeps its sign.
        self.assertEqual(struct.pack("<d", sheet["cells"][(4, 4)][1]), struct.pack("<d", -0.0))
        self.assertEqual(sheet["formulas"], {(2, 0): "of:=1+1", (2, 1): 'of:="from a formula"', (2, 2): "of:=#DIV/0!",
                                             (2, 3): "of:=TRUE()", (2, 4): "of:=NA()"})
        self.assertEqual(sheet["notes"], {(4, 1): "a comment", (4, 2): "on a blank cell", (5, 3): "empty text"})

    def test_merges_covered_cells_hidden_rows_columns_and_sheets(self):
        first, second, hidden, empty = self.document["sheets"]
        self.assertEqual(first["merged"], [(10, 11, 0, 1), (12, 13, 3, 4)])
        # The described value under a merged area is in its covered cell.
        self.assertEqual(first["covered"], {(10, 1): ("string", "covered with a value"), (11, 0): ("string", "covered"),
                                            (11, 1): None, (12, 4): None, (13, 3): None, (13, 4): None})
        self.assertNotIn((11, 0), first["cells"])
        self.assertEqual(first["hidden_rows"], {7, 9})
        self.assertEqual(first["hidden_cols"], {2})
        self.assertEqual((first["rows"], first["cols"]), (14, 5))
        self.assertEqual([s["name"] for s in self.document["sheets"]], ["Features", "R&D's data", "Hidden", "Empty"])
        self.assertEqual([s["shown"] for s in self.document["sheets"]], [True, True, False, False])
        self.assertEqual(second["cells"], {(0, 0): ("string", "Ωμέγα 中文 \U0001F600"), (0, 1): ("string", "  padded  "),
                                           (1, 0): ("float", 3.0), (1, 1): ("date", "1999-12-31")})
        # An empty sheet still holds a row of one cell.
        self.assertEqual((empty["rows"], empty["cols"], empty["cells"]), (1, 1, {}))

    def test_names_tables_and_the_null_date(self):
        self.assertEqual(sorted(self.document["names"], key=str), [
            ("Everything", None, "$Features.$A$1:.$E$6"), ("Local", "R&D's data", "$'R&D''s data'.$B$2"),
            ("Rate", None, "of:=0.25"), ("Twice", None, "of:=[.$A$2]*2")])
        content = ods.read_parts(self.data)["content.xml"]
        self.assertIn(b'<table:database-range table:name="Sales" table:target-range-address="Features.A1:Features.E6"',
                      content)
        self.assertFalse(self.document["date1904"])
        self.assertTrue(walked(dict(FEATURES, date1904=True))["date1904"])

    def test_number_styles_of_the_cells(self):
        content = ods.read_parts(self.data)["content.xml"].decode()
        styles = {m for m in ["<number:percentage-style", "<number:currency-style", "<number:date-style",
                              "<number:time-style", "<number:number-style"] if m in content}
        self.assertEqual(len(styles), 5)
        cases = [("yyyy-mm-dd", '<number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/>'
                                '<number:text>-</number:text><number:day number:style="long"/>'),
                 ("h:mm:ss", '<number:hours/><number:text>:</number:text><number:minutes number:style="long"/>'
                             '<number:text>:</number:text><number:seconds number:style="long"/>'),
                 ("0.000", 'number:decimal-places="3"'), ("#,##0", 'number:grouping="true"'), ("0%", "<number:percentage-style"),
                 ("[$EUR] #,##0.00", ">EUR</number:currency-symbol>"), ("@", "<number:text-content/>"),
                 ("[h]:mm", 'number:truncate-on-overflow="false"'), ("ss.00", 'number:decimal-places="2"')]
        for code, part in cases:
            with self.subTest(code=code):
                self.assertIn(part, ods.data_style("N1", code))
        with self.assertRaises(ValueError):
            ods.data_style("N1", "0.00E+00")

    def test_flat_document_holds_what_the_package_does(self):
        flat = ods.package(dict(FEATURES, flat=True))
        root = ET.fromstring(flat)
        self.assertEqual(root.tag, ods.q("office", "document"))
        self.assertEqual(root.get(ods.q("office", "mimetype")), ods.MIMETYPE)
        self.assertEqual([child.tag.split("}")[1] for child in root],
                         ["meta", "settings", "font-face-decls", "styles", "automatic-styles", "master-styles", "body"])
        self.assertEqual(ods.walk(flat), self.document)

    def test_other_prefixes_mean_the_same(self):
        data = ods.package(BASES.BASES["prefixed.ods"]())
        content = ods.read_parts(data)["content.xml"]
        self.assertNotIn(b"<table:", content)
        self.assertIn(b"<t:table-row", content)
        self.assertEqual(ods.walk(data), self.document)


class OneDescription(unittest.TestCase):
    def test_the_features_written_as_xlsb_hold_the_same_cells(self):
        # One description, two formats: what ODF has of its own becomes
        # numbers with formats and texts in the .xlsb.
        import xlsb
        sys.path.insert(0, HERE)
        xlsb_tests = load("test_xlsb")
        members = dict(xlsb.read_package(xlsb.package(FEATURES)))
        strings = xlsb_tests.decode_strings(members["xl/sharedStrings.bin"])
        cells = {(r, c): v for r, c, v in xlsb_tests.decode_cells(members["xl/worksheets/sheet1.bin"], strings)}
        self.assertEqual(cells[(3, 0)], 0.125)
        self.assertEqual(cells[(3, 1)], -12.5)
        self.assertAlmostEqual(cells[(3, 4)], 1 + 12.5 / 24 + 15 / 86400)
        self.assertEqual(cells[(4, 0)], EXPECTED[(4, 0)][1])
        for at, (kind, value) in EXPECTED.items():
            if kind in ("string", "boolean") and at != (5, 3):
                with self.subTest(cell=at):
                    # Row 3 holds the formulas: their cached values.
                    self.assertEqual(cells[at], ("formula", value) if at[0] == 2 else value)


class Repeats(unittest.TestCase):
    def test_repeated_rows_and_cells_count_as_their_copies(self):
        document = walked(BASES.REPEATS)
        repeats, sparse = document["sheets"]
        expected = {(0, 0): ("string", "head")}
        expected.update({(0, c): ("float", 7.0) for c in (1, 2, 3)})
        expected.update({(0, c): ("string", "x") for c in (6, 7)})
        for r in (1, 2, 3):
            expected[(r, 0)] = ("float", 1.0)
            expected.update({(r, c): ("string", "same") for c in range(1, 5)})
        expected[(20, 1000)] = ("string", "far")
        expected.update({(r, c): ("boolean", True) for r in (21, 22) for c in (0, 1)})
        self.assertEqual(repeats["cells"], expected)
        self.assertEqual(repeats["hidden_rows"], {21, 22})
        # Filled out as LibreOffice writes a sheet: every row to 1024 cells,
        # and empty rows to the last.
        self.assertEqual((repeats["rows"], repeats["cols"]), (1048576, 1024))
        self.assertEqual(sparse["cells"], {(0, 16383): ("string", "last column"), (1048575, 0): ("string", "last row"),
                                           (1048575, 16383): ("float", 1.0)})
        self.assertEqual((sparse["rows"], sparse["cols"]), (1048576, 16384))

    def test_the_repeat_workbook_is_three_rows_of_markup(self):
        bench = load_bench()
        out = io.BytesIO()
        description = {"sheets": [{"name": "data", "columns": 16384, "rows": [
            ["first"], {"repeat": 1048574, "cells": [{"blank": True, "repeat": 16384}]}, ["last"]]}]}
        ods.write_package(description, out)
        content = ods.read_parts(out.getvalue())["content.xml"]
        self.assertIn(b'<table:table-row table:style-name="ro1" table:number-rows-repeated="1048574">'
                      b'<table:table-cell table:number-columns-repeated="16384"/></table:table-row>', content)
        sheet = ods.walk(out.getvalue())["sheets"][0]
        self.assertEqual(sheet["cells"], {(0, 0): ("string", "first"), (1048575, 0): ("string", "last")})
        self.assertEqual((sheet["rows"], sheet["cols"]), (1048576, 16384))
        self.assertTrue(hasattr(bench, "write_repeat_rows"))

    def test_the_walker_refuses_more_valued_cells_than_asked(self):
        description = {"sheets": [{"name": "S", "rows": [{"repeat": 1000, "cells": [{"n": 1, "repeat": 1000}]}]}]}
        with self.assertRaisesRegex(ValueError, "more than 999999 cells"):
            ods.walk(ods.package(description), max_cells=999999)
        self.assertEqual(len(ods.walk(ods.package(description))["sheets"][0]["cells"]), 1000000)

    def test_bench_rows_are_the_xlsx_rows(self):
        bench = load_bench()
        description = bench.description_of(30, 1)
        rows = list(description["sheets"][0]["rows"])
        self.assertEqual(rows[0], bench.HEADER)
        xlsx_rows = {r: cells for r, cells in bench.rows_of(30, 20261215)}
        for r, row in enumerate(rows[1:], 1):
            for c, kind, value in xlsx_rows[r]:
                mine = row[c]
                if kind in ("date", "datetime"):
                    self.assertEqual(mine["date"], value)
                elif isinstance(value, float):
                    # The .xlsx's 16 significant digits.
                    self.assertEqual("%.16G" % mine, "%.16G" % value)
                    self.assertEqual(mine, float("%.16G" % value))
                else:
                    self.assertEqual(mine, value)


def load_bench():
    return ods.load_script(os.path.join(ROOT, "bench", "make-workbooks.py"))


class Package(unittest.TestCase):
    def test_mimetype_first_stored_without_extra_field_then_every_part_in_the_manifest(self):
        data = ods.package(FEATURES)
        # The local file header of the first entry: its name at offset 30,
        # its data right after (no extra field), stored (method 0).
        name_length, extra_length = struct.unpack_from("<HH", data, 26)
        self.assertEqual(struct.unpack_from("<H", data, 8)[0], 0)
        self.assertEqual(data[30:30 + name_length], b"mimetype")
        self.assertEqual(extra_length, 0)
        self.assertEqual(data[38:38 + len(ods.MIMETYPE)], ods.MIMETYPE.encode())
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            names = z.namelist()
            manifest = ods.manifest_entries(z.read("META-INF/manifest.xml"))
        self.assertEqual(names, ["mimetype", "meta.xml", "settings.xml", "content.xml", "styles.xml", "META-INF/manifest.xml"])
        self.assertEqual(sorted(manifest), ["/", "content.xml", "meta.xml", "settings.xml", "styles.xml"])
        self.assertEqual(manifest["/"]["media"], ods.MIMETYPE)
        for part in ("content.xml", "styles.xml", "meta.xml", "settings.xml"):
            with self.subTest(part=part):
                ET.fromstring(ods.read_parts(data)[part])

    def test_damage(self):
        def damaged(**damage):
            return ods.package(dict(FEATURES, damage=damage))

        def entries(data):
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                return {i.filename: (i.compress_type, z.read(i.filename), i.extra) for i in z.infolist()}

        self.assertNotIn("mimetype", entries(damaged(omit=["mimetype"])))
        self.assertNotIn("META-INF/manifest.xml", entries(damaged(omit=["META-INF/manifest.xml"])))
        self.assertEqual(entries(damaged(mimetype={"deflate": True}))["mimetype"][0], zipfile.ZIP_DEFLATED)
        self.assertEqual(list(entries(damaged(mimetype={"last": True})))[-1], "mimetype")
        self.assertEqual(entries(damaged(mimetype={"text": "text/plain"}))["mimetype"][1], b"text/plain")
        self.assertEqual(entries(damaged(mimetype={"extra": True}))["mimetype"][2], b"\xfe\xca\x00\x00")
        self.assertEqual(len(entries(damaged(truncate={"content.xml": 100}))["content.xml"][1]), 100)
        cut = entries(damaged(cut_tag=["content.xml"]))["content.xml"][1]
        self.assertTrue(cut.endswith(b"<table:table-ce"))
        for how in ("drop-close", "extra-close", "unclosed"):
            with self.subTest(unbalanced=how), self.assertRaises(ET.ParseError):
                ods.walk(damaged(unbalanced={"content.xml": how}))
        for part, how in [("content.xml", cut), ("content.xml", damaged(truncate={"content.xml": 3000}))]:
            with self.subTest(part=part), self.assertRaises(ET.ParseError):
                ods.walk_document(how) if isinstance(how, bytes) and how.startswith(b"<?xml") else ods.walk(how)
        content = entries(damaged(repeat_all="2147483648"))["content.xml"][1]
        self.assertIn(b'table:number-columns-repeated="2147483648"', content)
        self.assertNotIn(b'-repeated="3"', content)


@unittest.skipUnless(ods.have_cryptography(), ods.CRYPTOGRAPHY_NEEDED)
class Encryption(unittest.TestCase):
    def test_both_methods_read_back_with_the_password_and_not_without(self):
        plain = ods.walk(ods.package(FEATURES))
        for method, start in [("aes", "sha256"), ("blowfish", "SHA1")]:
            with self.subTest(method=method):
                data = ods.package(dict(FEATURES, password="sésame", encryption=method, iterations=1000))
                self.assertEqual(ods.walk(data, "sésame"), plain)
                with zipfile.ZipFile(io.BytesIO(data)) as z:
                    manifest = ods.manifest_entries(z.read("META-INF/manifest.xml"))
                    # Encrypted entries are stored: they would not deflate.
                    self.assertEqual({i.filename: i.compress_type for i in z.infolist()}["content.xml"], zipfile.ZIP_STORED)
                    self.assertNotIn(b"office:document-content", z.read("content.xml"))
                info = manifest["content.xml"]
                self.assertIn(start, info["start_key"])
                self.assertEqual(int(info["size"]), len(ods.read_parts(data, "sésame")["content.xml"]))
                self.assertNotIn("algorithm", manifest["/"])
                for wrong in ("sesame", "", "SÉSAME"):
                    with self.assertRaises(ValueError):
                        ods.walk(data, wrong)
                with self.assertRaisesRegex(ValueError, "a password is needed"):
                    ods.walk(data)

    def test_the_key_and_checksum_are_odf_s(self):
        # The entry decrypted by hand: the key is PBKDF2-HMAC-SHA1 of the
        # password's SHA-256 over the salt; the checksum the SHA-256 of the
        # first 1024 bytes of the deflated part.
        import base64
        import hashlib
        import zlib
        plain = b"<x>" + b"y" * 5000 + b"</x>"
        stored, element = ods.encrypt_entry(plain, "pw", iterations=10, rng=random.Random(3))
        info = ods.manifest_entries('<manifest:manifest xmlns:manifest="%s"><manifest:file-entry manifest:full-path="p">%s'
                                    '</manifest:file-entry></manifest:manifest>' % (ods.NS["manifest"], element))["p"]
        key = hashlib.pbkdf2_hmac("sha1", hashlib.sha256(b"pw").digest(), base64.b64decode(info["salt"]), 10, 32)
        packed = ods.crypt(stored, key, base64.b64decode(info["iv"]), "aes", decrypt=True)
        packed = packed[:-packed[-1]]
        self.assertEqual(zlib.decompress(packed, -15), plain)
        self.assertEqual(base64.b64decode(info["checksum"]), hashlib.sha256(packed[:1024]).digest())
        self.assertEqual(len(base64.b64decode(info["iv"])), 16)
        self.assertEqual(len(base64.b64decode(info["salt"])), 16)
        self.assertEqual(ods.decrypt_entry(stored, "pw", info), plain)

    def test_damaged_encryption_is_seen(self):
        for damage, message in [(["checksum"], "checksum differs"), (["padding"], "bad padding")]:
            with self.subTest(damage=damage), self.assertRaisesRegex(ValueError, message):
                ods.walk(ods.package(dict(FEATURES, password="pw", iterations=10, damage={"encryption": damage})), "pw")


class Mutants(unittest.TestCase):
    def test_each_base_mutates_the_same_way_every_time(self):
        import ods_mutants
        kinds = set()
        bases = dict(BASES.BASES)
        if ods.have_cryptography():
            bases.update(BASES.ENCRYPTED)
        for name, make in bases.items():
            description = make()
            if "password" in description:
                description = dict(description, iterations=10)
            data = ods.package(description)
            for i in range(40 if "password" not in description else 15):
                with self.subTest(base=name, mutant=i):
                    one, label = ods_mutants.mutant(data, random.Random("%s:%d" % (name, i)))
                    self.assertEqual(ods_mutants.mutant(data, random.Random("%s:%d" % (name, i))), (one, label))
                    self.assertTrue(one != data, label)
                    if not name.endswith(".fods"):
                        zipfile.ZipFile(io.BytesIO(one)).testzip()
                    kinds.add(label.split(":")[0])
        self.assertGreaterEqual(len(kinds), 25, sorted(kinds))

    def test_the_campaign_takes_ods_bases(self):
        campaign = load("campaign")
        data = ods.package(FEATURES)
        labels = {campaign.make_mutant([("features.ods", data, 0)], 1, i)[1].split(":")[0] for i in range(200)}
        self.assertTrue(any(label.startswith("ods-") for label in labels))
        self.assertTrue(any(not label.startswith("ods-") for label in labels))


def shapes(xml):
    """{(element, attribute or None)} and {(parent, first child, second
    child)}: in some one element, a child of the first kind comes before
    any of the second."""
    names = {v: k for k, v in ods.NS.items()}

    def name(tag):
        space, _, local = tag[1:].partition("}")
        return names.get(space, space) + ":" + local

    found, before = set(), set()
    for e in ET.fromstring(xml).iter():
        found.add((name(e.tag), None))
        found.update((name(e.tag), name(a)) for a in e.attrib)
        seen = []
        for child in e:
            if name(child.tag) not in seen:
                seen.append(name(child.tag))
        before.update((name(e.tag), a, b) for i, a in enumerate(seen) for b in seen[i + 1:])
    return found, before


# What the writer writes that no document of the corpus has, each written by
# LibreOffice 7.4 (its conversions of the .xlsb bases show them) or
# required where it is written.
NOT_IN_CORPUS = {
    ("table:table-cell", "office:currency"),  # a currency cell's currency, which ODF requires
    ("text:a", "xlink:type"),  # "simple", as LibreOffice writes on every link
    ("text:tab", None), ("text:line-break", None),  # a tab and a line break in a cell's text
    ("table:database-range", "table:name"),  # a named database range (the corpus's are unnamed)
}


@unittest.skipUnless(os.path.isdir(CORPUS), "the corpus (../shared/corpus/ods) is absent")
class Corpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = {}
        for path in sorted(glob.glob(os.path.join(CORPUS, "*.ods"))):
            with open(path, "rb") as fh:
                cls.files[os.path.basename(path)] = fh.read()

    def test_every_document_walks_and_the_encrypted_one_asks_for_its_password(self):
        self.assertEqual(len(self.files), 35)
        refused = {}
        for name, data in self.files.items():
            with self.subTest(file=name):
                try:
                    document = ods.walk(data, max_cells=10 ** 7)
                except ValueError as e:
                    refused[name] = str(e)
                    continue
                self.assertTrue(document["sheets"])
        # One is encrypted; one is a cell of one text repeated 999,999,999
        # times in a row repeated as often (10^18 cells, which a reader
        # must not make).
        self.assertEqual(refused, {"calamine-pass_protected.ods": "manifest.rdf is encrypted: a password is needed",
                                   "calamine-issue_594_dos.ods": "more than 10000000 cells hold values"})
        encrypted = ["calamine-pass_protected.ods"]
        manifest = ods.manifest_entries(zipfile.ZipFile(io.BytesIO(self.files[encrypted[0]])).read("META-INF/manifest.xml"))
        # LibreOffice's own: what the writer writes for "aes".
        info = manifest["content.xml"]
        self.assertEqual((info["algorithm"], info["start_key"], info["checksum_type"], info["iterations"]),
                         (ods.AES256_CBC, ods.SHA256, ods.CHECKSUM_SHA256_1K, "100000"))

    def test_the_writer_writes_what_real_writers_write_in_their_order(self):
        corpus, libreoffice = set(), set()
        for name, data in self.files.items():
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                if b"encryption-data" in z.read("META-INF/manifest.xml"):
                    continue
                by = z.read("meta.xml") if "meta.xml" in z.namelist() else b""
                for part in ("content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF/manifest.xml"):
                    if part in z.namelist():
                        found, before = shapes(z.read(part))
                        corpus |= found
                        if b"LibreOffice" in by:
                            libreoffice |= before
        ours, our_order = set(), set()
        for make in (BASES.BASES["features.ods"], lambda: BASES.REPEATS):
            parts = ods.read_parts(ods.package(make()))
            for part in ("content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF/manifest.xml"):
                found, before = shapes(parts[part])
                ours |= found
                our_order |= before
        self.assertEqual(ours - corpus, NOT_IN_CORPUS)
        # Two kinds of children the writer puts in one element in one order
        # LibreOffice never puts in the other order only.
        # (A row's cells, covered or not, and the named expressions come in
        # the order of the data, not of their kinds.)
        reversed_ = {(p, a, b) for p, a, b in our_order if (p, b, a) in libreoffice and (p, a, b) not in libreoffice
                     and p not in ("table:table-row", "table:named-expressions")}
        self.assertEqual(reversed_, set())


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=1).result
    # A test fails once, however many of its subtests do.
    failed = len({test.id() for test, _ in result.failures + result.errors})
    print("%d passed, %d failed, %d skipped" % (result.testsRun - failed - len(result.skipped), failed, len(result.skipped)))
    sys.exit(1 if failed else 0)
