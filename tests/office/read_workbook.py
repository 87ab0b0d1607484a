#!/usr/bin/python3
"""Reads a filled workbook back with openpyxl, as an independent reader, and prints what the
export tests check, one fact per line, tab-separated; texts are given as UTF-8 hex.

  sheet   INDEX NAME
  cell    ROW COLUMN VALUE                  every cell of the first sheet that has a value
                                            (a date as YYYY-MM-DD)
  type    ROW COLUMN KIND FORMAT            the same cells: KIND s (text), n (number), d (date),
                                            f (formula), b (boolean); FORMAT their number format
  other   ROW COLUMN VALUE                  every cell of the second sheet that has a value
  style   ROW COLUMN BOLD FILL BORDER       formatting of the first sheet's row 1
  width   COLUMN WIDTH                      column widths of the first sheet
  freeze  CELL                              frozen pane of the first sheet
  dimension DECLARED ACTUAL                 <dimension> of the first sheet and its cells' range
  ordered YES|NO                            rows and cells of the first sheet in order
  part    NAME                              every part in the archive
  zip     OK|problem                        CRCs, and no Zip64 header on any entry
  title   NAME                              sheet titles in docProps/app.xml
  override PART                             part names of the content type overrides
  target  TARGET                            targets of the workbook's relationships
  xf      INDEX XML                         the cell formats (cellXfs) of the styles part
  defined NAME VALUE                        the workbook's defined names and what they refer to
"""
import datetime
import re
import struct
import sys
import zipfile
from xml.etree import ElementTree

import openpyxl.reader.excel
from openpyxl import load_workbook
from openpyxl.cell.text import Text
from openpyxl.utils import column_index_from_string, get_column_letter
from openpyxl.xml.constants import SHEET_MAIN_NS
from openpyxl.xml.functions import iterparse

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def raw_string_table(xml_source):
    """openpyxl's shared strings without its partial unescaping (it drops every "x005F_"), so
    that shared and inline strings are both decoded once, by excel_text."""
    strings = []
    for _, node in iterparse(xml_source):
        if node.tag == "{%s}si" % SHEET_MAIN_NS:
            strings.append(Text.from_tree(node).content)
            node.clear()
    return strings


openpyxl.reader.excel.read_string_table = raw_string_table


def hexed(text):
    return str(text).encode("utf-8").hex()


def excel_text(value):
    """Texts as Excel reads them: _xHHHH_ stands for the character HHHH."""
    if isinstance(value, str):
        return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), value)
    return value


def first_sheet_part(archive):
    workbook = archive.read("xl/workbook.xml").decode()
    rels = archive.read("xl/_rels/workbook.xml.rels").decode()
    rid = re.search(r'<(?:\w+:)?sheet\b[^>]*?\b\w+:id="([^"]+)"', workbook).group(1)
    for rel in re.finditer(r"<Relationship\b[^>]*>", rels):
        if 'Id="%s"' % rid in rel.group(0):
            target = re.search(r'Target="([^"]+)"', rel.group(0)).group(1)
            return target.lstrip("/") if target.startswith("/") else "xl/" + target
    raise SystemExit("no first sheet")


def check_zip(path, archive):
    if archive.testzip() is not None:
        return "crc"
    with open(path, "rb") as raw:
        data = raw.read()
    for info in archive.infolist():
        if info.extract_version >= 45 or b"\x01\x00" in info.extra[:2]:
            return "zip64-central:" + info.filename
        header = data[info.header_offset:info.header_offset + 30]
        version, = struct.unpack("<H", header[4:6])
        name_length, extra_length = struct.unpack("<HH", header[26:30])
        extra = data[info.header_offset + 30 + name_length:info.header_offset + 30 + name_length + extra_length]
        if version >= 45 or extra[:2] == b"\x01\x00":
            return "zip64-local:" + info.filename
    return "OK"


