// The history of changes in the real window: "История изменений…" (the grid's context menu and
// Ctrl+H) shows the current row's entries, newest first, under the grid's column titles with
// regional dates, and "Вернуть это значение" puts an old value back as a pending edit;
// "Удалённые записи…" finds deleted persons by period and name, and "Восстановить" brings one
// back as a pending new row. Each is written once by "Записать изменения". A database without
// the history says so in the windows and keeps working.
#include "window_fixture.h"

#include "data/dataset/register_table.h"
#include "history/deleted_persons_dialog.h"
#include "history/row_history_dialog.h"
#include "platform/os_identity.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <functional>

using namespace kalvet;
using namespace kalvet::test;

namespace {

const char* const kDatabase = "history_windows";

/// Runs act on the first modal window of type Dialog that opens (once), then lets it be.
template <typename Dialog>
class WhenOpened {
public:
    explicit WhenOpened(std::function<void(Dialog&)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            m_seen = true;
            m_act(*dialog);
        });
        m_timer.start();
    }
    bool seen() const { return m_seen; }

private:
    std::function<void(Dialog&)> m_act;
    QTimer m_timer;
    bool m_seen = false;
};

/// The lines of the history table as "when | who | what | column | old | new".
QStringList historyLines(const RowHistoryDialog& dialog)
{
    QStringList out;
    const QAbstractItemModel* model = dialog.table()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        out << cells.join(QStringLiteral(" | "));
    }
    return out;
}

/// The line of the history table that shows a column title, from the given line on.
int lineOf(const RowHistoryDialog& dialog, const QString& title, int from = 0)
{
    const QAbstractItemModel* model = dialog.table()->model();
    for (int row = from; row < model->rowCount(); ++row)
        if (model->index(row, 3).data().toString() == title)
            return row;
    return -1;
}

void choose(QTableView* table, int line)
{
    table->setCurrentIndex(table->model()->index(line, 4));
}

QString shown(TForm1& form, int row, const char* field)
{
    return cellIndex(form, row, field).data().toString();
}

/// Puts a value into a cell of the current row through the grid query, as typing would.
void edit(TForm1& form, const char* field, const QString& value)
{
    form.SQLQuery1.edit();
    form.SQLQuery1.fieldByName(field).setAsText(value.toStdString());
    form.SQLQuery1.post();
}

/// A local date and time as the history window shows it: "dd.MM.yyyy HH:mm:ss".
const QRegularExpression kWhen(QStringLiteral(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$)"));

} // namespace

class HistoryWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theGridOffersTheHistoryInItsContextMenuAndOnCtrlH();
    void rowHistoryShowsTheEntriesNewestFirstUnderTheGridsTitles();
    void anOldValuePutBackIsSavedOnceByTheNextSave();
    void anEmptyTextAndNullAreShownApartAndPutBackAsTheyWere();
    void aDeletedPersonIsFoundAndRestoredAsANewRow();
    void restoringTwiceAsksFirst();
    void aNewRowOrNoRowHasNoHistoryYet();
    void aDatabaseWithoutHistorySaysSoAndKeepsWorking();
};

void HistoryWindowsTest::theGridOffersTheHistoryInItsContextMenuAndOnCtrlH()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Иванов"));
    TForm1& form = f.startAndOpen();
    QCOMPARE(form.DBGrid1->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList items;
    for (QAction* action : form.DBGrid1->actions())
        items << action->text();
    QCOMPARE(items, (QStringList{QStringLiteral("История изменений…"), QStringLiteral("Удалённые записи…")}));
    QCOMPARE(form.HistoryItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));

    QVERIFY(gridHasFocus(form));
    QString caption;
    WhenOpened<RowHistoryDialog> opened([&](RowHistoryDialog& dialog) {
        caption = dialog.findChild<QLabel*>(QStringLiteral("CaptionLabel"))->text();
        dialog.reject();
    });
    press(Qt::Key_H, Qt::ControlModifier);
    QVERIFY(opened.seen());
    QCOMPARE(
        caption,
        QStringLiteral("Иванов, запись %1").arg(QString::fromStdString(*f.db().value("select PR_KEY from spisok"))));
}

