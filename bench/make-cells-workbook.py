#!/usr/bin/python3
"""Writes the workbook of bench/cells.R: ROWS rows of ten columns under a
header, three of them formulas as a spreadsheet application saves them.

Usage: make-cells-workbook.py ROWS OUTPUT.xlsx

Columns: an id, a category (one of 40 shared strings), an amount, a date
(styled as a date), a boolean, a note (shared strings, one per ten rows),
a plain formula (C*2), a shared formula whose first cell holds the text
and every other cell names the group (C+A, moved down the rows), a plain
formula with a text result (B&"-"&A), and a ratio. The part is written
with the standard library's zipfile, deflated, so that the shared formula
is the application's own markup (XlsxWriter writes every formula plain).
"""
import random
import sys
import zipfile

rows = int(sys.argv[1])
out = sys.argv[2]
random.seed(7)
categories = ["category %d" % i for i in range(40)]
notes = ["note %d" % i for i in range(rows // 10 + 1)]
strings = categories + notes

def sheet():
    yield ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
           '<sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="10" width="12" customWidth="1"/></cols>'
           '<sheetData><row r="1">')
    for i, name in enumerate("id category amount date paid note twice sum label ratio".split()):
        yield '<c r="%s1" t="inlineStr"><is><t>%s</t></is></c>' % ("ABCDEFGHIJ"[i], name)
    yield "</row>"
    for r in range(2, rows + 2):
        amount = round(random.uniform(0, 10000), 2)
        cat = random.randrange(40)
        cells = ['<c r="A%d"><v>%d</v></c>' % (r, r - 1),
                 '<c r="B%d" t="s"><v>%d</v></c>' % (r, cat),
                 '<c r="C%d"><v>%s</v></c>' % (r, amount),
                 '<c r="D%d" s="1"><v>%d</v></c>' % (r, 40000 + r % 3000),
                 '<c r="E%d" t="b"><v>%d</v></c>' % (r, r % 2)]
        if r % 10 == 0:
            cells.append('<c r="F%d" t="s"><v>%d</v></c>' % (r, 40 + r // 10))
        cells.append('<c r="G%d"><f>C%d*2</f><v>%s</v></c>' % (r, r, amount * 2))
        if r == 2:
            cells.append('<c r="H2"><f t="shared" ref="H2:H%d" si="0">C2+A2</f><v>%s</v></c>' % (rows + 1, amount + 1))
        else:
            cells.append('<c r="H%d"><f t="shared" si="0"/><v>%s</v></c>' % (r, amount + r - 1))
        cells.append('<c r="I%d" t="str"><f>B%d&amp;"-"&amp;A%d</f><v>%s-%d</v></c>' % (r, r, r, categories[cat], r - 1))
        cells.append('<c r="J%d"><v>%s</v></c>' % (r, random.random()))
        yield '<row r="%d">%s</row>' % (r, "".join(cells))
    yield "</sheetData></worksheet>"

parts = {
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/></Types>',
    "_rels/.rels": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
        '</Relationships>',
    "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="Cells" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
        '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
        '</Relationships>',
    "xl/styles.xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
        '<fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
        '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
        '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
        '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>',
    "xl/sharedStrings.xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" uniqueCount="%d">%s</sst>'
        % (len(strings), "".join("<si><t>%s</t></si>" % s for s in strings)),
}
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
    with z.open("xl/worksheets/sheet1.xml", "w") as part:
        for piece in sheet():
            part.write(piece.encode("utf-8"))
