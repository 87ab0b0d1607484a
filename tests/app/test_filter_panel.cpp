// The column value filter panel in the real window: the values a title click lists, the filter a
// tick raises, clearing, closing and dragging the panel.
#include "window_fixture.h"

#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QtTest>

#include <algorithm>

using namespace kalvet;
using namespace kalvet::test;

namespace {

/// Starts the window and makes it the active one, so that keyboard focus can be checked.
TForm1& startActive(WindowFixture& f)
{
    TForm1& form = f.start();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        qWarning("the window did not become active");
    return form;
}

/// Clicks the title of a grid column as the operator does, scrolling it into view first (by the
/// scroll bar, which also works while the grid has no rows).
void clickColumnTitle(TForm1& form, const char* field)
{
    const int column = columnOf(field);
    QHeaderView* titles = form.DBGrid1->horizontalHeader();
    form.DBGrid1->horizontalScrollBar()->setValue(titles->sectionPosition(column));
    const int x = titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2;
    QVERIFY2(x >= 0 && x < titles->viewport()->width(), field);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(x, titles->height() / 2));
}

/// The texts of the value list, in list order.
QStringList listed(TForm1& form)
{
    QStringList out;
    for (int i = 0; i < form.CheckListBox1->count(); ++i)
        out << form.CheckListBox1->itemText(i);
    return out;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QList<int> tickedItems(TForm1& form)
{
    QList<int> out;
    for (int i = 0; i < form.CheckListBox1->count(); ++i)
        if (form.CheckListBox1->checked(i))
            out << i;
    return out;
}

int itemOf(TForm1& form, const QString& text)
{
    return static_cast<int>(listed(form).indexOf(text));
}

/// A click on the tick box of an item, where the list's own delegate looks for it.
void clickTickBox(CheckListBox* list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = index.data().toString();
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

/// Selects an item by a click on its text, then presses the space bar.
void spaceOnItem(CheckListBox* list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    const QRect item = list->visualRect(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(item.left() + item.width() / 2, item.center().y()));
    QCOMPARE(list->currentIndex().row(), row);
    QTest::keyClick(list, Qt::Key_Space);
}

/// What the grid shows in the full-name column, sorted.
QStringList gridNames(TForm1& form)
{
    QStringList out;
    QAbstractItemModel* model = form.DBGrid1->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, columnOf("FIO")).data().toString();
    return sorted(out);
}

/// The full names the table holds where a condition holds, read through the test's own connection.
QStringList namesWhere(WindowFixture& f, const std::string& condition)
{
    QStringList out;
    for (const auto& row : f.db().rows("select FIO from spisok where " + condition))
        out << QString::fromStdString(row.at(0).value_or(""));
    return sorted(out);
}

/// The filter statement as the memo shows it, with the values written in as SQL literals.
QString shownFilter(const QString& field, const QStringList& values)
{
    QStringList literals;
    for (QString v : values)
        literals << "'" + v.replace("\\", "\\\\").replace("'", "''") + "'";
    return "select * from spisok where `" + field + "` in (" + literals.join(", ") + ")";
}

/// The grid query as the tests compare it before and after something that must not touch it.
struct GridState {
    std::string sql;
    bool active = false;
    std::size_t rows = 0;
    std::size_t recNo = 0;
    QStringList names;
    QModelIndex current;

    static GridState of(TForm1& form)
    {
        return {form.SQLQuery1.sql(),   form.SQLQuery1.active(), form.SQLQuery1.recordCount(),
                form.SQLQuery1.recNo(), gridNames(form),         form.DBGrid1->currentIndex()};
    }
    bool operator==(const GridState&) const = default;
};

/// What every title click leaves behind, whatever the grid holds.
void checkPanelFor(TForm1& form, const char* field, int width)
{
    QCOMPARE(form.Label2->text(), QString::number(width));
    QCOMPARE(form.Label3->text(), QString(field));
    QCOMPARE(form.Panel3->caption(), QString(field));
    QVERIFY(form.Panel3->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Button6));
    QVERIFY(!form.SQLQuery2.active());
    QVERIFY(tickedItems(form).isEmpty());
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

#define CHECK_NO_BOXES(boxes) QVERIFY2((boxes).seen().empty(), qPrintable((boxes).texts().join(" | ")))

} // namespace

class FilterPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titleClickBeforeOpenListsTheWholeTable()
    {
        WindowFixture f("filter_before_open");
        f.db().insertRow({{"FIO", "Антонов"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Белов"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "СО-2"}});
        f.db().insertRow({{"FIO", "Васильев"}, {"FILIAL", "ШО"}});
        f.db().insertRow({{"FIO", "Григорьев"}, {"FILIAL", "Другой"}});
        f.db().insertRow({{"FIO", "Дмитриев"}, {"FILIAL", ""}});
        f.db().insertRow({{"FIO", "Егоров"}, {"FILIAL", std::nullopt}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        QVERIFY(!form.Panel3->isVisible());

        // The operator widened the column first: the read-out shows the width as it is now.
        form.DBGrid1->horizontalHeader()->resizeSection(columnOf("FILIAL"), 137);
        const GridState before = GridState::of(form);
        clickColumnTitle(form, "FILIAL");
        checkPanelFor(form, "FILIAL", 137);
        QCOMPARE(sorted(listed(form)), sorted({"СО-1", "СО-2", "ШО", "Другой", "", ""}));
        QVERIFY(GridState::of(form) == before);
        QVERIFY(!form.SQLQuery1.active());
        CHECK_NO_BOXES(boxes);
    }

    void titleClickAfterBranchSelectionListsTheSelectedRows()
    {
        WindowFixture f("filter_after_open");
        f.db().insertRow({{"FIO", "Антонов"}, {"FILIAL", "СО-1"}, {"DAY_R", "3"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "СО-2"}, {"DAY_R", "4"}});
        f.db().insertRow({{"FIO", "Васильев"}, {"FILIAL", "ШО"}, {"DAY_R", "5"}});
        f.db().insertRow({{"FIO", "Гришин"}, {"FILIAL", "Другой"}, {"DAY_R", "6"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        form.CheckBox5->setChecked(false);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(gridNames(form), QStringList({"Антонов", "Борисов"}));
        f.moveToName("Борисов");
        const GridState before = GridState::of(form);

        clickColumnTitle(form, "FILIAL");
        checkPanelFor(form, "FILIAL", form.DBGrid1->columnWidth(columnOf("FILIAL")));
        QCOMPARE(sorted(listed(form)), QStringList({"СО-1", "СО-2"}));
        QVERIFY(GridState::of(form) == before);

        clickColumnTitle(form, "DAY_R");
        checkPanelFor(form, "DAY_R", 60);
        QCOMPARE(sorted(listed(form)), QStringList({"3", "4"}));
        QVERIFY(GridState::of(form) == before);
        CHECK_NO_BOXES(boxes);
    }

    void titleClickAfterSearchCarriesTheParameterOver()
    {
        WindowFixture f("filter_after_search");
        for (const char* name : {"Белов", "Борисов", "Бубнов", "Антонов", "Вобликов"})
            f.db().insertRow({{"FIO", name}, {"FILIAL", "СО-1"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        typeText(form.Edit1, QStringLiteral("Бо"));
        QCOMPARE(gridNames(form), QStringList({"Борисов"}));
        QTest::keyClick(form.Edit1, Qt::Key_Backspace);
        QCOMPARE(gridNames(form), QStringList({"Белов", "Борисов", "Бубнов"}));
        const GridState before = GridState::of(form);

        clickColumnTitle(form, "FIO");
        checkPanelFor(form, "FIO", 220);
        QCOMPARE(sorted(listed(form)), QStringList({"Белов", "Борисов", "Бубнов"}));
        QVERIFY(GridState::of(form) == before);
        CHECK_NO_BOXES(boxes);
    }

    void titleClickAfterFilterListsTheFilteredRows()
    {
        WindowFixture f("filter_after_filter");
        f.db().insertRow({{"FIO", "Антонов"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "СО-2"}});
        f.db().insertRow({{"FIO", "Волков"}, {"FILIAL", "СО-2"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "ШО"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "Другой"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        QTest::mouseClick(form.Button1, Qt::LeftButton);

        clickColumnTitle(form, "FILIAL");
        clickTickBox(form.CheckListBox1, itemOf(form, "СО-2"));
        QCOMPARE(gridNames(form), QStringList({"Борисов", "Волков"}));
        QCOMPARE(QString::fromStdString(form.SQLQuery1.sql()),
                 QStringLiteral("select * from spisok where `FILIAL` in (:V1)"));

        // The values of the filtered rows only; the grid keeps them meanwhile.
        const GridState filtered = GridState::of(form);
        clickColumnTitle(form, "FIO");
        checkPanelFor(form, "FIO", 220);
        QCOMPARE(sorted(listed(form)), QStringList({"Борисов", "Волков"}));
        QVERIFY(GridState::of(form) == filtered);

        // A filter by the second column covers the whole table again: the first filter is gone.
        clickTickBox(form.CheckListBox1, itemOf(form, "Борисов"));
        QCOMPARE(gridNames(form), namesWhere(f, "FIO = 'Борисов'"));
        QCOMPARE(form.SQLQuery1.recordCount(), std::size_t(3));

        // A second click on the same title lists what the current filter leaves, every tick gone.
        clickColumnTitle(form, "FILIAL");
        QCOMPARE(sorted(listed(form)), QStringList({"Другой", "СО-2", "ШО"}));
        clickColumnTitle(form, "FIO");
        QCOMPARE(listed(form), QStringList({"Борисов"}));
        QVERIFY(tickedItems(form).isEmpty());
        QCOMPARE(gridNames(form), QStringList({"Борисов", "Борисов", "Борисов"}));
        CHECK_NO_BOXES(boxes);
    }

    void awkwardValuesAreListedOnceAndFilterExactly()
    {
        struct Case {
            QString value;
            QStringList names;
        };
        // Each value beside look-alikes that a statement built from text, a pattern match or a
        // lossy character set would also catch.
        const std::vector<Case> cases = {
            {"д'Артаньян", {"Апострофов", "Двойнов"}},
            {"Москва, Кремль", {"Запятов"}},
            {"Тверь (обл.)", {"Скобкин"}},
            {"C:\\dir", {"Слешев"}},
            {"100%", {"Процентов"}},
            {"a_b", {"Подчерков"}},
            {"\"кавычки\"", {"Кавычкин"}},
            {"😀", {"Смайлов"}},
        };
        WindowFixture f("filter_awkward_values");
        const std::vector<std::pair<const char*, const char*>> rows = {
            {"Апострофов", "д'Артаньян"},  {"Двойнов", "д'Артаньян"}, {"Дартаньянов", "дАртаньян"},
            {"Запятов", "Москва, Кремль"}, {"Москвин", "Москва"},     {"Кремлёв", "Кремль"},
            {"Скобкин", "Тверь (обл.)"},   {"Тверской", "Тверь"},     {"Слешев", "C:\\dir"},
            {"Слешевич", "C:dir"},         {"Процентов", "100%"},     {"Сотников", "100"},
            {"Тысячин", "1000"},           {"Подчерков", "a_b"},      {"Иксов", "axb"},
            {"Кавычкин", "\"кавычки\""},   {"Смайлов", "😀"},          {"Улыбкин", "😁"},
        };
        for (const auto& [name, place] : rows)
            f.db().insertRow({{"FIO", name}, {"PLACE_R", place}, {"FILIAL", "СО-1"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        QTest::mouseClick(form.Button1, Qt::LeftButton);

        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const QByteArray what = c.value.toUtf8();
            if (form.Panel3->isVisible())
                QTest::mouseClick(form.Button7, Qt::LeftButton);
            clickColumnTitle(form, "PLACE_R");
            QCOMPARE(form.CheckListBox1->count(), static_cast<int>(rows.size()) - 1);
            QVERIFY2(listed(form).count(c.value) == 1, what);

            // Both ways of ticking raise the filter.
            const int item = itemOf(form, c.value);
            if (i % 2 == 0)
                clickTickBox(form.CheckListBox1, item);
            else
                spaceOnItem(form.CheckListBox1, item);
            QVERIFY2(tickedItems(form) == QList<int>{item}, what);
            QCOMPARE(QString::fromStdString(form.SQLQuery1.sql()),
                     QStringLiteral("select * from spisok where `PLACE_R` in (:V1)"));
            QCOMPARE(gridNames(form), sorted(c.names));
            QCOMPARE(form.Memo1->toPlainText(), shownFilter("PLACE_R", {c.value}));
        }
        QCOMPARE(f.db().count(), static_cast<long long>(rows.size()));
        CHECK_NO_BOXES(boxes);
    }

    void severalTickedValuesFilterTogether()
    {
        WindowFixture f("filter_several_values");
        for (const auto& [name, place] : std::vector<std::pair<const char*, const char*>>{
                 {"Антонов", "Москва, Кремль"}, {"Белов", "д'Артаньян"}, {"Волков", "Тверь"}})
            f.db().insertRow({{"FIO", name}, {"PLACE_R", place}, {"FILIAL", "СО-1"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        clickColumnTitle(form, "PLACE_R");
        clickTickBox(form.CheckListBox1, itemOf(form, "Москва, Кремль"));
        clickTickBox(form.CheckListBox1, itemOf(form, "д'Артаньян"));
        QCOMPARE(gridNames(form), QStringList({"Антонов", "Белов"}));
        QCOMPARE(QString::fromStdString(form.SQLQuery1.sql()),
                 QStringLiteral("select * from spisok where `PLACE_R` in (:V1, :V2)"));
        // The memo lists the values in list order, as they are bound.
        QStringList inListOrder;
        for (int i : tickedItems(form))
            inListOrder << form.CheckListBox1->itemText(i);
        QCOMPARE(form.Memo1->toPlainText(), shownFilter("PLACE_R", inListOrder));
        CHECK_NO_BOXES(boxes);
    }

    void nullAndEmptyTextAreTwoItemsEachMatchingItsOwnRows()
    {
        WindowFixture f("filter_null_empty");
        f.db().insertRow({{"FIO", "Пустов"}, {"OTDEL", ""}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Пустышкин"}, {"OTDEL", ""}, {"FILIAL", "СО-2"}});
        f.db().insertRow({{"FIO", "Нулев"}, {"OTDEL", std::nullopt}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Полнов"}, {"OTDEL", "1"}, {"FILIAL", "СО-1"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        clickColumnTitle(form, "OTDEL");
        QCOMPARE(sorted(listed(form)), QStringList({"", "", "1"}));

        // One empty item stands for NULL and matches the rows without a value; the other stands
        // for the empty text and matches the empty texts only.
        const QStringList emptyText = namesWhere(f, "OTDEL = ''");
        QCOMPARE(emptyText, QStringList({"Пустов", "Пустышкин"}));
        QCOMPARE(namesWhere(f, "OTDEL is null"), QStringList({"Нулев"}));
        int nullItems = 0;
        for (int item = 0; item < 3; ++item) {
            QTest::mouseClick(form.Button7, Qt::LeftButton);
            clickColumnTitle(form, "OTDEL");
            if (!form.CheckListBox1->itemText(item).isEmpty())
                continue;
            clickTickBox(form.CheckListBox1, item);
            if (form.CheckListBox1->isNullItem(item)) {
                ++nullItems;
                QCOMPARE(gridNames(form), QStringList({"Нулев"}));
                QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("select * from spisok where `OTDEL` is null"));
            } else {
                QCOMPARE(gridNames(form), emptyText);
                QCOMPARE(form.Memo1->toPlainText(), shownFilter("OTDEL", {""}));
            }
        }
        QCOMPARE(nullItems, 1);

        // Both empty items and a value: every row of the three.
        QTest::mouseClick(form.Button7, Qt::LeftButton);
        clickColumnTitle(form, "OTDEL");
        for (int item = 0; item < 3; ++item)
            clickTickBox(form.CheckListBox1, item);
        QCOMPARE(gridNames(form), QStringList({"Нулев", "Полнов", "Пустов", "Пустышкин"}));
        QVERIFY(form.Memo1->toPlainText().endsWith(QStringLiteral(") or `OTDEL` is null")));
        CHECK_NO_BOXES(boxes);
    }

    void integerAndDateColumnsFilterByValue()
    {
        WindowFixture f("filter_integer_date");
        f.db().insertRow({{"FIO", "Антонов"}, {"DAY_R", "7"}, {"PASPORT_KOGDA", "2020-03-04"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Белов"}, {"DAY_R", "17"}, {"PASPORT_KOGDA", "2021-12-31"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Волков"}, {"DAY_R", "7"}, {"PASPORT_KOGDA", "2020-03-04"}, {"FILIAL", "СО-2"}});
        f.db().insertRow(
            {{"FIO", "Гусев"}, {"DAY_R", std::nullopt}, {"PASPORT_KOGDA", std::nullopt}, {"FILIAL", "ШО"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        QTest::mouseClick(form.Button1, Qt::LeftButton);

        clickColumnTitle(form, "DAY_R");
        QCOMPARE(sorted(listed(form)), QStringList({"", "17", "7"}));
        clickTickBox(form.CheckListBox1, itemOf(form, "7"));
        QCOMPARE(gridNames(form), QStringList({"Антонов", "Волков"}));
        // The empty item of an integer or a date column stands for the rows without a value.
        clickTickBox(form.CheckListBox1, itemOf(form, "7"));
        clickTickBox(form.CheckListBox1, itemOf(form, ""));
        QCOMPARE(gridNames(form), QStringList({"Гусев"}));
        QTest::mouseClick(form.Button7, Qt::LeftButton);
        clickColumnTitle(form, "PASPORT_KOGDA");
        clickTickBox(form.CheckListBox1, itemOf(form, ""));
        QCOMPARE(gridNames(form), QStringList({"Гусев"}));

        QTest::mouseClick(form.Button7, Qt::LeftButton);
        clickColumnTitle(form, "PASPORT_KOGDA");
        checkPanelFor(form, "PASPORT_KOGDA", 100);
        QCOMPARE(sorted(listed(form)), QStringList({"", "04.03.2020", "31.12.2021"}));
        spaceOnItem(form.CheckListBox1, itemOf(form, "31.12.2021"));
        QCOMPARE(gridNames(form), QStringList({"Белов"}));
        clickTickBox(form.CheckListBox1, itemOf(form, "04.03.2020"));
        QCOMPARE(gridNames(form), QStringList({"Антонов", "Белов", "Волков"}));

        // The values listed after a date filter come from it, its date parameters carried over.
        clickColumnTitle(form, "FIO");
        QCOMPARE(sorted(listed(form)), QStringList({"Антонов", "Белов", "Волков"}));
        CHECK_NO_BOXES(boxes);
    }

    void zeroDatesAreListedAsStoredAndFilterLikeOtherDates()
    {
        // The server's default mode stores zero dates; registers kept by older programs hold them.
        WindowFixture f("filter_zero_date");
        f.db().insertRow({{"FIO", "Антонов"}, {"PASPORT_KOGDA", "2020-03-04"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Зеров"}, {"PASPORT_KOGDA", "0000-00-00"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Нулев"}, {"PASPORT_KOGDA", std::nullopt}, {"FILIAL", "СО-1"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        clickColumnTitle(form, "PASPORT_KOGDA");
        QCOMPARE(sorted(listed(form)), QStringList({"", "0000-00-00", "04.03.2020"}));

        clickTickBox(form.CheckListBox1, itemOf(form, "0000-00-00"));
        QCOMPARE(gridNames(form), QStringList({"Зеров"}));
        CHECK_NO_BOXES(boxes);

        // The empty item stands for no date: it matches the row without one, not the zero date.
        clickTickBox(form.CheckListBox1, itemOf(form, "0000-00-00"));
        clickTickBox(form.CheckListBox1, itemOf(form, "04.03.2020"));
        clickTickBox(form.CheckListBox1, itemOf(form, ""));
        QCOMPARE(gridNames(form), QStringList({"Антонов", "Нулев"}));
        CHECK_NO_BOXES(boxes);
    }

    void untickingTheLastValueKeepsTheRowsAndSearchWithNothingTickedOnlyShowsTheStatement()
    {
        WindowFixture f("filter_untick");
        f.db().insertRow({{"FIO", "Антонов"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "СО-2"}});
        f.db().insertRow({{"FIO", "Волков"}, {"FILIAL", "ШО"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        clickColumnTitle(form, "FILIAL");

        // "Искать" with nothing ticked: only the memo changes.
        const GridState opened = GridState::of(form);
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("select * from spisok where `FILIAL` in ()"));
        QVERIFY(GridState::of(form) == opened);

        const int item = itemOf(form, "СО-2");
        clickTickBox(form.CheckListBox1, item);
        QCOMPARE(gridNames(form), QStringList({"Борисов"}));
        const GridState filtered = GridState::of(form);
        clickTickBox(form.CheckListBox1, item);
        QVERIFY(tickedItems(form).isEmpty());
        QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("select * from spisok where `FILIAL` in ()"));
        QVERIFY(GridState::of(form) == filtered);
        CHECK_NO_BOXES(boxes);
    }

    void clearingTheFilterUnticksAndReturnsToTheBranchSelection()
    {
        WindowFixture f("filter_clear");
        f.db().insertRow({{"FIO", "Волков"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Антонов"}, {"FILIAL", "СО-2"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "ШО"}});
        f.db().insertRow({{"FIO", "Гусев"}, {"FILIAL", "Другой"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        form.CheckBox3->setChecked(false);
        clickColumnTitle(form, "FILIAL");
        clickTickBox(form.CheckListBox1, itemOf(form, "Другой"));
        clickTickBox(form.CheckListBox1, itemOf(form, "СО-1"));
        QCOMPARE(gridNames(form), QStringList({"Волков", "Гусев"}));

        QTest::mouseClick(form.Button7, Qt::LeftButton);
        QVERIFY(tickedItems(form).isEmpty());
        QCOMPARE(form.CheckListBox1->count(), 4);
        QCOMPARE(form.Memo1->toPlainText(), QString());
        QCOMPARE(QString::fromStdString(form.SQLQuery1.sql()),
                 QString::fromStdString(branchSelectionStatement({false, true, true})));
        QStringList inGridOrder;
        for (int row = 0; row < form.DBGrid1->model()->rowCount(); ++row)
            inGridOrder << form.DBGrid1->model()->index(row, columnOf("FIO")).data().toString();
        QCOMPARE(inGridOrder, QStringList({"Антонов", "Борисов"}));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.DBGrid1));
        QVERIFY(form.Panel3->isVisible());

        // With nothing ticked it still empties the memo and selects again.
        form.Memo1->setPlainText("x");
        form.CheckBox3->setChecked(true);
        QTest::mouseClick(form.Button7, Qt::LeftButton);
        QCOMPARE(form.Memo1->toPlainText(), QString());
        QCOMPARE(gridNames(form), QStringList({"Антонов", "Борисов", "Волков"}));
        CHECK_NO_BOXES(boxes);
    }

    void closingHidesThePanelWhichReopensWhereItWas()
    {
        WindowFixture f("filter_close");
        f.db().insertRow({{"FIO", "Антонов"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "СО-2"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        for (QAbstractButton* closer :
             {static_cast<QAbstractButton*>(form.Button6), static_cast<QAbstractButton*>(form.SpeedButton1)}) {
            const QByteArray which = closer->objectName().toUtf8();
            clickColumnTitle(form, "FILIAL");
            clickTickBox(form.CheckListBox1, itemOf(form, "СО-2"));
            sendMouse(form.Panel3, QEvent::MouseButtonPress, {700, 200}, Qt::LeftButton, Qt::LeftButton);
            sendMouse(form.Panel3, QEvent::MouseMove, {690, 230}, Qt::NoButton, Qt::LeftButton);
            sendMouse(form.Panel3, QEvent::MouseButtonRelease, {700, 200}, Qt::LeftButton, Qt::NoButton);
            const QPoint dragged = form.Panel3->pos();
            const QString memo = form.Memo1->toPlainText();
            const GridState filtered = GridState::of(form);

            QTest::mouseClick(closer, Qt::LeftButton);
            QVERIFY2(!form.Panel3->isVisible(), which);
            QVERIFY2(GridState::of(form) == filtered, which);
            QCOMPARE(gridNames(form), QStringList({"Борисов"}));
            QCOMPARE(form.Memo1->toPlainText(), memo);
            QCOMPARE(tickedItems(form), QList<int>{itemOf(form, "СО-2")});

            clickColumnTitle(form, "FIO");
            QVERIFY2(form.Panel3->isVisible(), which);
            QCOMPARE(form.Panel3->pos(), dragged);
            QTest::mouseClick(form.Button7, Qt::LeftButton);
        }
        QCOMPARE(form.Panel3->pos(), QPoint(144, 96) + 2 * QPoint(-10, 30));
        CHECK_NO_BOXES(boxes);
    }

    void draggingMovesThePanelWithTheLeftButtonOnly_data()
    {
        QTest::addColumn<QString>("grip");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("moveTo");
        QTest::addColumn<QPoint>("shift");
        QTest::newRow("Panel3, left") << "Panel3" << QPoint(700, 200) << int(Qt::LeftButton) << QPoint(730, 215)
                                      << QPoint(30, 15);
        QTest::newRow("Panel5, left") << "Panel5" << QPoint(100, 10) << int(Qt::LeftButton) << QPoint(140, 5)
                                      << QPoint(40, -5);
        QTest::newRow("Panel3, right") << "Panel3" << QPoint(650, 180) << int(Qt::RightButton) << QPoint(600, 220)
                                       << QPoint(0, 0);
        QTest::newRow("Panel5, right") << "Panel5" << QPoint(300, 12) << int(Qt::RightButton) << QPoint(330, 20)
                                       << QPoint(0, 0);
        QTest::newRow("Panel3, middle") << "Panel3" << QPoint(680, 170) << int(Qt::MiddleButton) << QPoint(720, 190)
                                        << QPoint(0, 0);
        QTest::newRow("Panel5, middle") << "Panel5" << QPoint(200, 8) << int(Qt::MiddleButton) << QPoint(150, 3)
                                        << QPoint(0, 0);
    }

    void draggingMovesThePanelWithTheLeftButtonOnly()
    {
        QFETCH(QString, grip);
        QFETCH(QPoint, press);
        QFETCH(int, button);
        QFETCH(QPoint, moveTo);
        QFETCH(QPoint, shift);
        const auto held = static_cast<Qt::MouseButton>(button);

        WindowFixture f("filter_drag");
        ModalWatcher boxes;
        TForm1& form = startActive(f);
        clickColumnTitle(form, "FIO");
        QWidget* panel = grip == "Panel3" ? static_cast<QWidget*>(form.Panel3) : form.Panel5;
        QVERIFY(!panel->childAt(press));
        const QPoint start = form.Panel3->pos();

        // A move with no button held does nothing.
        sendMouse(panel, QEvent::MouseMove, press + QPoint(5, 5), Qt::NoButton, Qt::NoButton);
        QCOMPARE(form.Panel3->pos(), start);

        // The panel follows the pointer, and only with the left button held; the grab point is
        // where the press was, in the client coordinates of the panel pressed.
        sendMouse(panel, QEvent::MouseButtonPress, press, held, held);
        sendMouse(panel, QEvent::MouseMove, moveTo, Qt::NoButton, held);
        QCOMPARE(form.Panel3->pos(), start + shift);
        QCOMPARE(QPoint(form.Panel3->DragStartX, form.Panel3->DragStartY), press);
        // The panel followed the pointer: the pointer stands over the grabbed point again.
        const QPoint pointer = moveTo - shift;
        sendMouse(panel, QEvent::MouseMove, pointer, Qt::NoButton, held);
        QCOMPARE(form.Panel3->pos(), start + shift);
        sendMouse(panel, QEvent::MouseButtonRelease, pointer, held, Qt::NoButton);
        QCOMPARE(QPoint(form.Panel3->DragStartX, form.Panel3->DragStartY), press);
        QCOMPARE(form.Panel5->pos(), QPoint(1, 1));
        CHECK_NO_BOXES(boxes);
    }

    void failingValueQueryKeepsThePreviousItems()
    {
        WindowFixture f("filter_failing");
        f.db().insertRow({{"FIO", "Антонов"}, {"FILIAL", "СО-1"}});
        f.db().insertRow({{"FIO", "Борисов"}, {"FILIAL", "СО-2"}});
        ModalWatcher boxes;
        TForm1& form = startActive(f);

        // The very first title click fails: the list keeps the items it was laid out with.
        f.db().exec("rename table spisok to spisok_away");
        clickColumnTitle(form, "FILIAL");
        QTRY_COMPARE(boxes.seen().size(), std::size_t(1));
        QCOMPARE(boxes.seen().front().objectName, QStringLiteral("ErrorBox"));
        QVERIFY(form.Panel3->isVisible());
        QCOMPARE(form.Label3->text(), QStringLiteral("FILIAL"));
        QCOMPARE(listed(form), QStringList({"Первая", "Вторая", "Третья"}));
        QVERIFY(!form.SQLQuery2.active());
        boxes.clear();
        form.SQLTransaction1.rollback();
        f.db().exec("rename table spisok_away to spisok");

        QTest::mouseClick(form.Button1, Qt::LeftButton);
        clickColumnTitle(form, "FILIAL");
        clickTickBox(form.CheckListBox1, itemOf(form, "СО-2"));
        const QStringList before = listed(form);
        const GridState filtered = GridState::of(form);

        // The table goes away under the program (its transaction ended first, so that the
        // rename does not wait for it).
        form.SQLTransaction1.rollback();
        f.db().exec("rename table spisok to spisok_away");
        clickColumnTitle(form, "FIO");
        QTRY_COMPARE(boxes.seen().size(), std::size_t(1));
        QCOMPARE(boxes.seen().front().objectName, QStringLiteral("ErrorBox"));
        QVERIFY2(boxes.seen().front().text.contains("spisok"), qPrintable(boxes.seen().front().text));
        QCOMPARE(form.Label3->text(), QStringLiteral("FIO"));
        QCOMPARE(form.Panel3->caption(), QStringLiteral("FIO"));
        QCOMPARE(form.Label2->text(), QStringLiteral("220"));
        QVERIFY(form.Panel3->isVisible());
        QCOMPARE(listed(form), before);
        QCOMPARE(tickedItems(form), QList<int>{itemOf(form, "СО-2")});
        QVERIFY(!form.SQLQuery2.active());
        QVERIFY(GridState::of(form) == filtered);

        // Once the table is back, the next title click lists again.
        boxes.clear();
        f.db().exec("rename table spisok_away to spisok");
        clickColumnTitle(form, "FIO");
        QCOMPARE(listed(form), QStringList({"Борисов"}));
        CHECK_NO_BOXES(boxes);
    }
};

QTEST_MAIN(FilterPanelTest)
#include "test_filter_panel.moc"