void HistoryWindowsTest::rowHistoryShowsTheEntriesNewestFirstUnderTheGridsTitles()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Иванов"));
    f.db().exec(fullRowInsert("Петров"));
    ModalWatcher boxes;
    TForm1& form = f.startAndOpen();
    f.moveToName("Иванов");
    edit(form, "PASPORT", QStringLiteral("4510 123456"));
    edit(form, "PASPORT_KOGDA", QStringLiteral("05.06.2021"));
    edit(form, "SOB_DATE_LAST", QString()); // emptied: shown as empty
    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    f.moveToName("Иванов");

    QStringList lines;
    WhenOpened<RowHistoryDialog> opened([&](RowHistoryDialog& dialog) {
        lines = historyLines(dialog);
        dialog.reject();
    });
    form.HistoryItem->trigger();
    QVERIFY(opened.seen());

    // The save's entry first: each changed column under its title, dates in the regional form.
    QCOMPARE(lines.size(), 3 + 43);
    const QStringList first = lines[0].split(QStringLiteral(" | "));
    QVERIFY2(kWhen.match(first[0]).hasMatch(), qPrintable(first[0]));
    const QString who = first[1];
    QVERIFY2(who.endsWith(QStringLiteral("; %1, %2")
                              .arg(QString::fromStdString(osUserName()), QString::fromStdString(computerName()))),
             qPrintable(who));
    QVERIFY2(who.startsWith(QString::fromStdString(f.db().settings().user) + QLatin1Char('@')), qPrintable(who));
    QCOMPARE(first.mid(2),
             (QStringList{QStringLiteral("изменена"), QStringLiteral("Паспорт"), QStringLiteral("x"),
                          QStringLiteral("4510 123456")}));
    QCOMPARE(lines[1], QStringLiteral(" |  |  | Дата выдачи паспорта | 04.03.2020 | 05.06.2021"));
    QCOMPARE(lines[2], QStringLiteral(" |  |  | Последняя дата по собственности | x | "));
    // The row's addition, from the test's own client: its account only, every value new.
    const QStringList added = lines[3].split(QStringLiteral(" | "));
    QCOMPARE(added[1].contains(QLatin1Char(';')), false);
    QCOMPARE(added.mid(2),
             (QStringList{QStringLiteral("добавлена"), QStringLiteral("ФИО"), QString(), QStringLiteral("Иванов")}));
    QVERIFY(lines.contains(QStringLiteral(" |  |  | Дата выдачи паспорта |  | 04.03.2020")));
}

void HistoryWindowsTest::anOldValuePutBackIsSavedOnceByTheNextSave()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Иванов"));
    ModalWatcher boxes;
    TForm1& form = f.startAndOpen();
    f.moveToName("Иванов");
    edit(form, "PASPORT", QStringLiteral("4510 999999")); // the mistake
    click(form.Button4);
    f.moveToName("Иванов");
    const int row = static_cast<int>(form.SQLQuery1.recNo());

    WhenOpened<RowHistoryDialog> opened([&](RowHistoryDialog& dialog) {
        choose(dialog.table(), lineOf(dialog, QStringLiteral("Паспорт")));
        click(dialog.putBackButton());
    });
    form.HistoryItem->trigger();
    QVERIFY(opened.seen());
    QCOMPARE(shown(form, row, "PASPORT"), QStringLiteral("x"));
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), std::size_t(1));
    QCOMPARE(*f.db().value("select PASPORT from spisok"), std::string("4510 999999"));
    QVERIFY(form.hasUnsavedChanges());

    const auto entries = [&] { return std::stoi(*f.db().value("select count(*) from kalvet_history")); };
    const int before = entries();
    click(form.Button4);
    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(*f.db().value("select PASPORT from spisok"), std::string("x"));
    QCOMPARE(entries(), before + 1);
    QCOMPARE(*f.db().value("select concat(v.old_value, '>', v.new_value) from kalvet_history h join "
                           "kalvet_history_values v on v.entry_id = h.id order by h.id desc limit 1"),
             std::string("4510 999999>x"));
}

