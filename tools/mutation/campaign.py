#!/usr/bin/env python3
"""Mutation campaign: deterministic mutants of workbooks (.xlsx packages,
legacy .xls workbooks, Excel binary workbooks, .xlsb, and OpenDocument
spreadsheets, .ods and flat .fods), each read through quon's R interface
with one and
with two threads, in R worker processes watched from here. A worker that
dies is a crash; a reply that takes more than --timeout seconds is a hang;
everything else is a clean result or a clean R error. Findings are saved
under OUT/findings. The mutants of a .xls base are made by xls_mutants.py;
most of a .xlsb base's by xlsb_mutants.py (its records), the others as an
.xlsx package's are (its ZIP container and XML parts); most of an .ods
base's by ods_mutants.py (repeat counts, value attributes, namespace
prefixes, cut markup, entities and CDATA, the mimetype, manifest and
encryption data), the others as an .xlsx package's are, and a .fods
document's all by ods_mutants.py.

Usage (from the repository root, quon installed):
  python3 tools/mutation/campaign.py --count 100000 [--seed 1] [--jobs 2]
      [--bases DIR ...] [--out build/mutation] [--chunk-bytes N]

Mutant i is a function of (seed, i) alone, so any finding can be made again
with --first i --count 1.
"""
import argparse
import io
import json
import os
import posixpath
import random
import re
import select
import signal
import struct
import subprocess
import sys
import threading
import time
import zipfile
import zlib

import cfb
import ods_mutants
import xls_mutants
import xlsb_mutants

# ---------------------------------------------------------------- ZIP writing


def deflate_raw(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def write_zip(entries):
    """entries: dicts with name, data and optional method, crc, size,
    zip64_size, descriptor (the recorded values may lie)."""
    out = io.BytesIO()
    central = []
    for e in entries:
        name = e["name"].encode("utf-8", "surrogateescape")
        data = e["data"]
        method = e.get("method", 8)
        payload = deflate_raw(data) if method == 8 else data
        crc = e.get("crc", zlib.crc32(data) & 0xFFFFFFFF)
        size = e.get("size", len(data)) & 0xFFFFFFFF
        descriptor = e.get("descriptor", False)
        flags = 0x0800 | (0x0008 if descriptor else 0)
        offset = out.tell()
        sizes = struct.pack("<III", crc, len(payload) & 0xFFFFFFFF, size)
        out.write(struct.pack("<IHHHHH", 0x04034B50, 20, flags, method & 0xFFFF, 0, 0x21))
        out.write(b"\0" * 12 if descriptor else sizes)
        out.write(struct.pack("<HH", len(name), 0))
        out.write(name)
        out.write(payload)
        if descriptor:
            out.write(struct.pack("<I", 0x08074B50) + sizes)
        extra = b""
        if "zip64_size" in e:
            extra = struct.pack("<HHQ", 1, 8, e["zip64_size"])
            sizes = struct.pack("<III", crc, len(payload) & 0xFFFFFFFF, 0xFFFFFFFF)
        central.append(struct.pack("<IHHHHHH", 0x02014B50, 45, 20, flags, method & 0xFFFF, 0, 0x21)
                       + sizes + struct.pack("<HHHHHII", len(name), len(extra), 0, 0, 0, 0, offset)
                       + name + extra)
    start = out.tell()
    for c in central:
        out.write(c)
    size = out.tell() - start
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), size, start, 0))
    return out.getvalue()


def read_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return [(info.filename, z.read(info.filename)) for info in z.infolist()]


# ------------------------------------------------------------------ mutations

ODD_NUMBERS = [b"0", b"-1", b"1048576", b"1048577", b"2147483647", b"2147483648", b"4294967296",
               b"99999999999999999999", b"1e308", b"-1e308", b"nan", b"inf", b"", b" ", b"1.5",
               b"0x10", b"1e99999", b"00000000000000000001", b"&amp;", b"&#0;", b"\xff\xfe"]
ODD_REFS = [b"A1", b"XFD1048576", b"XFE1", b"A1048577", b"ZZZZZZZZZ1", b"A0", b"$A$1", b"1", b"", b"a1",
            b"A1:XFD1048576", b"A1:A1", b"B2:A1", b"A:B", b"A1:ZZZZZZZZ99999999999"]
