#!/usr/bin/env python3
"""Excel binary workbooks (.xlsb) for the tests, the benchmark and the
mutation campaign: record builders, the parts of a package, the assembly of
a whole package from a plain description, and a walker over the records of
a part. Standard library only, as biff.py is for .xls.

The package is the ZIP package of an .xlsx ([Content_Types].xml and the
relationship parts stay XML); the workbook, shared strings, styles,
worksheet and table parts are streams of records. A record is its type, its
size and its data. The type takes 1 or 2 bytes and the size 1 to 4; each
byte holds 7 bits of the value, low bits first, and its high bit says that
another byte follows. So a type is below 2^14 and a size below 2^28.

Strings (XLWideString) are a 4-byte count of UTF-16 code units and the
units; a nullable one (XLNullableWideString) holds 0xFFFFFFFF for none. A
cell record starts with a Cell: the column (4 bytes), then the index of the
cell's XF (24 bits) and a flags byte; its row is the last BrtRowHdr's.

Usage: python3 tools/mutation/xlsb.py DESCRIPTION.json OUT.xlsb
       python3 tools/mutation/xlsb.py --walk FILE.xlsb
(package() says what a description holds.)
"""
import datetime
import io
import json
import math
import re
import struct
import sys
import zipfile

from biff import rk_value

# Record types.
ROW_HDR, CELL_BLANK, CELL_RK, CELL_ERROR, CELL_BOOL, CELL_REAL, CELL_ST, CELL_ISST = range(8)
FMLA_STRING, FMLA_NUM, FMLA_BOOL, FMLA_ERROR = 8, 9, 10, 11
SST_ITEM, FRT_BEGIN, FRT_END, AC_BEGIN, AC_END, NAME = 19, 35, 36, 37, 38, 39
FONT, FMT, FILL, BORDER, XF, STYLE, COL_INFO, CELL_RSTRING = 43, 44, 45, 46, 47, 48, 60, 62
FILE_VERSION, BEGIN_SHEET, END_SHEET, BEGIN_BOOK, END_BOOK = 128, 129, 130, 131, 132
BEGIN_WS_VIEWS, END_WS_VIEWS, BEGIN_BOOK_VIEWS, END_BOOK_VIEWS, BEGIN_WS_VIEW, END_WS_VIEW = 133, 134, 135, 136, 137, 138
BEGIN_BUNDLE_SHS, END_BUNDLE_SHS, BEGIN_SHEET_DATA, END_SHEET_DATA, WS_PROP, WS_DIM = 143, 144, 145, 146, 147, 148
SEL, WB_PROP, FILE_RECOVER, BUNDLE_SH, CALC_PROP, BOOK_VIEW, BEGIN_SST, END_SST = 152, 153, 155, 156, 157, 158, 159, 160
BEGIN_AFILTER, END_AFILTER, MERGE_CELL, BEGIN_MERGE_CELLS, END_MERGE_CELLS = 161, 162, 176, 177, 178
BEGIN_STYLE_SHEET, END_STYLE_SHEET = 278, 279
BEGIN_LIST, END_LIST, BEGIN_LIST_COLS, END_LIST_COLS, BEGIN_LIST_COL, END_LIST_COL = 343, 344, 345, 346, 347, 348
BEGIN_EXTERNALS, END_EXTERNALS, SUP_SELF, EXTERN_SHEET = 353, 354, 357, 362
BEGIN_COL_INFOS, END_COL_INFOS, MARGINS, PRINT_OPTIONS, WS_FMT_INFO, SHEET_PROTECTION = 390, 391, 476, 477, 485, 535
BEGIN_DXFS, END_DXFS, BEGIN_TABLE_STYLES, END_TABLE_STYLES, TABLE_STYLE_CLIENT = 505, 506, 508, 509, 513
BEGIN_FILLS, END_FILLS, BEGIN_FONTS, END_FONTS, BEGIN_BORDERS, END_BORDERS = 603, 604, 611, 612, 613, 614
BEGIN_FMTS, END_FMTS, BEGIN_CELL_XFS, END_CELL_XFS, BEGIN_STYLES, END_STYLES = 615, 616, 617, 618, 619, 620
BEGIN_CELL_STYLE_XFS, END_CELL_STYLE_XFS = 626, 627
BEGIN_LIST_PARTS, LIST_PART, END_LIST_PARTS = 660, 661, 662
BEGIN_COLOR_PALETTE, END_COLOR_PALETTE, INDEXED_COLOR = 473, 474, 475
BEGIN_INDEXED_COLORS, END_INDEXED_COLORS = 565, 566

# Names for the walker's listing: the records above, and others Excel
# writes that a reader steps over.
NAMES = {v: k for k, v in globals().items() if k.isupper() and isinstance(v, int)}
NAMES.update({40: "INDEX_ROW_BLOCK", 42: "INDEX_BLOCK", 277: "END_INDEX", 426: "ARR_FMLA", 427: "SHR_FMLA",
              478: "PAGE_SETUP", 479: "BEGIN_HEADER_FOOTER", 480: "END_HEADER_FOOTER", 494: "HLINK", 1024: "RW_DESCENT",
              1045: "WS_FMT_INFO_EX14", 2071: "ABS_PATH15"})
MAX_TYPE, MAX_SIZE = 1 << 14, 1 << 28

# Error codes of BrtCellError and BrtFmlaError.
ERRORS = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D, "#NUM!": 0x24,
          "#N/A": 0x2A, "#GETTING_DATA": 0x2B}

# ------------------------------------------------------------ the records


def varint(value, width=None):
    """value 7 bits a byte, low bits first, the high bit set on every byte
    but the last; width pads it with bytes of no value (an encoding longer
    than it needs, which still means the same number)."""
    out = bytearray()
    while True:
        out.append(value & 0x7F)
        value >>= 7
        if not value:
            break
    while width is not None and len(out) < width:
        out.append(0)
    for i in range(len(out) - 1):
        out[i] |= 0x80
    return bytes(out)


def header(kind, size, type_bytes=None, size_bytes=None):
    """A record header. type_bytes and size_bytes force wider encodings."""
    if not 0 <= kind < MAX_TYPE:
        raise ValueError("a record type is below 2^14: %d" % kind)
    if not 0 <= size < MAX_SIZE:
        raise ValueError("a record size is below 2^28: %d" % size)
    return varint(kind, type_bytes) + varint(size, size_bytes)


def record(kind, data=b"", type_bytes=None, size_bytes=None):
    return header(kind, len(data), type_bytes, size_bytes) + data


