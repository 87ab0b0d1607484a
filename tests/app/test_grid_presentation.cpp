// The grid's presentation in the real window: column widths and titles from tablica.txt, the
// pinned first column, fitting to the window, and the viewer of the current cell.
#include "window_fixture.h"

#include "data/dataset/register_table.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

using namespace kalvet;
using namespace kalvet::test;

namespace {

const char* const kDatabase = "grid_presentation";

/// The width a column has when no layout set it.
constexpr int kDefaultWidth = DBGrid::kDefaultColumnWidth;

/// Width and title of every column, in the grid's current column order.
struct ColumnLook {
    int width;
    QString title;
    bool operator==(const ColumnLook&) const = default;
};

QList<ColumnLook> columnLooks(TForm1& form)
{
    QList<ColumnLook> out;
    for (int position = 0; position < form.DBGrid1->horizontalHeader()->count(); ++position) {
        const int column = form.DBGrid1->columnAtPosition(position);
        out.append({form.DBGrid1->columnWidth(column), form.DBGrid1->columnTitle(column)});
    }
    return out;
}

/// The look a grid has before any layout: default widths, field names as titles.
QList<ColumnLook> designLooks()
{
    QList<ColumnLook> out;
    for (const std::string& name : register_table::dataColumnNames())
        out.append({kDefaultWidth, QString::fromStdString(name)});
    return out;
}

/// The column widths of the current order.
QList<int> widths(TForm1& form)
{
    QList<int> out;
    for (const ColumnLook& look : columnLooks(form))
        out << look.width;
    return out;
}

/// The line pairs of a layout file with LF line ends, as width and title.
QList<ColumnLook> layoutPairs(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path.c_str());
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.back().isEmpty())
        lines.removeLast();
    QList<ColumnLook> out;
    for (int i = 0; i + 1 < lines.size(); i += 2)
        out.append({lines[i].toInt(), lines[i + 1]});
    return out;
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

} // namespace

namespace QTest {
template <>
char* toString(const ColumnLook& look)
{
    return qstrdup(QStringLiteral("%1 \"%2\"").arg(look.width).arg(look.title).toUtf8().constData());
}
} // namespace QTest

class GridPresentationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingLayoutFileAtStartUp();
    void layoutFileAtStartUp_data();
    void layoutFileAtStartUp();

    void indicatorColumnOffersOnlyItsMarks();

    void pinningKeepsTheFirstColumnInView();
    void pinningFollowsAMovedColumn();
    void pinnedCellIsEditedAndFollowsTheCurrentRow();
    void keysMoveBetweenThePinnedColumnAndTheRest();
    void fittingSharesTheGridsWidth();
    void unfittingWithoutTheLayoutFileKeepsTheFittedWidths();
    void reloadingGivesEachPairToTheColumnNowAtItsPosition();

    void viewerFollowsTheCurrentCell();
    void titleClickShowsTheWidthUntilAnotherColumnIsEntered();
    void viewerWithTheRegisterClosed();
    void viewerAndTitleFollowEveryRequery_data();
    void titlesAreLeftAlignedSoTheirBeginningShows();
    void viewerAndTitleFollowEveryRequery();
};

// --- Column widths and titles from tablica.txt ---------------------------------------------------

void GridPresentationTest::missingLayoutFileAtStartUp()
{
    WindowFixture f(kDatabase, false);
    TForm1& form = f.create();
    // Looks at the window whenever a box is up; made before the watcher, so it looks first.
    bool windowVisibleUnderBox = true;
    QTimer probe;
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            windowVisibleUnderBox = form.isVisible();
    });
    probe.start();
    ModalWatcher boxes;

    f.start();

    QCOMPARE(boxes.texts(), QStringList{errorText("File not found.")});
    QCOMPARE(boxes.seen().front().objectName, QStringLiteral("ErrorBox"));
    QVERIFY(!windowVisibleUnderBox);
    QVERIFY(form.isVisible());
    QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 22/06/2026"));
    QCOMPARE(form.Label2->text(), QString());
    QVERIFY(!form.MySQL55Connection1.connected());
    QCOMPARE(columnLooks(form), designLooks());
}