PATTERNS = [
    (re.compile(rb' r="[^"]*"'), lambda rng: b' r="' + rng.choice(ODD_REFS + ODD_NUMBERS) + b'"'),
    (re.compile(rb' s="[^"]*"'), lambda rng: b' s="' + rng.choice(ODD_NUMBERS) + b'"'),
    (re.compile(rb' t="[^"]*"'), lambda rng: b' t="' + rng.choice([b"s", b"b", b"e", b"str", b"inlineStr", b"d", b"n", b"x", b""]) + b'"'),
    (re.compile(rb' ref="[^"]*"'), lambda rng: b' ref="' + rng.choice(ODD_REFS) + b'"'),
    (re.compile(rb"<v>[^<]*</v>"), lambda rng: b"<v>" + rng.choice(ODD_NUMBERS) + b"</v>"),
    (re.compile(rb'uniqueCount="[^"]*"'), lambda rng: b'uniqueCount="' + rng.choice(ODD_NUMBERS) + b'"'),
    (re.compile(rb'numFmtId="[^"]*"'), lambda rng: b'numFmtId="' + rng.choice(ODD_NUMBERS) + b'"'),
    (re.compile(rb'formatCode="[^"]*"'), lambda rng: b'formatCode="' + rng.choice([b"[", b"\\", b'"', b"yyyy", b"[h]", b"&quot;", b""]) + b'"'),
    (re.compile(rb'r:id="[^"]*"'), lambda rng: b'r:id="' + rng.choice([b"rId1", b"rId99", b"", b"x" * 70]) + b'"'),
    (re.compile(rb'Target="[^"]*"'), lambda rng: b'Target="' + rng.choice([b"/xl/worksheets/sheet1.xml", b"", b"../x", b"/" * 600, b"worksheets/sheet2.xml", b"&amp;"]) + b'"'),
    (re.compile(rb'date1904="[^"]*"'), lambda rng: b'date1904="' + rng.choice([b"1", b"true", b"0", b""]) + b'"'),
    (re.compile(rb'name="[^"]*"'), lambda rng: b'name="' + rng.choice([b"", b"&amp;&lt;", b"\xc3\x28", b"Sheet1", b"&#0;"]) + b'"'),
]


def mutate_xml(text, rng):
    kind = rng.randrange(8)
    n = len(text)
    if n == 0:
        return b"<", "xml-empty"
    if kind == 0:  # flipped bytes
        b = bytearray(text)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(n)] ^= rng.randint(1, 255)
        return bytes(b), "xml-flip"
    if kind == 1:  # deleted range
        i = rng.randrange(n)
        return text[:i] + text[i + rng.randint(1, 64):], "xml-delete"
    if kind == 2:  # duplicated range
        i = rng.randrange(n)
        j = min(n, i + rng.randint(1, 512))
        return text[:j] + text[i:j] * rng.randint(1, 4) + text[j:], "xml-duplicate"
    if kind == 3:  # truncated
        return text[:rng.randrange(n)], "xml-truncate"
    if kind == 4:  # odd structure bytes
        b = bytearray(text)
        for _ in range(rng.randint(1, 4)):
            b[rng.randrange(n)] = rng.choice(b'<>/"\'=&;\0 \t')
        return bytes(b), "xml-structure"
    # Huge or odd numbers and references in attributes and values.
    for _ in range(rng.randint(1, 6)):
        pattern, make = rng.choice(PATTERNS)
        matches = list(pattern.finditer(text))
        if matches:
            m = rng.choice(matches)
            text = text[:m.start()] + make(rng) + text[m.end():]
    return text, "xml-values"


def xml_mutant(data, rng):
    members = read_members(data)
    xml = [i for i, (name, _) in enumerate(members) if name.endswith(".xml") or name.endswith(".rels")]
    weights = [8 if "worksheets/" in members[i][0] else 4 if members[i][0].startswith("xl/") else 1 for i in xml]
    target = rng.choices(xml, weights)[0]
    entries = []
    label = ""
    for i, (name, body) in enumerate(members):
        e = {"name": name, "data": body, "method": rng.choice([8, 8, 0])}
        if i == target:
            e["data"], label = mutate_xml(body, rng)
            if rng.random() < 0.2:
                e["descriptor"] = True
        entries.append(e)
    return write_zip(entries), label + ":" + members[target][0]


