// The operator's editing workflow in the real window: branch selection, full-name search, editing
// in the grid, saving, and what the table holds afterwards.
#include "window_fixture.h"

#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"

#include <QApplication>
#include <QtTest>

#include <algorithm>
#include <filesystem>

using namespace kalvet;
using namespace kalvet::test;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

const char* const kDatabase = "editing_workflow";

/// What the grid shows in a cell.
QString shown(TForm1& form, int row, const char* field)
{
    return cellIndex(form, row, field).data().toString();
}

/// What the grid shows in one column, top to bottom.
QStringList shownColumn(TForm1& form, const char* field)
{
    QStringList out;
    for (int row = 0; row < form.DBGrid1->model()->rowCount(); ++row)
        out << shown(form, row, field);
    return out;
}

/// The row indicator's mark at a row.
QString indicator(TForm1& form, int row)
{
    return form.DBGrid1->model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

/// The Enter key (the grid's editor ends the edit on it).
void enter()
{
    press(Qt::Key_Return);
}

std::string text(const std::optional<std::string>& value)
{
    return value.value_or("<NULL>");
}

/// The rows of a select as "a|b|c" lines, NULL written as <NULL>.
QStringList lines(const Rows& rows)
{
    QStringList out;
    for (const auto& row : rows) {
        QStringList values;
        for (const auto& v : row)
            values << QString::fromStdString(text(v));
        out << values.join(u'|');
    }
    return out;
}

} // namespace

class EditingWorkflowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void branchSelection_data();
    void branchSelection();

    void searchByBeginningOfName_data();
    void searchByBeginningOfName();
    void emptySearchShowsEveryNamedRowWhateverTheTicks();
    void searchBeforeOpenOpensTheRegister();
    void openAfterSearchReturnsToTheBranches();
    void keystrokeInSearchDropsUnsavedEdits();

    void operatorSession();
    void typingRightAfterClickingTheCurrentCellEditsIt();
    void downOnTheLastRowAppendsARow();
    void insertWhileTypingKeepsTheTypingInItsRow();
    void escapeCancelsTheCellThenTheRow();
    void removingARowLeavesTheCursorOnTheNextOne_data();
    void removingARowLeavesTheCursorOnTheNextOne();
    void refusedValueKeepsTheRowsOtherEdits_data();
    void refusedValueKeepsTheRowsOtherEdits();
    void emptiedFullNameKeepsTheRowInEdit();
    void untouchedNewRowIsSavedWithItsDefaults();
    void saveRejectedPartWayKeepsTheCacheAndRetriesOnce();
    void saveBeforeAnySelectionChangesNothing();
    void editorTakesAtMostTheColumnsSizeInCharacters_data();
    void editorTakesAtMostTheColumnsSizeInCharacters();
    void busyCursorWhileHandlersWork();
};

// --- Branch selection ---------------------------------------------------------------------------

void EditingWorkflowTest::branchSelection_data()
{
    QTest::addColumn<bool>("so1");
    QTest::addColumn<bool>("so2");
    QTest::addColumn<bool>("sho");
    QTest::addColumn<QString>("clause");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("СО-1") << true << false << false << QStringLiteral("where `filial`=\"СО-1\" ")
                          << QStringList{"Борисов", "Гаврилов"};
    QTest::newRow("СО-2") << false << true << false << QStringLiteral("where `filial`=\"СО-2\" ")
                          << QStringList{"Абрамов"};
    QTest::newRow("ШО") << false << false << true << QStringLiteral("where `filial`=\"ШО\" ")
                        << QStringList{"Васильев"};
    QTest::newRow("СО-1 СО-2") << true << true << false << QStringLiteral("where `filial` in (\"СО-1\",\"СО-2\") ")
                               << QStringList{"Абрамов", "Борисов", "Гаврилов"};
    QTest::newRow("СО-1 ШО") << true << false << true << QStringLiteral("where `filial` in (\"СО-1\",\"ШО\") ")
                             << QStringList{"Борисов", "Васильев", "Гаврилов"};
    QTest::newRow("СО-2 ШО") << false << true << true << QStringLiteral("where `filial` in (\"СО-2\",\"ШО\") ")
                             << QStringList{"Абрамов", "Васильев"};
    QTest::newRow("all three") << true << true << true
                               << QStringLiteral("where `filial` in (\"СО-1\",\"СО-2\",\"ШО\") ")
                               << QStringList{"Абрамов", "Борисов", "Васильев", "Гаврилов"};
    QTest::newRow("none") << false << false << false << QString()
                          << QStringList{"Абрамов", "Борисов", "Васильев", "Гаврилов", "Дмитриев", "Егоров", "Жуков"};
}

