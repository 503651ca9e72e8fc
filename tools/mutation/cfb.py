"""Compound files (the OLE2 container of a .xls workbook) for the mutation
campaign: a writer of small containers and a reader that finds where a
stream's bytes lie in a file, so that a mutant can change a stream's bytes
in place and leave the container as it was.

Layout written: the 512-byte header (version 3, 512-byte sectors) or the
4096-byte one (version 4, 4096-byte sectors), then the FAT sectors, the
directory, the mini FAT and the mini stream's sectors, then each stream of
4096 bytes or more in sectors of its own. A stream shorter than the
mini-stream cutoff (4096 bytes) lies in the mini stream, in 64-byte mini
sectors. With a fragment seed the sectors after the FAT are laid out in a
shuffled order, so that every chain jumps about the file.
"""
import random
import struct

SIGNATURE = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
FREESECT = 0xFFFFFFFF
ENDOFCHAIN = 0xFFFFFFFE
FATSECT = 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF
MINI_CUTOFF = 4096
MINI_SECTOR = 64


def _directory_entry(name, kind, start, size, child=NOSTREAM, right=NOSTREAM):
    """A 128-byte directory entry: the name in UTF-16LE with its terminator
    (its byte count at offset 64), the object type (1 storage, 2 stream,
    5 root), black, no left sibling, right sibling and child ids, the
    starting sector at offset 116 and the size at offset 120."""
    encoded = (name + "\0").encode("utf-16-le")
    assert len(encoded) <= 64, name
    return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1)
            + struct.pack("<III", NOSTREAM, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16
            + struct.pack("<IQ", start, size))


def _sort_key(name):
    # Siblings are ordered by the length of the name, then by the name in
    # upper case.
    return (len(name), name.upper())