def lying_rezip(data, rng):
    members = read_members(data)
    target = rng.randrange(len(members))
    entries = [{"name": name, "data": body} for name, body in members]
    e = entries[target]
    choice = rng.randrange(6)
    if choice == 0:
        e["size"] = rng.choice([0, 1, len(e["data"]) - 1, len(e["data"]) + 1, 0xFFFFFFFF, 0x7FFFFFFF])
        label = "lie-size"
    elif choice == 1:
        e["crc"] = rng.getrandbits(32)
        label = "lie-crc"
    elif choice == 2:
        e["zip64_size"] = rng.choice([2**64 - 1, 2**63, 2**40, 2**32, len(e["data"]) + 1])
        label = "lie-zip64"
    elif choice == 3:
        e["method"] = rng.choice([1, 9, 12, 14, 93, 99, 0xFFFF])
        label = "lie-method"
    elif choice == 4:
        e["method"] = 0
        e["size"] = len(e["data"]) + rng.randint(1, 1000)
        label = "lie-stored-short"
    else:
        e["name"] = rng.choice([e["name"].upper(), e["name"] + "x", "", "xl/" * 200, e["name"].replace("/", "\\")])
        label = "lie-name"
    return write_zip(entries), label + ":" + members[target][0]


def signatures(data, sig):
    return [m.start() for m in re.finditer(re.escape(sig), data)]


def zip_mutant(data, rng):
    b = bytearray(data)
    n = len(b)
    kind = rng.randrange(6)
    if kind == 0:
        for _ in range(rng.randint(1, 16)):
            b[rng.randrange(n)] ^= rng.randint(1, 255)
        return bytes(b), "zip-flip"
    if kind == 1:  # central directory and end record
        starts = signatures(data, b"PK\x01\x02") or [max(0, n - 22)]
        lo = starts[0]
        for _ in range(rng.randint(1, 6)):
            b[rng.randrange(lo, n)] ^= rng.randint(1, 255)
        return bytes(b), "zip-directory"
    if kind == 2:  # local headers
        locals_ = signatures(data, b"PK\x03\x04") or [0]
        at = rng.choice(locals_)
        for _ in range(rng.randint(1, 4)):
            b[min(n - 1, at + rng.randrange(34))] ^= rng.randint(1, 255)
        return bytes(b), "zip-local-header"
    if kind == 3:  # compressed data
        locals_ = signatures(data, b"PK\x03\x04")
        at = rng.choice(locals_) if locals_ else 0
        end = n
        for s in locals_ + signatures(data, b"PK\x01\x02"):
            if s > at:
                end = min(end, s)
        start = min(n - 1, at + 30)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(start, max(start + 1, end))] ^= rng.randint(1, 255)
        return bytes(b), "zip-data"
    if kind == 4:  # directory fields set to odd values
        dirs = signatures(data, b"PK\x01\x02")
        if not dirs:
            return bytes(b[:rng.randrange(n)]), "zip-truncate"
        at = rng.choice(dirs)
        field = rng.choice([10, 16, 20, 24, 28, 30, 42])  # method, crc, sizes, name/extra length, offset
        width = 2 if field in (10, 28, 30) else 4
        value = rng.choice([0, 1, 0xFFFF, 0xFFFFFFFF, 0x7FFFFFFF, rng.getrandbits(8 * width)]) & ((1 << (8 * width)) - 1)
        b[at + field:at + field + width] = value.to_bytes(width, "little")
        return bytes(b), "zip-field"
    return bytes(b[:rng.randrange(n)]), "zip-truncate"


# ------------------------------------------- prefixes, escapes, relocations
#
# Workbooks as other writers make them, sound or damaged: elements under a
# namespace prefix, cell texts with the escapes and CDATA sections of the
# format, and parts in other folders than the usual ones.

# Start and end tags of unprefixed elements (not "<?", "<!" or "<a:b").
ELEMENT = re.compile(rb"<(/?)([A-Za-z_][A-Za-z0-9_.\-]*)(?=[\s/>])")
DEFAULT_NAMESPACE = re.compile(rb'\bxmlns="')
PREFIXES = [b"x", b"x", b"x", b"ns0", b"s", b"X", b"_p", b"my-ns", b"a.b", b"a1", b"p" * 24, b"q" * 31, b"r" * 40]