void GridPresentationTest::layoutFileAtStartUp_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<ColumnLook>>("looks"); // of the first columns; the rest keep the design

    const std::string samplePath = std::string(KALVET_SOURCE_DIR) + "/samples/tablica.txt";
    QFile sample(QString::fromStdString(samplePath));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray sampleContent = sample.readAll();
    const QList<ColumnLook> sampleLooks = layoutPairs(samplePath);
    QCOMPARE(sampleLooks.size(), 43);
    QCOMPARE(sampleLooks.front(), (ColumnLook{220, "ФИО"}));

    QTest::newRow("the sample") << sampleContent << QString() << sampleLooks;
    QTest::newRow("one pair too many") << sampleContent + "10\nЛишняя\n"
                                       << QStringLiteral("List index (43) out of bounds.") << sampleLooks;
    QTest::newRow("fewer pairs, CR LF") << QByteArray("100\r\nФамилия\r\n-5\r\n  \r\n0x20\r\n\r\n") << QString()
                                        << QList<ColumnLook>{{100, "Фамилия"}, {kDefaultWidth, "  "}, {32, ""}};
    QTest::newRow("odd line count") << QByteArray("100\nФамилия\n 77") << QString()
                                    << QList<ColumnLook>{{100, "Фамилия"}, {77, ""}};
    QTest::newRow("invalid width") << QByteArray("100\nФамилия\n120 \nПол\n50\nДень\n")
                                   << QStringLiteral("\"120 \" is an invalid integer.")
                                   << QList<ColumnLook>{{100, "Фамилия"}};
    QTest::newRow("empty width line") << QByteArray("100\nФамилия\n\nПол\n")
                                      << QStringLiteral("\"\" is an invalid integer.")
                                      << QList<ColumnLook>{{100, "Фамилия"}};
}

void GridPresentationTest::layoutFileAtStartUp()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(QList<ColumnLook>, looks);

    WindowFixture f(kDatabase, false);
    writeFile(f.dir().file("tablica.txt"), content.toStdString());
    ModalWatcher boxes;
    TForm1& form = f.start();

    QList<ColumnLook> expected = designLooks();
    std::copy(looks.begin(), looks.end(), expected.begin());
    QCOMPARE(columnLooks(form), expected);
    if (error.isEmpty()) {
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 25.06.2026"));
    } else {
        QCOMPARE(boxes.texts(), QStringList{errorText(error)});
        QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 22/06/2026"));
    }
}

// --- The indicator column -----------------------------------------------------------------------

void GridPresentationTest::indicatorColumnOffersOnlyItsMarks()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Антонов"));
    f.db().exec(fullRowInsert("Борисов"));
    TForm1& form = f.start();
    click(form.Button1);
    QAbstractItemModel* model = form.DBGrid1->model();

    QCOMPARE(model->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("▶"));
    QCOMPARE(model->headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), QString());
    // Roles the indicator does not set give nothing: a text there is read as a font, a colour...
    for (const int role : {int(Qt::FontRole), int(Qt::ForegroundRole), int(Qt::BackgroundRole), int(Qt::DecorationRole),
                           int(Qt::SizeHintRole), int(Qt::ToolTipRole)})
        QVERIFY2(!model->headerData(0, Qt::Vertical, role).isValid(), qPrintable(QString::number(role)));

    // ...and every paint of the indicator column complained about an invalid font.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QFont::fromString")));
    form.DBGrid1->verticalHeader()->grab();
}

// --- Pinning ------------------------------------------------------------------------------------