def write(streams, sector_shift=9, fragment_seed=None):
    """A compound file holding streams ([(name, bytes)]) in the root storage."""
    sector = 1 << sector_shift
    names = sorted((n for n, _ in streams), key=_sort_key)
    data = dict(streams)
    small = [n for n in names if len(data[n]) < MINI_CUTOFF]
    large = [n for n in names if len(data[n]) >= MINI_CUTOFF]

    # The mini stream: each small stream from a mini-sector boundary.
    mini = bytearray()
    mini_fat = []
    mini_start = {}
    for n in small:
        if not data[n]:
            mini_start[n] = ENDOFCHAIN
            continue
        first = len(mini) // MINI_SECTOR
        count = -(-len(data[n]) // MINI_SECTOR)
        mini_start[n] = first
        mini_fat.extend(range(first + 1, first + count))
        mini_fat.append(ENDOFCHAIN)
        mini += data[n].ljust(count * MINI_SECTOR, b"\0")

    def sectors_of(nbytes):
        return -(-nbytes // sector)

    objects = [("directory", sectors_of(128 * (len(names) + 1)))]
    if mini_fat:
        objects.append(("minifat", sectors_of(4 * len(mini_fat))))
        objects.append(("ministream", sectors_of(len(mini))))
    objects.extend((n, sectors_of(len(data[n]))) for n in large)
    body = sum(count for _, count in objects)
    fat_count = 1
    while fat_count * (sector // 4) < fat_count + body:
        fat_count += 1
    assert fat_count <= 109, "more FAT sectors than the header holds"

    order = list(range(fat_count, fat_count + body))
    if fragment_seed is not None:
        random.Random(fragment_seed).shuffle(order)
    fat = [FREESECT] * (fat_count * (sector // 4))
    for i in range(fat_count):
        fat[i] = FATSECT
    place = {}
    at = 0
    for name, count in objects:
        chain = order[at:at + count]
        at += count
        place[name] = chain
        for a, b in zip(chain, chain[1:]):
            fat[a] = b
        if chain:
            fat[chain[-1]] = ENDOFCHAIN

    content = {}

    def lay(name, payload):
        for i, s in enumerate(place[name]):
            content[s] = payload[i * sector:(i + 1) * sector].ljust(sector, b"\0")

    entries = [_directory_entry("Root Entry", 5, place["ministream"][0] if mini_fat else ENDOFCHAIN, len(mini),
                                child=1 if names else NOSTREAM)]
    # The streams as a chain of right siblings, smallest name first: a
    # valid, if unbalanced, tree.
    for i, n in enumerate(names):
        start = mini_start[n] if n in mini_start else place[n][0]
        right = i + 2 if i + 1 < len(names) else NOSTREAM
        entries.append(_directory_entry(n, 2, start, len(data[n]), right=right))
    directory = b"".join(entries)
    lay("directory", directory.ljust(len(place["directory"]) * sector, b"\0"))
    if mini_fat:
        lay("minifat", b"".join(struct.pack("<I", v) for v in mini_fat).ljust(
            len(place["minifat"]) * sector, b"\xff"))
        lay("ministream", bytes(mini))
    for n in large:
        lay(n, data[n])

    difat = list(range(fat_count)) + [FREESECT] * (109 - fat_count)
    header = (SIGNATURE + b"\0" * 16 + struct.pack("<HHHHH", 0x003E, 3 if sector_shift == 9 else 4, 0xFFFE,
                                                   sector_shift, 6)
              + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0 if sector_shift == 9 else len(place["directory"]), fat_count,
                            place["directory"][0], 0, MINI_CUTOFF,
                            place["minifat"][0] if mini_fat else ENDOFCHAIN, len(place.get("minifat", [])),
                            ENDOFCHAIN, 0)
              + b"".join(struct.pack("<I", v) for v in difat))
    out = bytearray(header.ljust(sector, b"\0"))
    fat_bytes = b"".join(struct.pack("<I", v) for v in fat)
    for i in range(fat_count):
        out += fat_bytes[i * sector:(i + 1) * sector]
    for s in range(fat_count, fat_count + body):
        out += content[s]
    return bytes(out)


class Damaged(Exception):
    pass


def _chain(fat, start, limit):
    chain = []
    seen = set()
    s = start
    while s < len(fat) and s not in seen and len(chain) < limit:
        seen.add(s)
        chain.append(s)
        s = fat[s]
    return chain


def streams(data):
    """Each stream of the root storage: {name: (bytes, runs)}, where runs
    are the (file offset, length) pieces that hold the stream's bytes in
    order. Raises Damaged for a container it cannot follow (a mutant of a
    mutant, or an odd corpus file)."""
    if len(data) < 512 or data[:8] != SIGNATURE:
        raise Damaged("no compound file")
    shift, mini_shift = struct.unpack_from("<HH", data, 30)
    if shift not in (9, 12) or mini_shift != 6:
        raise Damaged("odd sector sizes")
    sector = 1 << shift
    fat_count, dir_start, _, cutoff, minifat_start, minifat_count, difat_start, difat_count = struct.unpack_from(
        "<IIIIIIII", data, 44)
    sectors = (len(data) - sector) // sector

    def offset(s):
        return sector + s * sector

    fat_sectors = list(struct.unpack_from("<109I", data, 76))
    s = difat_start
    for _ in range(min(difat_count, sectors)):
        if s >= sectors:
            break
        values = struct.unpack_from("<%dI" % (sector // 4), data, offset(s))
        fat_sectors.extend(values[:-1])
        s = values[-1]
    fat = []
    for s in fat_sectors[:fat_count]:
        if s >= sectors:
            raise Damaged("FAT sector outside the file")
        fat.extend(struct.unpack_from("<%dI" % (sector // 4), data, offset(s)))

    def sector_runs(start, size):
        chain = _chain(fat, start, sectors + 1)
        if len(chain) * sector < size or any(s >= sectors for s in chain):
            raise Damaged("short chain")
        runs = []
        left = size
        for s in chain:
            if left <= 0:
                break
            n = min(sector, left)
            runs.append((offset(s), n))
            left -= n
        return runs

    dir_chain = _chain(fat, dir_start, sectors + 1)
    entries = []
    for s in dir_chain:
        if s >= sectors:
            raise Damaged("directory outside the file")
        for k in range(sector // 128):
            entries.append(data[offset(s) + 128 * k:offset(s) + 128 * (k + 1)])
    if not entries or entries[0][66] != 5:
        raise Damaged("no root entry")
    root_start, root_size = struct.unpack_from("<IQ", entries[0], 116)
    mini_runs = sector_runs(root_start, root_size) if root_size else []
    minifat = []
    for s in _chain(fat, minifat_start, min(minifat_count, sectors) or 0):
        if s >= sectors:
            raise Damaged("mini FAT outside the file")
        minifat.extend(struct.unpack_from("<%dI" % (sector // 4), data, offset(s)))

    def mini_offset(m):
        # The file offset of mini sector m, through the root's chain.
        at = m * MINI_SECTOR
        for o, n in mini_runs:
            if at < n:
                return o + at
            at -= n
        raise Damaged("mini sector outside the mini stream")

    found = {}
    for e in entries[1:]:
        if e[66] != 2:
            continue
        length = struct.unpack_from("<H", e, 64)[0]
        name = e[:max(0, min(64, length) - 2)].decode("utf-16-le", "replace")
        start, size = struct.unpack_from("<IQ", e, 116)
        if shift == 9:
            size &= 0xFFFFFFFF
        if size > len(data):
            continue
        try:
            if size < cutoff:
                runs = []
                left = size
                for m in _chain(minifat, start, len(minifat) + 1):
                    if left <= 0:
                        break
                    n = min(MINI_SECTOR, left)
                    runs.append((mini_offset(m), n))
                    left -= n
                if left > 0:
                    raise Damaged("short mini chain")
            else:
                runs = sector_runs(start, size)
        except Damaged:
            continue
        found[name] = (b"".join(data[o:o + n] for o, n in runs), runs)
    return found


def put(data, runs, stream):
    """data with the bytes of a stream laid out as runs replaced by stream
    (of the same length)."""
    out = bytearray(data)
    at = 0
    for o, n in runs:
        out[o:o + n] = stream[at:at + n]
        at += n
    return bytes(out)