def wide(text, count=None):
    """An XLWideString; count, where given, is written in place of the true
    count of code units (a string that claims more than it holds)."""
    units = text.encode("utf-16-le")
    return struct.pack("<I", (len(units) // 2 if count is None else count) & 0xFFFFFFFF) + units


def nullable(text):
    """An XLNullableWideString: None is the null string."""
    return struct.pack("<I", 0xFFFFFFFF) if text is None else wide(text)


def rk_number(value):
    """The RkNumber of value (bit 0: the number was multiplied by 100; bit 1:
    the upper 30 bits are a signed integer, else the upper 30 bits of the
    IEEE double), or None where none is exact. -0 has none: an integer 0
    would lose its sign."""
    if not math.isfinite(value) or (value == 0 and math.copysign(1, value) < 0):
        return None
    return rk_value(value)


def xnum(value):
    return struct.pack("<d", value)


def rfx(first_row, last_row, first_col, last_col):
    """An RfX (or UncheckedRfX): rows, then columns, inclusive, 0-based."""
    return struct.pack("<iiii", first_row, last_row, first_col, last_col)


def cell(col, xf=0):
    """A Cell: the column, then the XF index in 24 bits (the flags byte
    above it, fPhShow, stays clear)."""
    return struct.pack("<iI", col, xf & 0xFFFFFF)


def cell_blank(col, xf=0):
    return record(CELL_BLANK, cell(col, xf))


def cell_rk(col, xf, value):
    return record(CELL_RK, cell(col, xf) + struct.pack("<I", rk_number(value)))


def cell_real(col, xf, value):
    return record(CELL_REAL, cell(col, xf) + xnum(value))


def cell_number(col, xf, value):
    """An RK cell where the number has an exact RkNumber, else a real."""
    return cell_rk(col, xf, value) if rk_number(value) is not None else cell_real(col, xf, value)


def cell_bool(col, xf, value):
    return record(CELL_BOOL, cell(col, xf) + bytes([1 if value else 0]))


def cell_error(col, xf, code):
    return record(CELL_ERROR, cell(col, xf) + bytes([code]))


def cell_st(col, xf, text, count=None):
    return record(CELL_ST, cell(col, xf) + wide(text, count))


def cell_isst(col, xf, index):
    return record(CELL_ISST, cell(col, xf) + struct.pack("<I", index & 0xFFFFFFFF))


def ptg_ref(row, col, row_relative=True, col_relative=True):
    """PtgRef (value class): a row of 4 bytes and a column of 14 bits with
    its two relative flags."""
    return bytes([0x44]) + struct.pack("<iH", row, col | (0x4000 if col_relative else 0) | (0x8000 if row_relative else 0))


# A cell's formula: A1 plus the integer 1 (PtgRef, PtgInt, PtgAdd).
A1_PLUS_1 = ptg_ref(0, 0) + bytes([0x1E]) + struct.pack("<H", 1) + bytes([0x03])


def parsed_formula(rgce, extra=b""):
    """A CellParsedFormula or NameParsedFormula: the tokens' size, the
    tokens, the size of their extra data and the extra data."""
    return struct.pack("<I", len(rgce)) + rgce + struct.pack("<I", len(extra)) + extra


def formula(col, xf, cached, rgce=A1_PLUS_1, count=None):
    """A formula cell with its cached value: a number (BrtFmlaNum), a text
    (BrtFmlaString), a bool (BrtFmlaBool) or ("error", code) (BrtFmlaError).
    After the value come the flags (2 bytes, none set) and the formula."""
    tail = struct.pack("<H", 0) + parsed_formula(rgce)
    if isinstance(cached, tuple):
        return record(FMLA_ERROR, cell(col, xf) + bytes([cached[1]]) + tail)
    if isinstance(cached, bool):
        return record(FMLA_BOOL, cell(col, xf) + bytes([1 if cached else 0]) + tail)
    if isinstance(cached, str):
        return record(FMLA_STRING, cell(col, xf) + wide(cached, count) + tail)
    return record(FMLA_NUM, cell(col, xf) + xnum(cached) + tail)


def row_hdr(row, first_col=None, last_col=None, hidden=False, height=300):
    """A BrtRowHdr: the row, its XF, its height in twips, two flags bytes
    (the second: bit 4 fDyZero, a hidden row; bit 5 fUnsynced, a height of
    its own), a byte of phonetic flags, then the spans of columns that hold
    cells (one here, or none for a row without cells)."""
    flags = (0x10 | 0x20) if hidden else 0
    spans = b"" if first_col is None else struct.pack("<Iii", 1, first_col, last_col)
    return record(ROW_HDR, struct.pack("<iIHBBB", row, 0, height, 0, flags, 0) + (spans or struct.pack("<I", 0)))


def col_info(first, last, width=8.43, hidden=False):
    """A BrtColInfo's data: the columns, the width in 1/256 of a character,
    the XF, then flags (bit 0 fHidden, bit 1 fUserSet)."""
    return struct.pack("<iiIIH", first, last, int(round(width * 256)), 0, 0x0002 | (1 if hidden else 0))


def sst_item(text, runs=(), phonetic=None, phonetic_runs=None, count=None):
    """A BrtSSTItem's data (a RichStr): flags (bit 0 fRichStr, bit 1
    fExtStr), the text; with runs, their count and each run's first
    character and font; with phonetic, the reading, its runs' count and each
    run (its first character in the reading, the first character and count
    of characters it reads in the text, the font, its properties)."""
    flags = (1 if runs else 0) | (2 if phonetic is not None else 0)
    out = bytes([flags]) + wide(text, count)
    if runs:
        out += struct.pack("<I", len(runs)) + b"".join(struct.pack("<HH", first, font) for first, font in runs)
    if phonetic is not None:
        if phonetic_runs is None:
            phonetic_runs = [(0, 0, len(text), 1)]
        out += wide(phonetic) + struct.pack("<I", len(phonetic_runs))
        out += b"".join(struct.pack("<HHHHH", first, mom, count_mom, font, 0x0035)
                        for first, mom, count_mom, font in phonetic_runs)
    return out


# ------------------------------------------------------------- references


def column_index(letters):
    n = 0
    for ch in letters.upper():
        n = n * 26 + ord(ch) - 64
    return n - 1


def parse_ref(ref):
    """"B3" or "$B$3" -> (row, col, row_absolute, col_absolute), 0-based."""
    m = re.fullmatch(r"(\$?)([A-Za-z]{1,3})(\$?)([0-9]+)", ref)
    if not m:
        raise ValueError("not a cell reference: %r" % ref)
    return int(m.group(4)) - 1, column_index(m.group(2)), m.group(3) == "$", m.group(1) == "$"


def parse_area(area):
    """"A1:C4" or "B2" -> (first_row, last_row, first_col, last_col)."""
    ends = [parse_ref(p) for p in area.split(":")]
    if len(ends) == 1:
        ends *= 2
    return ends[0][0], ends[1][0], ends[0][1], ends[1][1]


def split_sheet_ref(text):
    """"'My sheet'!$A$1:$B$2" -> ("My sheet", "$A$1:$B$2")."""
    sheet, _, area = text.rpartition("!")
    if sheet.startswith("'") and sheet.endswith("'"):
        sheet = sheet[1:-1].replace("''", "'")
    return sheet, area


def ptg_3d(ixti, area):
    """PtgRef3d (a cell) or PtgArea3d (an area), reference class: the XTI
    index, then the rows (4 bytes each) and the columns (2 bytes each, with
    the relative flags in their top bits)."""
    ends = [parse_ref(p) for p in area.split(":")]

    def column(r):
        return r[1] | (0 if r[3] else 0x4000) | (0 if r[2] else 0x8000)

    if len(ends) == 1:
        return bytes([0x3A]) + struct.pack("<HiH", ixti, ends[0][0], column(ends[0]))
    return bytes([0x3B]) + struct.pack("<HiiHH", ixti, ends[0][0], ends[1][0], column(ends[0]), column(ends[1]))


# ----------------------------------------------------------------- parts


def workbook_records(sheets, names=(), xtis=(), date1904=False):
    """The workbook part's records. sheets: (name, state, relationship id)
    with state 0 visible, 1 hidden, 2 very hidden; names: (name, sheet
    index or None, tokens, hidden); xtis: the sheet index of each XTI of
    BrtExternSheet, which the names' 3-D tokens index."""
    out = [(BEGIN_BOOK, b""),
           # No code name; the application, last, lowest and build versions.
           (FILE_VERSION, b"\0" * 16 + wide("xl") + wide("7") + wide("7") + wide("27328")),
           # Flags (bit 0 f1904), the theme version, no code name.
           (WB_PROP, struct.pack("<II", 0x00010020 | (1 if date1904 else 0), 0) + wide("")),
           (BEGIN_BOOK_VIEWS, b""),
           # Window position and size, tab ratio, first and active tab, flags.
           (BOOK_VIEW, struct.pack("<iiIIIIIB", 0, 0, 23040, 8880, 600, 0, 0, 0x78)),
           (END_BOOK_VIEWS, b""),
           (BEGIN_BUNDLE_SHS, b"")]
    for tab, (name, state, rel_id) in enumerate(sheets):
        out.append((BUNDLE_SH, struct.pack("<II", state, tab + 1) + nullable(rel_id) + wide(name)))
    out.append((END_BUNDLE_SHS, b""))
    if xtis:
        # One supporting book, this one (BrtSupSelf), and an XTI per sheet
        # the names refer to: the book's index and the first and last sheet.
        out += [(BEGIN_EXTERNALS, b""), (SUP_SELF, b""),
                (EXTERN_SHEET, struct.pack("<I", len(xtis)) + b"".join(struct.pack("<Iii", 0, s, s) for s in xtis)),
                (END_EXTERNALS, b"")]
    for name, scope, rgce, hidden in names:
        # Flags (bit 0 fHidden), no shortcut key, the sheet of a local name
        # (0xFFFFFFFF: the workbook), the name, its formula, no comment.
        out.append((NAME, struct.pack("<IBI", 1 if hidden else 0, 0, 0xFFFFFFFF if scope is None else scope)
                    + wide(name) + parsed_formula(rgce) + nullable(None)))
    # Calculation: recalculation id, automatic, 100 iterations at most,
    # their delta, one thread, flags.
    out.append((CALC_PROP, struct.pack("<IIIdIH", 0, 1, 100, 0.001, 1, 0x006A)))
    # Excel writes one BrtFileRecover in every workbook: no flags.
    out += [(FILE_RECOVER, b"\0"), (END_BOOK, b"")]
    return out


# Built-in number formats a description names by kind.
BUILT_IN_FORMATS = {"general": 0, "integer": 1, "percent": 10, "date": 14, "time": 21, "datetime": 22, "text": 49}
COLOR_AUTO = bytes([0x01, 0, 0, 0, 0, 0, 0, 0])


def font_data(name="Calibri", weight=400):
    # Height (twips), attributes, weight, script, underline, family,
    # character set, unused, colour (theme text), scheme (minor), the name.
    return struct.pack("<HHHHBBBB", 220, 0, weight, 0, 0, 2, 0, 0) + bytes([0x07, 1, 0, 0, 0, 0, 0, 0xFF]) + b"\x02" + wide(name)


def fill_data(pattern):
    # Pattern, foreground and background colours, gradient type and its
    # five doubles, no gradient stops.
    return (struct.pack("<I", pattern) + bytes([0x03, 0x40, 0, 0, 0, 0, 0, 0xFF]) + bytes([0x03, 0x41, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF])
            + struct.pack("<I", 0) + b"\0" * 40 + struct.pack("<I", 0))


def xf_data(fmt, parent):
    # Parent style XF (0xFFFF for a style XF), number format, font, fill,
    # border, rotation, indent, alignment and protection (bottom, locked),
    # which attributes it applies, reserved.
    return struct.pack("<HHHHHBBHBB", parent, fmt, 0, 0, 0, 0, 0, 0x1010, 0x01 if fmt else 0, 0)


def styles_records(cell_formats, custom_formats):
    """The styles part's records: custom_formats ([(id, code)]), two fonts
    (the cells' and a bold one, which runs of rich text may name),
    the two fills Excel requires, one border, the Normal style's XF, a cell
    XF for each number format of cell_formats (their index is the cell's),
    the Normal style, no differential formats or table styles."""
    out = [(BEGIN_STYLE_SHEET, b"")]
    if custom_formats:
        out.append((BEGIN_FMTS, struct.pack("<I", len(custom_formats))))
        out += [(FMT, struct.pack("<H", i) + wide(code)) for i, code in custom_formats]
        out.append((END_FMTS, b""))
    out += [(BEGIN_FONTS, struct.pack("<I", 2)), (FONT, font_data()), (FONT, font_data(weight=700)), (END_FONTS, b""),
            (BEGIN_FILLS, struct.pack("<I", 2)), (FILL, fill_data(0)), (FILL, fill_data(0x11)), (END_FILLS, b""),
            # No line on any side: style, reserved, colour, five times.
            (BEGIN_BORDERS, struct.pack("<I", 1)), (BORDER, b"\0" + (b"\0\0" + COLOR_AUTO) * 5), (END_BORDERS, b""),
            (BEGIN_CELL_STYLE_XFS, struct.pack("<I", 1)), (XF, xf_data(0, 0xFFFF)), (END_CELL_STYLE_XFS, b""),
            (BEGIN_CELL_XFS, struct.pack("<I", len(cell_formats)))]
    out += [(XF, xf_data(f, 0)) for f in cell_formats]
    out += [(END_CELL_XFS, b""),
            # The Normal style: its XF, built in, style 0, no outline level.
            (BEGIN_STYLES, struct.pack("<I", 1)), (STYLE, struct.pack("<IHBB", 0, 1, 0, 0xFF) + wide("Normal")),
            (END_STYLES, b""),
            (BEGIN_DXFS, struct.pack("<I", 0)), (END_DXFS, b""),
            (BEGIN_TABLE_STYLES, struct.pack("<I", 0) + wide("TableStyleMedium2") + wide("PivotStyleLight16")),
            (END_TABLE_STYLES, b""),
            (END_STYLE_SHEET, b"")]
    return out


def color_data(color=None):
    """A BrtColor from a described colour: {"auto": true}, {"indexed": n},
    {"theme": n} or {"rgb": "AARRGGBB"}, each with an optional "tint" (the
    stored integer, a fraction of 32767), or {"type": n, "index": n} for a
    type of no meaning. None is automatic."""
    color = color or {"auto": True}
    tint = color.get("tint", 0)
    argb = bytes.fromhex(color.get("rgb", "FF000000"))
    if "indexed" in color:
        kind, index = 1, color["indexed"]
    elif "theme" in color:
        kind, index = 3, color["theme"]
    elif "rgb" in color:
        kind, index = 2, 0xFF
    elif "type" in color:
        kind, index = color["type"], color.get("index", 0)
    else:
        kind, index = 0, 64
    # fValidRGB and xColorType, index, nTintAndShade, then red, green, blue, alpha.
    return bytes([1 | kind << 1, index]) + struct.pack("<h", tint) + argb[1:4] + argb[0:1]


def described_font(font):
    """A BrtFont's data: "size" (points), "italic", "strike", "bold",
    "script" (sss), "underline" (uls), "family", "scheme" (bFontScheme),
    "color", "name"."""
    flags = (2 if font.get("italic") else 0) | (8 if font.get("strike") else 0)
    return (struct.pack("<HHHHBBBB", int(round(font.get("size", 11) * 20)), flags, 700 if font.get("bold") else 400,
                        font.get("script", 0), font.get("underline", 0), font.get("family", 2), 0, 0)
            + color_data(font.get("color", {"theme": 1})) + bytes([font.get("scheme", 2)]) + wide(font.get("name", "Calibri")))


def described_fill(fill):
    """A BrtFill's data: "pattern" (fls; 40 a gradient), "fg" and "bg"
    colours; a gradient's "type" (0 linear, 1 path), "degree", "left",
    "right", "top", "bottom" and "stops" ([[colour, position]])."""
    stops = fill.get("stops", ())
    return (struct.pack("<I", fill.get("pattern", 0)) + color_data(fill.get("fg", {"indexed": 64}))
            + color_data(fill.get("bg", {"indexed": 65})) + struct.pack("<I", fill.get("type", 0))
            + struct.pack("<ddddd", *(float(fill.get(k, 0)) for k in ("degree", "left", "right", "top", "bottom")))
            + struct.pack("<I", len(stops)) + b"".join(color_data(c) + struct.pack("<d", p) for c, p in stops))


def described_border(border):
    """A BrtBorder's data: "diagonal_down", "diagonal_up", and each of
    "top", "bottom", "left", "right", "diagonal" as [style, colour]."""
    flags = (1 if border.get("diagonal_down") else 0) | (2 if border.get("diagonal_up") else 0)
    edges = b""
    for side in ("top", "bottom", "left", "right", "diagonal"):
        style, color = border.get(side, [0, None])
        edges += bytes([style, 0]) + color_data(color)
    return bytes([flags]) + edges


# Horizontal and vertical alignments by the names xlsx gives them.
HORIZONTAL = ["general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"]
VERTICAL = ["top", "center", "bottom", "justify", "distributed"]


def described_xf(xf, style=False):
    """A BrtXF's data: "parent" (a cell format's style), "format", "font",
    "fill", "border", "rotation", "indent", "horizontal", "vertical",
    "wrap", "justify_last", "shrink", "reading_order", "locked" (default
    true), "hidden", and "applied" (xfGrbitAtr's six bits)."""
    bits = (HORIZONTAL.index(xf.get("horizontal", "general")) | VERTICAL.index(xf.get("vertical", "bottom")) << 3
            | (1 << 6 if xf.get("wrap") else 0) | (1 << 7 if xf.get("justify_last") else 0)
            | (1 << 8 if xf.get("shrink") else 0) | xf.get("reading_order", 0) << 10
            | (1 << 12 if xf.get("locked", True) else 0) | (1 << 13 if xf.get("hidden") else 0))
    return struct.pack("<HHHHHBBHBB", 0xFFFF if style else xf.get("parent", 0), xf.get("format", 0), xf.get("font", 0),
                       xf.get("fill", 0), xf.get("border", 0), xf.get("rotation", 0), xf.get("indent", 0), bits,
                       xf.get("applied", 0), 0)


def described_styles(styles):
    """The styles part's records from a description of its lists: "formats"
    ([[id, code]]), "fonts", "fills", "borders", "style_xfs", "cell_xfs"
    (see described_font and the others; an item {"data": hex} is a record
    of those bytes, {"record": [type, hex]} a record of another type),
    "names" ([{"xf", "name", "builtin" (iStyBuiltIn; none: a style of the
    user's), "level"}]), "palette" (["RRGGBB"]), "copies" ({list: n}: the list's
    last item n times more) and "records" ([[type, hex]]: records put
    before the part's end). A list that is not described is left out,
    Begin and End records and all."""
    def item_record(kind, build, item):
        if item == []:
            item = {}  # an empty list of R's, which its JSON writes as []
        if isinstance(item, dict) and "record" in item:
            return (item["record"][0], bytes.fromhex(item["record"][1]))
        return (kind, bytes.fromhex(item["data"]) if isinstance(item, dict) and "data" in item else build(item))

    def items(key, kind, build):
        out = [item_record(kind, build, item) for item in styles[key]]
        return out + out[-1:] * styles.get("copies", {}).get(key, 0)

    out = [(BEGIN_STYLE_SHEET, b"")]
    lists = [("formats", BEGIN_FMTS, END_FMTS, FMT, lambda f: struct.pack("<H", f[0]) + wide(f[1])),
             ("fonts", BEGIN_FONTS, END_FONTS, FONT, described_font),
             ("fills", BEGIN_FILLS, END_FILLS, FILL, described_fill),
             ("borders", BEGIN_BORDERS, END_BORDERS, BORDER, described_border),
             ("style_xfs", BEGIN_CELL_STYLE_XFS, END_CELL_STYLE_XFS, XF, lambda x: described_xf(x, True)),
             ("cell_xfs", BEGIN_CELL_XFS, END_CELL_XFS, XF, described_xf),
             ("names", BEGIN_STYLES, END_STYLES, STYLE,
              lambda n: struct.pack("<IHBB", n["xf"], 0 if n.get("builtin") is None else 1, n.get("builtin") or 0,
                                    n.get("level", 0xFF)) + wide(n.get("name", "")))]
    for key, begin, end, kind, build in lists:
        if key in styles:
            out += [(begin, struct.pack("<I", len(styles[key])))] + items(key, kind, build) + [(end, b"")]
    if "palette" in styles:
        out += [(BEGIN_COLOR_PALETTE, b""), (BEGIN_INDEXED_COLORS, b"")]
        out += [(INDEXED_COLOR, bytes.fromhex(rgb) + b"\0") for rgb in styles["palette"]]
        out += [(END_INDEXED_COLORS, b""), (END_COLOR_PALETTE, b"")]
    out += [(kind, bytes.fromhex(data)) for kind, data in styles.get("records", ())]
    out.append((END_STYLE_SHEET, b""))
    return out


def sst_records(items, total, unique=None):
    """items: the BrtSSTItem records' data; total: the count of cells that
    use them (cstTotal); unique, where given, lies about their count."""
    return ([(BEGIN_SST, struct.pack("<II", total, len(items) if unique is None else unique))]
            + [(SST_ITEM, data) for data in items] + [(END_SST, b"")])


def worksheet_records(rows, dimension, cols=(), merged=(), table_rel_ids=()):
    """A worksheet part's records. rows: (row, hidden, height, first and
    last column of its cells (None for none), its cells' records) in order;
    dimension: the RfX of BrtWsDim; cols: (first, last, width, hidden);
    merged: RfX tuples."""
    out = [(BEGIN_SHEET, b""),
           # Flags (outline symbols, summary rows below and columns right),
           # tab colour (automatic), no sync of scrolling, no code name.
           (WS_PROP, bytes([0xC9, 0x04, 0x02]) + bytes([0, 0x40, 0, 0, 0, 0, 0, 0])
            + struct.pack("<ii", -1, -1) + wide("")),
           (WS_DIM, rfx(*dimension)),
           (BEGIN_WS_VIEWS, b""),
           # Flags (grid, headings, zeros, outline, tab selected), normal
           # view, top left cell, header colour, zoom 100%.
           (BEGIN_WS_VIEW, struct.pack("<HIIIBBHHHHHI", 0x03DC, 0, 0, 0, 0x40, 0, 0, 100, 100, 0, 100, 0)),
           # The selection: the top left pane, A1 active, one area (A1).
           (SEL, struct.pack("<IiiII", 3, 0, 0, 0, 1) + rfx(0, 0, 0, 0)),
           (END_WS_VIEW, b""),
           (END_WS_VIEWS, b""),
           # Default column width unset, base width 8, row height 15 pt, flags,
           # no outline levels.
           (WS_FMT_INFO, struct.pack("<IHHHBB", 0xFFFFFFFF, 8, 300, 0, 0, 0))]
    if cols:
        out.append((BEGIN_COL_INFOS, b""))
        out += [(COL_INFO, col_info(*c)) for c in cols]
        out.append((END_COL_INFOS, b""))
    out.append((BEGIN_SHEET_DATA, b""))
    body = bytearray()
    for r, hidden, height, first, last, cells in rows:
        body += row_hdr(r, first, last, hidden, height)
        body += cells
    # The cells are records already: kept as one piece, type None.
    out.append((None, body))
    out.append((END_SHEET_DATA, b""))
    # Excel writes BrtSheetProtection on every sheet, an unprotected one too:
    # no password, not locked, then fifteen 4-byte flags (objects,
    # scenarios, the kinds of formatting, inserting and deleting, selecting
    # locked cells, sorting, filters, pivot tables, selecting unlocked
    # cells) with the values Excel gives them.
    out.append((SHEET_PROTECTION, struct.pack("<HI15I", 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1)))
    if merged:
        out.append((BEGIN_MERGE_CELLS, struct.pack("<I", len(merged))))
        out += [(MERGE_CELL, rfx(*m)) for m in merged]
        out.append((END_MERGE_CELLS, b""))
    # Print options (flags; bit 4 says they are the defaults), then the page
    # margins (inches): left, right, top, bottom, header, footer.
    out.append((PRINT_OPTIONS, struct.pack("<H", 0x0010)))
    out.append((MARGINS, struct.pack("<dddddd", 0.7, 0.7, 0.75, 0.75, 0.3, 0.3)))
    if table_rel_ids:
        out.append((BEGIN_LIST_PARTS, struct.pack("<I", len(table_rel_ids))))
        out += [(LIST_PART, wide(r)) for r in table_rel_ids]
        out.append((END_LIST_PARTS, b""))
    out.append((END_SHEET, b""))
    return out


def table_records(table_id, name, area, columns):
    """A table part's records: BrtBeginList (its area, a worksheet table,
    its id, one header row, no totals row, no flags, no differential
    formats, no connection, no name beside the display name, an empty
    comment, no styles), the header's autofilter, the columns (each its
    field id, no totals function or formats, no query field, its caption),
    the table style, BrtEndList."""
    none = struct.pack("<I", 0xFFFFFFFF)
    out = [(BEGIN_LIST, rfx(*area) + struct.pack("<IIIII", 0, table_id, 1, 0, 0) + none * 6 + struct.pack("<I", 0)
            + nullable(None) + wide(name) + nullable("") + nullable(None) * 3),
           (BEGIN_AFILTER, rfx(*area)), (END_AFILTER, b""),
           (BEGIN_LIST_COLS, struct.pack("<I", len(columns)))]
    for i, caption in enumerate(columns):
        out += [(BEGIN_LIST_COL, struct.pack("<II", i + 1, 0) + none * 3 + struct.pack("<I", 0) + nullable(None)
                 + wide(caption) + nullable(None) * 4), (END_LIST_COL, b"")]
    # Style flags (row stripes) and the style's name.
    out += [(END_LIST_COLS, b""), (TABLE_STYLE_CLIENT, struct.pack("<H", 0x0004) + nullable("TableStyleMedium9")),
            (END_LIST, b"")]
    return out


def part_bytes(records, type_bytes=None, size_bytes=None, no_end=False, overrun=False):
    """A part from its records ([(type, data)], where type None is bytes
    that are records already). no_end leaves out the last record (the part's
    closing record); overrun makes the last record's size claim more bytes
    than the part holds."""
    if no_end:
        records = records[:-1]
    out = bytearray()
    for kind, data in records:
        out += data if kind is None else record(kind, data, type_bytes, size_bytes)
    if overrun and records:
        kind, data = records[-1]
        if kind is not None:
            del out[len(out) - len(record(kind, data, type_bytes, size_bytes)):]
            out += header(kind, len(data) + 1000, type_bytes, size_bytes) + data
    return bytes(out)


# ------------------------------------------------------------ the package

CONTENT_TYPES = {
    "workbook": "application/vnd.ms-excel.sheet.binary.macroEnabled.main",
    "worksheet": "application/vnd.ms-excel.worksheet",
    "styles": "application/vnd.ms-excel.styles",
    "sharedStrings": "application/vnd.ms-excel.sharedStrings",
    "table": "application/vnd.ms-excel.table",
}
RELATIONSHIP = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def relationships_xml(rels):
    """rels: [(id, type, target)]."""
    body = "".join('<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (i, RELATIONSHIP, t, xml_escape(target))
                   for i, t, target in rels)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>'
            % body).encode()


def content_types_xml(overrides):
    """overrides: [(part name, kind of CONTENT_TYPES)]; the workbook is .bin's default."""
    body = "".join('<Override PartName="/%s" ContentType="%s"/>' % (xml_escape(p), CONTENT_TYPES[k])
                   for p, k in overrides)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="bin" ContentType="%s"/>'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>%s</Types>' % (CONTENT_TYPES["workbook"], body)).encode()