def sheet_facts(xml):
    declared = re.search(r'<(?:\w+:)?dimension ref="([^"]+)"', xml)
    positions = []
    ordered = True
    last_row = 0
    for row in re.finditer(r'<(?:\w+:)?row\b[^>]*?\br="(\d+)"[^>]*?(/?)>', xml):
        number = int(row.group(1))
        ordered = ordered and number > last_row
        last_row = number
    last = (0, 0)
    for cell in re.finditer(r'<(?:\w+:)?c\b[^>]*?\br="([A-Z]+)(\d+)"', xml):
        position = (int(cell.group(2)), column_index_from_string(cell.group(1)))
        ordered = ordered and (position[0] > last[0] or (position[0] == last[0] and position[1] > last[1]))
        last = position
        positions.append(position)
    if positions:
        rows = [p[0] for p in positions]
        columns = [p[1] for p in positions]
        first = "%s%d" % (get_column_letter(min(columns)), min(rows))
        end = "%s%d" % (get_column_letter(max(columns)), max(rows))
        actual = first if first == end else first + ":" + end
    else:
        actual = "A1"
    return (declared.group(1) if declared else "-"), actual, ordered


def main(path):
    out = []
    with zipfile.ZipFile(path) as archive:
        out.append("zip\t" + check_zip(path, archive))
        for name in archive.namelist():
            out.append("part\t" + name)
        declared, actual, ordered = sheet_facts(archive.read(first_sheet_part(archive)).decode())
        out.append("dimension\t%s\t%s" % (declared, actual))
        out.append("ordered\t" + ("YES" if ordered else "NO"))
        types = archive.read("[Content_Types].xml").decode()
        for part in re.findall(r'<Override\b[^>]*\bPartName="([^"]+)"', types):
            out.append("override\t" + part)
        rels = archive.read("xl/_rels/workbook.xml.rels").decode()
        for target in re.findall(r'<Relationship\b[^>]*\bTarget="([^"]+)"', rels):
            out.append("target\t" + target)
        styles = [name for name in archive.namelist() if name.endswith("styles.xml") and name.startswith("xl/")]
        if styles:
            xml = archive.read(styles[0]).decode()
            cell_xfs = re.search(r"<(?:\w+:)?cellXfs\b[^>]*>(.*?)</(?:\w+:)?cellXfs>", xml, re.S)
            if cell_xfs:
                formats = re.findall(r"<(?:\w+:)?xf\b(?:[^>]*/>|.*?</(?:\w+:)?xf>)", cell_xfs.group(1), re.S)
                for index, xf in enumerate(formats):
                    out.append("xf\t%d\t%s" % (index, hexed(xf)))
        book = ElementTree.fromstring(archive.read("xl/workbook.xml"))
        for defined in book.iter("{%s}definedName" % SHEET_MAIN_NS):
            out.append("defined\t%s\t%s" % (hexed(defined.get("name")), hexed(defined.text or "")))
        if "docProps/app.xml" in archive.namelist():
            app = archive.read("docProps/app.xml").decode()
            titles = re.search(r"<TitlesOfParts>(.*?)</TitlesOfParts>", app, re.S)
            if titles:
                for title in re.findall(r"<vt:lpstr>(.*?)</vt:lpstr>", titles.group(1)):
                    out.append("title\t" + hexed(title))

    workbook = load_workbook(path)
    for index, sheet in enumerate(workbook.worksheets):
        out.append("sheet\t%d\t%s" % (index, hexed(sheet.title)))
    first = workbook.worksheets[0]
    for row in first.iter_rows():
        for cell in row:
            if cell.value is not None:
                value = cell.value
                if isinstance(value, datetime.datetime):
                    value = value.date().isoformat()
                out.append("cell\t%d\t%d\t%s" % (cell.row, cell.column, hexed(excel_text(value))))
                kind = "d" if cell.is_date else cell.data_type
                out.append("type\t%d\t%d\t%s\t%s" % (cell.row, cell.column, kind, hexed(cell.number_format)))
    for cell in first[1]:
        border = cell.border.left.style or "-"
        fill = cell.fill.fgColor.rgb if cell.fill.fill_type else "-"
        out.append("style\t1\t%d\t%d\t%s\t%s" % (cell.column, 1 if cell.font.b else 0, fill, border))
    for letter, dimension in first.column_dimensions.items():
        if dimension.width:
            out.append("width\t%s\t%g" % (letter, dimension.width))
    out.append("freeze\t%s" % (first.freeze_panes or "-"))
    if len(workbook.worksheets) > 1:
        for row in workbook.worksheets[1].iter_rows():
            for cell in row:
                if cell.value is not None:
                    out.append("other\t%d\t%d\t%s" % (cell.row, cell.column, hexed(cell.value)))

    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
