"""Workbook streams of legacy .xls workbooks (BIFF8, and BIFF5 where named)
for the mutation campaign: record builders, the assembly of a globals
substream and sheet substreams with the sheets' stream offsets filled in,
and a walker over the records of a stream.

A record is its type (2 bytes), the length of its data (2 bytes) and the
data, at most 8224 bytes in BIFF8 (2080 in BIFF5); longer contents go on
in CONTINUE records. Cell records begin with the row, the column and the
index of the cell's XF record (2 bytes each).
"""
import struct

BOF, EOF, CONTINUE = 0x0809, 0x000A, 0x003C
BOUNDSHEET, SST, FORMAT, XF, FONT, CODEPAGE, DATEMODE, STYLE = 0x0085, 0x00FC, 0x041E, 0x00E0, 0x0031, 0x0042, 0x0022, 0x0293
DIMENSIONS, ROW = 0x0200, 0x0208
NUMBER, RK, MULRK, LABELSST, LABEL, BOOLERR, BLANK, MULBLANK, FORMULA, STRING = (
    0x0203, 0x027E, 0x00BD, 0x00FD, 0x0204, 0x0205, 0x0201, 0x00BE, 0x0006, 0x0207)
MAX_DATA = 8224

# BOF substream kinds.
GLOBALS, WORKSHEET, CHART = 0x0005, 0x0010, 0x0020


def record(kind, data):
    return struct.pack("<HH", kind, len(data)) + data


def bof(kind, biff=8):
    if biff == 8:
        # Version, kind, build, year, file history flags, lowest version.
        return record(BOF, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0x000080C9, 0x00000206))
    return record(BOF, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))


def eof():
    return record(EOF, b"")


