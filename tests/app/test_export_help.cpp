// "Экспорт в EXCEL" and "Помощь" through the real window: the report is read back by an
// independent reader (openpyxl) and compared with the table; the desktop's opener is a script.
#include "window_fixture.h"

#include "base/utf8_path.h"
#include "data/dataset/date_format.h"
#include "data/dataset/register_table.h"
#include "host_command.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kalvet;
using namespace kalvet::test;

namespace {

// Reads the first worksheet's cells (dates as YYYY-MM-DD) and their kinds ("s" text, "n" number,
// "d <format>" date), the sheet names, the frozen pane and the font of A1.
const char* kReaderScript = R"PY(
import json, sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = {}
types = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            key = "%d,%d" % (c.row, c.column)
            cells[key] = c.value.date().isoformat() if c.is_date else str(c.value)
            types[key] = ("d " + c.number_format) if c.is_date else c.data_type
sys.stdout.write(json.dumps({"sheets": wb.sheetnames, "cells": cells, "types": types,
                             "freeze": ws.freeze_panes or "", "boldA1": bool(ws["A1"].font.b),
                             "maxRow": ws.max_row}))
)PY";

struct Report {
    QStringList sheets;
    QJsonObject cells;
    QJsonObject types;
    QString freeze;
    bool boldA1 = false;

    QString cell(int row, int column) const
    {
        return cells.value(QStringLiteral("%1,%2").arg(row).arg(column)).toString();
    }
    QString type(int row, int column) const
    {
        return types.value(QStringLiteral("%1,%2").arg(row).arg(column)).toString();
    }
    bool has(int row, int column) const { return cells.contains(QStringLiteral("%1,%2").arg(row).arg(column)); }
};

Report readReport(const QString& path)
{
    // python3 and openpyxl are the build machine's, also for a Windows build under Wine; there the
    // report lies in a temporary folder on drive Z:, the machine's root.
    HostResult python;
    try {
        python = runOnHost("/usr/bin/python3 -c " + shellQuoted(kReaderScript) + " "
                               + shellQuoted(hostPath(pathFromUtf8(path.toStdString()))),
                           std::chrono::seconds(60));
    } catch (const std::exception& error) {
        qFatal("openpyxl could not read %s: %s", qPrintable(path), error.what());
    }
    if (python.status != 0)
        qFatal("openpyxl could not read %s (exit status %d): %s", qPrintable(path), python.status,
               python.errors.c_str());
    QJsonParseError parseError;
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(python.output), &parseError).object();
    if (parseError.error != QJsonParseError::NoError)
        qFatal("the findings on %s are no JSON: %s", qPrintable(path), python.output.c_str());
    Report r;
    for (const QJsonValue& s : json.value(QStringLiteral("sheets")).toArray())
        r.sheets << s.toString();
    r.cells = json.value(QStringLiteral("cells")).toObject();
    r.types = json.value(QStringLiteral("types")).toObject();
    r.freeze = json.value(QStringLiteral("freeze")).toString();
    r.boldA1 = json.value(QStringLiteral("boldA1")).toBool();
    return r;
}

QString readText(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// A path as kalvet.cnf takes it: a backslash there starts an escape, as in every MySQL option
// file, so Windows paths are written with forward slashes.
std::string cnfPath(const std::string& path)
{
    return QDir::fromNativeSeparators(QString::fromStdString(path)).toStdString();
}

void copySample(const TempDir& dir, const char* name)
{
    std::filesystem::copy_file(std::string(KALVET_SOURCE_DIR) + "/samples/" + name, dir.file(name),
                               std::filesystem::copy_options::overwrite_existing);
}

const QStringList kHeader = {"ФИО",
                             "Пол",
                             "Дата рождения",
                             "Месяц рождения",
                             "Год рождения",
                             "Место рождения",
                             "Дата поступления",
                             "Месяц поступления",
                             "Год поступления",
                             "Статус на момент поступления"};

} // namespace

class ExportHelpTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exportWritesEveryRowAsTheGridShowsIt()
    {
        WindowFixture f("export_rows");
        copySample(f.dir(), "SPISO.xlsx");
        f.db().exec(fullRowInsert("Борисов"));
        f.db().exec(fullRowInsert("Антонов 😀", "ШО"));
        // NULLs, a date, texts as long as their columns allow.
        f.db().insertRow({{"FIO", std::string(70, 'x')},
                          {"FILIAL", "СО-2"},
                          {"PASPORT_KOGDA", "2026-06-25"},
                          {"RODSTVENNIKI", QString(256, QChar(0x0416)).toStdString()},
                          {"DAY_R", "31"},
                          {"DOGOVOR_N", "0012"},
                          {"SNILS", "1957"}});
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.SQLQuery1.recordCount(), 3u);

        ModalWatcher boxes;
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Не забудьте сохранить отчет!")});
        const std::string reportPath = f.dir().file("REPORT.xlsx");
        QCOMPARE(readText(f.dir().file("opened.txt")), QDir::toNativeSeparators(QString::fromStdString(reportPath)));

        const Report report = readReport(QString::fromStdString(reportPath));
        QCOMPARE(report.sheets.first(), QStringLiteral("Export"));
        QVERIFY2(report.boldA1, "the template's styled header row is kept");
        QCOMPARE(report.freeze, QStringLiteral("A2"));
        for (int c = 1; c <= 10; ++c)
            QCOMPARE(report.cell(1, c), kHeader[c - 1]);
        // Beyond the ten titles the header row is the template's own: no field names are added.
        const Report templ = readReport(QString::fromStdString(f.dir().file("SPISO.xlsx")));
        for (int c = 11; c <= static_cast<int>(register_table::fields().size()); ++c)
            QCOMPARE(report.cell(1, c), templ.cell(1, c));

        // Every cell against the table, in the grid's order (by FIO): integers as numbers, dates as
        // dates shown dd.mm.yyyy, texts as texts even when they look like numbers.
        const auto rows = f.db().rows("select * from spisok order by FIO");
        QCOMPARE(rows.size(), std::size_t(3));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 1; c < rows[r].size(); ++c) {
                const FieldDef& def = register_table::fields()[c];
                const int row = static_cast<int>(r) + 2;
                const int column = static_cast<int>(c);
                QCOMPARE(report.cell(row, column), rows[r][c] ? QString::fromStdString(*rows[r][c]) : QString());
                QString expectedType = def.kind == FieldKind::Int32 ? QStringLiteral("n")
                    : def.kind == FieldKind::Date                   ? QStringLiteral("d dd\\.mm\\.yyyy")
                                                                    : QStringLiteral("s");
                if (!rows[r][c])
                    expectedType.clear();
                QCOMPARE(report.type(row, column), expectedType);
            }
            QVERIFY2(!report.has(static_cast<int>(r) + 2, 44), "the key is never written");
        }
        QVERIFY(!report.has(5, 1));
        QCOMPARE(form.SQLQuery1.recNo(), 2u); // the export leaves the grid on the last row
    }

    void datesASpreadsheetCannotCountStayTextsAsTheGridShowsThem()
    {
        WindowFixture f("export_early_dates");
        copySample(f.dir(), "SPISO.xlsx");
        // Spreadsheets count days from 1900 and miscount January and February 1900.
        f.db().insertRow(
            {{"FIO", "А"}, {"FILIAL", "СО-1"}, {"PASPORT_KOGDA", "1899-12-31"}, {"RES_SUD_DATE", "1900-03-01"}});
        f.db().insertRow(
            {{"FIO", "Б"}, {"FILIAL", "СО-1"}, {"PASPORT_KOGDA", "1900-02-28"}, {"RES_SUD_DATE", "9999-12-31"}});
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.SQLQuery1.recordCount(), 2u);
        ModalWatcher boxes;
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        const Report report = readReport(QString::fromStdString(f.dir().file("REPORT.xlsx")));
        const int passportDate = 14;
        const int courtDate = 40;
        QCOMPARE(report.type(2, passportDate), QStringLiteral("s"));
        QCOMPARE(report.cell(2, passportDate), QStringLiteral("31.12.1899"));
        QCOMPARE(report.type(3, passportDate), QStringLiteral("s"));
        QCOMPARE(report.cell(3, passportDate), QStringLiteral("28.02.1900"));
        QCOMPARE(report.type(2, courtDate), QStringLiteral("d dd\\.mm\\.yyyy"));
        QCOMPARE(report.cell(2, courtDate), QStringLiteral("1900-03-01"));
        QCOMPARE(report.cell(3, courtDate), QStringLiteral("9999-12-31"));
    }

    void anEmptyRegisterGivesTheHeaderOnly()
    {
        WindowFixture f("export_empty");
        copySample(f.dir(), "SPISO.xlsx");
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        ModalWatcher boxes;
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Не забудьте сохранить отчет!")});
        const Report report = readReport(QString::fromStdString(f.dir().file("REPORT.xlsx")));
        QCOMPARE(report.cell(1, 1), QStringLiteral("ФИО"));
        QVERIFY(!report.has(2, 1));
    }

    void aPendingEditIsPostedByTheExportButNotSaved()
    {
        WindowFixture f("export_pending");
        copySample(f.dir(), "SPISO.xlsx");
        f.db().exec(fullRowInsert("Антонов"));
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        form.SQLQuery1.edit();
        form.SQLQuery1.fieldByName("FIO").setAsText("Антонов-правка");
        ModalWatcher boxes;
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(readReport(QString::fromStdString(f.dir().file("REPORT.xlsx"))).cell(2, 1),
                 QStringLiteral("Антонов-правка"));
        QCOMPARE(form.SQLQuery1.state(), DatasetState::Browse);
        QCOMPARE(form.SQLQuery1.pendingChangeCount(), 1u);
        QCOMPARE(f.db().count("FIO = 'Антонов'"), 1LL);
    }

    void withoutTheTemplateTheExportStopsAndTheEarlierReportStaysAsItWas()
    {
        WindowFixture f("export_stale");
        copySample(f.dir(), "SPISO.xlsx");
        for (const char* name : {"А", "Б", "В"})
            f.db().exec(fullRowInsert(name));
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        ModalWatcher boxes;
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        const std::string reportPath = f.dir().file("REPORT.xlsx");
        std::ifstream earlierFile(reportPath, std::ios::binary);
        const std::string earlier((std::istreambuf_iterator<char>(earlierFile)), std::istreambuf_iterator<char>());

        std::filesystem::remove(f.dir().file("SPISO.xlsx"));
        f.db().exec("delete from spisok where FIO <> 'В'");
        form.SQLTransaction1.commit();
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.SQLQuery1.recordCount(), 1u);
        boxes.clear();
        std::filesystem::remove(f.dir().file("opened.txt"));
        QTest::mouseClick(form.Button3, Qt::LeftButton);

        // The error names the report and the missing template; nothing is opened.
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
        QVERIFY2(boxes.texts()[0].contains(QDir::toNativeSeparators(QString::fromStdString(reportPath))),
                 qPrintable(boxes.texts()[0]));
        QVERIFY2(boxes.texts()[0].contains(QStringLiteral("SPISO.xlsx")), qPrintable(boxes.texts()[0]));
        QVERIFY(!std::filesystem::exists(f.dir().file("opened.txt")));
        std::ifstream laterFile(reportPath, std::ios::binary);
        const std::string later((std::istreambuf_iterator<char>(laterFile)), std::istreambuf_iterator<char>());
        QVERIFY(later == earlier);
        const Report report = readReport(QString::fromStdString(reportPath));
        QCOMPARE(report.cell(2, 1), QStringLiteral("А"));
        QCOMPARE(report.cell(4, 1), QStringLiteral("В"));
    }

    void failuresLeaveNoReportBehindAndShowTheError()
    {
        WindowFixture f("export_failures");
        f.db().exec(fullRowInsert("Антонов"));
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        const std::string report = f.dir().file("REPORT.xlsx");
        ModalWatcher boxes;

        // Before "Открыть": said plainly, and nothing is written.
        copySample(f.dir(), "SPISO.xlsx");
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("Нечего выгружать в EXCEL: реестр не открыт. Нажмите «Открыть» или "
                                            "наберите начало ФИО в поле «Поиск по ФИО».")});
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("MessageBox"));
        QVERIFY(!std::filesystem::exists(report));

        // Neither template nor report.
        std::filesystem::remove(f.dir().file("SPISO.xlsx"));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        boxes.clear();
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
        QVERIFY2(boxes.texts()[0].contains(QStringLiteral("REPORT.xlsx")), qPrintable(boxes.texts()[0]));
        QVERIFY(!std::filesystem::exists(report));
        QVERIFY(!std::filesystem::exists(f.dir().file("opened.txt")));

        // A template that is not a workbook.
        std::ofstream(f.dir().file("SPISO.xlsx")) << "not a workbook";
        boxes.clear();
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
        QVERIFY(!std::filesystem::exists(f.dir().file("opened.txt")));
    }

    void noSpreadsheetProgramIsAnErrorAfterTheReportIsSaved()
    {
        WindowFixture f("export_noapp");
        copySample(f.dir(), "SPISO.xlsx");
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 3));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        ModalWatcher boxes;
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
        QVERIFY(std::filesystem::exists(f.dir().file("REPORT.xlsx")));
    }

    void helpOpensTheManualWithTheBannerShownMeanwhile()
    {
        WindowFixture f("help_open");
        const std::string manual = f.dir().file("Руководство.docx");
        copySample(f.dir(), "Instruction.docx");
        std::filesystem::rename(f.dir().file("Instruction.docx"), kalvet::pathFromUtf8(manual));
        std::ofstream(f.dir().file("kalvet.cnf"), std::ios::app) << "manual=" << cnfPath(manual) << "\n";
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0, 0.5));

        bool bannerSeen = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            bannerSeen = bannerSeen
                || (form.Panel4->isVisible() && form.Panel4->caption() == QStringLiteral("Запускаем WORD..."));
        });
        probe.start(20);
        ModalWatcher boxes;
        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QVERIFY(bannerSeen);
        QVERIFY(boxes.seen().empty());
        QVERIFY(!form.Panel4->isVisible());
        QCOMPARE(readText(f.dir().file("opened.txt")), QDir::toNativeSeparators(QString::fromStdString(manual)));
    }

    void helpWithoutAnApplicationSaysWordCannotStart_data()
    {
        // xdg-open's codes: 3 no application; 1 bad arguments, 2 file not found, 4 the action failed.
        QTest::addColumn<int>("openerCode");
        for (int code : {1, 2, 3, 4})
            QTest::addRow("exit %d", code) << code;
    }

    void helpWithoutAnApplicationSaysWordCannotStart()
    {
        QFETCH(int, openerCode);
        WindowFixture f("help_noapp");
        copySample(f.dir(), "Instruction.docx");
        std::ofstream(f.dir().file("kalvet.cnf"), std::ios::app)
            << "manual=" << cnfPath(f.dir().file("Instruction.docx")) << "\n";
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), openerCode));
        ModalWatcher boxes;
        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Не удалось запустить Word")});
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("MessageBox"));
        QVERIFY(!form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), QStringLiteral("Запускаем WORD..."));
    }

    void helpWithTheManualMissingShowsTheErrorBoxAndHidesTheBanner()
    {
        WindowFixture f("help_missing");
        std::ofstream(f.dir().file("kalvet.cnf"), std::ios::app)
            << "manual=" << cnfPath(f.dir().file("нет.docx")) << "\n";
        TForm1& form = f.start();
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        ModalWatcher boxes;
        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t(1));
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
        QVERIFY2(boxes.texts()[0].contains(QStringLiteral("нет.docx")), qPrintable(boxes.texts()[0]));
        QVERIFY(!form.Panel4->isVisible());
        QVERIFY(!std::filesystem::exists(f.dir().file("opened.txt")));
    }
};

QTEST_MAIN(ExportHelpTest)
#include "test_export_help.moc"