def serial(moment, date1904=False):
    """A date or date-time (an ISO text, "2024-01-31" or
    "2024-01-31T12:30:00", or a datetime.date) as a serial number of the
    workbook's date system. The 1900 system counts the
    29 February 1900 that never was: serial 60, so that serials from 1 March
    1900 on are days since 30 December 1899, and earlier ones a day fewer."""
    if isinstance(moment, str):
        moment = datetime.datetime.fromisoformat(moment)
    elif not isinstance(moment, datetime.datetime):
        moment = datetime.datetime.combine(moment, datetime.time())
    if date1904:
        delta = moment - datetime.datetime(1904, 1, 1)
    else:
        delta = moment - datetime.datetime(1899, 12, 30)
        if moment < datetime.datetime(1900, 3, 1):
            delta -= datetime.timedelta(days=1)
    return delta.days + (delta.seconds + delta.microseconds / 1e6) / 86400


STATES = {"visible": 0, "hidden": 1, "veryHidden": 2}


class Book:
    """What the cells of a description need of the whole workbook: the
    shared strings and the cell XFs, each in the order of first use."""

    def __init__(self, date1904=False):
        self.date1904 = date1904
        self.strings = {}
        self.items = []
        self.string_cells = 0
        self.cell_formats = [0]
        self.custom = {}

    def xf(self, style):
        """The cell XF of a style: a built-in format's kind or a format code
        (a custom format, numbered from 164 on)."""
        if style in BUILT_IN_FORMATS:
            fmt = BUILT_IN_FORMATS[style]
        else:
            fmt = self.custom.setdefault(style, 164 + len(self.custom))
        if fmt not in self.cell_formats:
            self.cell_formats.append(fmt)
        return self.cell_formats.index(fmt)

    def shared(self, text, runs=(), phonetic=None, count=None):
        """The index of a shared string, added where it is new."""
        runs = tuple(tuple(r) for r in runs)
        key = (text, runs, phonetic, count)
        if key not in self.strings:
            self.strings[key] = len(self.items)
            self.items.append(sst_item(text, runs, phonetic, count=count))
        self.string_cells += 1
        return self.strings[key]