namespace {

/// Starts the window on the sample layout with n full rows named "Р001"... and opens the register.
TForm1& openOn(WindowFixture& f, int n)
{
    for (int i = 1; i <= n; ++i)
        f.db().exec(fullRowInsert(QStringLiteral("Р%1").arg(i, 3, 10, QChar(u'0')).toStdString()));
    return f.startAndOpen();
}

/// The model columns the pinned view shows.
QList<int> pinnedColumns(QTableView* pinned)
{
    QList<int> out;
    for (int c = 0; c < pinned->model()->columnCount(); ++c)
        if (!pinned->isColumnHidden(c))
            out << c;
    return out;
}

/// The pinned view stands at the grid's left edge, right of the indicator, as wide as its column,
/// and shows that column in its top left corner.
void verifyPinnedAtLeft(TForm1& form, int column)
{
    QTableView* pinned = form.DBGrid1->pinnedView();
    QVERIFY(pinned);
    QVERIFY(pinned->isVisible());
    QCOMPARE(pinnedColumns(pinned), QList<int>{column});
    QCOMPARE(pinned->geometry().left(), form.DBGrid1->verticalHeader()->width() + form.DBGrid1->frameWidth());
    QCOMPARE(pinned->geometry().width(), form.DBGrid1->columnWidth(column));
    const QModelIndex topLeft = pinned->indexAt(QPoint(2, 2));
    QCOMPARE(topLeft.column(), column);
    QCOMPARE(topLeft.row(), form.DBGrid1->rowAt(2));
    // Its rows line up with the grid's to the pixel.
    if (topLeft.isValid()) {
        const int beside = form.DBGrid1->columnAt(pinned->width() + 2);
        const QModelIndex gridCell = form.DBGrid1->model()->index(topLeft.row(), beside);
        QCOMPARE(pinned->viewport()->mapTo(form.DBGrid1, pinned->visualRect(topLeft).topLeft()).y(),
                 form.DBGrid1->viewport()->mapTo(form.DBGrid1, form.DBGrid1->visualRect(gridCell).topLeft()).y());
        QCOMPARE(pinned->visualRect(topLeft).height(), form.DBGrid1->visualRect(gridCell).height());
    }
}

} // namespace

void GridPresentationTest::pinningKeepsTheFirstColumnInView()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, 3);
    QVERIFY(!form.DBGrid1->pinnedView());
    const int fio = columnOf("FIO");

    click(form.CheckBox1);

    QCOMPARE(form.DBGrid1->fixedCols(), 2);
    QVERIFY(gridHasFocus(form));
    verifyPinnedAtLeft(form, fio);

    // Scrolled to the far right, the grid's own FIO column is out of view; the pinned one is not.
    QScrollBar* sideways = form.DBGrid1->horizontalScrollBar();
    QVERIFY(sideways->maximum() > 0);
    sideways->setValue(sideways->maximum());
    QCoreApplication::processEvents();
    QVERIFY(form.DBGrid1->columnViewportPosition(fio) + form.DBGrid1->columnWidth(fio) <= 0);
    verifyPinnedAtLeft(form, fio);
    QCOMPARE(form.DBGrid1->pinnedView()->indexAt(QPoint(2, 2)).data().toString(), QStringLiteral("Р001"));

    // The last column, scrolled into view, stands right of the pinned one.
    const int last = columnOf("PRICHINA_OUT");
    QVERIFY(form.DBGrid1->columnViewportPosition(last) >= form.DBGrid1->columnWidth(fio));

    click(form.CheckBox1);

    QCOMPARE(form.DBGrid1->fixedCols(), 1);
    QVERIFY(!form.DBGrid1->pinnedView());
    QVERIFY(gridHasFocus(form));
    QCOMPARE(boxes.texts(), QStringList());
}

void GridPresentationTest::pinningFollowsAMovedColumn()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, 3);
    QHeaderView* titles = form.DBGrid1->horizontalHeader();

    // The operator drags "Пол" to the front, then pins.
    const int pol = columnOf("POL");
    titles->moveSection(titles->visualIndex(pol), 0);
    QCOMPARE(form.DBGrid1->columnAtPosition(0), pol);
    click(form.CheckBox1);
    verifyPinnedAtLeft(form, pol);

    // Moving another column to the front while pinned pins that one.
    const int dayR = columnOf("DAY_R");
    titles->moveSection(titles->visualIndex(dayR), 0);
    verifyPinnedAtLeft(form, dayR);

    // Widening the pinned column widens the pinned view.
    form.DBGrid1->setColumnWidth(dayR, 150);
    verifyPinnedAtLeft(form, dayR);
    QCOMPARE(boxes.texts(), QStringList());
}