void EditingWorkflowTest::branchSelection()
{
    QFETCH(bool, so1);
    QFETCH(bool, so2);
    QFETCH(bool, sho);
    QFETCH(QString, clause);
    QFETCH(QStringList, names);

    WindowFixture f(kDatabase);
    // Inserted out of order, so that the order shown is the sort's.
    f.db().exec(fullRowInsert("Жуков", "x"));
    f.db().exec("update spisok set FILIAL = NULL where FIO = 'Жуков'");
    f.db().exec(fullRowInsert("Гаврилов", "СО-1"));
    f.db().exec(fullRowInsert("Егоров", ""));
    f.db().exec(fullRowInsert("Васильев", "ШО"));
    f.db().exec(fullRowInsert("Дмитриев", "СО-3"));
    f.db().exec(fullRowInsert("Борисов", "СО-1"));
    f.db().exec(fullRowInsert("Абрамов", "СО-2"));
    ModalWatcher boxes;
    TForm1& form = f.start();
    QVERIFY(activate(form));

    // All three start ticked; the operator unticks what is not wanted.
    if (!so1)
        click(form.CheckBox3);
    if (!so2)
        click(form.CheckBox4);
    if (!sho)
        click(form.CheckBox5);
    QCOMPARE(form.CheckBox3->isChecked(), so1);
    QCOMPARE(form.CheckBox4->isChecked(), so2);
    QCOMPARE(form.CheckBox5->isChecked(), sho);
    QVERIFY(!form.SQLQuery1.active()); // a tick runs nothing by itself

    click(form.Button1);

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(QString::fromStdString(form.SQLQuery1.sql()),
             QStringLiteral("select * from spisok ") + clause + QStringLiteral(" order by FIO"));
    QCOMPARE(QString::fromStdString(BranchFilterClause({so1, so2, sho})), clause);
    QCOMPARE(shownColumn(form, "FIO"), names);
    QCOMPARE(form.SQLQuery1.recNo(), 0u);
    QCOMPARE(form.DBGrid1->currentIndex().row(), 0);
    QVERIFY(gridHasFocus(form));
}

// --- Full-name search ---------------------------------------------------------------------------

namespace {

/// Names that tell a literal search from a pattern: "%", "_", the escape character "!" and a
/// backslash, quotes, and 4-byte characters.
void insertSearchRows(TestDatabase& db)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Иванов Иван", "СО-1"},
        {"Иванова Мария", "СО-2"},
        {"Иванов_Пётр", "СО-1"},
        {"Петров", "ШО"},
        {"О'Брайен", "СО-1"},
        {"Д\"Артаньян", "СО-1"},
        {"Back\\slash", "СО-1"},
        {"Backslash", "СО-1"},
        {"Back%", "СО-1"},
        {"100% верно", "СО-1"},
        {"1000 рублей", "СО-1"},
        {"50_50", "СО-1"},
        {"50x50", "СО-1"},
        {"5050", "СО-1"},
        {"Внимание!", "СО-1"},
        {"Внимание", "СО-1"},
        {"\xF0\x9F\x98\x80 Смайлов", "СО-1"},
        {"\xF0\x9D\x84\x9E Нотов", "СО-1"},
        {"Сидоров", "СО-3"},
        {"", "СО-1"},
    };
    for (const auto& [fio, filial] : rows)
        db.insertRow({{"FIO", fio}, {"FILIAL", filial}});
    db.insertRow({{"FIO", std::nullopt}, {"FILIAL", "СО-1"}});
}

const QStringList kNamedSearchRows = {
    "Иванов Иван", "Иванова Мария", "Иванов_Пётр", "Петров", "О'Брайен", "Д\"Артаньян", "Back\\slash", "Backslash",
    "Back%",       "100% верно",    "1000 рублей", "50_50",  "50x50",    "5050",        "Внимание!",   "Внимание",
    "😀 Смайлов",   "𝄞 Нотов",       "Сидоров",     "",
};

/// Empties the search box as the operator does: select all, Backspace.
void clearSearchBox(TForm1& form)
{
    click(form.Edit1);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Backspace);
}

} // namespace

void EditingWorkflowTest::searchByBeginningOfName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("prefix") << QStringLiteral("Иван") << QStringList{"Иванов Иван", "Иванова Мария", "Иванов_Пётр"};
    QTest::newRow("prefix with a blank") << QStringLiteral("Иванов ") << QStringList{"Иванов Иван"};
    QTest::newRow("whole name") << QStringLiteral("Петров") << QStringList{"Петров"};
    QTest::newRow("no match") << QStringLiteral("Ю") << QStringList{};
    QTest::newRow("other branch code") << QStringLiteral("Сид") << QStringList{"Сидоров"};
    QTest::newRow("apostrophe") << QStringLiteral("О'") << QStringList{"О'Брайен"};
    QTest::newRow("double quote") << QStringLiteral("Д\"") << QStringList{"Д\"Артаньян"};
    QTest::newRow("underscore is itself") << QStringLiteral("Иванов_") << QStringList{"Иванов_Пётр"};
    QTest::newRow("underscore alone") << QStringLiteral("_") << QStringList{};
    QTest::newRow("underscore inside") << QStringLiteral("50_5") << QStringList{"50_50"};
    QTest::newRow("percent is itself") << QStringLiteral("100%") << QStringList{"100% верно"};
    QTest::newRow("percent alone") << QStringLiteral("%") << QStringList{};
    QTest::newRow("escape character is itself") << QStringLiteral("Внимание!") << QStringList{"Внимание!"};
    QTest::newRow("backslash before a letter") << QStringLiteral("Back\\s") << QStringList{"Back\\slash"};
    QTest::newRow("backslash at the end") << QStringLiteral("Back\\") << QStringList{"Back\\slash"};
    QTest::newRow("backslash before percent") << QStringLiteral("100\\%") << QStringList{};
    QTest::newRow("4-byte character") << QStringLiteral("😀") << QStringList{"😀 Смайлов"};
    QTest::newRow("another 4-byte character") << QStringLiteral("𝄞 Н") << QStringList{"𝄞 Нотов"};
}