def cell_record(book, col, value, inline=False):
    """The record of one described cell (None: no cell). A value is a
    number, a text (a shared string, or inline where the sheet says so), a
    bool, or a dict: {"n": number} ("real": true forces BrtCellReal),
    {"s": text} (with "inline", "runs" [[first, font]], "phonetic",
    "count" in place of the true length), {"date": ISO text} (styled
    "date", or "datetime" where it holds a time), {"error": "#N/A"},
    {"blank": true}, {"formula": cached value} (a number, text, bool or
    {"error": ...}), {"isst": raw index}; any dict may name a "style" (a
    number format's kind, as BUILT_IN_FORMATS, or a format code) or a raw
    "xf" index."""
    if value is None:
        return None
    if not isinstance(value, dict):
        value = {"s": value} if isinstance(value, str) else {"b": value} if isinstance(value, bool) else {"n": value}
    value = from_odf(value)
    style = value.get("style")
    if style is None and "date" in value:
        moment = value["date"]
        style = "datetime" if ("T" in moment if isinstance(moment, str) else isinstance(moment, datetime.datetime)) else "date"
    xf = value["xf"] if "xf" in value else book.xf(style) if style else 0
    if "n" in value:
        v = float(value["n"])
        return cell_real(col, xf, v) if value.get("real") else cell_number(col, xf, v)
    if "date" in value:
        return cell_number(col, xf, serial(value["date"], book.date1904))
    if "b" in value:
        return cell_bool(col, xf, value["b"])
    if "s" in value:
        if value.get("inline", inline) and not value.get("runs") and "phonetic" not in value:
            return cell_st(col, xf, value["s"], value.get("count"))
        return cell_isst(col, xf, book.shared(value["s"], value.get("runs", ()), value.get("phonetic"),
                                              value.get("count")))
    if "isst" in value:
        return cell_isst(col, xf, value["isst"])
    if "error" in value:
        return cell_error(col, xf, error_code(value["error"]))
    if "blank" in value:
        return cell_blank(col, xf)
    if "formula" in value:
        cached = value["formula"]
        if isinstance(cached, dict):
            cached = ("error", error_code(cached["error"]))
        elif not isinstance(cached, (str, bool)):
            cached = float(cached)
        return formula(col, xf, cached, count=value.get("count"))
    raise ValueError("a cell of no known kind: %r" % (value,))