void GridPresentationTest::pinnedCellIsEditedAndFollowsTheCurrentRow()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, 60);
    click(form.CheckBox1);
    QTableView* pinned = form.DBGrid1->pinnedView();
    QVERIFY(pinned);
    QScrollBar* sideways = form.DBGrid1->horizontalScrollBar();
    sideways->setValue(sideways->maximum());
    const int fio = columnOf("FIO");

    // Scrolling down scrolls the pinned column with the rows.
    QScrollBar* down = form.DBGrid1->verticalScrollBar();
    QVERIFY(down->maximum() > 0);
    down->setValue(down->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(pinned->verticalScrollBar()->value(), down->value());
    verifyPinnedAtLeft(form, fio);
    QCOMPARE(pinned->indexAt(QPoint(2, 2)).data().toString(),
             form.DBGrid1->model()->index(form.DBGrid1->rowAt(2), fio).data().toString());

    // The operator clicks a pinned cell and types: the edit reaches the dataset.
    const int row = form.DBGrid1->rowAt(pinned->viewport()->height() / 2);
    const QModelIndex cell = form.DBGrid1->model()->index(row, fio);
    QTest::mouseClick(pinned->viewport(), Qt::LeftButton, {}, pinned->visualRect(cell).center());
    QCOMPARE(form.DBGrid1->currentIndex(), cell);
    QCOMPARE(form.Memo2->toPlainText(), cell.data().toString()); // the viewer sees the click
    QCOMPARE(form.SQLQuery1.recNo(), static_cast<std::size_t>(row));
    QVERIFY(gridHasFocus(form));
    type(QStringLiteral("Новиков"));
    press(Qt::Key_Return);
    QCOMPARE(form.SQLQuery1.fieldByName("FIO").asText(), std::string("Новиков"));
    QCOMPARE(form.SQLQuery1.state(), DatasetState::Edit);
    QCOMPARE(cell.data().toString(), QStringLiteral("Новиков"));

    // Moving the current row up out of view brings it back into the pinned column's view.
    for (int i = 0; i < 40; ++i)
        press(Qt::Key_Up);
    const int now = form.DBGrid1->currentIndex().row();
    QCOMPARE(now, row - 40);
    QCOMPARE(form.SQLQuery1.recNo(), static_cast<std::size_t>(now));
    QCOMPARE(form.SQLQuery1.pendingChangeCount(), 1u);
    QCOMPARE(pinned->currentIndex(), form.DBGrid1->model()->index(now, fio));
    QVERIFY(pinned->viewport()->rect().contains(pinned->visualRect(pinned->currentIndex())));
    QCOMPARE(pinned->verticalScrollBar()->value(), down->value());
    verifyPinnedAtLeft(form, fio);
    QCOMPARE(boxes.texts(), QStringList());
}

