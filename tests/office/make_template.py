#!/usr/bin/python3
"""Builds the small template workbooks the export tests fill.

usage: make_template.py VARIANT PATH
  styled    a formatted first sheet (styled header in row 1 over 43 columns, column widths,
            frozen top row), a formula in C5 listed in a calculation chain, a cell outside the
            written columns (AV3), a row far below (row 40), a second sheet "Справка"
  prefixed  a hand-written workbook whose sheet uses the prefix x: for the spreadsheet
            namespace and has neither <sheetPr> nor <dimension>; shared strings in C1 and AT2;
            cells without references in rows 3, 5 and 6, and row 6 without its number
  bare      a hand-written workbook whose sheet has a <sheetPr>, no <dimension> and an empty
            <sheetData/>
  referring a first sheet "Лист 1" referred to by name: print titles, a filter range and a
            named range "Годы" in the defined names; by its own cell A50 (a count of column A),
            hyperlink (B50) and data validation (B2:B49); a second sheet "Итоги" whose formulas sum
            and count the first sheet's columns E and C and hold a text that only looks like a
            reference; a hyperlink to the first sheet
  blanks-WHERE-MIB
            the styled template with MIB MiB of blanks in its sheet: WHERE is "rows" (between
            the rows), "head" (before sheetData) or "row" (in a row, between its cells); or
            with a text of MIB MiB in cell A30 (WHERE "text")
  nosheet   a zip archive that holds no workbook
  broken    a workbook whose sheet XML is cut off in the middle of a row
"""
import sys
import zipfile

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"


def styled(path):
    from openpyxl import Workbook
    from openpyxl.styles import Border, Font, PatternFill, Side

    wb = Workbook()
    ws = wb.active
    ws.title = "Лист1"
    thin = Side(style="thin", color="FF000000")
    for column in range(1, 44):
        cell = ws.cell(row=1, column=column, value="Заголовок %d" % column)
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="FFD9E1F2")
        cell.border = Border(left=thin, right=thin, top=thin, bottom=thin)
    ws.column_dimensions["A"].width = 40
    ws.column_dimensions["B"].width = 12
    ws.column_dimensions["AQ"].width = 25
    ws.freeze_panes = "A2"
    ws["C5"] = "=1+1"
    ws["AV3"] = "вне области"
    ws["A40"] = "ниже"
    help_sheet = wb.create_sheet("Справка")
    help_sheet["A1"] = "вторая страница"
    wb.save(path)
    add_excel_parts(path, "C5", ["Лист1", "Справка"])