def from_odf(value):
    """A cell of a kind ods.py writes and a workbook has not, as the workbook
    holds it: a percentage or currency value is a number with the format of
    its kind, a duration ({"time": "PT36H", "12:30:00" or days}) a number of
    days formatted [h]:mm:ss, paragraphs ({"p": ...}) their texts on lines
    of their own. Any other cell is returned as it is."""
    if "percent" in value:
        return dict(value, n=value["percent"], style=value.get("style", "0.00%"))
    if "currency" in value:
        return dict(value, n=value["currency"], style=value.get("style", "#,##0.00"))
    if "time" in value:
        import ods
        return dict(value, n=ods.duration_days(ods.duration_attr(value["time"])), style=value.get("style", "[h]:mm:ss"))
    if "p" in value and "s" not in value:
        lines = ["".join(item if isinstance(item, str) else item.get("span", item.get("a", "")) if "span" in item or "a" in item
                         else " " * item["s"] if "s" in item else "\t" if "tab" in item else "\n" for item in p)
                 for p in value["p"]]
        return dict(value, s="\n".join(lines))
    return value


def error_code(error):
    return error if isinstance(error, int) else ERRORS[error]


def sheet_rows(book, sheet):
    """A described sheet's rows as worksheet_records() takes them, and the
    RfX of its cells. The rows (any iterable, read once) are lists of cells
    (None: no cell), or dicts with "cells" and
    optional "row" (0-based: the rows after it follow on), "hidden" and
    "height" (twips); a cell dict's "col" moves it and the cells after it.
    The sheet's "hidden_rows" (0-based) are hidden, with or without cells."""
    hidden_rows = set(sheet.get("hidden_rows", ()))
    inline = sheet.get("strings") == "inline"
    rows = []
    seen = set()
    r = 0
    extent = None
    for row in sheet.get("rows", ()):
        if isinstance(row, dict):
            r = row.get("row", r)
            cells_in, hidden, height = row.get("cells", ()), row.get("hidden", False), row.get("height", 300)
        else:
            cells_in, hidden, height = row, False, 300
        # The row's cells as one piece of records (a million rows of cells
        # kept as objects each would take gigabytes).
        cells = bytearray()
        first = last = None
        c = 0
        for value in cells_in:
            if isinstance(value, dict) and "col" in value:
                c = value["col"]
            data = cell_record(book, c, value, inline)
            if data is not None:
                cells += data
                first, last = (c, c) if first is None else (min(first, c), max(last, c))
            c += 1
        if first is not None:
            extent = [min(extent[0], r), max(extent[1], r), min(extent[2], first), max(extent[3], last)] if extent else [r, r, first, last]
        if cells or hidden or r in hidden_rows:
            rows.append((r, hidden or r in hidden_rows, height, first, last, bytes(cells)))
            seen.add(r)
        r += 1
    rows += [(h, True, 300, None, None, b"") for h in hidden_rows - seen]
    rows.sort(key=lambda x: x[0])
    return rows, tuple(extent) if extent else (0, 0, 0, 0)