void GridPresentationTest::keysMoveBetweenThePinnedColumnAndTheRest()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, 3);
    click(form.CheckBox1);
    QScrollBar* sideways = form.DBGrid1->horizontalScrollBar();
    sideways->setValue(sideways->maximum());
    const int fio = columnOf("FIO");
    const int pol = columnOf("POL");
    const int pinnedWidth = form.DBGrid1->columnWidth(fio);

    // From far right, Home goes to the pinned column; Right from there brings the next column
    // into view beside it.
    press(Qt::Key_Home);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "FIO"));
    press(Qt::Key_Right);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "POL"));
    QCOMPARE(form.DBGrid1->columnViewportPosition(pol), pinnedWidth);

    // Typing into the pinned column and pressing Tab ends the edit and goes to the next column of
    // the same row, as it does in every other column.
    press(Qt::Key_Left);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "FIO"));
    type(QStringLiteral("Новиков"));
    press(Qt::Key_Tab);
    QCOMPARE(form.SQLQuery1.fieldByName("FIO").asText(), std::string("Новиков"));
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "POL"));
    QCOMPARE(form.SQLQuery1.recNo(), 0u);
    QVERIFY(form.DBGrid1->columnViewportPosition(pol) >= pinnedWidth);

    // And Shift+Tab from there comes back into the pinned column.
    type(QStringLiteral("жен"));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "FIO"));
    QCOMPARE(form.SQLQuery1.fieldByName("POL").asText(), std::string("жен"));
    QCOMPARE(boxes.texts(), QStringList());
}

// --- Fitting ------------------------------------------------------------------------------------

namespace {

int widthSum(TForm1& form)
{
    const QList<int> all = widths(form);
    return std::accumulate(all.begin(), all.end(), 0);
}

} // namespace

void GridPresentationTest::fittingSharesTheGridsWidth()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, 3);
    const QList<int> fromFile = widths(form);
    QVERIFY(widthSum(form) > form.DBGrid1->viewport()->width());

    click(form.CheckBox2);

    const int columns = form.DBGrid1->horizontalHeader()->count();
    QVERIFY(std::abs(widthSum(form) - form.DBGrid1->viewport()->width()) <= columns);
    // The scroll bar follows once the view has laid itself out again.
    QTRY_COMPARE(form.DBGrid1->horizontalScrollBar()->maximum(), 0);
    QTRY_VERIFY(!form.DBGrid1->horizontalScrollBar()->isVisible());
    QVERIFY(form.CheckBox2->hasFocus()); // fitting leaves the focus where it is

    click(form.CheckBox2);

    QCOMPARE(widths(form), fromFile);
    QTRY_VERIFY(form.DBGrid1->horizontalScrollBar()->maximum() > 0);

    // Pinned and fitted: the pinned view keeps the fitted width of its column.
    click(form.CheckBox1);
    click(form.CheckBox2);
    QVERIFY(form.DBGrid1->columnWidth(columnOf("FIO")) < fromFile.front());
    QTRY_COMPARE(form.DBGrid1->pinnedView()->width(), form.DBGrid1->columnWidth(columnOf("FIO")));
    verifyPinnedAtLeft(form, columnOf("FIO"));
    QCOMPARE(boxes.texts(), QStringList());
}

void GridPresentationTest::unfittingWithoutTheLayoutFileKeepsTheFittedWidths()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, 3);
    click(form.CheckBox2);
    const QList<int> fitted = widths(form);
    std::filesystem::remove(f.dir().file("tablica.txt"));

    click(form.CheckBox2);

    QCOMPARE(boxes.texts(), QStringList{errorText("File not found.")});
    QVERIFY(!form.CheckBox2->isChecked());
    QCOMPARE(widths(form), fitted);
    // The operator can size columns again.
    QCOMPARE(form.DBGrid1->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

void GridPresentationTest::reloadingGivesEachPairToTheColumnNowAtItsPosition()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openOn(f, 3);
    const QList<ColumnLook> fromFile = columnLooks(form);
    QHeaderView* titles = form.DBGrid1->horizontalHeader();
    titles->moveSection(titles->visualIndex(columnOf("POL")), 0);
    QCOMPARE(form.DBGrid1->columnTitle(form.DBGrid1->columnAtPosition(0)), QStringLiteral("Пол"));

    click(form.CheckBox2);
    click(form.CheckBox2);

    // The first pair now goes to "POL", standing first; the second to "FIO", standing second.
    QCOMPARE(columnLooks(form), fromFile);
    QCOMPARE(form.DBGrid1->columnTitle(columnOf("POL")), QStringLiteral("ФИО"));
    QCOMPARE(form.DBGrid1->columnWidth(columnOf("POL")), 220);
    QCOMPARE(form.DBGrid1->columnTitle(columnOf("FIO")), QStringLiteral("Пол"));
    QCOMPARE(boxes.texts(), QStringList());
}

