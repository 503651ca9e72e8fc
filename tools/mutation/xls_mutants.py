"""Mutants of legacy .xls workbooks for the mutation campaign.

Three levels, so that some mutants fail early and most reach the records:
the compound file itself (bytes anywhere, header fields, directory entries,
FAT entries, truncation); the workbook stream's bytes changed in place
inside an intact container (flipped bytes, record fields set to odd values);
and the stream's records rearranged and packed into a new container
(records deleted, repeated, swapped, retyped, cut or lengthened, contents
moved into CONTINUE records), with the sheets' stream offsets mended or
left stale.
"""
import struct

import biff
import cfb

# Records whose fields the reader interprets, chosen four times as often.
INTERESTING = {biff.BOF, biff.EOF, biff.CONTINUE, biff.BOUNDSHEET, biff.SST, biff.FORMAT, biff.XF, biff.CODEPAGE,
               biff.DATEMODE, biff.DIMENSIONS, biff.ROW, biff.NUMBER, biff.RK, biff.MULRK, biff.LABELSST,
               biff.LABEL, biff.BOOLERR, biff.BLANK, biff.MULBLANK, biff.FORMULA, biff.STRING,
               0x00D6, 0x0004, 0x0003, 0x0002, 0x0001, 0x0005, 0x0204, 0x04BC, 0x0221, 0x002F}
CELL_TYPES = [biff.NUMBER, biff.RK, biff.MULRK, biff.LABELSST, biff.LABEL, biff.BOOLERR, biff.BLANK,
              biff.MULBLANK, biff.FORMULA, biff.STRING, biff.CONTINUE, biff.BOF, biff.EOF, biff.SST,
              biff.BOUNDSHEET, 0x00D6, 0x0004, 0x0003]
ODD_1 = [0, 1, 2, 3, 4, 5, 8, 0x7F, 0x80, 0xFE, 0xFF]
ODD_2 = [0, 1, 0xFF, 0x100, 0x3FFF, 0x4000, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF, 8224, 8225]
ODD_4 = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x10000, 0xFFFF]
ODD_DOUBLES = [float("nan"), float("inf"), -float("inf"), 1e308, -1e308, -0.0, 5e-324, 2958465.9999999, 2958466.0,
               60.0, 61.0, -1.0, 1e15, 9007199254740993.0]
STREAM_NAMES = ["Workbook", "WORKBOOK", "Book", "BOOK", "workbook", "Workbook ", "Workbook\x00x", "", "Book1",
                "\x05SummaryInformation"]


def odd(rng, width, context=0):
    if width == 1:
        return rng.choice(ODD_1 + [rng.getrandbits(8)])
    if width == 2:
        return rng.choice(ODD_2 + [rng.getrandbits(16), context & 0xFFFF])
    if width == 4:
        return rng.choice(ODD_4 + [rng.getrandbits(32), context & 0xFFFFFFFF])
    return struct.unpack("<Q", struct.pack("<d", rng.choice(ODD_DOUBLES)))[0]