def package(description):
    """The bytes of write_package()'s package."""
    out = io.BytesIO()
    write_package(description, out)
    return out.getvalue()


def write_package(description, fh):
    """Writes a whole .xlsb package to the file object fh from a
    description (a dict, as the JSON of the command line holds):

    sheets: [{"name", "state" (visible, hidden, veryHidden), "rows" (see
        sheet_rows and cell_record), "hidden_rows", "hidden_cols" (0-based),
        "cols" [{"first", "last", "width", "hidden"}], "merged" ["A1:B2"],
        "tables" [{"name", "ref" "A1:C4", "columns" (default: the captions
        "Column1"...)}], "strings": "inline" (texts in the cells)}]
    names: [{"name", "ref" "Sheet1!$A$1:$B$2", "scope" (a sheet's name; none:
        the workbook), "hidden"}]
    date1904: the 1904 date system
    styles: the styles part's lists, in place of those the cells' formats
        make (see described_styles)
    theme: the XML of a theme part (xl/theme/theme1.xml)
    damage: {"omit" [part], "truncate" {part: bytes kept}, "no_end" [part]
        (its closing record left out), "overrun" [part] (its last record's
        size runs past the end), "sst_counts" [total, unique] (in place of
        the true counts), "dimension" {sheet index: [r1, r2, c1, c2]},
        "type_bytes" 2 and "size_bytes" 4 (every header written that wide)}
    """
    damage = description.get("damage", {})
    book = Book(description.get("date1904", False))
    sheets = description["sheets"]
    parts = []
    overrides = []
    workbook_rels = []
    tables = 0
    for i, sheet in enumerate(sheets):
        rows, extent = sheet_rows(book, sheet)
        dimension = damage.get("dimension", {}).get(str(i), extent)
        cols = [(c["first"], c.get("last", c["first"]), c.get("width", 8.43), c.get("hidden", False))
                for c in sheet.get("cols", ())]
        cols += [(c, c, 8.43, True) for c in sheet.get("hidden_cols", ()) if not any(f <= c <= l for f, l, _, _ in cols)]
        cols.sort()
        merged = [parse_area(a) for a in sheet.get("merged", ())]
        sheet_rels = []
        for t in sheet.get("tables", ()):
            tables += 1
            area = parse_area(t["ref"])
            columns = t.get("columns") or ["Column%d" % (k + 1) for k in range(area[3] - area[2] + 1)]
            part = "xl/tables/table%d.bin" % tables
            parts.append((part, table_records(tables, t["name"], area, columns)))
            overrides.append((part, "table"))
            sheet_rels.append(("rId%d" % (len(sheet_rels) + 1), "table", "../tables/table%d.bin" % tables))
        part = "xl/worksheets/sheet%d.bin" % (i + 1)
        parts.append((part, worksheet_records(rows, dimension, cols, merged, [r[0] for r in sheet_rels])))
        overrides.append((part, "worksheet"))
        if sheet_rels:
            parts.append(("xl/worksheets/_rels/sheet%d.bin.rels" % (i + 1), relationships_xml(sheet_rels)))
        workbook_rels.append(("rId%d" % (i + 1), "worksheet", "worksheets/sheet%d.bin" % (i + 1)))

    names = []
    xtis = []
    sheet_index = {s["name"]: i for i, s in enumerate(sheets)}
    # Names of ranges; a named expression (ods.py's "expression") has no
    # counterpart here.
    for n in (n for n in description.get("names", ()) if "ref" in n):
        sheet, area = split_sheet_ref(n["ref"])
        if sheet_index[sheet] not in xtis:
            xtis.append(sheet_index[sheet])
        rgce = ptg_3d(xtis.index(sheet_index[sheet]), area)
        scope = sheet_index[n["scope"]] if n.get("scope") else None
        names.append((n["name"], scope, rgce, n.get("hidden", False)))
    states = [STATES[s.get("state", "visible")] for s in sheets]
    parts.insert(0, ("xl/workbook.bin", workbook_records(
        [(s["name"], st, r[0]) for s, st, r in zip(sheets, states, workbook_rels)], names, xtis, book.date1904)))
    parts.append(("xl/styles.bin", described_styles(description["styles"]) if "styles" in description else
                  styles_records(book.cell_formats, sorted((v, k) for k, v in book.custom.items()))))
    overrides.append(("xl/styles.bin", "styles"))
    workbook_rels.append(("rId%d" % (len(workbook_rels) + 1), "styles", "styles.bin"))
    if "theme" in description:
        parts.append(("xl/theme/theme1.xml", description["theme"].encode("utf-8")))
        workbook_rels.append(("rId%d" % (len(workbook_rels) + 1), "theme", "theme/theme1.xml"))
    if book.items:
        total, unique = damage.get("sst_counts", (book.string_cells, None))
        parts.append(("xl/sharedStrings.bin", sst_records(book.items, total, unique)))
        overrides.append(("xl/sharedStrings.bin", "sharedStrings"))
        workbook_rels.append(("rId%d" % (len(workbook_rels) + 1), "sharedStrings", "sharedStrings.bin"))
    parts[:0] = [("[Content_Types].xml", content_types_xml(overrides)),
                 ("_rels/.rels", relationships_xml([("rId1", "officeDocument", "xl/workbook.bin")])),
                 ("xl/_rels/workbook.bin.rels", relationships_xml(workbook_rels))]
    with zipfile.ZipFile(fh, "w", zipfile.ZIP_DEFLATED) as z:
        while parts:
            # Each part made as it is written, and let go of after.
            name, body = parts.pop(0)
            if name in damage.get("omit", ()):
                continue
            if not isinstance(body, bytes):
                body = part_bytes(body, damage.get("type_bytes"), damage.get("size_bytes"),
                                  name in damage.get("no_end", ()), name in damage.get("overrun", ()))
            if name in damage.get("truncate", {}):
                body = body[:damage["truncate"][name]]
            # A fixed time: the same description makes the same bytes.
            z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), body, zipfile.ZIP_DEFLATED)