def prefixed_xml(text, prefix, rng, share=1.0):
    """Every element under prefix, bound where the default namespace was
    declared: the document means what it meant. With a share below 1, only
    that share of the element names (all their tags) take the prefix; the
    rest keep the default namespace half the time and lose it otherwise."""
    keep_default = share < 1 and rng.random() < 0.5

    def declare(m):
        if keep_default:
            return b"xmlns:" + prefix + b'="' + text[m.end():text.index(b'"', m.end())] + b'" xmlns="'
        return b"xmlns:" + prefix + b'="'

    names = sorted(set(m.group(2) for m in ELEMENT.finditer(text)))
    chosen = set(n for n in names if share >= 1 or rng.random() < share)
    text = DEFAULT_NAMESPACE.sub(declare, text)
    return ELEMENT.sub(lambda m: b"<" + m.group(1) + prefix + b":" + m.group(2) if m.group(2) in chosen else m.group(0),
                       text)


def rezip(members, changed, rng, names=None):
    entries = []
    for name, body in members:
        e = {"name": (names or {}).get(name, name), "data": changed.get(name, body), "method": rng.choice([8, 8, 0])}
        entries.append(e)
    return write_zip(entries)


def xml_parts(members):
    return [name for name, _ in members if name.endswith(".xml") or name.endswith(".rels")]


def part_weight(name):
    if "worksheets/" in name and not name.endswith(".rels"):
        return 8
    if name.endswith(("sharedStrings.xml", "styles.xml", "workbook.xml", ".rels")):
        return 4
    return 1


def prefix_mutant(data, rng):
    members = read_members(data)
    bodies = dict(members)
    parts = [n for n in xml_parts(members) if ELEMENT.search(bodies[n])]
    variant = rng.choice(["prefix", "prefix", "prefix-odd", "prefix-partial", "prefix-damaged", "prefix-all-parts"])
    prefix = rng.choice(PREFIXES[3:]) if variant == "prefix-odd" else rng.choice(PREFIXES[:3])
    if variant == "prefix-all-parts":
        # As the .NET Open XML SDK writes: every part under the prefix.
        targets = parts
    else:
        targets = [rng.choices(parts, [part_weight(n) for n in parts])[0]]
    changed = {}
    for name in targets:
        share = rng.choice([0.5, 0.8, 0.95]) if variant == "prefix-partial" else 1.0
        changed[name] = prefixed_xml(bodies[name], prefix, rng, share)
        if variant == "prefix-damaged":
            changed[name], how = mutate_xml(changed[name], rng)
            prefix += b" " + how.encode()
    return rezip(members, changed, rng), "%s:%s:%s" % (variant, prefix.decode()[:20], targets[0] if len(targets) == 1 else "all")


# Texts of <t> and <v> elements, with or without a prefix.
TEXT = re.compile(rb"(<(?:[A-Za-z_][\w.\-]*:)?([tv])(?:\s[^>]*)?>)([^<]*)(</(?:[A-Za-z_][\w.\-]*:)?\2>)")
ESCAPES = [
    # valid, and at the edges of what an escape can be
    b"_x000D_", b"_x000A_", b"_x0009_", b"_x0041_", b"_x00e9_", b"_x00E9_", b"_xFFFF_", b"_xFFFE_", b"_x0001_",
    # not escapes
    b"_x00G1_", b"_x12_", b"_x_", b"_X0041_", b"_x0041", b"_x00411_", b"x0041_", b"__x0041__",
    # surrogates: a pair, lone ones, the wrong order, the last pair
    b"_xD83D__xDE00_", b"_xD83D_", b"_xDE00_", b"_xDE00__xD83D_", b"_xD800__xD800_", b"_xDBFF__xDFFF_",
    b"_xD83D_x", b"_xd83d__xde00_",
    # the escaped underscore, and NUL
    b"_x005F_", b"_x005F_x000D_", b"_x005f_", b"_x005F__x005F_", b"_x0000_", b"_x0000__x0000_",
    # CDATA sections: closed, empty, split around "]]>", holding markup, unclosed, a stray end
    b"<![CDATA[x]]>", b"<![CDATA[]]>", b"<![CDATA[a]]]]><![CDATA[>b]]>", b"<![CDATA[</t></si></v></c>]]>",
    b"<![CDATA[<v>1</v>]]>", b"<![CDATA[_x0041_&amp;]]>", b"<![CDATA[", b"]]>", b"<![CDATA[]]]>", b"<![CDAT",
    # character and entity references
    b"&#65;", b"&#x41;", b"&#0;", b"&#xD800;", b"&#x110000;", b"&#1114111;", b"&#x1F600;", b"&#;", b"&#x;",
    b"&amp;", b"&lt;", b"&bogus;", b"&#9999999999;", b"&", b"&amp;#x41;", b"&#x5F;x0041_",
]
CDATA_VALUES = [b"<![CDATA[42]]>", b"<![CDATA[ 1.5 ]]>", b" <![CDATA[1]]>", b"<![CDATA[1]]>5", b"<![CDATA[]]>",
                b"<![CDATA[" + b"1" * 200 + b"]]>", b"<![CDATA[" + b"9" * 127 + b"]]>", b"<![CDATA[0]]><![CDATA[1]]>",
                b"_x0031_", b"&#49;", b"<![CDATA[-0]]>", b"<![CDATA[TRUE]]>"]