def xl_string(text, length_bytes=2, wide=None):
    """An XLUnicodeString (length_bytes 2) or ShortXLUnicodeString (1): the
    character count, a flags byte whose bit 0 says UTF-16LE (else one byte
    a character, the low bytes of UTF-16), and the characters."""
    if wide is None:
        wide = any(ord(c) > 0xFF for c in text)
    count = struct.pack("<H" if length_bytes == 2 else "<B", len(text.encode("utf-16-le")) // 2)
    return count + bytes([1 if wide else 0]) + (text.encode("utf-16-le") if wide else text.encode("latin-1"))


def byte_string(text, length_bytes=2, codepage="cp1252"):
    """A BIFF5 string: the byte count and the bytes in the code page."""
    encoded = text.encode(codepage)
    return struct.pack("<H" if length_bytes == 2 else "<B", len(encoded)) + encoded


def cell(row, col, xf):
    return struct.pack("<HHH", row, col, xf)


def number(row, col, xf, value):
    return record(NUMBER, cell(row, col, xf) + struct.pack("<d", value))


def rk_value(value):
    """The RK form of a number: bit 0 says the value was multiplied by 100,
    bit 1 that the upper 30 bits are a signed integer (else they are the
    upper 30 bits of the IEEE double). None where no RK form is exact."""
    for times, bit in ((1, 0), (100, 1)):
        scaled = value * times
        if scaled == int(scaled) and -(1 << 29) <= scaled < (1 << 29) and int(scaled) / times == value:
            return ((int(scaled) << 2) & 0xFFFFFFFF) | 2 | bit
        raw = struct.unpack("<Q", struct.pack("<d", scaled))[0]
        if raw & 0x3FFFFFFFF == 0 and struct.unpack("<d", struct.pack("<Q", raw))[0] / times == value:
            return (raw >> 32) | bit
    return None


def rk(row, col, xf, value):
    return record(RK, cell(row, col, xf) + struct.pack("<I", rk_value(value)))


def mulrk(row, first, cells):
    """cells: [(xf, value)] from column first on."""
    body = b"".join(struct.pack("<HI", xf, rk_value(v)) for xf, v in cells)
    return record(MULRK, struct.pack("<HH", row, first) + body + struct.pack("<H", first + len(cells) - 1))


def label_sst(row, col, xf, index):
    return record(LABELSST, cell(row, col, xf) + struct.pack("<I", index))


def label(row, col, xf, text, biff=8):
    return record(LABEL, cell(row, col, xf) + (xl_string(text) if biff == 8 else byte_string(text)))


def boolerr(row, col, xf, value, error=False):
    return record(BOOLERR, cell(row, col, xf) + struct.pack("<BB", value, 1 if error else 0))


def blank(row, col, xf):
    return record(BLANK, cell(row, col, xf))


def mulblank(row, first, xfs):
    return record(MULBLANK, struct.pack("<HH", row, first) + b"".join(struct.pack("<H", x) for x in xfs)
                  + struct.pack("<H", first + len(xfs) - 1))


# A formula's tokens: a relative reference to A1 plus the integer 1.
A1_PLUS_1 = bytes([0x24]) + struct.pack("<HH", 0, 0xC000) + bytes([0x1E]) + struct.pack("<H", 1) + bytes([0x03])


def formula(row, col, xf, result, text=None, biff=8):
    """A FORMULA record with its cached result: a number, or ("string",),
    ("bool", 0/1), ("error", code), ("empty",), a special result held in
    bytes 0 and 2 with 0xFFFF in bytes 6 and 7. A string result is
    followed by a STRING record holding text."""
    if isinstance(result, tuple):
        kind = {"string": 0, "bool": 1, "error": 2, "empty": 3}[result[0]]
        value = struct.pack("<BBBBHH", kind, 0, result[1] if len(result) > 1 else 0, 0, 0, 0xFFFF)
    else:
        value = struct.pack("<d", result)
    out = record(FORMULA, cell(row, col, xf) + value + struct.pack("<HI", 0, 0)
                 + struct.pack("<H", len(A1_PLUS_1)) + A1_PLUS_1)
    if text is not None:
        out += record(STRING, xl_string(text) if biff == 8 else byte_string(text))
    return out


def dimensions(rows, cols, biff=8):
    if biff == 8:
        return record(DIMENSIONS, struct.pack("<IIHHH", 0, rows, 0, cols, 0))
    return record(DIMENSIONS, struct.pack("<HHHHH", 0, rows, 0, cols, 0))


def row(r, first, end):
    # Row, first and past-the-last column, height (twips), two reserved
    # fields, option flags.
    return record(ROW, struct.pack("<HHHHHHI", r, first, end, 0x00FF, 0, 0, 0x00000100))


def sst(strings, total=None):
    """An SST record with its CONTINUE records. strings: text, or dicts
    with text, wide (None: as needed), runs (formatting runs), phonetic
    (bytes of phonetic data), wide_after (the encoding of every piece after
    a record boundary). A string's header never crosses a record boundary;
    its characters are cut at a character, and the piece in the next
    record starts with its own flags byte; runs and phonetic data go on in
    the next record without one."""
    records = []
    current = bytearray(struct.pack("<II", total if total is not None else len(strings), len(strings)))

    def room():
        return MAX_DATA - len(current)

    def next_record():
        nonlocal current
        records.append(bytes(current))
        current = bytearray()

    def put(blob):
        blob = bytes(blob)
        while blob:
            if room() == 0:
                next_record()
            take = min(room(), len(blob))
            current.extend(blob[:take])
            blob = blob[take:]

    for s in strings:
        if isinstance(s, str):
            s = {"text": s}
        text = s["text"]
        units = text.encode("utf-16-le")
        n = len(units) // 2
        wide = s.get("wide")
        if wide is None:
            wide = any(ord(c) > 0xFF for c in text)
        runs = s.get("runs", [])
        phonetic = s.get("phonetic", b"")
        flags = (1 if wide else 0) | (4 if phonetic else 0) | (8 if runs else 0)
        header = struct.pack("<HB", n, flags) + (struct.pack("<H", len(runs)) if runs else b"") + (
            struct.pack("<I", len(phonetic)) if phonetic else b"")
        if room() < len(header) + ((2 if wide else 1) if n else 0):
            next_record()
        current.extend(header)
        at = 0
        piece_wide = wide
        while at < n:
            size = 2 if piece_wide else 1
            fits = room() // size
            if fits == 0:
                next_record()
                piece_wide = s.get("wide_after", wide)
                if not piece_wide and any(ord(c) > 0xFF for c in units[2 * at:].decode("utf-16-le", "replace")):
                    piece_wide = True
                current.append(1 if piece_wide else 0)
                continue
            chunk = units[2 * at:2 * min(n, at + fits)]
            current.extend(chunk if piece_wide else chunk[0::2])
            at += len(chunk) // 2
        put(b"".join(struct.pack("<HH", first, font) for first, font in runs))
        put(phonetic)
    records.append(bytes(current))
    return record(SST, records[0]) + b"".join(record(CONTINUE, r) for r in records[1:])


def boundsheet(name, state=0, kind=0, biff=8, position=0):
    body = struct.pack("<IBB", position, state, kind)
    return record(BOUNDSHEET, body + (xl_string(name, 1) if biff == 8 else byte_string(name, 1)))


def font(name="Arial", biff=8):
    # Height (twips), flags, colour, weight, escapement, underline,
    # family, character set, reserved, the name.
    body = struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0)
    return record(FONT, body + (xl_string(name, 1) if biff == 8 else byte_string(name, 1)))


