"""Mutants of Excel binary workbooks (.xlsb) for the mutation campaign.

One record part of the package (a worksheet most often) is changed where a
reader of records can go wrong, and the package is zipped again: bytes of a
record header flipped, a size that runs past the end of the part or lies by
a little (the records after it are read from the wrong place), the part cut
short (within a header, within data, at a record's end), a type written in
two bytes or changed to another type (a known one or none), the character
count of a string set huge, fields that index or count set to odd values,
and records deleted, repeated, swapped or moved (cells before their row,
rows out of order, a record no reader knows).
"""
import io
import struct
import zipfile

import xlsb

# Where a record's data holds an XLWideString's character count.
STRING_AT = {xlsb.CELL_ST: [8], xlsb.FMLA_STRING: [8], xlsb.SST_ITEM: [1], xlsb.BUNDLE_SH: [8], xlsb.FMT: [2],
             xlsb.NAME: [9], xlsb.LIST_PART: [0], xlsb.STYLE: [8], xlsb.BEGIN_LIST: [64, 68]}
# Fields that count, index or place: (offset, width) in a record's data.
FIELDS = {
    xlsb.ROW_HDR: [(0, 4), (4, 4), (8, 2), (11, 1), (13, 4), (17, 4), (21, 4)],
    xlsb.CELL_BLANK: [(0, 4), (4, 3)], xlsb.CELL_RK: [(0, 4), (4, 3), (8, 4)], xlsb.CELL_ERROR: [(0, 4), (8, 1)],
    xlsb.CELL_BOOL: [(0, 4), (8, 1)], xlsb.CELL_REAL: [(0, 4), (4, 3), (8, 8)], xlsb.CELL_ISST: [(0, 4), (4, 3), (8, 4)],
    xlsb.FMLA_NUM: [(0, 4), (8, 8), (18, 4)], xlsb.FMLA_BOOL: [(0, 4), (8, 1), (11, 4)],
    xlsb.FMLA_ERROR: [(0, 4), (8, 1), (11, 4)],
    xlsb.BEGIN_SST: [(0, 4), (4, 4)], xlsb.WS_DIM: [(0, 4), (4, 4), (8, 4), (12, 4)],
    xlsb.MERGE_CELL: [(0, 4), (4, 4), (8, 4), (12, 4)], xlsb.BEGIN_MERGE_CELLS: [(0, 4)],
    xlsb.COL_INFO: [(0, 4), (4, 4), (16, 2)], xlsb.BUNDLE_SH: [(0, 4), (4, 4)], xlsb.WB_PROP: [(0, 4)],
    xlsb.BEGIN_CELL_XFS: [(0, 4)], xlsb.XF: [(0, 2), (2, 2)], xlsb.FMT: [(0, 2)], xlsb.BEGIN_FMTS: [(0, 4)],
    xlsb.NAME: [(0, 4), (5, 4)], xlsb.EXTERN_SHEET: [(0, 4), (4, 4), (8, 4), (12, 4)],
    xlsb.BEGIN_LIST: [(0, 4), (4, 4), (8, 4), (12, 4), (24, 4)], xlsb.BEGIN_LIST_COLS: [(0, 4)],
    xlsb.BEGIN_LIST_PARTS: [(0, 4)],
}
ODD = [0, 1, 0x7F, 0x80, 0x3FFF, 0x4000, 0xFFFF, 0x10000, 16383, 16384, 1048575, 1048576, 0x7FFFFFFF,
       0x80000000, 0xFFFFFFFE, 0xFFFFFFFF]
HUGE_COUNTS = [0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x40000000, 0x0FFFFFFF, 0x10000000, 0xFFFF, 0x10000]
# Types to change a record into: cells, rows, the ends of collections, and
# some no reader knows.
TYPES = [xlsb.ROW_HDR, xlsb.CELL_ISST, xlsb.CELL_ST, xlsb.CELL_REAL, xlsb.FMLA_STRING, xlsb.SST_ITEM,
         xlsb.BEGIN_SHEET_DATA, xlsb.END_SHEET_DATA, xlsb.END_SHEET, xlsb.END_SST, xlsb.BEGIN_SST, xlsb.BUNDLE_SH,
         xlsb.XF, xlsb.AC_BEGIN, xlsb.AC_END, xlsb.FRT_BEGIN, 127, 128, 255, 9999, 16383]


def weight(name):
    if "worksheets/" in name:
        return 8
    if name.endswith(("sharedStrings.bin", "styles.bin", "workbook.bin")):
        return 4
    return 2


def repack(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in members:
            z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), body, zipfile.ZIP_DEFLATED)
    return out.getvalue()


def header_length(part, offset):
    """The bytes of the header of the record at offset."""
    at = offset
    for most in (2, 4):
        for _ in range(most):
            at += 1
            if not part[at - 1] & 0x80:
                break
    return at - offset