def escaped_xml(text, rng):
    matches = list(TEXT.finditer(text))
    if not matches:
        return None
    picked = sorted(rng.sample(matches, min(len(matches), rng.randint(1, 8))), key=lambda m: m.start(), reverse=True)
    for m in picked:
        inner = m.group(3)
        if m.group(2) == b"v" and rng.random() < 0.5:
            inner = rng.choice(CDATA_VALUES)
        else:
            for _ in range(rng.randint(1, 3)):
                at = rng.randint(0, len(inner))
                inner = inner[:at] + rng.choice(ESCAPES) + inner[at:]
        text = text[:m.start(3)] + inner + text[m.end(3):]
    return text


def escape_mutant(data, rng):
    members = read_members(data)
    bodies = dict(members)
    parts = [n for n in xml_parts(members) if TEXT.search(bodies[n])]
    if not parts:
        return prefix_mutant(data, rng)
    name = rng.choices(parts, [part_weight(n) for n in parts])[0]
    text = escaped_xml(bodies[name], rng)
    variant = "escape"
    if rng.random() < 0.25:
        text = prefixed_xml(text, rng.choice(PREFIXES), rng)
        variant = "escape-prefixed"
    elif rng.random() < 0.2:
        text, how = mutate_xml(text, rng)
        variant = "escape-damaged:" + how
    return rezip(members, {name: text}, rng), variant + ":" + name


RELATIONSHIP = re.compile(rb"<(?:[A-Za-z_][\w.\-]*:)?Relationship\s[^>]*>")
TARGET = re.compile(rb'Target="([^"]*)"')
PLACES = {
    "workbook": ["wb/book.xml", "xl/sub/workbook.xml", "workbook.xml", "a/b/c/main.xml", "xl/Workbook.xml",
                 "x l/wb & co.xml"],
    "strings": ["xl/strings/shared.xml", "shared.xml", "xl/sharedStrings2.xml", "other/ss.xml"],
    "styles": ["xl/st/styles.xml", "styles.xml"],
    "sheet": ["xl/sheets/one.xml", "sheet.xml", "xl/worksheets/deeper/sheet1.xml"],
}


def rels_source(rels_name):
    """The part whose relationships a .rels part holds ("" for the package)."""
    folder, _, file = rels_name.rpartition("_rels/")
    return folder + file[:-len(".rels")]


def rels_name_of(part):
    folder, _, file = part.rpartition("/")
    return (folder + "/" if folder else "") + "_rels/" + file + ".rels"


def resolve(source, target):
    target = target.replace("\\", "/")
    if target.startswith("/"):
        return posixpath.normpath(target).lstrip("/")
    joined = posixpath.join(posixpath.dirname(source), target)
    return posixpath.normpath(joined).lstrip("/")


def reference(source, part, rng):
    """A relationship target from source to part, spelled as writers do."""
    style = rng.randrange(6)
    if style == 0:
        return "/" + part
    relative = posixpath.relpath(part, posixpath.dirname(source) or ".")
    if style == 1:
        return relative.replace("/", "\\")
    if style == 2:
        return "./" + relative
    return relative