// --- The current cell viewer ---------------------------------------------------------------------

namespace {

const QString kLongPlace = QStringLiteral(
    "Российская Федерация, Ленинградская область, Всеволожский район, пос. Кузьмоловский, ул. Рядовая");

/// Three rows whose cells all differ, some NULL; opened in the window on the sample layout.
TForm1& openViewerRows(WindowFixture& f)
{
    using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;
    f.db().insertRow(Values{{"FIO", "Антонов"},
                            {"POL", "муж"},
                            {"DAY_R", "11"},
                            {"PLACE_R", kLongPlace.toStdString()},
                            {"DAY_IN", "3"},
                            {"PASPORT_KOGDA", "2019-05-06"},
                            {"FILIAL", "СО-1"},
                            {"PRICHINA_OUT", "переезд"}});
    f.db().insertRow(Values{{"FIO", "Борисова"},
                            {"POL", "жен"},
                            {"DAY_R", "12"},
                            {"PLACE_R", "Москва"},
                            {"DAY_IN", "4"},
                            {"PASPORT_KOGDA", std::nullopt},
                            {"FILIAL", "СО-1"},
                            {"PRICHINA_OUT", "выбыл"}});
    f.db().insertRow(Values{{"FIO", "Власов"},
                            {"POL", "м"},
                            {"DAY_R", "13"},
                            {"PLACE_R", "Тверь"},
                            {"DAY_IN", "5"},
                            {"PASPORT_KOGDA", "2018-01-02"},
                            {"FILIAL", "СО-1"},
                            {"PRICHINA_OUT", std::nullopt}});
    return f.startAndOpen();
}

QString memo(TForm1& form)
{
    return form.Memo2->toPlainText();
}

QStringList listedTexts(TForm1& form)
{
    QStringList out;
    for (int i = 0; i < form.CheckListBox1->count(); ++i)
        out << form.CheckListBox1->itemText(i);
    return out;
}

} // namespace