void EditingWorkflowTest::searchByBeginningOfName()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);

    WindowFixture f(kDatabase);
    insertSearchRows(f.db());
    ModalWatcher boxes;
    TForm1& form = f.start();
    QVERIFY(activate(form));
    click(form.Button1);
    click(form.Edit1);

    type(typed);

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(form.Edit1->text(), typed);
    QVERIFY(form.Edit1->hasFocus());
    // The typed text is a parameter; the statement itself never changes.
    QCOMPARE(QString::fromStdString(form.SQLQuery1.sql()),
             QStringLiteral("select * from spisok where FIO like :FIO escape '!'"));
    QCOMPARE(form.SQLQuery1.params().size(), 1u);
    QCOMPARE(std::get<std::string>(form.SQLQuery1.params()[0].value), fullNameSearchPattern(typed.toStdString()));
    QCOMPARE(sorted(shownColumn(form, "FIO")), sorted(names));
}

void EditingWorkflowTest::emptySearchShowsEveryNamedRowWhateverTheTicks()
{
    WindowFixture f(kDatabase);
    insertSearchRows(f.db());
    ModalWatcher boxes;
    TForm1& form = f.start();
    QVERIFY(activate(form));
    click(form.CheckBox3);
    click(form.CheckBox4);
    click(form.Edit1);
    type(QStringLiteral("Ив"));
    QCOMPARE(form.DBGrid1->model()->rowCount(), 3);

    clearSearchBox(form);

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(form.Edit1->text(), QString());
    QCOMPARE(QString::fromStdString(std::get<std::string>(form.SQLQuery1.params()[0].value)), QStringLiteral("%"));
    QCOMPARE(sorted(shownColumn(form, "FIO")), sorted(kNamedSearchRows));
}

void EditingWorkflowTest::searchBeforeOpenOpensTheRegister()
{
    WindowFixture f(kDatabase);
    insertSearchRows(f.db());
    ModalWatcher boxes;
    TForm1& form = f.start();
    QVERIFY(activate(form));
    QVERIFY(!form.SQLQuery1.active());

    click(form.Edit1);
    type(QStringLiteral("Пе"));

    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(form.SQLQuery1.active());
    QCOMPARE(shownColumn(form, "FIO"), QStringList{"Петров"});
    QVERIFY(form.Edit1->hasFocus());
}

void EditingWorkflowTest::openAfterSearchReturnsToTheBranches()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Яковлев", "СО-1"));
    f.db().exec(fullRowInsert("Иванов", "ШО"));
    f.db().exec(fullRowInsert("Ильин", "СО-3"));
    f.db().exec(fullRowInsert("Алексеев", "СО-2"));
    ModalWatcher boxes;
    TForm1& form = f.start();
    QVERIFY(activate(form));
    click(form.Edit1);
    type(QStringLiteral("И"));
    QCOMPARE(sorted(shownColumn(form, "FIO")), (QStringList{"Иванов", "Ильин"}));

    click(form.Button1);

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(form.Edit1->text(), QStringLiteral("И"));
    QCOMPARE(QString::fromStdString(form.SQLQuery1.sql()),
             QStringLiteral("select * from spisok where `filial` in (\"СО-1\",\"СО-2\",\"ШО\")  order by FIO"));
    QCOMPARE(shownColumn(form, "FIO"), (QStringList{"Алексеев", "Иванов", "Яковлев"}));
    QVERIFY(gridHasFocus(form));
}

void EditingWorkflowTest::keystrokeInSearchDropsUnsavedEdits()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Петров", "СО-1"));
    f.db().exec(fullRowInsert("Павлов", "СО-1"));
    ModalWatcher boxes;
    TForm1& form = f.start();
    QVERIFY(activate(form));
    click(form.Button1);
    clickCell(form, 1, "POL");
    type(QStringLiteral("муж"));
    enter();
    QCOMPARE(shown(form, 1, "POL"), QStringLiteral("муж"));

    // Asked about the edit, the operator drops it.
    boxes.setAnswer(QMessageBox::No);
    click(form.Edit1);
    type(QStringLiteral("П"));

    QCOMPARE(sorted(shownColumn(form, "FIO")), (QStringList{"Павлов", "Петров"}));
    QCOMPARE(shownColumn(form, "POL"), (QStringList{"x", "x"}));
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), 0u);
    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Есть несохранённые изменения. Записать их?")});
    QCOMPARE(f.db().count("POL = 'x'"), 2);
}

// --- Editing in the grid and saving -------------------------------------------------------------