def relocate_mutant(data, rng):
    members = read_members(data)
    names = [n for n, _ in members]
    bodies = dict(members)
    rels = [n for n in names if n.endswith(".rels")]
    by_type = {}
    for r in rels:
        for m in RELATIONSHIP.finditer(bodies[r]):
            tag = m.group(0)
            t = TARGET.search(tag)
            if t is None or b"External" in tag:
                continue
            part = resolve(rels_source(r), t.group(1).decode("utf-8", "replace"))
            for key, kind in (("workbook", b"/officeDocument\""), ("strings", b"/sharedStrings\""),
                              ("styles", b"/styles\""), ("sheet", b"/worksheet\"")):
                if kind in tag and part in bodies:
                    by_type.setdefault(key, part)
    moves = {}
    for key in rng.sample(sorted(by_type), rng.randint(1, len(by_type)) if by_type else 0):
        place = rng.choice(PLACES[key])
        if place not in bodies and place not in moves.values():
            moves[by_type[key]] = place
    variant = rng.choice(["relocate", "relocate", "relocate-stale", "relocate-backslash"])
    if not moves:
        variant = "relocate-backslash"
    stale = variant == "relocate-stale"
    stale_what = rng.choice(["targets", "rels-part", "both"]) if stale else ""

    def new_name(part):
        return moves.get(part, part)

    # Each moved part takes its relationships along, and every target that
    # names a moved part, or leaves from one, is spelled again.
    renamed = {}
    changed = {}
    for r in rels:
        source = rels_source(r)
        if source in moves and not (stale and stale_what in ("rels-part", "both")):
            renamed[r] = rels_name_of(moves[source])
        if stale and stale_what in ("targets", "both"):
            continue

        def retarget(m):
            tag = m.group(0)
            t = TARGET.search(tag)
            if t is None or b"External" in tag:
                return tag
            part = resolve(source, t.group(1).decode("utf-8", "replace"))
            if part not in moves and source not in moves:
                return tag
            spelled = reference(new_name(source), new_name(part), rng).encode()
            spelled = spelled.replace(b"&", b"&amp;")
            return tag[:t.start(1)] + spelled + tag[t.end(1):]

        changed[r] = RELATIONSHIP.sub(retarget, bodies[r])
    for part, place in moves.items():
        renamed[part] = place
    types = "[Content_Types].xml"
    if types in bodies:
        text = bodies[types]
        for part, place in moves.items():
            text = text.replace(b'PartName="/' + part.encode() + b'"',
                                b'PartName="/' + place.encode().replace(b"&", b"&amp;") + b'"')
        changed[types] = text
    if variant == "relocate-backslash" or rng.random() < 0.15:
        # Entry names with backslashes, some or all, sometimes a leading one.
        every = rng.random() < 0.5
        for n in names:
            if every or rng.random() < 0.5:
                spelled = renamed.get(n, n).replace("/", "\\")
                renamed[n] = ("\\" if rng.random() < 0.1 else "") + spelled
    label = variant + (":" + stale_what if stale else "")
    return rezip(members, changed, rng, renamed), "%s:%s" % (label, ",".join(sorted(moves.values())) or "none")


def new_kind_mutant(data, rng):
    kind = rng.random()
    if kind < 0.4:
        return prefix_mutant(data, rng)
    if kind < 0.75:
        return escape_mutant(data, rng)
    return relocate_mutant(data, rng)


# ------------------------------------------- comments, CDATA and padding
#
# Markup that XML passes over whole, wherever a tag may end: comments and
# processing instructions that hold what would read as elements, CDATA
# sections between elements, white space of up to a few megabytes (which
# compresses to almost nothing), and constructs left open.

CONSTRUCTS = [
    b"<!-- -->", b"<!---->", b"<?pi x?>", b'<?xml-stylesheet href="a.css"?>',
    b'<!-- <row r="2"><c r="A2"><v>99</v></c></row> -->', b'<!-- <c r="B1"><v>98</v></c> -->',
    b'<![CDATA[</row><row r="3"><c r="A3"><v>97</v></c>]]>', b"<![CDATA[<v>96</v>]]>",
    b"<!-- <si><t>old</t></si> -->", b'<!-- <sheet name="Ghost" sheetId="9" r:id="rId1"/> -->',
    b"<!-- </sheetData> -->", b'<!-- <Relationship Id="rId1" Target="none.xml"/> -->', b'<?x <numFmt numFmtId="14"/> ?>',
]
OPEN_CONSTRUCTS = [b"<!--", b"<![CDATA[", b"<?", b"<!", b"-->", b"]]>", b"<!-- -- -->"]