void HistoryWindowsTest::anEmptyTextAndNullAreShownApartAndPutBackAsTheyWere()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Иванов"));
    f.db().exec("update spisok set SOB_DATE_LAST = '', YEAR_OUT = NULL");
    ModalWatcher boxes;
    TForm1& form = f.startAndOpen();
    f.moveToName("Иванов");
    edit(form, "SOB_DATE_LAST", QStringLiteral("01.2020"));
    edit(form, "YEAR_OUT", QStringLiteral("2024"));
    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());

    // Each column's line of the save's entry: an empty text reads «(пусто)» in italics, NULL an
    // empty cell; then its old value is put back.
    struct Case {
        QString title, before, after;
        bool italic;
    };
    const QString emptyText = QStringLiteral("(пусто)");
    const Case cases[]
        = {{QStringLiteral("Последняя дата по собственности"), emptyText, QStringLiteral("01.2020"), true},
           {QStringLiteral("Год выбытия"), QString(), QStringLiteral("2024"), false}};
    for (const Case& c : cases) {
        f.moveToName("Иванов");
        QString line;
        bool italic = !c.italic;
        WhenOpened<RowHistoryDialog> opened([&](RowHistoryDialog& dialog) {
            const int at = lineOf(dialog, c.title);
            line = historyLines(dialog).value(at);
            italic = dialog.table()->model()->index(at, 4).data(Qt::FontRole).value<QFont>().italic();
            choose(dialog.table(), at);
            click(dialog.putBackButton());
        });
        form.HistoryItem->trigger();
        QVERIFY(opened.seen());
        QCOMPARE(line.section(QStringLiteral(" | "), 3),
                 QStringLiteral("%1 | %2 | %3").arg(c.title, c.before, c.after));
        QCOMPARE(italic, c.italic);
    }
    const int row = static_cast<int>(form.SQLQuery1.recNo());
    QCOMPARE(shown(form, row, "SOB_DATE_LAST"), QString());
    QCOMPARE(shown(form, row, "YEAR_OUT"), QString());
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), std::size_t(1));

    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(f.db().rows("select SOB_DATE_LAST, YEAR_OUT from spisok"),
             (std::vector<std::vector<std::optional<std::string>>>{{std::string(), std::nullopt}}));

    // The put-back's own entry shows the same two apart, now as the values after it.
    f.moveToName("Иванов");
    QStringList lines;
    WhenOpened<RowHistoryDialog> opened([&](RowHistoryDialog& dialog) {
        lines = historyLines(dialog);
        dialog.reject();
    });
    form.HistoryItem->trigger();
    QVERIFY(opened.seen());
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
    QCOMPARE(lines[0].section(QStringLiteral(" | "), 2),
             QStringLiteral("изменена | Последняя дата по собственности | 01.2020 | (пусто)"));
    QCOMPARE(lines[1], QStringLiteral(" |  |  | Год выбытия | 2024 | "));
}

void HistoryWindowsTest::aDeletedPersonIsFoundAndRestoredAsANewRow()
{
    WindowFixture f(kDatabase);
    for (const char* fio : {"Иванов", "Иваненко", "Петров"})
        f.db().exec(fullRowInsert(fio));
    f.db().exec("update spisok set SNILS = '123-456-789 00' where FIO = 'Иванов'");
    const std::string oldKey = *f.db().value("select PR_KEY from spisok where FIO = 'Иванов'");
    f.db().exec("delete from spisok where FIO in ('Иванов', 'Иваненко')");
    ModalWatcher boxes;
    TForm1& form = f.startAndOpen();
    const int rows = form.DBGrid1->model()->rowCount();

    QStringList listed, narrowed;
    QString noticeAfterSearch;
    WhenOpened<DeletedPersonsDialog> opened([&](DeletedPersonsDialog& dialog) {
        for (int row = 0; row < dialog.table()->rowCount(); ++row)
            listed << dialog.table()->item(row, 1)->text();
        dialog.nameEdit()->setText(QStringLiteral("Иванов"));
        click(dialog.findChild<QPushButton*>(QStringLiteral("FindButton")));
        for (int row = 0; row < dialog.table()->rowCount(); ++row)
            narrowed << dialog.table()->item(row, 1)->text();
        noticeAfterSearch = dialog.notice()->text();
        dialog.table()->selectRow(0);
        click(dialog.restoreButton());
    });
    form.DeletedItem->trigger();
    QVERIFY(opened.seen());
    listed.sort();
    QCOMPARE(listed, (QStringList{QStringLiteral("Иваненко"), QStringLiteral("Иванов")}));
    QCOMPARE(narrowed, QStringList{QStringLiteral("Иванов")});
    QVERIFY2(noticeAfterSearch.contains(QStringLiteral("Найдено удалённых записей: 1")), qPrintable(noticeAfterSearch));

    // A new pending row at the end, with the deleted row's values, the current row.
    QCOMPARE(form.DBGrid1->model()->rowCount(), rows + 1);
    QCOMPARE(static_cast<int>(form.SQLQuery1.recNo()), rows);
    QCOMPARE(shown(form, rows, "FIO"), QStringLiteral("Иванов"));
    QCOMPARE(shown(form, rows, "SNILS"), QStringLiteral("123-456-789 00"));
    QCOMPARE(shown(form, rows, "PASPORT_KOGDA"), QStringLiteral("04.03.2020"));
    QCOMPARE(f.db().count("FIO = 'Иванов'"), 0LL);

    click(form.Button4);
    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(f.db().count("FIO = 'Иванов' and SNILS = '123-456-789 00'"), 1LL);
    QCOMPARE(*f.db().value("select count(*) from kalvet_history where kind = 'restored'"), std::string("1"));
    QCOMPARE(*f.db().value("select restored_from from kalvet_history where kind = 'restored'"), oldKey);
}