# ------------------------------------------------------------- the walker


class RecordError(ValueError):
    """A record that runs past the end of its part, or a header of more
    bytes than a type or size may take; offset is where the record starts."""

    def __init__(self, offset, message):
        super().__init__("record at offset %d: %s" % (offset, message))
        self.offset = offset


def read_varint(part, at, most, what, start):
    value = 0
    for i in range(most):
        if at >= len(part):
            raise RecordError(start, "its %s runs past the end" % what)
        byte = part[at]
        at += 1
        value |= (byte & 0x7F) << (7 * i)
        if not byte & 0x80:
            return value, at
    raise RecordError(start, "its %s takes more than %d bytes" % (what, most))


def walk(part):
    """Yields (type, offset, data) for each record of a part, in order;
    raises RecordError at a record that runs past the end."""
    at = 0
    while at < len(part):
        start = at
        kind, at = read_varint(part, at, 2, "type", start)
        size, at = read_varint(part, at, 4, "size", start)
        if at + size > len(part):
            raise RecordError(start, "type %d, size %d, but %d bytes are left" % (kind, size, len(part) - at))
        yield kind, start, part[at:at + size]
        at += size


def records(part):
    """([(type, offset, data)] up to the first bad record, the RecordError or None)."""
    out = []
    try:
        for r in walk(part):
            out.append(r)
    except RecordError as e:
        return out, e
    return out, None