def markup_mutant(data, rng):
    members = read_members(data)
    bodies = dict(members)
    parts = [n for n in xml_parts(members) if b">" in bodies[n]]
    name = rng.choices(parts, [part_weight(n) for n in parts])[0]
    text = bodies[name]
    ends = [m.end() for m in re.finditer(rb">", text)]
    variant = rng.choice(["comment", "comment", "copy", "padding", "padding", "open"])
    for at in sorted(rng.sample(ends, min(len(ends), rng.randint(1, 4))), reverse=True):
        if variant == "comment":
            insert = rng.choice(CONSTRUCTS)
        elif variant == "copy":
            # A comment holding a slice of the part itself: whole elements,
            # or pieces of them.
            i = rng.randrange(len(text))
            insert = b"<!--" + text[i:i + rng.randint(1, 600)].replace(b"--", b"- -") + b"-->"
        elif variant == "padding":
            insert = rng.choice([b" ", b"\n", b"\r\n", b"\t"]) * rng.choice([1, 100, 1 << 12, 1 << 16, 1 << 20, 3 << 20])
        else:
            insert = rng.choice(OPEN_CONSTRUCTS)
        text = text[:at] + insert + text[at:]
    return rezip(members, {name: text}, rng), "markup-%s:%s" % (variant, name)


def make_mutant(bases, seed, index):
    rng = random.Random("%d:%d" % (seed, index))
    # A third of the mutants come from the first folder of bases (the
    # feature fixtures), the rest from all of them.
    own = [b for b in bases if b[2] == 0]
    pool = own if own and rng.random() < 0.35 else bases
    name, data, _ = pool[rng.randrange(len(pool))]
    if data[:8] == cfb.SIGNATURE or name.lower().endswith(".xls"):
        try:
            mutant, label = xls_mutants.mutant(data, rng)
        except (ValueError, IndexError, KeyError, struct.error):
            mutant, label = xls_mutants.container_mutant(data, rng)
        return mutant, label, name
    if name.lower().endswith(".fods") or (name.lower().endswith(".ods") and rng.random() < 0.65):
        try:
            mutant, label = ods_mutants.mutant(data, rng)
        except (zipfile.BadZipFile, ValueError, IndexError, KeyError):
            mutant, label = zip_mutant(data, rng)
        return mutant, label, name
    if name.lower().endswith(".xlsb") and rng.random() < 0.75:
        try:
            mutant, label = xlsb_mutants.mutant(data, rng)
        except (zipfile.BadZipFile, ValueError, IndexError, KeyError):
            mutant, label = zip_mutant(data, rng)
        return mutant, label, name
    kind = rng.random()
    # The prefix, escape and relocate kinds draw from a stream of their own,
    # so every other mutant is the same as before they were added.
    other = random.Random("%d:%d:writers" % (seed, index))
    # So do the markup mutants, which take the place of some others.
    markup = random.Random("%d:%d:markup" % (seed, index))
    try:
        if markup.random() < 0.15:
            mutant, label = markup_mutant(data, markup)
        elif other.random() < 0.3:
            mutant, label = new_kind_mutant(data, other)
        elif kind < 0.45:
            mutant, label = xml_mutant(data, rng)
        elif kind < 0.6:
            mutant, label = lying_rezip(data, rng)
        else:
            mutant, label = zip_mutant(data, rng)
    except (zipfile.BadZipFile, ValueError, IndexError, KeyError):
        mutant, label = zip_mutant(data, rng)
    return mutant, label, name


# --------------------------------------------------------------------- driver