void HistoryWindowsTest::restoringTwiceAsksFirst()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Иванов"));
    const std::string oldKey = *f.db().value("select PR_KEY from spisok");
    f.db().exec("delete from spisok");
    f.db().exec("set @kalvet_restored_from = " + oldKey);
    f.db().exec(fullRowInsert("Иванов"));
    f.db().exec("set @kalvet_restored_from = NULL");
    const std::string newKey = *f.db().value("select PR_KEY from spisok");
    ModalWatcher boxes(QMessageBox::No);
    TForm1& form = f.startAndOpen();

    QString restoredColumn;
    WhenOpened<DeletedPersonsDialog> opened([&](DeletedPersonsDialog& dialog) {
        restoredColumn = dialog.table()->item(0, 4)->text();
        dialog.table()->selectRow(0);
        click(dialog.restoreButton()); // asks; "Нет" keeps the window open
        QVERIFY(dialog.isVisible());
        dialog.reject();
    });
    form.DeletedItem->trigger();
    QVERIFY(opened.seen());
    QCOMPARE(restoredColumn, QStringLiteral("да, запись %1").arg(QString::fromStdString(newKey)));
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Эта запись уже восстановлена: запись %1. Восстановить её ещё раз?")
                             .arg(QString::fromStdString(newKey))});
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), std::size_t(0));
}

void HistoryWindowsTest::aNewRowOrNoRowHasNoHistoryYet()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Иванов"));
    ModalWatcher boxes;
    TForm1& form = f.start();
    form.HistoryItem->trigger(); // nothing open yet
    click(form.Button1);
    form.SQLQuery1.append();
    form.HistoryItem->trigger();
    const QString text = QStringLiteral("История изменений есть у записанных строк реестра: откройте реестр и выберите "
                                        "строку. У новой строки история появится, когда её запишут.");
    QCOMPARE(boxes.texts(), (QStringList{text, text}));
}

void HistoryWindowsTest::aDatabaseWithoutHistorySaysSoAndKeepsWorking()
{
    WindowFixture f(kDatabase);
    for (const char* statement :
         {"drop trigger kalvet_history_insert", "drop trigger kalvet_history_update",
          "drop trigger kalvet_history_delete", "drop table kalvet_history_values", "drop table kalvet_history"})
        f.db().exec(statement);
    f.db().exec(fullRowInsert("Иванов"));
    ModalWatcher boxes;
    TForm1& form = f.startAndOpen();

    QString rowNotice, deletedNotice;
    bool tableShown = true;
    WhenOpened<RowHistoryDialog> rowHistory([&](RowHistoryDialog& dialog) {
        rowNotice = dialog.findChild<QLabel*>(QStringLiteral("NoticeLabel"))->text();
        tableShown = dialog.table()->isVisible();
        dialog.reject();
    });
    form.HistoryItem->trigger();
    QVERIFY(rowHistory.seen());
    WhenOpened<DeletedPersonsDialog> deleted([&](DeletedPersonsDialog& dialog) {
        deletedNotice = dialog.notice()->text();
        dialog.reject();
    });
    form.DeletedItem->trigger();
    QVERIFY(deleted.seen());
    for (const QString& notice : {rowNotice, deletedNotice}) {
        QVERIFY2(notice.startsWith(QStringLiteral("В этой базе данных история изменений не ведётся")),
                 qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("mariadb orvik < sql/schema.sql")), qPrintable(notice));
    }
    QVERIFY(!tableShown);

    f.moveToName("Иванов");
    edit(form, "OTDEL", QStringLiteral("А"));
    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(f.db().count("OTDEL = 'А'"), 1LL);
}

QTEST_MAIN(HistoryWindowsTest)
#include "test_history_windows.moc"