void GridPresentationTest::viewerFollowsTheCurrentCell()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openViewerRows(f);
    // Opening puts the cursor on the first cell; the viewer and the title show it.
    QCOMPARE(memo(form), QStringLiteral("Антонов"));
    QCOMPARE(form.Label2->text(), QStringLiteral("ФИО"));

    // A click shows the whole text, longer than the cell; entering the column shows its title.
    clickCell(form, 0, "PLACE_R");
    QVERIFY(form.DBGrid1->fontMetrics().horizontalAdvance(kLongPlace) > form.DBGrid1->columnWidth(columnOf("PLACE_R")));
    QCOMPARE(memo(form), kLongPlace);
    QCOMPARE(form.Label2->text(), QStringLiteral("Место рождения"));

    press(Qt::Key_Tab); // to the next column
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "DAY_IN"));
    QCOMPARE(memo(form), QStringLiteral("3"));
    QCOMPARE(form.Label2->text(), QStringLiteral("День пост."));

    clickCell(form, 1, "POL"); // another column, by the mouse
    QCOMPARE(memo(form), QStringLiteral("жен"));
    QCOMPARE(form.Label2->text(), QStringLiteral("Пол"));

    // Up and down a column: the memo follows, the title stays.
    form.Label2->setText(QStringLiteral("untouched"));
    press(Qt::Key_Down);
    QCOMPARE(memo(form), QStringLiteral("м"));
    press(Qt::Key_Up);
    QCOMPARE(memo(form), QStringLiteral("жен"));
    press(Qt::Key_Down, Qt::ShiftModifier); // a modifier makes no difference
    QCOMPARE(memo(form), QStringLiteral("м"));
    press(Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(memo(form), QStringLiteral("жен"));
    press(Qt::Key_PageDown);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 2, "POL"));
    QCOMPARE(memo(form), QStringLiteral("м"));
    QCOMPARE(form.Label2->text(), QStringLiteral("untouched"));

    press(Qt::Key_Right);
    QCOMPARE(memo(form), QStringLiteral("13"));
    QCOMPARE(form.Label2->text(), QStringLiteral("День рожд."));

    // Home and End refresh only when they change the column.
    press(Qt::Key_Home);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 2, "FIO"));
    QCOMPARE(memo(form), QStringLiteral("Власов"));
    QCOMPARE(form.Label2->text(), QStringLiteral("ФИО"));
    press(Qt::Key_Home, Qt::ControlModifier); // to the first row, same column
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "FIO"));
    QCOMPARE(memo(form), QStringLiteral("Власов"));
    press(Qt::Key_End);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "PRICHINA_OUT"));
    QCOMPARE(memo(form), QStringLiteral("переезд"));
    QCOMPARE(form.Label2->text(), QStringLiteral("Причина выбытия"));
    press(Qt::Key_End, Qt::ControlModifier); // to the last row, same column
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 2, "PRICHINA_OUT"));
    QCOMPARE(memo(form), QStringLiteral("переезд"));

    // A NULL field empties the memo.
    press(Qt::Key_Up);
    QCOMPARE(memo(form), QStringLiteral("выбыл"));
    press(Qt::Key_Down);
    QCOMPARE(memo(form), QString());
    clickCell(form, 0, "PASPORT_KOGDA");
    QCOMPARE(memo(form), QStringLiteral("06.05.2019"));
    clickCell(form, 1, "PASPORT_KOGDA");
    QCOMPARE(memo(form), QString());

    // Reopening the register shows the cell the cursor is now on: the first column's.
    clickCell(form, 0, "PASPORT_KOGDA");
    click(form.Button1);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "FIO"));
    QCOMPARE(memo(form), QStringLiteral("Антонов"));
    QCOMPARE(form.Label2->text(), QStringLiteral("ФИО"));
    QCOMPARE(boxes.texts(), QStringList());
}

void GridPresentationTest::viewerAndTitleFollowEveryRequery_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expectedMemo"); // the first column's cell where the cursor lands
    QTest::newRow("Открыть") << "open"
                             << "Антонов";
    QTest::newRow("search keystroke") << "search"
                                      << "Борисова";
    QTest::newRow("search without rows") << "search none"
                                         << "";
    QTest::newRow("filter tick") << "filter"
                                 << "Власов";
    QTest::newRow("Очистить фильтр") << "clear filter"
                                     << "Антонов";
    QTest::newRow("save") << "save"
                          << "Борисова";
    QTest::newRow("failed re-query") << "fail"
                                     << "";
}

void GridPresentationTest::viewerAndTitleFollowEveryRequery()
{
    QFETCH(QString, how);
    QFETCH(QString, expectedMemo);
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openViewerRows(f);
    if (how == QLatin1String("filter") || how == QLatin1String("clear filter"))
        clickTitle(form, "POL");
    // The operator stands on another column of another row.
    clickCell(form, 1, "PLACE_R");
    QCOMPARE(memo(form), QStringLiteral("Москва"));
    QCOMPARE(form.Label2->text(), QStringLiteral("Место рождения"));

    if (how == QLatin1String("open")) {
        click(form.Button1);
    } else if (how == QLatin1String("search")) {
        click(form.Edit1);
        type(QStringLiteral("Б"));
    } else if (how == QLatin1String("search none")) {
        click(form.Edit1);
        type(QStringLiteral("Я"));
    } else if (how == QLatin1String("filter")) {
        form.CheckListBox1->setChecked(static_cast<int>(listedTexts(form).indexOf(QStringLiteral("м"))), true);
        click(form.Button5);
    } else if (how == QLatin1String("clear filter")) {
        click(form.Button7);
    } else if (how == QLatin1String("save")) {
        click(form.Button4);
    } else {
        form.SQLTransaction1.rollback(); // the rows stay shown; the table is no longer in use
        f.db().exec("rename table spisok to spisok_away");
        click(form.Button1);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        boxes.clear();
    }

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(memo(form), expectedMemo);
    if (expectedMemo.isEmpty()) {
        QCOMPARE(form.Label2->text(), QString());
    } else {
        QCOMPARE(form.DBGrid1->currentIndex().column(), columnOf("FIO"));
        QCOMPARE(form.Label2->text(), QStringLiteral("ФИО"));
    }
}

