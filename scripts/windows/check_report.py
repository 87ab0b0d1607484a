#!/usr/bin/python3
"""Reads REPORT.xlsx back cell by cell and compares it with the register as the database holds
it, selected and ordered as "Открыть" with every branch ticked selects it.
    check_report.py REPORT.xlsx ADMIN.cnf
Exit code 0 when every cell holds its row's value of its type, 1 otherwise."""
import datetime
import subprocess
import sys
import xml.etree.ElementTree as ET

import openpyxl

HEADER = ["ФИО", "Пол", "Дата рождения", "Месяц рождения", "Год рождения", "Место рождения",
          "Дата поступления", "Месяц поступления", "Год поступления", "Статус на момент поступления"]
INTEGERS = {"DAY_R", "MONTH_R", "YEAR_R", "DAY_IN", "MONTH_IN", "YEAR_IN"}
DATES = {"PASPORT_KOGDA", "RES_SUD_DATE"}
NIL = "{http://www.w3.org/2001/XMLSchema-instance}nil"


def register_rows(admin_cnf):
    query = ("select * from spisok where filial in ('СО-1','СО-2','ШО') order by FIO")
    xml = subprocess.run(["mariadb", "--defaults-file=" + admin_cnf, "--xml", "orvik", "-e", query],
                         check=True, capture_output=True).stdout
    rows = []
    for row in ET.fromstring(xml).iter("row"):
        rows.append([(f.get("name"), None if f.get(NIL) == "true" else (f.text or ""))
                     for f in row.iter("field")])
    return rows


def expected(name, value):
    if value is None:
        return None
    if name in INTEGERS:
        return int(value)
    if name in DATES:
        return datetime.datetime.strptime(value, "%Y-%m-%d")
    return value


def main():
    report, admin_cnf = sys.argv[1], sys.argv[2]
    sheet = openpyxl.load_workbook(report).worksheets[0]
    problems = []
    if sheet.title != "Export":
        problems.append("the first sheet is %r, not 'Export'" % sheet.title)
    for column, title in enumerate(HEADER, start=1):
        if sheet.cell(1, column).value != title:
            problems.append("header %d is %r" % (column, sheet.cell(1, column).value))
    rows = register_rows(admin_cnf)
    if not rows:
        problems.append("the register is empty")
    for number, fields in enumerate(rows, start=2):
        for column, (name, value) in enumerate(fields[1:], start=1):  # PR_KEY is not exported
            want = expected(name, value)
            got = sheet.cell(number, column).value
            if want == "" and got is None:
                continue
            if got != want or type(got) is not type(want):
                problems.append("row %d %s: %r in the report, %r in the register"
                                % (number, name, got, want))
    if sheet.cell(len(rows) + 2, 1).value is not None:
        problems.append("rows beyond the register's %d" % len(rows))
    for problem in problems:
        print(problem, file=sys.stderr)
    print("%d rows of 43 cells compared" % len(rows), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