namespace {

/// Starts the window on the given full rows (branch СО-1) and opens the register.
TForm1& openOn(WindowFixture& f, const QStringList& names)
{
    for (const QString& name : names)
        f.db().exec(fullRowInsert(name.toStdString(), "СО-1"));
    return f.startAndOpen();
}

QStringList tableNames(TestDatabase& db)
{
    return lines(db.rows("select FIO from spisok order by FIO"));
}

} // namespace

void EditingWorkflowTest::operatorSession()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов", "Власов", "Григорьев"});
    QCOMPARE(indicator(form, 0), QStringLiteral("▶"));

    // Typing into a cell replaces its value; Enter ends the cell edit, the row stays in edit.
    clickCell(form, 1, "POL");
    QCOMPARE(indicator(form, 1), QStringLiteral("▶"));
    type(QStringLiteral("жен"));
    enter();
    QCOMPARE(shown(form, 1, "POL"), QStringLiteral("жен"));
    QCOMPARE(indicator(form, 1), QStringLiteral("✎"));
    QCOMPARE(form.SQLQuery1.fieldByName("POL").asText(), std::string("жен"));

    // Leaving the row posts it to the cache.
    press(Qt::Key_Down);
    QCOMPARE(form.DBGrid1->currentIndex().row(), 2);
    QCOMPARE(form.SQLQuery1.recNo(), 2u);
    QCOMPARE(indicator(form, 2), QStringLiteral("▶"));
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), 1u);

    // Ctrl+Delete asks; Cancel keeps the row, OK deletes it.
    boxes.setAnswer(QMessageBox::Cancel);
    press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes.texts(), QStringList{"Delete record?"});
    QCOMPARE(boxes.seen().back().buttons.size(), 2);
    QCOMPARE(shownColumn(form, "FIO"), (QStringList{"Антонов", "Борисов", "Власов", "Григорьев"}));
    boxes.setAnswer(QMessageBox::Ok);
    press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes.texts(), (QStringList{"Delete record?", "Delete record?"}));
    QCOMPARE(shownColumn(form, "FIO"), (QStringList{"Антонов", "Борисов", "Григорьев"}));
    QCOMPARE(form.DBGrid1->currentIndex().row(), 2);

    // Insert starts a new row before the current one, with the new-row defaults.
    press(Qt::Key_Insert);
    QCOMPARE(form.DBGrid1->model()->rowCount(), 4);
    QCOMPARE(form.DBGrid1->currentIndex().row(), 2);
    QCOMPARE(indicator(form, 2), QStringLiteral("✱"));
    QCOMPARE(shown(form, 2, "FIO"), QStringLiteral("?"));
    QCOMPARE(shown(form, 2, "POL"), QStringLiteral("?"));
    QCOMPARE(shown(form, 2, "DAY_R"), QStringLiteral("1"));
    QCOMPARE(shown(form, 2, "YEAR_IN"), QStringLiteral("1"));
    QCOMPARE(shown(form, 2, "PASPORT_KOGDA"), QStringLiteral("01.01.2001"));
    QCOMPARE(shown(form, 2, "RES_SUD_DATE"), QStringLiteral("01.01.2001"));
    QCOMPARE(shown(form, 2, "PRICHINA_OUT"), QStringLiteral("?"));
    QCOMPARE(shown(form, 3, "FIO"), QStringLiteral("Григорьев"));
    QVERIFY(form.SQLQuery1.fieldByName("PR_KEY").isNull());
    press(Qt::Key_Left);
    type(QStringLiteral("Дмитриев"));
    enter();
    clickCell(form, 2, "FILIAL");
    type(QStringLiteral("СО-1"));
    enter();
    QCOMPARE(shown(form, 2, "FIO"), QStringLiteral("Дмитриев"));
    QCOMPARE(shown(form, 2, "FILIAL"), QStringLiteral("СО-1"));
    QCOMPARE(indicator(form, 2), QStringLiteral("✱"));

    // Saving with the new row current returns to the first row.
    click(form.Button4);
    QCOMPARE(boxes.texts(), (QStringList{"Delete record?", "Delete record?"}));
    QCOMPARE(tableNames(f.db()), (QStringList{"Антонов", "Борисов", "Григорьев", "Дмитриев"}));
    QCOMPARE(lines(f.db().rows("select FIO, POL, DAY_R, PASPORT_KOGDA, PASPORT from spisok order by FIO")),
             (QStringList{"Антонов|x|7|2020-03-04|x", "Борисов|жен|7|2020-03-04|x", "Григорьев|x|7|2020-03-04|x",
                          "Дмитриев|?|1|2001-01-01|?"}));
    QCOMPARE(*f.db().value("select FILIAL from spisok where FIO = 'Дмитриев'"), std::string("СО-1"));
    QCOMPARE(shownColumn(form, "FIO"), (QStringList{"Антонов", "Борисов", "Григорьев", "Дмитриев"}));
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), 0u);
    QCOMPARE(form.SQLQuery1.recNo(), 0u);
    QCOMPARE(form.DBGrid1->currentIndex().row(), 0);

    // Saving with a stored row current returns to that row.
    clickCell(form, 2, "POL");
    type(QStringLiteral("муж"));
    enter();
    click(form.Button4);
    QCOMPARE(boxes.texts().size(), 2);
    QCOMPARE(*f.db().value("select POL from spisok where FIO = 'Григорьев'"), std::string("муж"));
    QCOMPARE(form.SQLQuery1.fieldByName("FIO").asText(), std::string("Григорьев"));
    QCOMPARE(form.DBGrid1->currentIndex().row(), 2);
    QCOMPARE(indicator(form, 2), QStringLiteral("▶"));

    // Saving after a deletion returns to the row that took the deleted one's place.
    clickCell(form, 1, "FIO");
    press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(form.SQLQuery1.fieldByName("FIO").asText(), std::string("Григорьев"));
    click(form.Button4);
    QCOMPARE(tableNames(f.db()), (QStringList{"Антонов", "Григорьев", "Дмитриев"}));
    QCOMPARE(form.SQLQuery1.fieldByName("FIO").asText(), std::string("Григорьев"));
    QCOMPARE(form.DBGrid1->currentIndex().row(), 1);
    QCOMPARE(boxes.texts().size(), 3);
}