def number_format(index, code, biff=8):
    return record(FORMAT, struct.pack("<H", index) + (xl_string(code) if biff == 8 else byte_string(code, 1)))


def xf(fmt, style=False, biff=8):
    """An XF record: the font, the number format, the flags (bit 2: a style
    XF; bits 4-15: the parent style, 0xFFF for a style), then alignment,
    borders and fill (zero)."""
    flags = 0xFFF5 if style else 0x0001
    if biff == 8:
        return record(XF, struct.pack("<HHH", 0, fmt, flags) + b"\x20\x00" + b"\0" * 12)
    return record(XF, struct.pack("<HHH", 0, fmt, flags) + b"\x20\x00" + b"\0" * 8)


def standard_globals(formats=(), cell_formats=(0, 14, 164, 10, 22), biff=8, codepage=None, date1904=False):
    """The globals before the sheet list: code page, date system, fonts,
    number formats, 15 style XFs and the cell XFs (index 15 on), one for
    each of cell_formats, and the Normal style."""
    out = bytearray()
    out += record(CODEPAGE, struct.pack("<H", codepage or (1200 if biff == 8 else 1252)))
    out += record(DATEMODE, struct.pack("<H", 1 if date1904 else 0))
    for _ in range(4):
        out += font(biff=biff)
    for index, code in formats:
        out += number_format(index, code, biff)
    for _ in range(15):
        out += xf(0, True, biff)
    for f in cell_formats:
        out += xf(f, False, biff)
    out += record(STYLE, struct.pack("<HBB", 0x8000, 0, 0xFF))
    return bytes(out)


def workbook(globals_records, sheets, biff=8, shared_strings=b""):
    """A workbook stream: the globals substream (globals_records, the
    BOUNDSHEET records, shared_strings, EOF), then each sheet's substream.
    sheets: dicts with name, records (the substream's records between its
    BOF and EOF), and optional state, kind (0 worksheet, 2 chart) and bof
    (the BOF kind). Each BOUNDSHEET gets its substream's stream offset."""
    def globals_with(positions):
        out = bof(GLOBALS, biff) + globals_records
        for s, p in zip(sheets, positions):
            out += boundsheet(s["name"], s.get("state", 0), s.get("kind", 0), biff, p)
        return out + shared_strings + eof()

    head = globals_with([0] * len(sheets))
    positions = []
    at = len(head)
    bodies = []
    for s in sheets:
        body = bof(s.get("bof", CHART if s.get("kind") == 2 else WORKSHEET), biff) + s["records"] + eof()
        positions.append(at)
        at += len(body)
        bodies.append(body)
    return globals_with(positions) + b"".join(bodies)


def records(stream):
    """The records of a stream: [(offset, type, data)], up to the first one
    that runs past the end."""
    out = []
    at = 0
    while at + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, at)
        if at + 4 + size > len(stream):
            break
        out.append((at, kind, stream[at + 4:at + 4 + size]))
        at += 4 + size
    return out


def join(recs):
    return b"".join(record(kind, data) for kind, data in recs)


def fix_positions(recs):
    """recs ([(type, data)]) with each BOUNDSHEET's stream offset set to the
    offset of the BOF of the substream it stands for: the BOFs after the
    globals, in order. Nested BOFs (a chart inside a worksheet) are skipped
    by depth."""
    offsets = []
    at = 0
    depth = 0
    for kind, data in recs:
        if kind == BOF:
            if depth == 0:
                offsets.append(at)
            depth += 1
        elif kind == EOF:
            depth = max(0, depth - 1)
        at += 4 + len(data)
    sheet_bofs = iter(offsets[1:])
    out = []
    for kind, data in recs:
        if kind == BOUNDSHEET and len(data) >= 4:
            data = struct.pack("<I", next(sheet_bofs, 0)) + data[4:]
        out.append((kind, data))
    return out
