"""Mutants of OpenDocument spreadsheets (.ods packages and flat .fods
documents) for the mutation campaign.

Most change content.xml where a reader of ODF can go wrong, and zip the
package again: repeat counts set huge, negative, empty or past the sheet's
limits (on empty rows and cells, and on valued ones, which a reader must
not copy out of bounds), spans likewise; value attributes set to odd
numbers, dates, durations and booleans, and value types changed; the
namespaces bound to other prefixes (the same document, spelt otherwise),
to prefixes left undeclared, or to other names under the same prefix;
markup cut (within a tag, an attribute or a text) or left unbalanced;
texts given entity references, character references and CDATA sections,
sound and damaged, and a document type whose entities expand a lot. The
others damage what is particular to the package: the mimetype entry
compressed, moved, changed or gone, the manifest gone or wrong, content.xml
gone, and an encrypted entry's manifest:encryption-data given odd
iteration counts, salts, vectors, algorithms, checksums and sizes.
"""
import io
import re
import warnings
import zipfile

import ods

ODD_REPEATS = [b"0", b"-1", b"1048576", b"1048577", b"16384", b"16385", b"2147483647", b"2147483648",
               b"4294967295", b"4294967296", b"99999999999999999999", b"", b" 2", b"2 ", b"1.5", b"1e3", b"0x10",
               b"+3", b"abc", b"&#50;"]
ODD_NUMBERS = [b"0", b"-0", b"1e308", b"-1e308", b"1e309", b"NaN", b"INF", b"-INF", b"", b" 1", b"1,5", b"0x1p3",
               b"1e-400", b"4.9e-324", b"1" * 400, b".", b"-", b"1e", b"&#49;", b"1.0000000000000002"]
ODD_DATES = [b"2024-02-30", b"2024-13-01", b"0000-01-01", b"-0001-01-01", b"10000-01-01", b"1899-12-30",
             b"1900-02-29", b"2024-01-01T25:00:00", b"2024-01-01T12:00:00.123456789", b"2024-01-01T12:00:00Z",
             b"2024-01-01T12:00:00+05:00", b"2024-01-01 12:00", b"", b"2024", b"2024-1-1", b"T12:00:00"]
ODD_DURATIONS = [b"PT", b"P", b"P1Y2M3DT4H5M6S", b"PT-1H", b"-PT1H", b"PT99999999999H", b"PT1.5H", b"PT1H1H",
                 b"PT0.000000001S", b"P1D", b"12:30:00", b"", b"PT1,5S", b"PT1e3S"]
ODD_BOOLEANS = [b"true", b"false", b"TRUE", b"1", b"0", b"yes", b"", b" true"]
VALUE_TYPES = [b"float", b"string", b"date", b"time", b"boolean", b"percentage", b"currency", b"void", b"",
               b"FLOAT", b"error", b"unknown"]