void EditingWorkflowTest::typingRightAfterClickingTheCurrentCellEditsIt()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов"});
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "FIO"));

    // The operator clicks the cell that is already current and types at once: the text goes into
    // that cell, not into a search of the column that would move to another row.
    clickCell(form, 0, "FIO");
    type(QStringLiteral("Быков"));
    enter();

    QCOMPARE(shownColumn(form, "FIO"), (QStringList{"Быков", "Борисов"}));
    QCOMPARE(form.SQLQuery1.recNo(), 0u);
    QCOMPARE(boxes.texts(), QStringList());
}

void EditingWorkflowTest::downOnTheLastRowAppendsARow()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов"});
    clickCell(form, 0, "FIO");

    press(Qt::Key_Down); // an ordinary move
    QCOMPARE(form.DBGrid1->model()->rowCount(), 2);
    QCOMPARE(form.SQLQuery1.recNo(), 1u);

    press(Qt::Key_Down); // from the last row: a new row after it
    QCOMPARE(form.DBGrid1->model()->rowCount(), 3);
    QCOMPARE(form.DBGrid1->currentIndex().row(), 2);
    QCOMPARE(form.SQLQuery1.recNo(), 2u);
    QCOMPARE(indicator(form, 2), QStringLiteral("✱"));
    QCOMPARE(shown(form, 2, "FIO"), QStringLiteral("?"));
    QCOMPARE(shown(form, 1, "FIO"), QStringLiteral("Борисов"));

    press(Qt::Key_Escape); // drops the new row again
    QCOMPARE(form.DBGrid1->model()->rowCount(), 2);
    QCOMPARE(form.DBGrid1->currentIndex().row(), 1);
    QCOMPARE(boxes.texts(), QStringList());

    // Typing into the last row and going down at once: the typing stays in that row, and the
    // new row below becomes the current one.
    clickCell(form, 1, "POL");
    type(QStringLiteral("жен"));
    press(Qt::Key_Down);
    QCOMPARE(form.DBGrid1->model()->rowCount(), 3);
    QCOMPARE(shown(form, 1, "POL"), QStringLiteral("жен"));
    QCOMPARE(form.DBGrid1->currentIndex().row(), 2);
    QCOMPARE(form.SQLQuery1.recNo(), 2u);
    QCOMPARE(form.SQLQuery1.state(), DatasetState::Insert);
    QCOMPARE(indicator(form, 2), QStringLiteral("✱"));
    press(Qt::Key_Escape);
    QCOMPARE(form.DBGrid1->model()->rowCount(), 2);

    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(lines(f.db().rows("select FIO, POL from spisok order by FIO")), (QStringList{"Антонов|x", "Борисов|жен"}));
}

void EditingWorkflowTest::insertWhileTypingKeepsTheTypingInItsRow()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов"});
    clickCell(form, 1, "POL");
    type(QStringLiteral("жен"));

    press(Qt::Key_Insert); // while the cell editor is still open

    QCOMPARE(form.DBGrid1->model()->rowCount(), 3);
    QCOMPARE(shownColumn(form, "FIO"), (QStringList{"Антонов", "?", "Борисов"}));
    QCOMPARE(shownColumn(form, "POL"), (QStringList{"x", "?", "жен"}));
    QCOMPARE(form.DBGrid1->currentIndex().row(), 1);
    QCOMPARE(form.SQLQuery1.state(), DatasetState::Insert);
    press(Qt::Key_Escape);

    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(lines(f.db().rows("select FIO, POL, DAY_R from spisok order by FIO")),
             (QStringList{"Антонов|x|7", "Борисов|жен|7"}));
}