class Worker:
    def __init__(self, env):
        self.env = env
        self.start()

    def start(self):
        self.proc = subprocess.Popen(["Rscript", "tools/mutation/worker.R"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.buffer = b""

    def ask(self, path, timeout):
        """The reply line, or 'crash' or 'hang'."""
        try:
            self.proc.stdin.write(path.encode() + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            return "crash"
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return "hang"
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return "crash"
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def restart(self):
        try:
            self.proc.kill()
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.start()

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()


def error_class(outcome):
    # Messages name files and parts; keep their fixed words to group them.
    text = re.sub(r"'[^']*'", "'…'", outcome)
    text = re.sub(r"\d+", "N", text)
    return text[:100]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--count", type=int, default=1000)
    p.add_argument("--first", type=int, default=0)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--timeout", type=float, default=30.0)
    p.add_argument("--bases", nargs="*", default=["build/mutation/bases", "../shared/corpus/excel-written",
                                                  "../shared/corpus/apache-poi-xls", "../shared/corpus/encrypted",
                                                  "../shared/corpus/xlsb", "../shared/corpus/ods"])
    p.add_argument("--out", default="build/mutation")
    p.add_argument("--chunk-bytes", type=int, default=0,
                   help="the two-thread read inflates in chunks of this many bytes, so that small mutants are "
                        "parsed in slices too (0: the default chunks)")
    args = p.parse_args()

    bases = []
    for group, d in enumerate(args.bases):
        if os.path.isdir(d):
            for f in sorted(os.listdir(d)):
                if f.endswith((".xlsx", ".xls", ".xlsb", ".ods", ".fods")):
                    with open(os.path.join(d, f), "rb") as fh:
                        bases.append((f, fh.read(), group))
    if not bases:
        sys.exit("no base workbooks found in " + ", ".join(args.bases))
    findings = os.path.join(args.out, "findings")
    os.makedirs(findings, exist_ok=True)
    env = dict(os.environ, R_DEFAULT_PACKAGES="base,stats,utils,methods")
    if args.chunk_bytes > 0:
        env["QUON_MUTATION_CHUNK_BYTES"] = str(args.chunk_bytes)

    lock = threading.Lock()
    next_index = [args.first]
    stats = {"mutants": 0, "results": 0, "errors": 0, "crashes": 0, "hangs": 0, "thread_mismatches": 0}
    error_classes = {}
    kinds = {}
    found = []
    started = time.monotonic()

    def record_finding(what, index, mutant, label, base):
        path = os.path.join(findings, "%s-%d%s" % (what, index, os.path.splitext(base)[1]))
        with open(path, "wb") as fh:
            fh.write(mutant)
        found.append({"finding": what, "index": index, "mutation": label, "base": base, "file": path})

    def run(worker_id):
        tmp = os.path.join(args.out, "tmp-%d" % worker_id)
        os.makedirs(tmp, exist_ok=True)
        worker = Worker(env)
        while True:
            with lock:
                index = next_index[0]
                if index >= args.first + args.count:
                    break
                next_index[0] += 1
            mutant, label, base = make_mutant(bases, args.seed, index)
            path = os.path.join(tmp, "mutant" + os.path.splitext(base)[1])
            with open(path, "wb") as fh:
                fh.write(mutant)
            reply = worker.ask(path, args.timeout)
            with lock:
                stats["mutants"] += 1
                kind = label.split(":")[0]
                kinds[kind] = kinds.get(kind, 0) + 1
                if reply in ("crash", "hang"):
                    stats["crashes" if reply == "crash" else "hangs"] += 1
                    record_finding(reply, index, mutant, label, base)
                else:
                    one, _, two = reply.partition("\t")
                    if one != two:
                        stats["thread_mismatches"] += 1
                        record_finding("mismatch", index, mutant, label, base)
                    if one.startswith("ok"):
                        stats["results"] += 1
                    else:
                        stats["errors"] += 1
                        c = error_class(one)
                        error_classes[c] = error_classes.get(c, 0) + 1
                done = stats["mutants"]
                if done % 5000 == 0:
                    print("%d mutants, %.0f s" % (done, time.monotonic() - started), file=sys.stderr, flush=True)
            if reply in ("crash", "hang"):
                worker.restart()
        worker.close()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(args.jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    seconds = time.monotonic() - started
    report = {"seed": args.seed, "first": args.first, "bases": len(bases), "seconds": round(seconds, 1),
              **stats, "mutations": kinds, "error_messages": error_classes, "findings": found}
    with open(os.path.join(args.out, "report.json"), "w") as fh:
        json.dump(report, fh, indent=1, sort_keys=True)
    print("%d mutants of %d workbooks in %.0f s: %d clean results, %d clean R errors, %d crashes, %d hangs, "
          "%d thread mismatches" % (stats["mutants"], len(bases), seconds, stats["results"], stats["errors"],
                                     stats["crashes"], stats["hangs"], stats["thread_mismatches"]))
    for c, k in sorted(error_classes.items(), key=lambda x: -x[1])[:12]:
        print("  %6d  %s" % (k, c))
    for f in found[:20]:
        print("  finding: %(finding)s mutant %(index)d (%(mutation)s of %(base)s): %(file)s" % f)
    sys.exit(1 if stats["crashes"] or stats["hangs"] or stats["thread_mismatches"] else 0)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()