# Any prefix: a document may bind the namespaces to others.
P = rb"[\w.\-]+:"
PATTERNS = [
    (re.compile(rb'(\s' + P + rb'number-(?:rows|columns)-repeated=")[^"]*"'), ODD_REPEATS),
    (re.compile(rb'(\s' + P + rb'number-(?:rows|columns)-spanned=")[^"]*"'), ODD_REPEATS),
    (re.compile(rb'(\s' + P + rb'value=")[^"]*"'), ODD_NUMBERS),
    (re.compile(rb'(\s' + P + rb'date-value=")[^"]*"'), ODD_DATES),
    (re.compile(rb'(\s' + P + rb'time-value=")[^"]*"'), ODD_DURATIONS),
    (re.compile(rb'(\s' + P + rb'boolean-value=")[^"]*"'), ODD_BOOLEANS),
    (re.compile(rb'(\s' + P + rb'value-type=")[^"]*"'), VALUE_TYPES),
    (re.compile(rb'(\scalcext:value-type=")[^"]*"'), VALUE_TYPES),
    (re.compile(rb'(\s' + P + rb'c=")[^"]*"'), ODD_REPEATS),
    (re.compile(rb'(<' + P + rb'null-date[^>]*date-value=")[^"]*"'), ODD_DATES),
]
# Start tags of valued cells and of rows, to give a repeat count.
VALUED_CELL = re.compile(rb"<" + P + rb"table-cell(?=[^>]*value-type)")
ROW = re.compile(rb"<" + P + rb"table-row(?=[\s>])")
TEXT = re.compile(rb"(<" + P + rb"(?:p|span|a)(?:\s[^>]*)?>)([^<]*)(<)")
ESCAPES = [b"&amp;", b"&lt;", b"&gt;", b"&quot;", b"&apos;", b"&#65;", b"&#x41;", b"&#0;", b"&#xD800;", b"&#x110000;",
           b"&#1114111;", b"&#x1F600;", b"&#;", b"&#x;", b"&bogus;", b"&#9999999999;", b"&", b"&amp;#x41;",
           b"<![CDATA[x]]>", b"<![CDATA[]]>", b"<![CDATA[a]]]]><![CDATA[>b]]>", b"<![CDATA[</text:p></table:table-cell>]]>",
           b"<![CDATA[", b"]]>", b"<![CDAT", b"\xc3\x28", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\x00", b"\x01"]
# A document type whose entities expand: 10^4 copies of ten bytes, small
# enough to read and large enough that a reader that expands entities
# shows it.
DOCTYPE = (b'<!DOCTYPE office:document-content [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
           b'<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>')
PREFIXED = re.compile(rb"(</?|\s)(office|table|text):")
ENCRYPTION = [
    (re.compile(rb'(manifest:iteration-count=")[^"]*"'), [b"0", b"1", b"-1", b"", b"2147483647", b"4294967296",
                                                         b"1000000000", b"abc"]),
    (re.compile(rb'(manifest:salt=")[^"]*"'), [b"", b"AA==", b"!!!!", b"A" * 4000, b"QUFBQUFBQUFBQUFBQUFBQQ"]),
    (re.compile(rb'(manifest:initialisation-vector=")[^"]*"'), [b"", b"AA==", b"AAAAAAAAAAAAAAAAAAAAAAAA", b"%%"]),
    (re.compile(rb'(manifest:algorithm-name=")[^"]*"'), [b"Blowfish CFB", b"http://www.w3.org/2001/04/xmlenc#aes256-cbc",
                                                        b"http://www.w3.org/2001/04/xmlenc#aes128-cbc",
                                                        b"http://www.w3.org/2009/xmlenc11#aes256-gcm", b"", b"rot13"]),
    (re.compile(rb'(manifest:checksum=")[^"]*"'), [b"", b"AA==", b"not base64"]),
    (re.compile(rb'(manifest:checksum-type=")[^"]*"'), [b"SHA1/1K", b"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k",
                                                       b"SHA1", b""]),
    (re.compile(rb'(manifest:key-size=")[^"]*"'), [b"0", b"16", b"24", b"64", b"-1"]),
    (re.compile(rb'(manifest:size=")[^"]*"'), [b"0", b"1", b"-1", b"4294967296", b""]),
    (re.compile(rb'(manifest:start-key-generation-name=")[^"]*"'), [b"SHA1", b"http://www.w3.org/2000/09/xmldsig#sha256",
                                                                   b"http://www.w3.org/2001/04/xmldsig-more#sha512", b""]),
]


def set_values(text, patterns, rng, times):
    """text with the value of times matches of the patterns set to odd ones."""
    for _ in range(times):
        pattern, values = rng.choice(patterns)
        matches = list(pattern.finditer(text))
        if matches:
            m = rng.choice(matches)
            text = text[:m.start()] + m.group(1) + rng.choice(values) + b'"' + text[m.end():]
    return text


def repeat_valued(text, rng):
    """A repeat count on a valued cell or on a row, where none was."""
    pattern = rng.choice([VALUED_CELL, ROW])
    matches = list(pattern.finditer(text))
    if not matches:
        return text
    m = rng.choice(matches)
    attribute = b"table:number-columns-repeated" if pattern is VALUED_CELL else b"table:number-rows-repeated"
    return text[:m.end()] + b" " + attribute + b'="' + rng.choice(ODD_REPEATS[:8]) + b'"' + text[m.end():]


def prefix_damage(text, rng):
    """The office, table or text namespace under another prefix: declared
    (sound), left undeclared, or declared with another namespace's name."""
    old = rng.choice([b"table", b"office", b"text"])
    new = rng.choice([b"t", b"ns1", b"x" * 30, b"table2", b"TABLE"])
    variant = rng.choice(["rebind", "rebind", "undeclared", "other-name", "half"])
    if variant == "rebind":
        return ods.reprefix(text, old.decode(), new.decode()), variant
    if variant == "undeclared":
        return re.sub(rb"(</?)" + old + rb":", rb"\1" + new + b":", text), variant
    if variant == "other-name":
        return text.replace(b'xmlns:' + old + b'="urn:oasis:names:tc:opendocument:xmlns:',
                            b'xmlns:' + old + b'="urn:example:not-odf:', 1), variant
    # Some of the elements under the new prefix, bound as well: the rest
    # keep the old one, both declared.
    declared = text.replace(b"xmlns:" + old + b'="', b"xmlns:" + new + b'="' + ods.NS[old.decode()].encode()
                            + b'" xmlns:' + old + b'="', 1)
    return PREFIXED.sub(lambda m: m.group(1) + (new if m.group(2) == old and rng.random() < 0.5 else m.group(2)) + b":",
                        declared), variant


def cut_markup(text, rng):
    """The part cut short: within a tag, within an attribute's value, within
    a text, or at a tag's end; or an end tag left out, or one too many."""
    variant = rng.choice(["in-tag", "in-attribute", "in-text", "at-tag-end", "drop-end", "extra-end", "swap-ends"])
    if variant == "in-tag":
        spots = [m.start() + rng.randint(1, 8) for m in re.finditer(rb"<table:table-(?:cell|row)", text)]
    elif variant == "in-attribute":
        spots = [m.start() + 1 for m in re.finditer(rb'="[^"]', text)]
    elif variant == "in-text":
        spots = [m.start(2) + 1 for m in TEXT.finditer(text) if m.group(2)]
    elif variant == "at-tag-end":
        spots = [m.end() for m in re.finditer(rb">", text)]
    else:
        ends = list(re.finditer(rb"</(?:table:table-(?:cell|row)|text:p)>", text))
        if not ends:
            return text[:rng.randrange(len(text) + 1)], "anywhere"
        m = rng.choice(ends)
        if variant == "drop-end":
            return text[:m.start()] + text[m.end():], variant
        if variant == "extra-end":
            return text[:m.end()] + m.group(0) + text[m.end():], variant
        other = rng.choice(ends)
        return text[:m.start()] + other.group(0) + text[m.end():], variant
    if not spots:
        return text[:rng.randrange(len(text) + 1)], "anywhere"
    return text[:rng.choice(spots)], variant


def escape_damage(text, rng):
    """Entity and character references and CDATA sections in texts, and a
    document type whose entities expand."""
    if rng.random() < 0.15:
        at = text.find(b"?>") + 2 if text.startswith(b"<?xml") else 0
        body = text[:at] + DOCTYPE + text[at:]
        # The entity used where a cell's text is.
        return TEXT.sub(lambda m: m.group(1) + b"&d;" + m.group(3), body, count=rng.choice([1, 3, 50])), "doctype"
    matches = list(TEXT.finditer(text))
    if not matches:
        return text, "escape-none"
    for m in sorted(rng.sample(matches, min(len(matches), rng.randint(1, 6))), key=lambda m: m.start(), reverse=True):
        inner = m.group(2)
        at = rng.randint(0, len(inner))
        inner = inner[:at] + rng.choice(ESCAPES) + inner[at:]
        text = text[:m.start(2)] + inner + text[m.end(2):]
    return text, "escape"


def mutate_document(text, rng):
    """A mutant of one XML document (content.xml, or a flat document) and
    its label: another kind where the first left it as it was (a part with
    no repeat counts, say), and cut short where none changed it."""
    for _ in range(4):
        changed, label = mutate_once(text, rng)
        if changed != text:
            return changed, label
    return text[:rng.randrange(len(text))], "ods-cut-anywhere"


def mutate_once(text, rng):
    choice = rng.randrange(8)
    if choice == 0:
        return set_values(text, PATTERNS[:2] + PATTERNS[8:9], rng, rng.randint(1, 4)), "ods-repeat"
    if choice == 1:
        return repeat_valued(text, rng), "ods-repeat-valued"
    if choice in (2, 3):
        return set_values(text, PATTERNS[2:8] + PATTERNS[9:], rng, rng.randint(1, 6)), "ods-values"
    if choice == 4:
        text, how = prefix_damage(text, rng)
        return text, "ods-prefix-" + how
    if choice == 5:
        text, how = cut_markup(text, rng)
        return text, "ods-cut-" + how
    text, how = escape_damage(text, rng)
    return text, "ods-" + how


def repack(members, changed=None, first=None, stored=("mimetype",), drop=()):
    """The package again: members in order (first, if given, moved to the
    front), changed ones replaced, drop left out; the names in stored
    written uncompressed."""
    changed = changed or {}
    out = io.BytesIO()
    order = [m for m in members if m[0] == first] + [m for m in members if m[0] != first] if first else members
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in order:
            if name in drop:
                continue
            method = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
            z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), changed.get(name, body), method)
    return out.getvalue()


