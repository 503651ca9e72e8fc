#!/usr/bin/env python3
"""OpenDocument spreadsheets (.ods, and flat .fods) for the tests, the
benchmark and the mutation campaign: the parts of a package written from a
plain description (the one xlsb.py takes, and what ODF has of its own), a
walker that reads back what a package or flat document holds, password
encryption, and damage. Standard library only, except encryption, which
needs python3-cryptography.

A package is a ZIP file whose first entry is "mimetype", stored
uncompressed and without an extra field, holding the media type alone, so
that the type can be read at a fixed offset; META-INF/manifest.xml lists
every other entry with its media type (and, where it is encrypted, how).
content.xml holds the sheets: office:body/office:spreadsheet/table:table,
each of table:table-column elements, then table:table-row elements of
table:table-cell and table:covered-table-cell elements. A row or cell with
table:number-rows-repeated or table:number-columns-repeated stands for that
many copies of itself, which is how a sheet's empty space is written. A
cell's value is in its attributes (office:value-type and office:value,
office:date-value, office:time-value, office:boolean-value,
office:string-value); a text cell's text is its text:p paragraphs, one per
line, in which text:s stands for spaces, text:tab for a tab and
text:line-break for a line feed.

Usage: python3 tools/mutation/ods.py DESCRIPTION.json OUT.ods
       python3 tools/mutation/ods.py --flat DESCRIPTION.json OUT.fods
       python3 tools/mutation/ods.py --walk FILE [--password TEXT]
       python3 tools/mutation/ods.py --cells FILE   (every valued cell, a line each)
(write_package() says what a description holds.)
"""
import base64
import datetime
import hashlib
import io
import json
import os
import random
import re
import runpy
import shutil
import sys
import tempfile
import types
import warnings
import xml.etree.ElementTree as ET
import zipfile
import zlib

MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet"
VERSION = "1.3"
NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "number": "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "dc": "http://purl.org/dc/elements/1.1/",
    "meta": "urn:oasis:names:tc:opendocument:xmlns:meta:1.0",
    "config": "urn:oasis:names:tc:opendocument:xmlns:config:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
    "of": "urn:oasis:names:tc:opendocument:xmlns:of:1.2",
    "calcext": "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0",
    "loext": "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0",
    "manifest": "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
}
# The prefixes each document element declares (as LibreOffice does, only
# those its part uses, less a few).
CONTENT_NS = ["office", "style", "text", "table", "number", "fo", "svg", "draw", "dc", "meta", "xlink", "of",
              "calcext", "loext"]
STYLES_NS = ["office", "style", "text", "table", "number", "fo", "svg", "dc", "xlink", "of", "calcext", "loext"]
META_NS = ["office", "meta", "dc", "xlink"]
SETTINGS_NS = ["office", "config", "xlink"]
# The parts of a package besides mimetype and the manifest, in the order
# LibreOffice writes them.
PARTS = ["meta.xml", "settings.xml", "content.xml", "styles.xml"]
# Error values a formula cell can hold: its text; ODF has no error type.
ERRORS = ["#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"]
# The Excel-style number formats a description names by kind, as xlsb.py's.
KINDS = {"general": None, "integer": "0", "percent": "0%", "date": "m/d/yyyy", "time": "h:mm:ss",
         "datetime": "m/d/yyyy h:mm", "text": "@"}
MAX_ROWS, MAX_COLS = 1048576, 16384

# ----------------------------------------------------------- markup helpers


# Characters XML 1.0 has no place for, escaped or not.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def escape(text, quote=True):
    """Text for an element or a double-quoted attribute. A carriage return
    is a character reference (a parser would otherwise normalise it to a
    line feed); a tab or line feed in an attribute likewise. A character
    XML cannot hold is an error (damage is written otherwise)."""
    if NOT_XML.search(text):
        raise ValueError("a character XML cannot hold: %r" % text)
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\r", "&#x0d;")
    if quote:
        text = text.replace('"', "&quot;").replace("\t", "&#x09;").replace("\n", "&#x0a;")
    return text


def attrs(pairs):
    return "".join(' %s="%s"' % (k, escape(str(v))) for k, v in pairs if v is not None)


def declarations(prefixes):
    return " ".join('xmlns:%s="%s"' % (p, NS[p]) for p in prefixes)


def column_letters(col):
    out = ""
    col += 1
    while col:
        col, rem = divmod(col - 1, 26)
        out = chr(65 + rem) + out
    return out


def column_index(letters):
    n = 0
    for ch in letters.upper():
        n = n * 26 + ord(ch) - 64
    return n - 1


def parse_ref(ref):
    """"B3" or "$B$3" -> (row, col), 0-based."""
    m = re.fullmatch(r"\$?([A-Za-z]{1,3})\$?([0-9]+)", ref)
    if not m:
        raise ValueError("not a cell reference: %r" % ref)
    return int(m.group(2)) - 1, column_index(m.group(1))


def parse_area(area):
    """"A1:C4" or "B2" -> (first_row, last_row, first_col, last_col)."""
    ends = [parse_ref(p) for p in area.split(":")]
    if len(ends) == 1:
        ends *= 2
    return ends[0][0], ends[1][0], ends[0][1], ends[1][1]


def quoted_sheet(name):
    """A sheet's name in a cell address: quoted where it holds anything but
    letters, digits and underscores, a quote doubled."""
    if re.fullmatch(r"\w+", name):
        return name
    return "'" + name.replace("'", "''") + "'"


def odf_address(ref):
    """An Excel-style reference ("Data!$A$2:$A$4", "'My sheet'!B1") as ODF
    writes it: "$Data.$A$2:.$A$4", "$'My sheet'.$B$1" (LibreOffice names the
    sheet on the first end only, and makes every part absolute)."""
    sheet, _, area = ref.rpartition("!")
    if sheet.startswith("'") and sheet.endswith("'"):
        sheet = sheet[1:-1].replace("''", "'")
    ends = []
    for i, part in enumerate(area.split(":")):
        r, c = parse_ref(part)
        ends.append(("$" + quoted_sheet(sheet) if i == 0 else "") + ".$%s$%d" % (column_letters(c), r + 1))
    return ":".join(ends), sheet


# ---------------------------------------------------------------- values


def number_attr(value):
    """A number as xsd:double: the shortest text that reads back as the
    same double (Python's repr), an integral one without ".0"."""
    value = float(value)
    if value != value or value in (float("inf"), float("-inf")):
        return {float("inf"): "INF", float("-inf"): "-INF"}.get(value, "NaN")
    if value.is_integer() and abs(value) < 1e16:
        return "-0" if value == 0 and str(value).startswith("-") else "%d" % value
    return repr(value)


def number_text(value):
    """What a cell of General format shows."""
    value = float(value)
    if value.is_integer() and abs(value) < 1e15:
        return "%d" % value
    return ("%.10g" % value).replace("e+", "E+").replace("e-", "E-")


def as_moment(moment):
    if isinstance(moment, str):
        return datetime.datetime.fromisoformat(moment) if "T" in moment else datetime.date.fromisoformat(moment)
    return moment


def date_attr(moment):
    """office:date-value: a date, or a date and time with seconds (and a
    fraction where there is one)."""
    moment = as_moment(moment)
    if isinstance(moment, datetime.datetime):
        text = moment.strftime("%Y-%m-%dT%H:%M:%S")
        if moment.microsecond:
            text += (".%06d" % moment.microsecond).rstrip("0")
        return text
    return moment.isoformat()


