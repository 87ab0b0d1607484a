#!/usr/bin/python3
"""Generates samples/SPISO.xlsx, the template workbook of the spreadsheet export.

One sheet: a bold, filled, bordered header row over the 43 exported columns, column widths
that suit their contents, the top row frozen, landscape pages. The export writes its own header
texts into row 1 columns 1..10 and the register below it.

usage: /usr/bin/python3 tools/samples/make_spiso.py [OUTPUT]   (needs Debian's python3-openpyxl)
"""
import datetime
import os
import sys
import zipfile

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter

# Header text and width (in characters) of each exported column, in sheet order.
COLUMNS = [
    ("ФИО", 34), ("Пол", 7), ("Дата рождения", 9), ("Месяц рождения", 9), ("Год рождения", 9),
    ("Место рождения", 26), ("Дата поступления", 11), ("Месяц поступления", 11),
    ("Год поступления", 11), ("Статус на момент поступления", 18),
    ("№ договора", 13), ("Паспорт", 15), ("Кем выдан паспорт", 30), ("Дата выдачи паспорта", 13),
    ("СНИЛС", 15), ("Льготы", 20), ("Инвалидность", 14), ("Дееспособность сейчас", 18),
    ("Прежнее место жительства", 28), ("Жилищно-бытовые условия", 24), ("Семейное положение", 17),
    ("Родственники", 30), ("Примечание о родственниках", 20), ("Дети", 22),
    ("Примечание о детях", 20), ("Собственность", 16), ("Доля собственности", 13),
    ("Состояние собственности", 20), ("Последняя дата по собственности", 15),
    ("Образование", 18), ("Документ об образовании", 24), ("Соц. пакет", 12), ("Филиал", 9),
    ("Отделение", 12), ("Без попечения родителей", 15), ("Решение суда о статусе сироты", 24),
    ("Под надзором", 13), ("Приказ о поступлении", 20), ("Решение суда", 22),
    ("Дата решения суда", 13), ("День и месяц выбытия", 13), ("Год выбытия", 10),
    ("Причина выбытия", 26),
]

# Fixed stamps keep the generated file the same from one run to the next.
STAMP = datetime.datetime(2026, 6, 25, 0, 0, 0)


def build(path):
    workbook = Workbook()
    sheet = workbook.active
    sheet.title = "Лист1"
    thin = Side(style="thin", color="FF7F7F7F")
    header_font = Font(name="Calibri", size=11, bold=True)
    header_fill = PatternFill("solid", fgColor="FFDDEBF7")
    header_border = Border(left=thin, right=thin, top=thin, bottom=thin)
    header_alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    for column, (title, width) in enumerate(COLUMNS, start=1):
        cell = sheet.cell(row=1, column=column, value=title)
        cell.font = header_font
        cell.fill = header_fill
        cell.border = header_border
        cell.alignment = header_alignment
        sheet.column_dimensions[get_column_letter(column)].width = width
    sheet.row_dimensions[1].height = 45
    sheet.freeze_panes = "A2"
    sheet.page_setup.orientation = "landscape"
    sheet.page_setup.paperSize = sheet.PAPERSIZE_A4

    workbook.properties.title = "Реестр ORVIK"
    workbook.properties.creator = "kalvet"
    workbook.properties.created = STAMP
    workbook.properties.modified = STAMP
    workbook.save(path)
    restamp(path)


def restamp(path):
    """Rewrites the archive with a fixed date on every entry."""
    with zipfile.ZipFile(path) as source:
        entries = [(info.filename, source.read(info.filename)) for info in source.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=STAMP.timetuple()[:6])
            info.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(info, data)


if __name__ == "__main__":
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "SPISO.xlsx")
    build(os.path.normpath(sys.argv[1] if len(sys.argv) > 1 else default))