void EditingWorkflowTest::escapeCancelsTheCellThenTheRow()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов"});
    clickCell(form, 0, "POL");
    type(QStringLiteral("жен"));
    press(Qt::Key_Tab); // ends the cell edit and moves to the next cell of the row
    QCOMPARE(form.DBGrid1->currentIndex().column(), columnOf("DAY_R"));
    type(QStringLiteral("15"));

    press(Qt::Key_Escape); // the cell's typing is dropped; the row's other change stays
    QVERIFY(gridHasFocus(form));
    QCOMPARE(QApplication::focusWidget(), form.DBGrid1);
    QCOMPARE(shown(form, 0, "DAY_R"), QStringLiteral("7"));
    QCOMPARE(shown(form, 0, "POL"), QStringLiteral("жен"));
    QCOMPARE(form.SQLQuery1.state(), DatasetState::Edit);

    press(Qt::Key_Escape); // the row's changes are dropped
    QCOMPARE(shown(form, 0, "POL"), QStringLiteral("x"));
    QCOMPARE(form.SQLQuery1.state(), DatasetState::Browse);
    QCOMPARE(indicator(form, 0), QStringLiteral("▶"));

    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(lines(f.db().rows("select POL, DAY_R from spisok order by FIO")), (QStringList{"x|7", "x|7"}));
}

void EditingWorkflowTest::removingARowLeavesTheCursorOnTheNextOne_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("keys"); // pressed in turn, Ctrl+Delete written as Qt::Key_Delete
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<bool>("pinned");

    const int ctrlDelete = Qt::Key_Delete;
    QTest::newRow("delete a middle row") << 1 << QList<int>{ctrlDelete} << QStringList{"Антонов", "Власов", "Григорьев"}
                                         << 1 << false;
    QTest::newRow("delete the first row")
        << 0 << QList<int>{ctrlDelete} << QStringList{"Борисов", "Власов", "Григорьев"} << 0 << false;
    QTest::newRow("delete the last row") << 3 << QList<int>{ctrlDelete} << QStringList{"Антонов", "Борисов", "Власов"}
                                         << 2 << false;
    QTest::newRow("cancel a new row") << 1 << QList<int>{Qt::Key_Insert, Qt::Key_Escape}
                                      << QStringList{"Антонов", "Борисов", "Власов", "Григорьев"} << 1 << false;
    QTest::newRow("delete a new row") << 2 << QList<int>{Qt::Key_Insert, ctrlDelete}
                                      << QStringList{"Антонов", "Борисов", "Власов", "Григорьев"} << 2 << false;
    QTest::newRow("cancel an appended row") << 3 << QList<int>{Qt::Key_Down, Qt::Key_Escape}
                                            << QStringList{"Антонов", "Борисов", "Власов", "Григорьев"} << 3 << false;
    QTest::newRow("delete a middle row, pinned")
        << 1 << QList<int>{ctrlDelete} << QStringList{"Антонов", "Власов", "Григорьев"} << 1 << true;
    QTest::newRow("cancel a new row, pinned") << 1 << QList<int>{Qt::Key_Insert, Qt::Key_Escape}
                                              << QStringList{"Антонов", "Борисов", "Власов", "Григорьев"} << 1 << true;
}

void EditingWorkflowTest::removingARowLeavesTheCursorOnTheNextOne()
{
    QFETCH(int, row);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, names);
    QFETCH(int, currentRow);
    QFETCH(bool, pinned);

    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов", "Власов", "Григорьев"});
    if (pinned)
        click(form.CheckBox1);
    clickCell(form, row, "POL");

    for (const int key : keys)
        press(Qt::Key(key), key == Qt::Key_Delete ? Qt::ControlModifier : Qt::NoModifier);

    QCOMPARE(shownColumn(form, "FIO"), names);
    QCOMPARE(form.SQLQuery1.recNo(), static_cast<std::size_t>(currentRow));
    QCOMPARE(form.DBGrid1->currentIndex().row(), currentRow);
    QCOMPARE(indicator(form, currentRow), QStringLiteral("▶"));
}

void EditingWorkflowTest::refusedValueKeepsTheRowsOtherEdits_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stays");
    QTest::addColumn<QString>("message");

    QTest::newRow("letters in an integer")
        << QByteArray("DAY_R") << QStringLiteral("abc") << QStringLiteral("7")
        << QStringLiteral("\"abc\" is not a valid integer for the integer field \"DAY_R\"");
    QTest::newRow("fraction in an integer")
        << QByteArray("YEAR_R") << QStringLiteral("19,5") << QStringLiteral("7")
        << QStringLiteral("\"19,5\" is not a valid integer for the integer field \"YEAR_R\"");
    QTest::newRow("letters in a date") << QByteArray("PASPORT_KOGDA") << QStringLiteral("abc")
                                       << QStringLiteral("04.03.2020")
                                       << QStringLiteral("\"abc\" is not a valid date format");
    QTest::newRow("no such day") << QByteArray("PASPORT_KOGDA") << QStringLiteral("31.02.2020")
                                 << QStringLiteral("04.03.2020") << QString();
}