def rebuilt(recs, rng, kind):
    """The part from recs ([(type, data)]) with their structure changed."""
    recs = list(recs)
    n = len(recs)
    i = rng.randrange(n)
    if kind == "delete":
        del recs[i:i + rng.choice([1, 1, 2, 5])]
    elif kind == "repeat":
        recs[i:i] = [recs[i]] * rng.choice([1, 2, 100])
    elif kind == "swap":
        j = rng.randrange(n)
        recs[i], recs[j] = recs[j], recs[i]
    elif kind == "move":
        r = recs.pop(i)
        recs.insert(rng.randrange(n), r)
    elif kind == "retype":
        recs[i] = (rng.choice(TYPES), recs[i][1])
    elif kind == "unknown":
        recs.insert(i, (rng.choice([9999, 16383, 4000, 1]), bytes(rng.getrandbits(8) for _ in range(rng.choice([0, 3, 40])))))
    elif kind == "rows-backwards":
        # A row header moved before an earlier row's: rows out of order.
        rows = [k for k, (t, _) in enumerate(recs) if t == xlsb.ROW_HDR]
        if len(rows) >= 2:
            a, b = sorted(rng.sample(rows, 2))
            recs.insert(a, recs.pop(b))
    return b"".join(xlsb.record(t, d) for t, d in recs)


def mutate_part(part, rng):
    recs, _ = xlsb.records(part)
    if not recs:
        return part[:rng.randrange(len(part) + 1)], "xlsb-truncate"
    b = bytearray(part)
    choice = rng.randrange(10)
    # The string counts and fields change records that have them.
    having = [r for r in recs if r[0] in (STRING_AT if choice == 5 else FIELDS)] if choice in (5, 6) else []
    kind, offset, data = rng.choice(having or recs)
    start = offset + header_length(part, offset)
    if choice == 0:
        for _ in range(rng.randint(1, 3)):
            b[offset + rng.randrange(start - offset)] ^= 1 << rng.randrange(8)
        return bytes(b), "xlsb-header-flip"
    if choice == 1:
        # The size claims more than the part holds from here on.
        size = min(xlsb.MAX_SIZE - 1, len(part) - start + rng.choice([1, 2, 100, 1 << 20, xlsb.MAX_SIZE]))
        return bytes(b[:offset]) + xlsb.header(kind, size) + bytes(b[start:]), "xlsb-size-past-end"
    if choice == 2:
        size = max(0, len(data) + rng.choice([-8, -4, -2, -1, 1, 2, 4, 8]))
        return bytes(b[:offset]) + xlsb.header(kind, size) + bytes(b[start:]), "xlsb-size-lie"
    if choice == 3:
        cut = rng.choice([offset + 1, start - 1, start + len(data) // 2, start + len(data), rng.randrange(len(part))])
        return bytes(b[:max(0, cut)]), "xlsb-truncate"
    if choice == 4:
        how = rng.randrange(3)
        if how == 0:  # the same type in two bytes
            head = xlsb.header(kind, len(data), type_bytes=2)
        elif how == 1:  # another type, often of two bytes
            head = xlsb.header(rng.choice(TYPES), len(data))
        else:  # a type that would take a third byte
            head = bytes([0x80 | (kind & 0x7F), 0x80 | (kind >> 7)]) + xlsb.varint(len(data))
        return bytes(b[:offset]) + head + bytes(b[start:]), "xlsb-type"
    if choice == 5 and kind in STRING_AT:
        at = start + rng.choice(STRING_AT[kind])
        count = rng.choice(HUGE_COUNTS + [max(0, (len(data) - 4) // 2 + rng.choice([1, 2, 1000]))])
        if at + 4 <= start + len(data):
            b[at:at + 4] = struct.pack("<I", count)
        return bytes(b), "xlsb-string-count"
    if choice == 6 and kind in FIELDS:
        for _ in range(rng.randint(1, 3)):
            field, width = rng.choice(FIELDS[kind])
            value = rng.choice(ODD + [rng.getrandbits(32)]) & ((1 << (8 * width)) - 1)
            if field + width <= len(data):
                b[start + field:start + field + width] = value.to_bytes(width, "little")
        return bytes(b), "xlsb-field"
    if choice in (7, 8):
        structure = rng.choice(["delete", "repeat", "swap", "move", "retype", "unknown", "rows-backwards"])
        return rebuilt([(t, d) for t, _, d in recs], rng, structure), "xlsb-records-" + structure
    for _ in range(rng.randint(1, 16)):
        b[rng.randrange(len(b))] ^= rng.randint(1, 255)
    return bytes(b), "xlsb-flip"


def mutant(data, rng):
    """A mutant of a .xlsb package and its label."""
    members = xlsb.read_package(data)
    parts = [n for n in xlsb.record_parts(members) if dict(members)[n]]
    name = rng.choices(parts, [weight(n) for n in parts])[0]
    changed, label = mutate_part(dict(members)[name], rng)
    return repack([(n, changed if n == name else body) for n, body in members]), label + ":" + name