def duration_attr(value):
    """office:time-value, an ISO 8601 duration: given as one ("PT36H"), as
    "HH:MM:SS" (hours past 24 allowed), or as a number of days."""
    if isinstance(value, str) and value.lstrip("-").startswith("P"):
        return value
    if isinstance(value, str):
        h, m, s = value.split(":")
        seconds = int(h) * 3600 + int(m) * 60 + float(s)
    else:
        seconds = float(value) * 86400
    sign = "-" if seconds < 0 else ""
    seconds = abs(seconds)
    whole = int(seconds)
    fraction = ("%.6f" % (seconds - whole))[1:].rstrip("0").rstrip(".")
    return "%sPT%02dH%02dM%02d%sS" % (sign, whole // 3600, whole // 60 % 60, whole % 60, fraction)


def duration_text(duration):
    """What a cell of format [hh]:mm:ss shows of a duration."""
    seconds = round(duration_days(duration) * 86400)
    sign = "-" if seconds < 0 else ""
    seconds = abs(seconds)
    return "%s%02d:%02d:%02d" % (sign, seconds // 3600, seconds // 60 % 60, seconds % 60)


def duration_days(text):
    """The days of an office:time-value (for the walker)."""
    m = re.fullmatch(r"(-)?P(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:([\d.]+)S)?)?", text)
    if not m:
        raise ValueError("not a duration: %r" % text)
    days = int(m.group(2) or 0) + (int(m.group(3) or 0) * 3600 + int(m.group(4) or 0) * 60
                                   + float(m.group(5) or 0)) / 86400
    return -days if m.group(1) else days


# ----------------------------------------------------------------- text


def spaced(text):
    """One paragraph's text as ODF writes it: a space after a character
    stays a space, any other (a paragraph's first, the second of a run) is
    text:s, since a reader collapses runs of spaces and drops leading ones;
    a tab is text:tab."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        ch = text[i]
        if ch == " ":
            j = i
            while j < n and text[j] == " ":
                j += 1
            run = j - i
            if i > 0 and text[i - 1] not in " \t":
                out.append(" ")
                run -= 1
            if run:
                out.append("<text:s/>" if run == 1 else '<text:s text:c="%d"/>' % run)
            i = j
        elif ch == "\t":
            out.append("<text:tab/>")
            i += 1
        else:
            j = i
            while j < n and text[j] not in " \t":
                j += 1
            out.append(escape(text[i:j], quote=False))
            i = j
    return "".join(out)


def paragraph_items(items):
    """A paragraph given as items: a text (spaced as above), {"s": n}
    spaces, {"tab": true}, {"br": true} (a line break within the
    paragraph), {"span": text, "style": name}, {"a": text, "href": url}."""
    out = []
    for item in items:
        if isinstance(item, str):
            out.append(spaced(item))
        elif "span" in item:
            out.append('<text:span text:style-name="%s">%s</text:span>' % (escape(item.get("style", "T1")),
                                                                           spaced(item["span"])))
        elif "a" in item:
            out.append('<text:a xlink:type="simple" xlink:href="%s">%s</text:a>' % (escape(item["href"]),
                                                                                 spaced(item["a"])))
        elif "s" in item:
            out.append("<text:s/>" if item["s"] == 1 else '<text:s text:c="%d"/>' % item["s"])
        elif "tab" in item:
            out.append("<text:tab/>")
        elif "br" in item:
            out.append("<text:line-break/>")
        else:
            raise ValueError("a paragraph item of no known kind: %r" % (item,))
    return "".join(out)


def paragraphs(text, line_breaks=False):
    """text:p elements for a text: a paragraph a line, or one paragraph
    with text:line-break where line_breaks says so; an empty text, one
    empty paragraph."""
    if text == "":
        return "<text:p/>"
    if line_breaks:
        return "<text:p>%s</text:p>" % "<text:line-break/>".join(spaced(t) for t in text.split("\n"))
    return "".join("<text:p>%s</text:p>" % spaced(t) for t in text.split("\n"))


def annotation(note):
    """An office:annotation (a comment): its author, date and paragraphs."""
    if isinstance(note, str):
        note = {"text": note}
    body = note.get("p")
    body = "".join("<text:p>%s</text:p>" % paragraph_items(p) for p in body) if body else paragraphs(note["text"])
    return ('<office:annotation%s><dc:creator>%s</dc:creator><dc:date>2024-01-01T00:00:00</dc:date>%s'
            '</office:annotation>' % (' office:display="true"' if note.get("shown") else "",
                                      escape(note.get("author", "quon"), quote=False), body))


# ---------------------------------------------------------------- styles

DATE_TOKENS = re.compile(r'yyyy|yy|mmmm|mmm|mm|m|dddd|ddd|dd|d|hh|h|ss|s|AM/PM|\[h+\]|\.0+|"[^"]*"|\\.|.', re.I)


def date_style_body(code):
    """The elements of a number:date-style or number:time-style for an
    Excel-style code of y, m, d, h, s (m after h, or before s, is minutes),
    and whether it is a time style (no date parts)."""
    tokens = DATE_TOKENS.findall(code)
    out = []
    has_date = False
    for i, tok in enumerate(tokens):
        low = tok.lower()
        before = next((t.lower() for t in reversed(tokens[:i]) if t.strip(" :/-.,")), "")
        after = next((t.lower() for t in tokens[i + 1:] if t.strip(" :/-.,")), "")
        if low in ("m", "mm") and (before.startswith("h") or before.startswith("[h") or after.startswith("s")):
            out.append('<number:minutes%s/>' % (' number:style="long"' if low == "mm" else ""))
        elif low in ("yyyy", "yy"):
            out.append('<number:year%s/>' % (' number:style="long"' if low == "yyyy" else ""))
            has_date = True
        elif low in ("m", "mm", "mmm", "mmmm"):
            out.append('<number:month%s%s/>' % (' number:style="long"' if low in ("mm", "mmmm") else "",
                                                ' number:textual="true"' if len(low) > 2 else ""))
            has_date = True
        elif low in ("d", "dd"):
            out.append('<number:day%s/>' % (' number:style="long"' if low == "dd" else ""))
            has_date = True
        elif low in ("ddd", "dddd"):
            out.append('<number:day-of-week%s/>' % (' number:style="long"' if low == "dddd" else ""))
            has_date = True
        elif low in ("h", "hh"):
            out.append('<number:hours%s/>' % (' number:style="long"' if low == "hh" else ""))
        elif low.startswith("[h"):
            out.append('<number:hours%s/>' % (' number:style="long"' if len(low) > 3 else ""))
        elif low in ("s", "ss"):
            digits = len(tokens[i + 1]) - 1 if i + 1 < len(tokens) and tokens[i + 1].startswith(".0") else 0
            out.append('<number:seconds%s%s/>' % (' number:style="long"' if low == "ss" else "",
                                                  ' number:decimal-places="%d"' % digits if digits else ""))
        elif low.startswith(".0"):
            continue
        elif low == "am/pm":
            out.append("<number:am-pm/>")
        else:
            text = tok[1:-1] if tok.startswith('"') else tok[1:] if tok.startswith("\\") else tok
            if out and out[-1].startswith("<number:text>"):
                out[-1] = out[-1][:-len("</number:text>")] + escape(text, quote=False) + "</number:text>"
            else:
                out.append("<number:text>%s</number:text>" % escape(text, quote=False))
    return "".join(out), not has_date


def number_body(code):
    """A number:number element for a code of 0, #, "," and ".": its
    decimal places, its least integer digits and its grouping."""
    whole, _, fraction = code.partition(".")
    places = fraction.count("0")
    return '<number:number number:decimal-places="%d" number:min-decimal-places="%d" number:min-integer-digits="%d"%s/>' % (
        places, places, max(whole.count("0"), 1 if "0" in whole else 0), ' number:grouping="true"' if "," in whole else "")


def data_style(name, code):
    """The number style (a data style) named name for an Excel-style code."""
    if code == "@":
        return '<number:text-style style:name="%s"><number:text-content/></number:text-style>' % name
    if code == "BOOLEAN":
        return '<number:boolean-style style:name="%s"><number:boolean/></number:boolean-style>' % name
    m = re.fullmatch(r"\[\$([^\]-]*)(?:-[0-9A-Fa-f]+)?\]\s?([#0,.]+)", code)
    if m:
        return ('<number:currency-style style:name="%s"><number:currency-symbol number:language="en" '
                'number:country="US">%s</number:currency-symbol>%s</number:currency-style>'
                % (name, escape(m.group(1), quote=False), number_body(m.group(2))))
    if re.fullmatch(r"[#0,.]+%", code):
        return ('<number:percentage-style style:name="%s">%s<number:text>%%</number:text></number:percentage-style>'
                % (name, number_body(code[:-1])))
    if re.fullmatch(r"[#0,.]+", code):
        return '<number:number-style style:name="%s">%s</number:number-style>' % (name, number_body(code))
    if re.search(r"[ymdhs]", code, re.I):
        body, is_time = date_style_body(code)
        kind = "time-style" if is_time else "date-style"
        over = ' number:truncate-on-overflow="false"' if is_time and "[h" in code.lower() else ""
        return '<number:%s style:name="%s"%s>%s</number:%s>' % (kind, name, over, body, kind)
    raise ValueError("a number format the writer cannot translate: %r" % code)


class Book:
    """What the cells of a description need of the whole document: its
    automatic styles (cell styles and the data styles they name, column,
    row and table styles), each made on first use, in order."""

    def __init__(self):
        self.data_styles = {}    # code -> N name
        self.cell_styles = {}    # code -> ce name
        self.column_styles = {}  # width (inches) -> co name
        self.row_styles = {}     # height (inches) -> ro name
        self.table_styles = {}   # display -> ta name
        self.text_styles = {"T1": "bold"}

    def cell_style(self, style):
        """The name of the cell style of a format (a kind of KINDS or an
        Excel-style code), or None for General."""
        code = KINDS.get(style, style)
        if code is None:
            return None
        if code not in self.cell_styles:
            self.data_styles.setdefault(code, "N%d" % (100 + len(self.data_styles)))
            self.cell_styles[code] = "ce%d" % (len(self.cell_styles) + 1)
        return self.cell_styles[code]

    def column_style(self, width):
        inches = round(width * 7 / 96 + 5 / 96, 4) if width else 0.889
        return self.column_styles.setdefault(inches, "co%d" % (len(self.column_styles) + 1))

    def row_style(self, twips):
        inches = round(twips / 1440, 4)
        return self.row_styles.setdefault(inches, "ro%d" % (len(self.row_styles) + 1))

    def table_style(self, shown):
        return self.table_styles.setdefault(shown, "ta%d" % (len(self.table_styles) + 1))

    def automatic_styles(self):
        out = []
        for inches, name in self.column_styles.items():
            out.append('<style:style style:name="%s" style:family="table-column"><style:table-column-properties '
                       'fo:break-before="auto" style:column-width="%sin"/></style:style>' % (name, inches))
        for inches, name in self.row_styles.items():
            out.append('<style:style style:name="%s" style:family="table-row"><style:table-row-properties '
                       'style:row-height="%sin" fo:break-before="auto" style:use-optimal-row-height="true"/>'
                       '</style:style>' % (name, inches))
        for shown, name in self.table_styles.items():
            out.append('<style:style style:name="%s" style:family="table" style:master-page-name="Default">'
                       '<style:table-properties table:display="%s" style:writing-mode="lr-tb"/></style:style>'
                       % (name, "true" if shown else "false"))
        for code, name in self.data_styles.items():
            out.append(data_style(name, code))
        for code, name in self.cell_styles.items():
            out.append('<style:style style:name="%s" style:family="table-cell" style:parent-style-name="Default" '
                       'style:data-style-name="%s"/>' % (name, self.data_styles[code]))
        out.append('<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold" '
                   'style:font-weight-asian="bold" style:font-weight-complex="bold"/></style:style>')
        return "<office:automatic-styles>%s</office:automatic-styles>" % "".join(out)


# ----------------------------------------------------------------- cells

DEFAULT_FORMULA = "of:=[.A1]"


def value_markup(book, value):
    """(attributes, content) of one described cell. A value is a number, a
    text, a bool, or a dict:
      {"n": number}; {"percent": number} (value type percentage);
      {"currency": number, "code": "EUR"}; {"date": ISO text or date}
      (date-value; a time of day makes it a date and time); {"time":
      "PT36H", "12:30:00" or a number of days} (a duration);
      {"b": bool}; {"s": text} (a paragraph a line; "line_breaks": true
      writes text:line-break instead); {"p": [[item, ...], ...]} (the
      paragraphs as paragraph_items() takes them); {"error": "#N/A"} (a
      formula cell holding the error, as ODF writes one: a text type, an
      empty string value, the error's text); {"blank": true};
      {"formula": cached value (a number, a text, a bool, {"error": ...},
      or any dict above)} with its "expr" (default "of:=[.A1]").
    Any dict may name a "style" (a kind of KINDS or an Excel-style code),
    a "note" (an annotation: a text, or {"text" or "p", "author",
    "shown"}), "text" (the paragraph shown in place of the value's own),
    "string_value" (written as office:string-value, as Excel writes a
    text formula's result) and "calcext": false (no calcext:value-type)."""
    if not isinstance(value, dict):
        value = {"s": value} if isinstance(value, str) else {"b": value} if isinstance(value, bool) else {"n": value}
    formula = None
    if "formula" in value:
        formula = value.get("expr", DEFAULT_FORMULA)
        cached = value["formula"]
        inner = dict(cached) if isinstance(cached, dict) else {"s": cached} if isinstance(cached, str) else \
            {"b": cached} if isinstance(cached, bool) else {"n": cached}
        for key in ("style", "note", "text", "calcext"):
            if key in value:
                inner.setdefault(key, value[key])
        if "string_value" not in inner and "s" in inner:
            inner["string_value"] = inner["s"]
        value = inner
    if "error" in value:
        formula = formula or value.get("expr", "of:=%s" % value["error"])
    style = value.get("style")
    if style is None and "percent" in value:
        style = "0.00%"
    if style is None and "currency" in value:
        style = "[$%s] #,##0.00" % value.get("symbol", value.get("code", "USD"))
    if style is None and "date" in value:
        style = "datetime" if isinstance(as_moment(value["date"]), datetime.datetime) else "date"
    if style is None and "time" in value:
        style = "[hh]:mm:ss"
    pairs = [("table:style-name", book.cell_style(style) if style else None), ("table:formula", formula)]
    shown = value.get("text")
    if "n" in value:
        kind, pairs_value, text = "float", [("office:value", number_attr(value["n"]))], number_text(value["n"])
    elif "percent" in value:
        kind, pairs_value, text = "percentage", [("office:value", number_attr(value["percent"]))], \
            "%.2f%%" % (float(value["percent"]) * 100)
    elif "currency" in value:
        kind = "currency"
        pairs_value = [("office:value", number_attr(value["currency"])), ("office:currency", value.get("code", "USD"))]
        text = "%.2f %s" % (float(value["currency"]), value.get("code", "USD"))
    elif "date" in value:
        kind, pairs_value, text = "date", [("office:date-value", date_attr(value["date"]))], \
            date_attr(value["date"]).replace("T", " ")
    elif "time" in value:
        kind, pairs_value, text = "time", [("office:time-value", duration_attr(value["time"]))], \
            duration_text(duration_attr(value["time"]))
    elif "b" in value:
        kind, pairs_value, text = "boolean", [("office:boolean-value", "true" if value["b"] else "false")], \
            "TRUE" if value["b"] else "FALSE"
    elif "s" in value or "p" in value:
        kind, pairs_value, text = "string", [("office:string-value", value.get("string_value"))], value.get("s", "")
    elif "error" in value:
        kind, pairs_value, text = "error", [("office:string-value", "")], value["error"]
    elif "blank" in value:
        return attrs(pairs), annotation(value["note"]) if "note" in value else ""
    else:
        raise ValueError("a cell of no known kind: %r" % (value,))
    pairs.append(("office:value-type", "string" if kind == "error" else kind))
    pairs += pairs_value
    if value.get("calcext", True):
        pairs.append(("calcext:value-type", kind))
    if "p" in value and shown is None:
        content = "".join("<text:p>%s</text:p>" % paragraph_items(p) for p in value["p"])
    else:
        content = paragraphs(text if shown is None else shown, value.get("line_breaks", False))
    if "note" in value:
        content = annotation(value["note"]) + content
    return attrs(pairs), content


def cell_markup(book, value, covered=False, repeat=1, spans=None):
    """One table:table-cell (or table:covered-table-cell) element; value
    None is an empty cell. spans: (rows, columns) of a merged area's
    first cell."""
    tag = "table:covered-table-cell" if covered else "table:table-cell"
    head, content = ("", "") if value is None else value_markup(book, value)
    if repeat != 1:
        head += ' table:number-columns-repeated="%s"' % repeat
    if spans:
        head += ' table:number-columns-spanned="%d" table:number-rows-spanned="%d"' % (spans[1], spans[0])
    if content:
        return "<%s%s>%s</%s>" % (tag, head, content, tag)
    return "<%s%s/>" % (tag, head)


def row_cells(book, cells_in):
    """[(col, value, repeat)] of a described row's cells (None: no cell): a
    cell dict's "col" moves it and the cells after it; its "repeat" makes it
    stand for that many columns (any text or number is written as given)."""
    out = []
    c = 0
    for value in cells_in:
        repeat = 1
        if isinstance(value, dict):
            c = value.get("col", c)
            repeat = value.get("repeat", 1)
        if value is not None:
            out.append((c, value, repeat))
        c += repeat if isinstance(repeat, int) and repeat > 0 else 1
    return out


class Sheet:
    """One described sheet, as its rows are written: the merged areas, the
    hidden rows and the columns it declares."""

    def __init__(self, book, sheet):
        self.book = book
        self.sheet = sheet
        self.merged = [parse_area(a) for a in sheet.get("merged", ())]
        self.hidden_rows = set(sheet.get("hidden_rows", ()))
        fill = sheet.get("fill")
        self.fill_rows, self.fill_cols = fill if fill else (None, None)
        cols = [(c["first"], c.get("last", c["first"]), c.get("width"), c.get("hidden", False))
                for c in sheet.get("cols", ())]
        cols += [(c, c, None, True) for c in sheet.get("hidden_cols", ()) if not any(f <= c <= l for f, l, _, _ in cols)]
        self.cols = sorted(cols)
        # Rows a gap cannot stand for with one repeated empty row.
        self.special = set(self.hidden_rows)
        for r1, r2, _, _ in self.merged:
            self.special.update(range(r1, r2 + 1))

    def width(self, extent):
        declared = max([l + 1 for _, l, _, _ in self.cols] + [c2 + 1 for _, _, _, c2 in self.merged] + [extent, 1])
        return max(declared, self.fill_cols or 0, self.sheet.get("columns", 0))

    def columns_markup(self, width):
        """The table:table-column elements: runs of columns of one style and
        visibility, each once with its repeat count."""
        runs = []
        for c in range(width) if width <= 4096 else ():
            shape = next(((w, h) for f, l, w, h in self.cols if f <= c <= l), (None, False))
            if runs and runs[-1][0] == shape:
                runs[-1][1] += 1
            else:
                runs.append([shape, 1])
        if width > 4096:
            # A sheet as wide as the format's limit: its described columns,
            # then the rest as one run.
            at = 0
            for f, l, w, h in self.cols:
                if f > at:
                    runs.append([(None, False), f - at])
                runs.append([(w, h), l - f + 1])
                at = l + 1
            runs.append([(None, False), width - at])
        out = []
        for (w, hidden), n in runs:
            out.append('<table:table-column table:style-name="%s"%s%s table:default-cell-style-name="Default"/>'
                       % (self.book.column_style(w), ' table:number-columns-repeated="%d"' % n if n > 1 else "",
                          ' table:visibility="collapse"' if hidden else ""))
        return "".join(out)

    def row_markup(self, r, cells, hidden=False, height=None, repeat=1, width=None):
        """A table:table-row: its cells in column order, the gaps between
        them as repeated empty cells, the merged areas' first cells spanned
        and their other cells covered; a row with no cell holds one empty
        cell (every row holds one)."""
        head = ' table:style-name="%s"' % self.book.row_style(height or 255)
        if repeat != 1:
            head += ' table:number-rows-repeated="%s"' % repeat
        if hidden or r in self.hidden_rows:
            head += ' table:visibility="collapse"'
        spans = {}
        covered = set()
        for r1, r2, c1, c2 in self.merged:
            if r1 <= r <= r2:
                if r == r1:
                    spans[c1] = (r2 - r1 + 1, c2 - c1 + 1)
                covered.update(range(c1 + (r == r1), c2 + 1))
        out = []
        at = 0
        values = {c: (v, n) for c, v, n in cells}
        stops = sorted(set(values) | set(spans) | covered)
        for c in stops:
            if c < at:
                continue
            if c > at:
                out.append(cell_markup(self.book, None, repeat=c - at))
            value, n = values.get(c, (None, 1))
            out.append(cell_markup(self.book, value, covered=c in covered, repeat=n, spans=spans.get(c)))
            at = c + (n if isinstance(n, int) and n > 0 else 1)
        fill = width if width is not None else self.fill_cols
        if fill and fill > at:
            out.append(cell_markup(self.book, None, repeat=fill - at))
        elif not out:
            out.append("<table:table-cell/>")
        return "<table:table-row%s>%s</table:table-row>" % (head, "".join(out))

    def gap_markup(self, first, end, width):
        """Rows first..end-1, which hold no described cell: runs of plain
        rows as one repeated empty row, hidden rows and rows of merged areas
        one by one."""
        out = []
        r = first
        while r < end:
            if r in self.special:
                out.append(self.row_markup(r, [], width=width))
                r += 1
                continue
            stop = r
            while stop < end and stop not in self.special:
                stop += 1
            out.append(self.row_markup(r, [], repeat=stop - r, width=width))
            r = stop
        return "".join(out)


def sheet_chunks(book, sheet):
    """The markup of one table:table, in pieces (a million rows are never
    held whole). The rows come in the described order; a row dict's "row"
    (0-based) moves it, and the rows between are written as gaps."""
    s = Sheet(book, sheet)
    shown = sheet.get("state", "visible") == "visible"
    rows = sheet.get("rows", ())
    # The columns must come first, and their count is the widest row's: a
    # sheet whose rows are a generator declares its "columns", or one
    # column past the widest of its first 1,000 rows.
    if isinstance(rows, list):
        extent = max([max((c + (n if isinstance(n, int) and n > 0 else 1) for c, _, n in row_cells(book, _cells(row))),
                          default=0) for row in rows] + [0])
    else:
        extent = sheet.get("columns", 1)
    width = s.width(extent)
    yield '<table:table table:name="%s" table:style-name="%s">' % (escape(sheet["name"]), book.table_style(shown))
    yield s.columns_markup(width)
    r = 0
    batch = []
    for row in rows:
        if isinstance(row, dict):
            target = row.get("row", r)
            repeat = row.get("repeat", 1)
            hidden, height = row.get("hidden", False), row.get("height")
        else:
            target, repeat, hidden, height = r, 1, False, None
        if target > r:
            batch.append(s.gap_markup(r, target, width if s.fill_cols else None))
        batch.append(s.row_markup(target, row_cells(book, _cells(row)), hidden, height, repeat))
        r = target + (repeat if isinstance(repeat, int) and repeat > 0 else 1)
        if len(batch) >= 2000:
            yield "".join(batch)
            batch = []
    yield "".join(batch)
    last = max([r] + [h + 1 for h in s.hidden_rows] + [r2 + 1 for _, r2, _, _ in s.merged])
    if last > r:
        yield s.gap_markup(r, last, width if s.fill_cols else None)
    if s.fill_rows and s.fill_rows > last:
        yield s.row_markup(last, [], repeat=s.fill_rows - last, width=width)
    elif last == 0:
        # A table holds one row at least.
        yield s.row_markup(0, [])
    yield names_markup(sheet.get("local_names", ()), sheet["name"])
    yield "</table:table>"


def _cells(row):
    return row.get("cells", ()) if isinstance(row, dict) else row


def names_markup(names, first_sheet):
    """table:named-expressions: named ranges ("ref", Excel-style) and named
    expressions ("expression", a formula, as
    LibreOffice writes it: "0.98", "of:=[.A1]*2")."""
    out = []
    for n in names:
        if "ref" in n:
            address, sheet = odf_address(n["ref"])
            base = "$%s.$A$1" % quoted_sheet(n.get("base", sheet))
            out.append('<table:named-range%s/>' % attrs([("table:name", n["name"]), ("table:base-cell-address", base),
                                                         ("table:cell-range-address", address)]))
        else:
            out.append('<table:named-expression%s/>' % attrs([
                ("table:name", n["name"]), ("table:base-cell-address", "$%s.$A$1" % quoted_sheet(n.get("base", first_sheet))),
                ("table:expression", n["expression"])]))
    return "<table:named-expressions>%s</table:named-expressions>" % "".join(out) if out else ""


def database_ranges(description):
    """table:database-ranges for the sheets' tables (xlsb.py's "tables"):
    LibreOffice's counterpart of an Excel table is a named database range
    with filter buttons."""
    out = []
    for sheet in description["sheets"]:
        for t in sheet.get("tables", ()):
            r1, r2, c1, c2 = parse_area(t["ref"])
            name = quoted_sheet(sheet["name"])
            out.append('<table:database-range%s/>' % attrs([
                ("table:name", t["name"]), ("table:target-range-address", "%s.%s%d:%s.%s%d" % (
                    name, column_letters(c1), r1 + 1, name, column_letters(c2), r2 + 1)),
                ("table:display-filter-buttons", "true")]))
    return "<table:database-ranges>%s</table:database-ranges>" % "".join(out) if out else ""


def split_names(description):
    """The description's names: those of the workbook, and each sheet's own
    (a "scope" names the sheet, whose table:table holds them)."""
    books, local = [], {}
    for n in description.get("names", ()):
        (local.setdefault(n["scope"], []) if n.get("scope") else books).append(n)
    return books, local


def calculation_settings(description):
    """table:calculation-settings: the null date, where the 1904 system is
    asked for (ODF's dates are ISO texts; the null date matters to numbers
    shown as dates and to formulas)."""
    inner = '<table:null-date table:date-value="1904-01-01"/>' if description.get("date1904") else ""
    return ('<table:calculation-settings table:automatic-find-labels="false" table:use-regular-expressions="false" '
            'table:use-wildcards="true"%s' % ((">%s</table:calculation-settings>" % inner) if inner else "/>"))


def body_chunks(book, description):
    """office:body's markup, in pieces. The sheets are written first, so
    that book knows every style they use before the styles are written."""
    books, local = split_names(description)
    yield "<office:body><office:spreadsheet>"
    yield calculation_settings(description)
    for sheet in description["sheets"]:
        sheet = dict(sheet, local_names=local.get(sheet["name"], ()))
        yield from sheet_chunks(book, sheet)
    yield names_markup(books, description["sheets"][0]["name"])
    yield database_ranges(description)
    yield "</office:spreadsheet></office:body>"


FONT_FACES = ('<office:font-face-decls><style:font-face style:name="Liberation Sans" '
              'svg:font-family="&apos;Liberation Sans&apos;" style:font-family-generic="swiss" '
              'style:font-pitch="variable"/></office:font-face-decls>')


def styles_xml():
    """styles.xml: the font, the default cell style and "Default" (which
    every cell style names as its parent), the boolean style of boolean
    cells, the page layout and the master page the table styles name."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-styles %s office:version="%s">%s%s%s%s'
            '</office:document-styles>' % (declarations(STYLES_NS), VERSION, FONT_FACES, office_styles(),
                                           '<office:automatic-styles><style:page-layout style:name="Mpm1">'
                                           '<style:page-layout-properties style:writing-mode="lr-tb"/>'
                                           '</style:page-layout></office:automatic-styles>', master_styles()))


def office_styles():
    return ('<office:styles><style:default-style style:family="table-cell"><style:paragraph-properties '
            'style:tab-stop-distance="0.5in"/><style:text-properties style:font-name="Liberation Sans" '
            'fo:font-size="10pt" fo:language="en" fo:country="US"/></style:default-style>'
            '<number:number-style style:name="N0"><number:number number:min-integer-digits="1"/>'
            '</number:number-style><number:boolean-style style:name="N99"><number:boolean/></number:boolean-style>'
            '<style:style style:name="Default" style:family="table-cell"/>'
            '<style:style style:name="Note" style:family="graphic"/></office:styles>')


def master_styles():
    return ('<office:master-styles><style:master-page style:name="Default" style:page-layout-name="Mpm1">'
            '<style:header style:display="false"/><style:footer style:display="false"/></style:master-page>'
            '</office:master-styles>')


def meta_inner(description):
    return ("<office:meta><meta:creation-date>2024-01-01T00:00:00</meta:creation-date>"
            "<meta:generator>quon fixture writer (tools/mutation/ods.py)</meta:generator>"
            '<meta:document-statistic meta:table-count="%d"/></office:meta>' % len(description["sheets"]))


def meta_xml(description):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-meta %s office:version="%s">%s'
            '</office:document-meta>' % (declarations(META_NS), VERSION, meta_inner(description)))


def settings_inner(description):
    """The view settings: the active sheet only (LibreOffice keeps far more
    here, which a reader passes over)."""
    return ('<office:settings><config:config-item-set config:name="ooo:view-settings"><config:config-item-map-indexed '
            'config:name="Views"><config:config-item-map-entry><config:config-item config:name="ViewId" '
            'config:type="string">view1</config:config-item><config:config-item config:name="ActiveTable" '
            'config:type="string">%s</config:config-item></config:config-item-map-entry>'
            '</config:config-item-map-indexed></config:config-item-set></office:settings>'
            % escape(description["sheets"][0]["name"], quote=False))


def settings_xml(description):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-settings %s office:version="%s">%s'
            '</office:document-settings>' % (declarations(SETTINGS_NS), VERSION, settings_inner(description)))


def content_chunks(description, body_file):
    """content.xml in pieces. The body is written to body_file first (its
    styles are known only after), then the head with the styles, then the
    body copied after it."""
    book = Book()
    book.table_style(True)
    book.row_style(255)
    for chunk in body_chunks(book, description):
        body_file.write(chunk.encode("utf-8"))
    yield ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content %s office:version="%s">'
           '<office:scripts/>%s%s' % (declarations(CONTENT_NS), VERSION, FONT_FACES, book.automatic_styles())).encode()
    body_file.seek(0)
    while True:
        piece = body_file.read(1 << 22)
        if not piece:
            break
        yield piece
    yield b"</office:document-content>"


def manifest_xml(entries, encrypted=None):
    """META-INF/manifest.xml: the package's media type, then (path, media
    type) for each entry; encrypted maps a path to its size and
    manifest:encryption-data element."""
    encrypted = encrypted or {}
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest xmlns:manifest="%s" manifest:version="%s">'
           % (NS["manifest"], VERSION),
           ' <manifest:file-entry manifest:full-path="/" manifest:version="%s" manifest:media-type="%s"/>'
           % (VERSION, MIMETYPE)]
    for path, media in entries:
        if path in encrypted:
            size, data = encrypted[path]
            out.append(' <manifest:file-entry manifest:full-path="%s" manifest:media-type="%s" manifest:size="%d">%s'
                       '</manifest:file-entry>' % (escape(path), media, size, data))
        else:
            out.append(' <manifest:file-entry manifest:full-path="%s" manifest:media-type="%s"/>' % (escape(path), media))
    out.append("</manifest:manifest>")
    return "\n".join(out).encode()


# ------------------------------------------------------------ encryption

CHECKSUM_SHA256_1K = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k"
AES256_CBC = "http://www.w3.org/2001/04/xmlenc#aes256-cbc"
SHA256 = "http://www.w3.org/2000/09/xmldsig#sha256"
CRYPTOGRAPHY_NEEDED = ("encryption needs the Python package cryptography "
                       "(Debian: apt-get install python3-cryptography)")


def ciphers():
    """cryptography's Cipher, algorithms and modes, and its Blowfish (in
    the "decrepit" module from release 43 on); SystemExit where it is
    absent, with what to install."""
    try:
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    except ImportError:
        sys.exit(CRYPTOGRAPHY_NEEDED)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
        except ImportError:
            Blowfish = algorithms.Blowfish
    return Cipher, algorithms, modes, Blowfish


def have_cryptography():
    try:
        import cryptography  # noqa: F401
    except ImportError:
        return False
    return True


def encryption_keys(password, method, salt, iterations, start=None):
    """The key of one entry: the start key is the digest of the password's
    UTF-8 (SHA-256 for AES, SHA-1 for Blowfish, unless start names the
    other), which PBKDF2 with HMAC-SHA1 stretches over the entry's salt to
    32 bytes (AES-256) or 16 (Blowfish)."""
    start = start or ("sha256" if method == "aes" else "sha1")
    digest = hashlib.sha256 if start == "sha256" else hashlib.sha1
    return hashlib.pbkdf2_hmac("sha1", digest(password.encode("utf-8")).digest(), salt, iterations,
                               32 if method == "aes" else 16)


def crypt(data, key, iv, method, decrypt=False):
    Cipher, algorithms, modes, Blowfish = ciphers()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if method == "aes":
            cipher = Cipher(algorithms.AES(key), modes.CBC(iv))
        else:
            # Cipher feedback over whole 8-byte blocks (CFB64).
            cipher = Cipher(Blowfish(key), modes.CFB(iv))
    op = cipher.decryptor() if decrypt else cipher.encryptor()
    return op.update(data) + op.finalize()


def encrypt_entry(plain, password, method="aes", iterations=None, rng=None, damage=()):
    """(the stored bytes, the manifest:encryption-data element) of one
    entry: the part deflated (raw, no zlib header), then encrypted; AES in
    CBC mode with the last block padded to 16 bytes, the pad's bytes any,
    its last byte their count (XML Encryption's padding; here PKCS#7's,
    which is one of them). The checksum is the digest of the first 1024
    bytes of the deflated part before encryption (SHA-256 for AES, SHA-1
    for Blowfish), by which a reader tells a wrong password. damage:
    "checksum" (a wrong one), "padding" (a last byte above 16)."""
    rng = rng or random.Random(0)
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    packed = compressor.compress(plain) + compressor.flush()
    salt = bytes(rng.getrandbits(8) for _ in range(16))
    iv = bytes(rng.getrandbits(8) for _ in range(16 if method == "aes" else 8))
    iterations = iterations or (100000 if method == "aes" else 1024)
    key = encryption_keys(password, method, salt, iterations)
    digest = (hashlib.sha256 if method == "aes" else hashlib.sha1)(packed[:1024]).digest()
    if "checksum" in damage:
        digest = bytes([digest[0] ^ 1]) + digest[1:]
    if method == "aes":
        pad = 16 - len(packed) % 16
        padded = packed + bytes([pad]) * pad
        if "padding" in damage:
            padded = padded[:-1] + bytes([0x7F])
        data = crypt(padded, key, iv, method)
    else:
        data = crypt(packed, key, iv, method)
    b64 = lambda b: base64.b64encode(b).decode()  # noqa: E731
    if method == "aes":
        element = ('<manifest:encryption-data manifest:checksum-type="%s" manifest:checksum="%s">'
                   '<manifest:algorithm manifest:algorithm-name="%s" manifest:initialisation-vector="%s"/>'
                   '<manifest:start-key-generation manifest:start-key-generation-name="%s" manifest:key-size="32"/>'
                   '<manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:key-size="32" '
                   'manifest:iteration-count="%d" manifest:salt="%s"/></manifest:encryption-data>'
                   % (CHECKSUM_SHA256_1K, b64(digest), AES256_CBC, b64(iv), SHA256, iterations, b64(salt)))
    else:
        element = ('<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="%s">'
                   '<manifest:algorithm manifest:algorithm-name="Blowfish CFB" manifest:initialisation-vector="%s"/>'
                   '<manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:iteration-count="%d" '
                   'manifest:salt="%s"/></manifest:encryption-data>' % (b64(digest), b64(iv), iterations, b64(salt)))
    return data, element


def decrypt_entry(data, password, info):
    """The plain part of an encrypted entry, from its manifest:encryption-data
    (info: its attributes, as manifest_entries() gives them); ValueError
    for an algorithm it does not know, bad padding or a checksum that
    differs (a wrong password)."""
    name = info["algorithm"].lower()
    if name.endswith("aes256-cbc"):
        method = "aes"
    elif name == "blowfish cfb":
        method = "blowfish"
    else:
        raise ValueError("an encryption algorithm the walker does not know: %s" % info["algorithm"])
    start = "sha256" if "sha256" in info.get("start_key", "").lower() else "sha1"
    key = encryption_keys(password, method, base64.b64decode(info["salt"]), int(info["iterations"]), start)
    packed = crypt(data, key, base64.b64decode(info["iv"]), method, decrypt=True)
    if method == "aes":
        pad = packed[-1] if packed else 0
        if not 1 <= pad <= 16 or pad > len(packed):
            raise ValueError("bad padding (a wrong password?)")
        packed = packed[:-pad]
    hasher = hashlib.sha256 if "sha256" in info["checksum_type"].lower() else hashlib.sha1
    if hasher(packed[:1024]).digest() != base64.b64decode(info["checksum"]):
        raise ValueError("the checksum differs: a wrong password")
    return zlib.decompress(packed, -15)


# -------------------------------------------------------------- packages


def package(description):
    """The bytes of write_package()'s package (or flat document)."""
    out = io.BytesIO()
    write_package(description, out)
    return out.getvalue()


def write_package(description, fh):
    """Writes an .ods package (or, with "flat", a .fods document) to the
    file object fh from a description (a dict, as the JSON of the command
    line holds), in xlsb.py's form where it applies:

    sheets: [{"name", "state" (visible; hidden and veryHidden are both
        table:display="false"), "rows" (a list, or any iterable read once;
        see value_markup and sheet_chunks; a row dict may say "repeat", a
        cell dict "repeat" and "col"), "hidden_rows", "hidden_cols"
        (0-based), "cols" [{"first", "last", "width" (characters),
        "hidden"}], "merged" ["A1:B2"] (the first cell spans the area, the
        others are covered cells: a described value there is written in the
        covered cell), "tables" [{"name", "ref"}] (database ranges),
        "fill" [rows, columns] (empty rows and cells up to that size, as
        LibreOffice writes every sheet out to its limits), "columns" (the
        declared width, for a sheet whose rows are a generator)}]
    names: [{"name", "ref" "Sheet1!$A$1:$B$2" (a named range) or
        "expression" "0.5" (a named expression), "scope" (a sheet's name;
        none: the document)}]
    date1904: the null date 1904-01-01
    flat: one XML document (.fods) instead of a package
    password: encrypts every part but mimetype and the manifest;
        "encryption": "aes" (AES-256-CBC, PBKDF2-SHA1 over a SHA-256 start
        key: ODF 1.2's) or "blowfish" (Blowfish CFB over a SHA-1 start key:
        ODF 1.0's), "iterations" (100,000 and 1,024 by default)
    prefixes: {"table": "t", ...} (the namespace bound to another prefix:
        the same document, spelt otherwise)
    damage: {"omit" [entry] ("mimetype", "META-INF/manifest.xml", a part),
        "truncate" {entry: bytes kept}, "cut_tag" [part] (cut within its
        last cell's start tag), "unbalanced" {part: "drop-close" (its first
        </table:table-row> left out), "extra-close" (a </table:table-cell>
        too many), "unclosed" (the closing tags of the document left out)},
        "repeat_all" value (every repeat count of content.xml set to it),
        "mimetype" {"text", "deflate" true, "last" true, "extra" true (an
        extra field in its local header)}, "encryption" ["checksum",
        "padding"] (see encrypt_entry)}
    """
    damage = description.get("damage", {})
    if description.get("flat"):
        write_flat(description, fh)
        return
    spool = tempfile.TemporaryFile()
    body = tempfile.TemporaryFile()
    try:
        for piece in content_chunks(description, body):
            spool.write(piece)
        body.close()
        parts = {"meta.xml": meta_xml(description).encode(), "settings.xml": settings_xml(description).encode(),
                 "styles.xml": styles_xml().encode()}
        write_entries(description, damage, parts, spool, fh)
    finally:
        spool.close()
        if not body.closed:
            body.close()


def finish_part(name, data, description, damage):
    """A part after the description's prefixes and damage."""
    for old, new in description.get("prefixes", {}).items():
        data = reprefix(data, old, new)
    if name in damage.get("cut_tag", ()):
        at = data.rfind(b"<table:table-cell")
        data = data[:at + len(b"<table:table-ce")] if at >= 0 else data[:len(data) // 2]
    how = damage.get("unbalanced", {}).get(name)
    if how == "drop-close":
        data = data.replace(b"</table:table-row>", b"", 1)
    elif how == "extra-close":
        data = data.replace(b"</table:table-cell>", b"</table:table-cell></table:table-cell>", 1)
    elif how == "unclosed":
        data = data[:data.rfind(b"</office:body>")]
    if name in damage.get("truncate", {}):
        data = data[:damage["truncate"][name]]
    return data


def reprefix(data, old, new):
    """The namespace of prefix old bound to prefix new instead: its
    declaration, its elements' and its attributes' names."""
    old, new = old.encode(), new.encode()
    data = data.replace(b"xmlns:" + old + b"=", b"xmlns:" + new + b"=")
    data = re.sub(rb"<(/?)" + re.escape(old) + rb":", b"<\\1" + new + b":", data)
    return re.sub(rb"(\s)" + re.escape(old) + rb":([\w.\-]+=)", b"\\1" + new + b":\\2", data)


def write_entries(description, damage, parts, content_file, fh):
    """The ZIP package: mimetype, the parts (encrypted where a password is
    given), the manifest."""
    password = description.get("password")
    method = description.get("encryption", "aes")
    rng = random.Random(description.get("seed", 1))
    media = {"content.xml": "text/xml", "styles.xml": "text/xml", "meta.xml": "text/xml", "settings.xml": "text/xml"}
    encrypted = {}
    names = [p for p in PARTS if p not in damage.get("omit", ())]
    mime = damage.get("mimetype", {})
    with zipfile.ZipFile(fh, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        def put(name, data, method_=zipfile.ZIP_DEFLATED, extra=b""):
            info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
            info.compress_type = method_
            info.extra = extra
            z.writestr(info, data)

        def put_mimetype():
            if "mimetype" in damage.get("omit", ()):
                return
            put("mimetype", mime.get("text", MIMETYPE).encode(), zipfile.ZIP_DEFLATED if mime.get("deflate") else
                zipfile.ZIP_STORED, b"\xfe\xca\x00\x00" if mime.get("extra") else b"")

        if not mime.get("last"):
            put_mimetype()
        for name in names:
            if name == "content.xml" and not password and not description.get("prefixes") and not (
                    set(damage) & {"cut_tag", "unbalanced", "truncate", "repeat_all"}):
                # Streamed from the spool: the size is known, so the ZIP64
                # fields are written only where they are needed.
                content_file.seek(0, os.SEEK_END)
                info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                info.file_size = content_file.tell()
                content_file.seek(0)
                with z.open(info, "w") as out:
                    shutil.copyfileobj(content_file, out, 1 << 22)
                continue
            if name == "content.xml":
                content_file.seek(0)
                data = content_file.read()
                if "repeat_all" in damage:
                    data = re.sub(rb'(number-(?:rows|columns)-repeated=")[^"]*"',
                                  b"\\g<1>" + str(damage["repeat_all"]).encode() + b'"', data)
            else:
                data = parts[name]
            data = finish_part(name, data, description, damage)
            if password:
                stored, element = encrypt_entry(data, password, method, description.get("iterations"), rng,
                                                damage.get("encryption", ()))
                encrypted[name] = (len(data), element)
                put(name, stored, zipfile.ZIP_STORED)
            else:
                put(name, data)
        if "META-INF/manifest.xml" not in damage.get("omit", ()):
            manifest = manifest_xml([(n, media[n]) for n in names], encrypted)
            put("META-INF/manifest.xml", finish_part("META-INF/manifest.xml", manifest, description, damage))
        if mime.get("last"):
            put_mimetype()


def write_flat(description, fh):
    """A flat document (.fods): one office:document holding what the parts
    of a package hold, its media type in office:mimetype."""
    body = tempfile.TemporaryFile()
    try:
        pieces = content_chunks(description, body)
        head = next(pieces).decode()
        # The content's head, turned into the flat document's: its root
        # element, then meta, settings, fonts, styles, the master page and
        # the automatic styles.
        auto = head[head.index("<office:automatic-styles>"):]
        prefixes = sorted(set(CONTENT_NS) | set(SETTINGS_NS) | set(STYLES_NS), key=list(NS).index)
        out = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:version="%s" office:mimetype="%s">'
               '%s%s%s%s%s%s' % (declarations(prefixes), VERSION, MIMETYPE, meta_inner(description),
                                 settings_inner(description), FONT_FACES, office_styles(),
                                 auto.replace("<office:automatic-styles>", '<office:automatic-styles><style:page-layout '
                                              'style:name="Mpm1"><style:page-layout-properties '
                                              'style:writing-mode="lr-tb"/></style:page-layout>', 1),
                                 master_styles())).encode()
        data = bytearray(out)
        for piece in pieces:
            data += piece
        data = bytes(data).replace(b"</office:document-content>", b"</office:document>")
        data = finish_part("content.xml", data, description, description.get("damage", {}))
        fh.write(data)
    finally:
        body.close()


# ------------------------------------------------------------- the walker


def manifest_entries(xml):
    """{path: {"media", "size", and for an encrypted entry "algorithm",
    "iv", "salt", "iterations", "checksum", "checksum_type", "start_key"}}."""
    root = ET.fromstring(xml)
    m = "{%s}" % NS["manifest"]
    out = {}
    for entry in root.iter(m + "file-entry"):
        info = {"media": entry.get(m + "media-type"), "size": entry.get(m + "size")}
        data = entry.find(m + "encryption-data")
        if data is not None:
            algorithm = data.find(m + "algorithm")
            derivation = data.find(m + "key-derivation")
            start = data.find(m + "start-key-generation")
            info.update(checksum=data.get(m + "checksum"), checksum_type=data.get(m + "checksum-type"),
                        algorithm=algorithm.get(m + "algorithm-name"), iv=algorithm.get(m + "initialisation-vector"),
                        salt=derivation.get(m + "salt"), iterations=derivation.get(m + "iteration-count"),
                        start_key=start.get(m + "start-key-generation-name") if start is not None else "SHA1")
        out[entry.get(m + "full-path")] = info
    return out


def read_parts(data, password=None):
    """{name: bytes} of a package's entries (encrypted ones decrypted with
    password), or of a flat document ({"content.xml": the document})."""
    if data[:2] != b"PK":
        return {"content.xml": data}
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        members = {info.filename: z.read(info.filename) for info in z.infolist()}
    manifest = manifest_entries(members["META-INF/manifest.xml"]) if "META-INF/manifest.xml" in members else {}
    for name, info in manifest.items():
        if "algorithm" in info and name in members:
            if password is None:
                raise ValueError("%s is encrypted: a password is needed" % name)
            members[name] = decrypt_entry(members[name], password, info)
    return members


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def text_of(element):
    """A cell's text as a reader takes it: its paragraphs joined by line
    feeds; text:s is its count of spaces (text:c, default 1), text:tab a
    tab, text:line-break a line feed; spans and links are their text;
    annotations are not the cell's text."""
    lines = []
    for p in element:
        if p.tag in (q("text", "p"), q("text", "h")):
            lines.append(inline_text(p))
    return "\n".join(lines)


def inline_text(element):
    out = [element.text or ""]
    for child in element:
        if child.tag == q("text", "s"):
            out.append(" " * int(child.get(q("text", "c"), "1")))
        elif child.tag == q("text", "tab"):
            out.append("\t")
        elif child.tag == q("text", "line-break"):
            out.append("\n")
        elif child.tag != q("office", "annotation"):
            out.append(inline_text(child))
        out.append(child.tail or "")
    return "".join(out)


def cell_value(cell):
    """(kind, value) of a cell element: float, percentage, currency (the
    number), date (the ISO text), time (days), boolean, string (the
    text: office:string-value where given, else the paragraphs), error
    (its text, where calcext says so), or None for an empty cell."""
    kind = cell.get(q("office", "value-type"))
    ext = cell.get(q("calcext", "value-type"))
    if ext == "error":
        return "error", text_of(cell)
    if kind is None:
        return None
    if kind in ("float", "percentage", "currency"):
        return kind, float(cell.get(q("office", "value")))
    if kind == "date":
        return kind, cell.get(q("office", "date-value"))
    if kind == "time":
        return kind, duration_days(cell.get(q("office", "time-value")))
    if kind == "boolean":
        return kind, cell.get(q("office", "boolean-value")) == "true"
    if kind == "string":
        given = cell.get(q("office", "string-value"))
        return kind, given if given is not None else text_of(cell)
    return kind, cell.get(q("office", "value"))


def count(element, attribute):
    return int(element.get(q("table", attribute), "1"))


def walk_document(xml, max_cells=5000000):
    """What content.xml (or a flat document) holds: {"sheets": [{"name",
    "shown", "cells" {(row, col): (kind, value)}, "formulas" {(row, col):
    text}, "notes" {(row, col): text}, "covered" {(row, col): (kind, value)
    or None}, "merged" [(r1, r2, c1, c2)], "hidden_rows", "hidden_cols"
    (sets), "rows", "cols" (the extent its rows and columns declare)}],
    "names" [(name, scope, address or expression)], "date1904"}. Repeated
    rows and cells count as many times as they repeat; a valued one is
    stored once per copy (ValueError past max_cells). The document is read
    as a stream, each row let go of once read, so that a sheet of a
    million rows walks in the memory of its cells."""
    out = {"sheets": [], "names": [], "date1904": False}
    styles = {}
    parents = []
    sheet = None
    seen_body = False
    total = 0
    for event, e in ET.iterparse(io.BytesIO(xml), events=("start", "end")):
        if event == "start":
            parents.append(e)
            if e.tag == q("table", "table"):
                sheet = {"name": e.get(q("table", "name")), "shown": styles.get(e.get(q("table", "style-name")), True),
                         "cells": {}, "formulas": {}, "notes": {}, "covered": {}, "merged": [], "hidden_rows": set(),
                         "hidden_cols": set(), "rows": 0, "cols": 0}
            elif e.tag == q("office", "spreadsheet"):
                seen_body = True
            continue
        parents.pop()
        if e.tag == q("style", "style"):
            props = e.find(q("style", "table-properties"))
            if props is not None:
                styles[e.get(q("style", "name"))] = props.get(q("table", "display"), "true") == "true"
        elif e.tag == q("table", "null-date"):
            out["date1904"] = e.get(q("table", "date-value")) == "1904-01-01"
        elif e.tag == q("table", "table-column") and sheet is not None:
            n = count(e, "number-columns-repeated")
            if e.get(q("table", "visibility"), "visible") != "visible":
                sheet["hidden_cols"].update(range(sheet["cols"], sheet["cols"] + min(n, MAX_COLS)))
            sheet["cols"] += n
        elif e.tag == q("table", "table-row") and sheet is not None:
            total = walk_row(e, sheet, total, max_cells)
            # The row is read: let it go.
            parents[-1].remove(e)
        elif e.tag == q("table", "table"):
            out["names"] += names_in(e, sheet["name"])
            out["sheets"].append(sheet)
            sheet = None
            parents[-1].remove(e)
        elif e.tag == q("office", "spreadsheet"):
            out["names"] += names_in(e, None)
    if not seen_body:
        raise ValueError("no office:spreadsheet in the document")
    return out


def walk_row(row, sheet, total, max_cells):
    """Reads one table:table-row into sheet; the count of valued cells so far."""
    r = sheet["rows"]
    rows = count(row, "number-rows-repeated")
    if row.get(q("table", "visibility"), "visible") != "visible":
        sheet["hidden_rows"].update(range(r, r + min(rows, MAX_ROWS)))
    c = 0
    for cell in row:
        if cell.tag not in (q("table", "table-cell"), q("table", "covered-table-cell")):
            continue
        cols = count(cell, "number-columns-repeated")
        value = cell_value(cell)
        covered = cell.tag == q("table", "covered-table-cell")
        spans = (count(cell, "number-rows-spanned"), count(cell, "number-columns-spanned"))
        if spans != (1, 1):
            sheet["merged"].append((r, r + spans[0] - 1, c, c + spans[1] - 1))
        note = cell.find(q("office", "annotation"))
        if value is not None or covered or note is not None:
            total += rows * cols
            if total > max_cells:
                raise ValueError("more than %d cells hold values" % max_cells)
            formula = cell.get(q("table", "formula"))
            for dr in range(rows):
                for dc in range(cols):
                    at = (r + dr, c + dc)
                    if covered:
                        sheet["covered"][at] = value
                    elif value is not None:
                        sheet["cells"][at] = value
                    if formula is not None:
                        sheet["formulas"][at] = formula
                    if note is not None:
                        sheet["notes"][at] = text_of(note)
        c += cols
    sheet["cols"] = max(sheet["cols"], c)
    sheet["rows"] = r + rows
    return total


def names_in(holder, scope):
    found = holder.find(q("table", "named-expressions"))
    out = []
    for n in found if found is not None else ():
        address = n.get(q("table", "cell-range-address")) or n.get(q("table", "expression"))
        out.append((n.get(q("table", "name")), scope, address))
    return out


def walk(data, password=None, max_cells=5000000):
    """walk_document() of a package's content.xml or of a flat document."""
    return walk_document(read_parts(data, password)["content.xml"], max_cells)


def print_walk(path, password=None, out=sys.stdout):
    """Prints the package's entries (stored or deflated, sizes, encrypted or
    not) and each sheet's extent and cells; 1 where it cannot be read."""
    with open(path, "rb") as fh:
        data = fh.read()
    try:
        if data[:2] == b"PK":
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                for info in z.infolist():
                    print("%-28s %-8s %10d" % (info.filename, "stored" if info.compress_type == 0 else "deflated",
                                               info.file_size), file=out)
        document = walk(data, password)
    except (zipfile.BadZipFile, ET.ParseError, ValueError, KeyError, zlib.error) as e:
        print("%s: cannot be read (%s: %s)" % (path, type(e).__name__, e), file=out)
        return 1
    for sheet in document["sheets"]:
        print("sheet %r%s: %d rows, %d columns declared, %d cells" % (
            sheet["name"], "" if sheet["shown"] else " (hidden)", sheet["rows"], sheet["cols"], len(sheet["cells"])),
            file=out)
        for (r, c), (kind, value) in sorted(sheet["cells"].items())[:200]:
            print("  %s%d  %-10s %r" % (column_letters(c), r + 1, kind, value), file=out)
    for name in document["names"]:
        print("name %r (scope %s): %s" % name, file=out)
    return 0


def print_cells(path, out=sys.stdout):
    """Prints each cell that holds a value, covered cells included, a line
    each: sheet number, row, column (1-based), kind, value (numbers as
    repr gives them; a backslash, tab, line feed and carriage return in a
    text as \\, \\t, \\n and \\r), for another reader's reading to be
    checked against (tools/check-ods-writer.R)."""
    with open(path, "rb") as fh:
        document = walk(fh.read())
    for i, sheet in enumerate(document["sheets"]):
        cells = dict(sheet["cells"])
        cells.update({at: v for at, v in sheet["covered"].items() if v is not None})
        for (r, c), (kind, value) in sorted(cells.items()):
            text = repr(value) if isinstance(value, float) else str(value)
            text = text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
            print("%d\t%d\t%d\t%s\t%s" % (i + 1, r + 1, c + 1, kind, text), file=out)
    return 0


def load_script(path):
    """The names a Python script defines, as attributes: for the tools'
    scripts whose file names (make-ods-bases.py) are no module names."""
    return types.SimpleNamespace(**runpy.run_path(path))


def main(argv):
    if len(argv) == 2 and argv[0] == "--cells":
        return print_cells(argv[1])
    if argv and argv[0] == "--walk" and len(argv) in (2, 4):
        password = argv[3] if len(argv) == 4 and argv[2] == "--password" else None
        return print_walk(argv[1], password)
    flat = bool(argv) and argv[0] == "--flat"
    if flat:
        argv = argv[1:]
    if len(argv) != 2:
        sys.exit(__doc__)
    with open(argv[0], encoding="utf-8") as fh:
        description = json.load(fh)
    if flat or argv[1].endswith(".fods"):
        description["flat"] = True
    if description.get("password") and not have_cryptography():
        sys.exit(CRYPTOGRAPHY_NEEDED)
    with open(argv[1], "wb") as fh:
        write_package(description, fh)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