void EditingWorkflowTest::refusedValueKeepsTheRowsOtherEdits()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, typed);
    QFETCH(QString, stays);
    QFETCH(QString, message);

    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов"});
    clickCell(form, 0, "POL");
    type(QStringLiteral("жен"));
    enter();

    clickCell(form, 0, field.constData());
    type(typed);
    enter();

    QTRY_COMPARE(boxes.seen().size(), 1u);
    QCOMPARE(boxes.seen().front().objectName, QStringLiteral("ErrorBox"));
    if (!message.isEmpty())
        QCOMPARE(boxes.seen().front().text, errorText(message + u'.'));
    QCOMPARE(shown(form, 0, field.constData()), stays);
    QCOMPARE(shown(form, 0, "POL"), QStringLiteral("жен"));
    QCOMPARE(form.SQLQuery1.state(), DatasetState::Edit);

    // The row's good edit is written; the refused value never was.
    press(Qt::Key_Down);
    click(form.Button4);
    QCOMPARE(boxes.seen().size(), 1u);
    QCOMPARE(lines(f.db().rows("select FIO, POL, DAY_R, YEAR_R, PASPORT_KOGDA from spisok order by FIO")),
             (QStringList{"Антонов|жен|7|7|2020-03-04", "Борисов|x|7|7|2020-03-04"}));
}

void EditingWorkflowTest::emptiedFullNameKeepsTheRowInEdit()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов"});
    clickCell(form, 0, "FIO");
    press(Qt::Key_F2);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Backspace);
    enter();
    QCOMPARE(shown(form, 0, "FIO"), QString());

    press(Qt::Key_Down);

    QTRY_COMPARE(boxes.texts(), QStringList{errorText("Field \"FIO\" is required, but not supplied.")});
    QTRY_COMPARE(form.DBGrid1->currentIndex().row(), 0);
    QCOMPARE(form.SQLQuery1.recNo(), 0u);
    QCOMPARE(form.SQLQuery1.state(), DatasetState::Edit);
    QCOMPARE(indicator(form, 0), QStringLiteral("✎"));
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), 0u);

    // Nothing reached the cache: the save refuses the same way and writes nothing.
    click(form.Button4);
    QCOMPARE(boxes.texts().size(), 2);
    QCOMPARE(boxes.texts().back(), errorText("Field \"FIO\" is required, but not supplied."));
    QCOMPARE(tableNames(f.db()), (QStringList{"Антонов", "Борисов"}));
}

void EditingWorkflowTest::untouchedNewRowIsSavedWithItsDefaults()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов"});
    QVERIFY(gridHasFocus(form));

    press(Qt::Key_Insert);
    QCOMPARE(indicator(form, 0), QStringLiteral("✱"));
    click(form.Button4); // the defaults count as a change: the row is posted and written

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(f.db().count(), 2);
    QStringList expected;
    std::string columns;
    for (const FieldDef& def : register_table::fields()) {
        if (def.name == register_table::kKeyField)
            continue;
        columns += (columns.empty() ? "" : ", ") + def.name;
        expected << (def.kind == FieldKind::Int32 ? "1" : def.kind == FieldKind::Date ? "2001-01-01" : "?");
    }
    QCOMPARE(lines(f.db().rows("select " + columns + " from spisok where FIO = '?'")),
             QStringList{expected.join(u'|')});
    // Its branch code "?" is none of the ticked ones: the reopened selection leaves it out.
    QCOMPARE(shownColumn(form, "FIO"), QStringList{"Антонов"});
    QCOMPARE(form.SQLQuery1.recNo(), 0u);
}

void EditingWorkflowTest::saveRejectedPartWayKeepsTheCacheAndRetriesOnce()
{
    WindowFixture f(kDatabase);
    // The server's column is narrower than the program's: the editor lets through what the
    // server then refuses.
    f.db().exec("alter table spisok modify POL varchar(5)");
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов", "Борисов", "Власов"});

    clickCell(form, 0, "FIO"); // an edited row
    type(QStringLiteral("Антонова"));
    enter();
    clickCell(form, 1, "FIO"); // a new row before Борисов
    press(Qt::Key_Insert);
    type(QStringLiteral("Новиков"));
    enter();
    clickCell(form, 3, "POL"); // a text over the server's size, left in edit
    QCOMPARE(shown(form, 3, "FIO"), QStringLiteral("Власов"));
    type(QStringLiteral("12345678901"));
    enter();

    click(form.Button4);

    // The refusal names the person and the column's title beside the server's message, in a
    // message: an expected refusal, not an unexpected error.
    QCOMPARE(boxes.seen().size(), 1u);
    QCOMPARE(boxes.seen().front().objectName, QStringLiteral("MessageBox"));
    QCOMPARE(
        boxes.seen().front().text.section(u'\n', 0, 0),
        QStringLiteral("Сервер не принял запись «Власов», столбец «Пол»: Data too long for column 'POL' at row 1"));
    QVERIFY(boxes.seen().front().text.contains(QStringLiteral("Ваши изменения не потеряны")));
    QCOMPARE(lines(f.db().rows("select FIO, POL from spisok order by FIO")),
             (QStringList{"Антонов|x", "Борисов|x", "Власов|x"}));
    QCOMPARE(shownColumn(form, "FIO"), (QStringList{"Антонова", "Новиков", "Борисов", "Власов"}));
    QCOMPARE(shown(form, 3, "POL"), QStringLiteral("1234567890")); // the editor took 10 characters
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), 3u);

    clickCell(form, 3, "FIO");
    clickCell(form, 3, "POL");
    type(QStringLiteral("муж"));
    enter();
    click(form.Button4);

    QCOMPARE(boxes.seen().size(), 1u);
    QCOMPARE(lines(f.db().rows("select FIO, POL from spisok order by FIO")),
             (QStringList{"Антонова|x", "Борисов|x", "Власов|муж", "Новиков|?"}));
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), 0u);
    QCOMPARE(form.SQLQuery1.fieldByName("FIO").asText(), std::string("Власов"));
}