def package_mutant(members, rng):
    """Damage to what is particular to the package."""
    names = [n for n, _ in members]
    bodies = dict(members)
    stored = tuple(n for n, _ in members if n == "mimetype" or b"encryption-data" in bodies.get("META-INF/manifest.xml", b"")
                   and n != "META-INF/manifest.xml")
    manifest = bodies.get("META-INF/manifest.xml", b"")
    if b"encryption-data" in manifest and rng.random() < 0.6:
        changed = manifest
        while changed == manifest:
            changed = set_values(manifest, ENCRYPTION, rng, rng.randint(1, 3))
        return repack(members, {"META-INF/manifest.xml": changed}, stored=stored), "ods-encryption"
    variant = "ods-" + rng.choice(["mimetype-deflated", "mimetype-last", "mimetype-text", "mimetype-gone", "manifest-gone",
                          "manifest-wrong", "content-gone", "content-twice"])
    if variant == "ods-mimetype-deflated":
        return repack(members, stored=tuple(n for n in stored if n != "mimetype")), variant
    if variant == "ods-mimetype-last":
        return repack([m for m in members if m[0] != "mimetype"] + [m for m in members if m[0] == "mimetype"],
                      stored=stored), variant
    if variant == "ods-mimetype-text":
        text = rng.choice([b"application/vnd.oasis.opendocument.text", b"", b"application/vnd.oasis.opendocument.spreadsheet\n",
                           b"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", b"x" * 5000])
        return repack(members, {"mimetype": text}, stored=stored), variant
    if variant == "ods-mimetype-gone":
        return repack(members, stored=stored, drop=("mimetype",)), variant
    if variant == "ods-manifest-gone":
        return repack(members, stored=stored, drop=("META-INF/manifest.xml",)), variant
    if variant == "ods-manifest-wrong":
        wrong = rng.choice([b"", b"<manifest:manifest", manifest.replace(b"content.xml", b"contents.xml"),
                            manifest.replace(b"text/xml", b"image/png"), manifest[:len(manifest) // 2]])
        return repack(members, {"META-INF/manifest.xml": wrong}, stored=stored), variant
    if variant == "ods-content-gone":
        return repack(members, stored=stored, drop=("content.xml",)), variant
    # Two entries of one name: which one a reader takes is its own choice,
    # but it must take one.
    twice = members + [("content.xml", bodies.get("content.xml", b""))]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # zipfile's "Duplicate name"
        return repack(twice, stored=stored), (variant if "content.xml" in names else "ods-content-none")


def mutant(data, rng):
    """A mutant of an .ods package or .fods document and its label."""
    if data[:2] != b"PK":
        text, label = mutate_document(data, rng)
        return text, label + ":flat"
    members = ods_members(data)
    bodies = dict(members)
    encrypted = b"encryption-data" in bodies.get("META-INF/manifest.xml", b"")
    if encrypted or rng.random() < 0.2 or "content.xml" not in bodies:
        return package_mutant(members, rng)
    target = rng.choices(["content.xml", "styles.xml", "meta.xml", "settings.xml"], [12, 2, 1, 1])[0]
    if target not in bodies:
        target = "content.xml"
    changed, label = mutate_document(bodies[target], rng)
    return repack(members, {target: changed}), label + ":" + target


def ods_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return [(info.filename, z.read(info.filename)) for info in z.infolist()]