def add_excel_parts(path, cell, titles):
    """Adds what Excel writes and openpyxl does not: a calculation chain listing `cell` and
    the sheet titles in the extended properties."""
    with zipfile.ZipFile(path) as source:
        parts = {name: source.read(name) for name in source.namelist()}
    parts["docProps/app.xml"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" '
        'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
        '<Application>Microsoft Excel</Application><HeadingPairs><vt:vector size="2" baseType="variant">'
        '<vt:variant><vt:lpstr>Листы</vt:lpstr></vt:variant><vt:variant><vt:i4>%d</vt:i4></vt:variant>'
        '</vt:vector></HeadingPairs><TitlesOfParts><vt:vector size="%d" baseType="lpstr">%s</vt:vector>'
        '</TitlesOfParts></Properties>' % (
            len(titles), len(titles), "".join("<vt:lpstr>%s</vt:lpstr>" % t for t in titles))).encode()
    parts["xl/calcChain.xml"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<calcChain xmlns="%s"><c r="%s" i="1"/></calcChain>' % (MAIN_NS, cell)).encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    rels = rels.replace(
        "</Relationships>",
        '<Relationship Id="rIdCalc" Target="calcChain.xml" Type="%s/calcChain"/></Relationships>' % REL_NS)
    parts["xl/_rels/workbook.xml.rels"] = rels.encode()
    types = parts["[Content_Types].xml"].decode()
    types = types.replace(
        "</Types>",
        '<Override PartName="/xl/calcChain.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
    parts["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in parts.items():
            target.writestr(name, data)


def referring(path):
    from openpyxl import Workbook
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.hyperlink import Hyperlink

    wb = Workbook()
    ws = wb.active
    ws.title = "Лист 1"
    for column in range(1, 11):
        ws.cell(row=1, column=column, value="Заголовок %d" % column)
    ws.print_title_rows = "1:1"
    ws.auto_filter.ref = "A1:J1"
    ws["A50"] = "=COUNTA('Лист 1'!A2:A49)"
    ws["B50"] = "к итогам"
    ws["B50"].hyperlink = Hyperlink(ref="B50", location="'Лист 1'!A1")
    from openpyxl.worksheet.datavalidation import DataValidation
    validation = DataValidation(type="list", formula1="'Лист 1'!$B$2:$B$4")
    validation.add("B2:B49")
    ws.add_data_validation(validation)
    wb.defined_names.append(DefinedName("Годы", attr_text="'Лист 1'!$E$2:$E$100"))
    summary = wb.create_sheet("Итоги")
    summary["A1"] = "=SUM('Лист 1'!E2:E100)"
    summary["A2"] = "=COUNT('лист 1'!C:C)"
    summary["A3"] = "=SUM(Годы)"
    summary["A4"] = '="\'Лист 1\'!A1"'
    summary["A5"] = "к списку"
    summary["A5"].hyperlink = Hyperlink(ref="A5", location="'Лист 1'!A1")
    wb.save(path)


PREFIXED_ROWS = (
    '<x:row r="1"><x:c r="C1" t="s"><x:v>1</x:v></x:c></x:row>'
    '<x:row r="2" spans="46:46"><x:c r="AT2" t="s"><x:v>0</x:v></x:c></x:row>'
    '<x:row r="3"><x:c><x:v>5</x:v></x:c><x:c><x:v>6</x:v></x:c></x:row>'
    '<x:row r="5"><x:c><x:v>1</x:v></x:c></x:row>'
    '<x:row><x:c r="B6"><x:v>7</x:v></x:c><x:c><x:v>8</x:v></x:c></x:row>')


def prefixed(path):
    hand_written(path, "x:", '<x:sheetData>%s</x:sheetData>' % PREFIXED_ROWS)


def bare(path):
    hand_written(path, "", "<sheetPr><tabColor rgb=\"FFFF0000\"/></sheetPr><sheetData/>")


def hand_written(path, prefix, sheet_content):
    p = prefix
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
            '</Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
            'Target="xl/workbook.xml"/></Relationships>' % (PKG_REL_NS, REL_NS),
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<%sworkbook %s xmlns:r="%s"><%ssheets>'
            '<%ssheet name="Data" sheetId="1" r:id="rId1"/></%ssheets></%sworkbook>'
            % (p, namespace(p), REL_NS, p, p, p, p),
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" '
            'Target="/xl/worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/sharedStrings" '
            'Target="sharedStrings.xml"/></Relationships>' % (PKG_REL_NS, REL_NS, REL_NS),
        "xl/sharedStrings.xml":
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<sst xmlns="%s" count="2" uniqueCount="2"><si><t>общая строка</t></si>'
            '<si><t>заменяемая</t></si></sst>' % MAIN_NS,
        "xl/worksheets/sheet1.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<%sworksheet %s>%s</%sworksheet>' % (p, namespace(p), sheet_content, p),
    }
    write_parts(path, parts)


def namespace(prefix):
    return 'xmlns%s="%s"' % ((":" + prefix[:-1]) if prefix else "", MAIN_NS)


def nosheet(path):
    write_parts(path, {"readme.txt": "not a workbook"})


def broken(path):
    styled(path)
    with zipfile.ZipFile(path) as source:
        parts = {name: source.read(name) for name in source.namelist()}
    sheet = parts["xl/worksheets/sheet1.xml"]
    cut = sheet.index(b"<row r=\"3\"")
    parts["xl/worksheets/sheet1.xml"] = sheet[:cut + 20]
    write_parts(path, parts)


def blanks(path, where, mebibytes):
    styled(path)
    with zipfile.ZipFile(path) as source:
        parts = {name: source.read(name) for name in source.namelist()}
    sheet = parts["xl/worksheets/sheet1.xml"]
    filler = b" " * (mebibytes << 20)
    if where == "rows":
        sheet = sheet.replace(b"<sheetData>", b"<sheetData>" + filler, 1)
    elif where == "head":
        sheet = sheet.replace(b"<sheetData>", filler + b"<sheetData>", 1)
    elif where == "row":
        sheet = sheet.replace(b'<c r="A40"', filler + b'<c r="A40"', 1)
    elif where == "text":
        text = b'<row r="30"><c r="A30" t="inlineStr"><is><t>' + b"x" * (mebibytes << 20) + b"</t></is></c></row>"
        sheet = sheet.replace(b'<row r="40"', text + b'<row r="40"', 1)
    else:
        raise SystemExit("unknown place " + where)
    parts["xl/worksheets/sheet1.xml"] = sheet
    write_parts(path, parts)


def write_parts(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in parts.items():
            target.writestr(name, data)


if __name__ == "__main__":
    if sys.argv[1].startswith("blanks-"):
        _, where, size = sys.argv[1].split("-")
        blanks(sys.argv[2], where, int(size))
        sys.exit(0)
    {"styled": styled, "referring": referring, "prefixed": prefixed, "bare": bare, "nosheet": nosheet, "broken": broken}[sys.argv[1]](sys.argv[2])