def set_field(buffer, at, width, value):
    if at + width <= len(buffer):
        buffer[at:at + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")


# ------------------------------------------------------- the container


def container_mutant(data, rng):
    b = bytearray(data)
    n = len(b)
    sector = 1 << (struct.unpack_from("<H", data, 30)[0] if n >= 32 else 9)
    if sector not in (512, 4096):
        sector = 512
    kind = rng.randrange(5)
    if kind == 0:
        for _ in range(rng.randint(1, 16)):
            b[rng.randrange(n)] ^= rng.randint(1, 255)
        return bytes(b), "ole-flip"
    if kind == 1:
        # Header fields: versions, byte order, sector shifts, the counts and
        # first sectors of the FAT, directory, mini FAT and DIFAT, the
        # mini-stream cutoff, the DIFAT array.
        field = rng.choice([(24, 2), (26, 2), (28, 2), (30, 2), (32, 2), (40, 4), (44, 4), (48, 4), (56, 4),
                            (60, 4), (64, 4), (68, 4), (72, 4)] + [(76 + 4 * rng.randrange(109), 4)] * 3)
        set_field(b, field[0], field[1], odd(rng, field[1], n // sector))
        return bytes(b), "ole-header:%d" % field[0]
    if kind == 2:
        # A directory entry: name length, type, siblings and child, first
        # sector, size.
        first_dir = struct.unpack_from("<I", data, 48)[0]
        at = sector + first_dir * sector + 128 * rng.randrange(max(1, min(4, sector // 128)))
        field = rng.choice([(64, 2), (66, 1), (67, 1), (68, 4), (72, 4), (76, 4), (116, 4), (120, 4), (124, 4)])
        set_field(b, at + field[0], field[1], odd(rng, field[1], rng.randrange(max(1, n // 64))))
        return bytes(b), "ole-directory:%d" % field[0]
    if kind == 3:
        # A FAT entry: free, end of chain, a FAT sector's mark, itself, an
        # earlier sector (a cycle), past the end.
        fat_count = struct.unpack_from("<I", data, 44)[0] if n >= 48 else 0
        fat_sectors = [s for s in struct.unpack_from("<%dI" % min(109, max(0, fat_count)), data, 76)
                       if sector + (s + 1) * sector <= n] if n >= 512 else []
        if not fat_sectors:
            return bytes(b[:rng.randrange(n)]), "ole-truncate"
        s = rng.choice(fat_sectors)
        entry = rng.randrange(min(sector // 4, max(1, n // sector)))
        value = rng.choice([cfb.FREESECT, cfb.ENDOFCHAIN, cfb.FATSECT, 0xFFFFFFFC, entry, max(0, entry - 1),
                            n // sector, n // sector + 1, rng.getrandbits(32)])
        set_field(b, sector + s * sector + 4 * entry, 4, value)
        return bytes(b), "ole-fat"
    cut = rng.choice([rng.randrange(n), (rng.randrange(n) // sector) * sector, n - rng.randint(1, 64)])
    return bytes(b[:max(0, cut)]), "ole-truncate"


# ----------------------------------------------- the stream in place


def workbook_stream(found):
    for wanted in ("WORKBOOK", "BOOK"):
        for name in found:
            if name.upper() == wanted:
                return name
    return None


def pick_record(recs, rng):
    weights = [4 if kind in INTERESTING else 1 for _, kind, _ in recs]
    return rng.choices(recs, weights)[0]


def in_place_mutant(data, stream, runs, rng):
    s = bytearray(stream)
    recs = biff.records(stream)
    kind = rng.randrange(4)
    if kind == 0 or not recs:
        for _ in range(rng.randint(1, 12)):
            s[rng.randrange(len(s))] ^= rng.randint(1, 255)
        label = "stream-flip"
    elif kind == 1:
        # A record's length: cut, longer, the largest, past the stream.
        at, rtype, body = pick_record(recs, rng)
        value = rng.choice([0, 1, len(body) - 1, len(body) + 1, len(body) + 4, 8224, 8225, 0xFFFF,
                            len(stream) - at - 4, rng.getrandbits(16)])
        set_field(s, at + 2, 2, value)
        label = "record-length:%04X" % rtype
    elif kind == 2:
        # A record's type, another of those the reader knows.
        at, rtype, body = pick_record(recs, rng)
        set_field(s, at, 2, rng.choice(CELL_TYPES))
        label = "record-type:%04X" % rtype
    else:
        # Fields in a record's data: rows, columns, XF and string indexes,
        # counts and lengths, offsets, numbers.
        at, rtype, body = pick_record(recs, rng)
        if not body:
            set_field(s, at + 2, 2, odd(rng, 2))
        for _ in range(rng.randint(1, 3)):
            if not body:
                break
            width = rng.choice([1, 2, 2, 4, 4, 8] if len(body) >= 8 else [1, 2])
            offset = rng.choice([0, 2, 4, 6, 8, 10, 12, 14, rng.randrange(len(body))])
            set_field(s, at + 4 + offset, width, odd(rng, width, len(stream)))
        label = "record-field:%04X" % rtype
    return cfb.put(data, runs, bytes(s)), label


# ----------------------------------------- records rearranged, repacked


def rearranged(recs, rng):
    recs = list(recs)
    label = []
    for _ in range(rng.randint(1, 4)):
        if not recs:
            break
        i = rng.randrange(len(recs))
        kind, body = recs[i]
        op = rng.randrange(8)
        if op == 0:
            del recs[i]
            label.append("delete")
        elif op == 1:
            recs[i:i] = [recs[i]] * rng.choice([1, 1, 2, 50])
            label.append("repeat")
        elif op == 2:
            j = rng.randrange(len(recs))
            recs[i], recs[j] = recs[j], recs[i]
            label.append("swap")
        elif op == 3:
            recs[i] = (rng.choice(CELL_TYPES), body)
            label.append("retype")
        elif op == 4 and body:
            recs[i] = (kind, body[:rng.randrange(len(body))])
            label.append("cut")
        elif op == 5:
            extra = rng.choice([b"\0", b"\xff" * rng.randint(1, 16), bytes(rng.getrandbits(8) for _ in range(8))])
            recs[i] = (kind, (body + extra)[:biff.MAX_DATA + rng.choice([0, 0, 1, 100])])
            label.append("lengthen")
        elif op == 6 and len(body) > 1:
            # The rest of a record's data in a CONTINUE record, cut anywhere.
            cut = rng.randrange(1, len(body))
            recs[i:i + 1] = [(kind, body[:cut]), (biff.CONTINUE, body[cut:])]
            label.append("continue")
        else:
            # A record moved: a cell before its sheet's BOF, a BOUNDSHEET
            # into a sheet, an EOF early.
            moved = recs.pop(i)
            recs.insert(rng.randrange(len(recs) + 1), moved)
            label.append("move")
    return recs, "+".join(label)


def repack_mutant(found, name, stream, rng):
    recs, how = rearranged([(k, d) for _, k, d in biff.records(stream)], rng)
    mended = rng.random() < 0.7
    if mended:
        recs = biff.fix_positions(recs)
    new = biff.join(recs)
    if rng.random() < 0.1:
        new += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 7)))
    streams = [(n, new if n == name else found[n][0]) for n in found]
    label = "repack-%s:%s" % ("mended" if mended else "stale", how)
    if rng.random() < 0.08:
        renamed = rng.choice(STREAM_NAMES)
        streams = [(renamed if n == name else n, d) for n, d in streams if n != renamed or n == name]
        label += ":name=" + renamed.encode("unicode_escape").decode()
    names = set()
    unique = []
    for n, d in streams:
        if n not in names and len(n) < 32:
            names.add(n)
            unique.append((n, d))
    shift = 12 if rng.random() < 0.15 else 9
    seed = rng.getrandbits(32) if rng.random() < 0.3 else None
    return cfb.write(unique, sector_shift=shift, fragment_seed=seed), label


def mutant(data, rng):
    """A mutant of a .xls workbook and a label saying how it was made."""
    if rng.random() < 0.3:
        return container_mutant(data, rng)
    try:
        found = cfb.streams(data)
    except (cfb.Damaged, struct.error):
        return container_mutant(data, rng)
    name = workbook_stream(found)
    if name is None or not found[name][0]:
        return container_mutant(data, rng)
    stream, runs = found[name]
    if rng.random() < 0.6:
        return in_place_mutant(data, stream, runs, rng)
    try:
        return repack_mutant(found, name, stream, rng)
    except AssertionError:
        # More FAT sectors than the header holds: a stream that grew too
        # far for this writer.
        return in_place_mutant(data, stream, runs, rng)