void GridPresentationTest::titleClickShowsTheWidthUntilAnotherColumnIsEntered()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = openViewerRows(f);
    QCOMPARE(form.DBGrid1->currentIndex(), cellIndex(form, 0, "FIO"));

    clickTitle(form, "POL");
    QCOMPARE(form.Label2->text(), QStringLiteral("45"));
    form.DBGrid1->setColumnWidth(columnOf("PLACE_R"), 333); // as if resized by the mouse
    clickTitle(form, "PLACE_R");
    QCOMPARE(form.Label2->text(), QStringLiteral("333"));

    // Back in the grid: a move within the column keeps the width, entering a column shows its title.
    clickCell(form, 1, "FIO");
    QCOMPARE(memo(form), QStringLiteral("Борисова"));
    QCOMPARE(form.Label2->text(), QStringLiteral("333"));
    press(Qt::Key_Right);
    QCOMPARE(form.Label2->text(), QStringLiteral("Пол"));
    QCOMPARE(memo(form), QStringLiteral("жен"));
    QCOMPARE(boxes.texts(), QStringList());
}

void GridPresentationTest::viewerWithTheRegisterClosed()
{
    WindowFixture f(kDatabase);
    f.db().exec(fullRowInsert("Антонов"));
    ModalWatcher boxes;
    TForm1& form = f.start();
    QVERIFY(activate(form));
    const auto operate = [&form] {
        QVERIFY(activate(form)); // after an error box, as a desktop would
        QTest::mouseClick(form.DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
        QTest::mouseClick(form.DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(400, 200));
        QVERIFY(gridHasFocus(form));
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_Tab, Qt::Key_PageDown,
                                  Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End})
            press(key);
        form.DBGrid1->horizontalHeader()->moveSection(1, 0);
        QCoreApplication::processEvents();
    };

    // Before the register is first opened.
    operate();
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(memo(form), QString());
    QCOMPARE(form.Label2->text(), QString());

    // After an opening that failed.
    f.db().exec("rename table spisok to spisok_away");
    click(form.Button1);
    QCOMPARE(boxes.seen().size(), 1u);
    QVERIFY(!form.SQLQuery1.active());
    operate();
    QCOMPARE(boxes.seen().size(), 1u);
    QCOMPARE(memo(form), QString());
}

void GridPresentationTest::titlesAreLeftAlignedSoTheirBeginningShows()
{
    WindowFixture f(kDatabase);
    ModalWatcher boxes;
    TForm1& form = f.start();
    QAbstractItemModel* model = form.DBGrid1->model();
    for (QHeaderView* titles : {form.DBGrid1->horizontalHeader(), static_cast<QHeaderView*>(nullptr)}) {
        if (!titles) {
            // The pinned column's titles too.
            form.CheckBox1->setChecked(true);
            QVERIFY(form.DBGrid1->pinnedView());
            titles = form.DBGrid1->pinnedView()->horizontalHeader();
        }
        for (int column = 0; column < model->columnCount(); ++column) {
            const QVariant asked = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
            const Qt::Alignment alignment = asked.isValid() ? Qt::Alignment(asked.toInt()) : titles->defaultAlignment();
            QVERIFY2((alignment & Qt::AlignHorizontal_Mask) == Qt::AlignLeft,
                     qPrintable(form.DBGrid1->columnTitle(column)));
        }
    }

    QCOMPARE(boxes.texts(), QStringList());
}

QTEST_MAIN(GridPresentationTest)
#include "test_grid_presentation.moc"