def record_parts(members):
    """The names of the parts that are streams of records: those whose
    content type is one of Excel's binary parts (application/vnd.ms-excel.*
    but not *+xml), by override or by the default of their extension. Other
    parts that end in .bin (VBA projects, printer settings) are not records."""
    types = dict(members).get("[Content_Types].xml", b"").decode("utf-8", "replace")
    defaults = {m.group(1).lower(): m.group(2) for m in re.finditer(
        r'<Default[^>]*Extension="([^"]*)"[^>]*ContentType="([^"]*)"', types)}
    overrides = {m.group(1).lstrip("/").lower(): m.group(2) for m in re.finditer(
        r'<Override[^>]*PartName="([^"]*)"[^>]*ContentType="([^"]*)"', types)}
    out = []
    for name, _ in members:
        kind = overrides.get(name.lower(), defaults.get(name.rpartition(".")[2].lower(), ""))
        if kind.startswith("application/vnd.ms-excel.") and not kind.endswith("+xml"):
            out.append(name)
    return out


def read_package(data):
    """[(name, bytes)] of a package's members."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return [(info.filename, z.read(info.filename)) for info in z.infolist()]


def print_walk(path, out=sys.stdout):
    """Prints each record part's records; the count of parts that did not
    walk to their end."""
    with open(path, "rb") as fh:
        data = fh.read()
    if data[:8] == bytes.fromhex("D0CF11E0A1B11AE1"):
        print("%s: an OLE2 compound file, not a ZIP package (a password-protected workbook?)" % path, file=out)
        return 1
    try:
        members = read_package(data)
    except zipfile.BadZipFile as e:
        print("%s: not a ZIP package that can be read (%s)" % (path, e), file=out)
        return 1
    bodies = dict(members)
    bad = 0
    for name in record_parts(members):
        print("%s (%d bytes)" % (name, len(bodies[name])), file=out)
        recs, error = records(bodies[name])
        for kind, offset, body in recs:
            print("  %8d  %5d %-20s %6d  %s" % (offset, kind, NAMES.get(kind, ""), len(body), body[:24].hex()), file=out)
        if error is not None:
            print("  %s" % error, file=out)
            bad += 1
    return bad


def main(argv):
    if len(argv) == 2 and argv[0] == "--walk":
        return 1 if print_walk(argv[1]) else 0
    if len(argv) != 2:
        sys.exit(__doc__)
    with open(argv[0], encoding="utf-8") as fh:
        description = json.load(fh)
    with open(argv[1], "wb") as fh:
        write_package(description, fh)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