void EditingWorkflowTest::saveBeforeAnySelectionChangesNothing()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Антонов"));
    ModalWatcher boxes;
    TForm1& form = f.start();
    QVERIFY(activate(form));

    click(form.Button4);

    // Said plainly, not as an unexpected error.
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Нечего записывать: реестр не открыт. Нажмите «Открыть» или "
                                        "наберите начало ФИО в поле «Поиск по ФИО».")});
    QCOMPARE(boxes.seen().front().objectName, QStringLiteral("MessageBox"));
    QVERIFY(!form.SQLQuery1.active());
    QCOMPARE(form.DBGrid1->model()->rowCount(), 0);
    QCOMPARE(lines(f.db().rows("select FIO, POL from spisok")), QStringList{"Антонов|x"});
}

void EditingWorkflowTest::editorTakesAtMostTheColumnsSizeInCharacters_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("letter");
    // Cyrillic letters take two bytes each: the size counts characters.
    QTest::newRow("FIO, Cyrillic") << "FIO" << 70 << "Ж";
    QTest::newRow("POL, Cyrillic") << "POL" << 10 << "ж";
    QTest::newRow("POL, Latin") << "POL" << 10 << "w";
    QTest::newRow("YEAR_OUT, digits") << "YEAR_OUT" << 11 << "7";
    QTest::newRow("PASPORT_KEM, Cyrillic") << "PASPORT_KEM" << 128 << "Щ";
}

void EditingWorkflowTest::editorTakesAtMostTheColumnsSizeInCharacters()
{
    QFETCH(QString, field);
    QFETCH(int, size);
    QFETCH(QString, letter);
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, {"Антонов"});
    const QByteArray name = field.toLatin1();

    clickCell(form, 0, name.constData());
    type(letter.repeated(size + 3));
    enter();

    QCOMPARE(shown(form, 0, name.constData()), letter.repeated(size));
    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    const std::string stored = f.db().value("select " + field.toStdString() + " from spisok").value_or("<NULL>");
    QCOMPARE(QString::fromStdString(stored), letter.repeated(size));
}

void EditingWorkflowTest::busyCursorWhileHandlersWork()
{
    WindowFixture f(kDatabase);
    for (const char* name : {"Антонов", "Борисов"})
        f.db().exec(fullRowInsert(name, "СО-1"));
    std::filesystem::copy_file(std::string(KALVET_SOURCE_DIR) + "/samples/SPISO.xlsx", f.dir().file("SPISO.xlsx"));
    ModalWatcher boxes;
    TForm1& form = f.start(true); // the export pauses the idle countdown while it works
    QVERIFY(activate(form));
    form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));

    // The cursor at moments inside the handlers: the grid refilled, the value list rebuilt, and
    // whenever the export lets events through while it works.
    QList<int> seen;
    const auto sample = [&seen] {
        const QCursor* cursor = QApplication::overrideCursor();
        seen << (cursor ? int(cursor->shape()) : -1);
    };
    QObject::connect(&form.DataSource1, &QAbstractItemModel::modelReset, sample);
    QObject::connect(form.CheckListBox1->model(), &QAbstractItemModel::modelReset, sample);
    const auto busyThroughout = [&seen](const char* what) {
        const bool busy = !seen.isEmpty()
            && std::all_of(seen.begin(), seen.end(), [](int shape) { return shape == Qt::WaitCursor; });
        QVERIFY2(busy, what);
        QVERIFY2(!QApplication::overrideCursor(), what); // and back to normal afterwards
        seen.clear();
    };

    click(form.Button1);
    busyThroughout("Открыть");
    click(form.Edit1);
    type(QStringLiteral("А"));
    busyThroughout("search");
    clickTitle(form, "FIO");
    busyThroughout("title click");
    form.CheckListBox1->setChecked(0, true);
    click(form.Button5);
    busyThroughout("filter");
    click(form.Button4);
    busyThroughout("save");

    QTimer exportSampler;
    exportSampler.setInterval(0);
    QObject::connect(&exportSampler, &QTimer::timeout, [&] {
        if (!form.Timer2.isActive())
            sample();
    });
    exportSampler.start();
    click(form.Button3);
    exportSampler.stop();
    busyThroughout("export");
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Не забудьте сохранить отчет!")});
}

QTEST_MAIN(EditingWorkflowTest)
#include "test_editing_workflow.moc"
