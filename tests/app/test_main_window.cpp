// The main window: its layout, start-up, error box and closing.
#include "window_fixture.h"

#include "app/error_box.h"
#include "data/dataset/field.h"
#include "data/dataset/register_table.h"
#include "data/save/save.h"
#include "widgets/panel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <optional>
#include <string>
#include <vector>

using namespace kalvet;
using namespace kalvet::test;

namespace {

const QString kOkPrompt
    = QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");

/// One row of the layout tables.
struct ControlRow {
    QWidget* member;
    QString name;
    QString kind;   ///< class name
    QString parent; ///< object name of the parent widget
    QRect geometry; ///< relative to the parent's client area
    QString text;
    bool hidden = false;
};

/// The text a control shows: a caption, a button text, an edit's text.
QString shownText(QWidget* w)
{
    if (auto* panel = qobject_cast<Panel*>(w))
        return panel->caption();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
        return memo->toPlainText();
    return {};
}

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

/// The focusable widgets of the window in focus-chain order, starting at `first`; widgets of the
/// toolkit's own (scroll bars, viewports) are named by their class.
QStringList focusChain(QWidget* window, QWidget* first)
{
    QStringList chain;
    QWidget* w = first;
    do {
        if (window->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            chain << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        w = w->nextInFocusChain();
    } while (w != first && chain.size() < 100);
    return chain;
}

/// Presses Tab in the widget that has the focus until `last` has it (or count presses were made);
/// returns the widgets that got the focus, in order.
QStringList tabWalk(QWidget* last, int count)
{
    QStringList walk;
    for (int i = 0; i < count && QApplication::focusWidget() != last; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walk << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>"));
    }
    return walk;
}

/// The colour in the middle of a panel as it is painted.
QColor paintedColour(QWidget* w)
{
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() - 3);
}

/// Every register row as the table holds it, in key order.
std::vector<std::vector<std::optional<std::string>>> tableContents(TestDatabase& db)
{
    return db.rows("select * from spisok order by PR_KEY");
}

/// Starts editing the current cell of the grid, replaces its text and ends the edit with Enter.
void typeIntoCurrentCell(const QString& text)
{
    press(Qt::Key_F2);
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(focusTarget(), text);
    press(Qt::Key_Return);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsOnTheDatabaseAndOpensTheRegister()
    {
        WindowFixture f("main_window");
        f.db().exec(fullRowInsert("Антонов"));
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2026-06-25')");
        ModalWatcher boxes;
        TForm1& form = f.start();
        QVERIFY(boxes.seen().empty());
        QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 25.06.2026"));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.SQLQuery1.recordCount(), 1u);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(form.DBGrid1->model()->index(0, 0).data().toString(), QStringLiteral("Антонов"));
    }

    void layoutMatchesTheTables()
    {
        WindowFixture f("main_window");
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2026-06-25')");
        ModalWatcher boxes;
        TForm1& form = f.start();
        QVERIFY(boxes.seen().empty());

        // The window.
        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Реестр ORVIK. 2026"));
        // The window stands at 166, 86 (its frame's corner, as a window's place is given) with a
        // client area of 1318 x 683.
        QCOMPARE(form.pos(), QPoint(166, 86));
        QCOMPARE(form.size(), QSize(1318, 683));
        QVERIFY(form.isVisible());
        QVERIFY(!form.isMaximized());
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);

        // The splitter under Panel1: 5 pixels at y 123, resizing the panel above it.
        QCOMPARE(form.Splitter1->parentWidget(), &form);
        QCOMPARE(form.Splitter1->orientation(), Qt::Vertical);
        QCOMPARE(form.Splitter1->handle(1)->geometry(), QRect(0, 123, 1318, 5));
        QCOMPARE(form.Splitter1->handle(1)->cursor().shape(), Qt::SplitVCursor);

        const QString memo1Text = QStringLiteral("Полезный совет:\n\nПанель можно передвигать мышкой");
        const std::vector<ControlRow> table = {
            {form.Panel1, "Panel1", "kalvet::Panel", "Splitter1", {0, 0, 1318, 123}, ""},
            {form.Panel2, "Panel2", "kalvet::Panel", "Splitter1", {0, 128, 1318, 555}, "Panel2"},
            {form.Button1, "Button1", "QPushButton", "Panel1", {16, 10, 75, 25}, "Открыть"},
            {form.Button2, "Button2", "QPushButton", "Panel1", {104, 10, 75, 25}, "Закрыть"},
            {form.Button3, "Button3", "QPushButton", "Panel1", {904, 10, 139, 25}, "Экспорт в EXCEL"},
            {form.Label1, "Label1", "QLabel", "Panel1", {16, 48, 82, 15}, "Поиск по ФИО"},
            {form.Edit1, "Edit1", "QLineEdit", "Panel1", {16, 64, 240, 23}, ""},
            {form.Button4, "Button4", "QPushButton", "Panel1", {728, 10, 139, 25}, "Записать изменения"},
            {form.CheckBox1, "CheckBox1", "QCheckBox", "Panel1", {328, 10, 135, 19}, "Зафиксировать ФИО"},
            // Emptied by FormCreate.
            {form.Label2, "Label2", "QLabel", "Panel1", {231, 40, 25, 15}, ""},
            {form.CheckBox2, "CheckBox2", "QCheckBox", "Panel1", {502, 10, 182, 19}, "Уместить всю таблицу в окне"},
            {form.Label3, "Label3", "QLabel", "Panel1", {544, 40, 25, 15}, "*****"},
            {form.Memo2, "Memo2", "QPlainTextEdit", "Panel1", {272, 56, 456, 60}, ""},
            {form.Button8, "Button8", "QPushButton", "Panel1", {1064, 10, 176, 25}, "Обновить программу"},
            {form.Panel4,
             "Panel4",
             "kalvet::Panel",
             "Panel1",
             {432, 56, 402, 50},
             "Программа обновления запускается...",
             true},
            // Set by FormCreate from the build date.
            {form.Label4, "Label4", "QLabel", "Panel1", {1064, 40, 115, 15}, "Версия от 25.06.2026"},
            {form.Edit2, "Edit2", "QLineEdit", "Panel1", {1065, 64, 80, 23}, "25.06.2026", true},
            {form.CheckBox3, "CheckBox3", "QCheckBox", "Panel1", {855, 56, 48, 19}, "СО-1"},
            {form.CheckBox4, "CheckBox4", "QCheckBox", "Panel1", {855, 72, 48, 19}, "СО-2"},
            {form.CheckBox5, "CheckBox5", "QCheckBox", "Panel1", {855, 88, 40, 19}, "ШО"},
            {form.Label5, "Label5", "QLabel", "Panel1", {936, 56, 57, 15}, "Поехали..."},
            {form.Button10, "Button10", "QPushButton", "Panel1", {1064, 91, 115, 25}, "Помощь"},
            // Shown under "Записать изменения" for an account that may only look.
            {form.Label6, "Label6", "QLabel", "Panel1", {744, 40, 100, 15}, "Только просмотр", true},
            {form.DBGrid1, "DBGrid1", "kalvet::DBGrid", "Panel2", {1, 1, 1316, 553}, ""},
            {form.Panel3, "Panel3", "kalvet::FilterPanel", "Panel2", {144, 96, 968, 240}, "Panel3", true},
            {form.CheckListBox1, "CheckListBox1", "kalvet::CheckListBox", "Panel3", {1, 25, 615, 214}, ""},
            {form.Button5, "Button5", "QPushButton", "Panel3", {624, 40, 151, 25}, "Искать"},
            {form.Button6, "Button6", "QPushButton", "Panel3", {624, 80, 151, 25}, "Закрыть"},
            {form.Memo1, "Memo1", "QPlainTextEdit", "Panel3", {792, 40, 166, 105}, memo1Text},
            {form.Button7, "Button7", "QPushButton", "Panel3", {624, 120, 151, 25}, "Очистить фильтр"},
            {form.Panel5, "Panel5", "kalvet::Panel", "Panel3", {1, 1, 966, 24}, ""},
            {form.SpeedButton1, "SpeedButton1", "QToolButton", "Panel5", {941, 1, 23, 22}, "Х"},
        };

        QStringList mismatches;
        const auto mismatch
            = [&](const QString& name, const QString& what, const QString& actual, const QString& expected) {
                  mismatches << QStringLiteral("%1 %2: %3, expected %4").arg(name, what, actual, expected);
              };
        for (const ControlRow& row : table) {
            QWidget* w = row.member;
            if (w->objectName() != row.name)
                mismatch(row.name, "objectName", w->objectName(), row.name);
            if (form.findChild<QWidget*>(row.name) != w)
                mismatch(row.name, "found by name", "another widget", "the member");
            if (QString::fromLatin1(w->metaObject()->className()) != row.kind)
                mismatch(row.name, "kind", w->metaObject()->className(), row.kind);
            if (!w->parentWidget() || w->parentWidget()->objectName() != row.parent)
                mismatch(row.name, "parent", w->parentWidget() ? w->parentWidget()->objectName() : "none", row.parent);
            if (shownText(w) != row.text)
                mismatch(row.name, "text", shownText(w), row.text);
            if (w->isHidden() != row.hidden)
                mismatch(row.name, "hidden", w->isHidden() ? "yes" : "no", row.hidden ? "yes" : "no");
            if (auto* label = qobject_cast<QLabel*>(w)) {
                // Labels size themselves to their text, whose size depends on the font: the table
                // gives the place, and the whole text must be in view.
                if (label->pos() != row.geometry.topLeft())
                    mismatch(row.name, "position", rectText(label->geometry()), rectText(row.geometry));
                const QSize textSize = label->sizeHint();
                if (label->width() < textSize.width() || label->height() < textSize.height())
                    mismatch(row.name, "size", rectText(label->geometry()),
                             QStringLiteral("at least the text's %1x%2").arg(textSize.width()).arg(textSize.height()));
            } else if (qobject_cast<QAbstractButton*>(w) || w == form.Panel4) {
                // Controls with a caption grow to it where the font is wider than the layout's.
                if (w->pos() != row.geometry.topLeft() || w->height() != row.geometry.height()
                    || w->width() < row.geometry.width())
                    mismatch(row.name, "geometry", rectText(w->geometry()),
                             rectText(row.geometry) + QStringLiteral(" (or wider)"));
            } else if (w->geometry() != row.geometry) {
                mismatch(row.name, "geometry", rectText(w->geometry()), rectText(row.geometry));
            }
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(QLatin1Char('\n') + mismatches.join(QLatin1Char('\n'))));

        // Ticks, read-only, items.
        QVERIFY(!form.CheckBox1->isChecked());
        QVERIFY(!form.CheckBox2->isChecked());
        QVERIFY(form.CheckBox3->isChecked());
        QVERIFY(form.CheckBox4->isChecked());
        QVERIFY(form.CheckBox5->isChecked());
        QVERIFY(form.Memo2->isReadOnly());
        QVERIFY(!form.Memo1->isReadOnly());
        QCOMPARE(form.CheckListBox1->count(), 3);
        const QStringList items{QStringLiteral("Первая"), QStringLiteral("Вторая"), QStringLiteral("Третья")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(form.CheckListBox1->itemText(i), items[i]);
            QVERIFY(!form.CheckListBox1->checked(i));
        }
        QCOMPARE(form.CheckListBox1->sizeHintForRow(0), 17);
        QCOMPARE(form.SpeedButton1->focusPolicy(), Qt::NoFocus);

        // Colours and fonts.
        form.Panel4->ensurePolished();
        QCOMPARE(form.Panel4->font().pixelSize(), 20);
        QVERIFY(form.Panel4->font().bold());
        QVERIFY(form.SpeedButton1->font().bold());
        QCOMPARE(paintedColour(form.Panel4), QColor(255, 255, 128));
        QCOMPARE(paintedColour(form.Panel5), QColor(35, 228, 50));

        // The focus chain of the focusable controls, hidden ones included, then Tab as the
        // operator presses it (hidden controls are skipped; the grid keeps Tab for its cells).
        const QStringList chain{"Button1",       "Button2",   "Button3",   "Edit1",    "Button4",
                                "CheckBox1",     "CheckBox2", "Memo2",     "Button8",  "Edit2",
                                "CheckBox3",     "CheckBox4", "CheckBox5", "Button10", "DBGrid1",
                                "CheckListBox1", "Button5",   "Button6",   "Memo1",    "Button7"};
        QCOMPARE(focusChain(&form, form.Button1), chain);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.Button1->setFocus(Qt::TabFocusReason);
        const QStringList walkToGrid = tabWalk(form.DBGrid1, 20);
        const QStringList expectedToGrid{"Button2",   "Button3",  "Edit1",   "Button4",   "CheckBox1",
                                         "CheckBox2", "Memo2",    "Button8", "CheckBox3", "CheckBox4",
                                         "CheckBox5", "Button10", "DBGrid1"};
        QVERIFY2(walkToGrid == expectedToGrid, qPrintable(walkToGrid.join(' ')));
        form.Panel3->show();
        QCOMPARE(form.Panel2->childAt(844, 296), form.Panel3); // over the grid
        form.CheckListBox1->setFocus(Qt::TabFocusReason);
        const QStringList walkOnPanel = tabWalk(form.Button1, 10);
        const QStringList expectedOnPanel{"Button5", "Button6", "Memo1", "Button7", "Button1"};
        QVERIFY2(walkOnPanel == expectedOnPanel, qPrintable(walkOnPanel.join(' ')));
        QCOMPARE(form.Memo1->toPlainText(), memo1Text);

        // Dragging the splitter changes the height of Panel1; the grid's panel takes the rest.
        QSplitterHandle* handle = form.Splitter1->handle(1);
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(600, 2));
        QTest::mouseMove(handle, QPoint(600, 42));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(600, 42));
        QCOMPARE(form.Panel1->height(), 163);
        QCOMPARE(form.Panel2->geometry(), QRect(0, 168, 1318, 515));
    }

    void everyCaptionShowsWhole()
    {
        WindowFixture f("main_window");
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2026-06-25')");
        TForm1& form = f.start();
        // The help banner's caption as well as the updater's, which the layout gives.
        form.Panel4->setCaption(QStringLiteral("Запускаем WORD..."));
        QStringList clipped;
        const auto check = [&](QWidget* w, const QString& text, int room) {
            const int needed = w->fontMetrics().horizontalAdvance(text);
            if (needed > room)
                clipped << QStringLiteral("%1 \"%2\": %3 px of text in %4 px")
                               .arg(w->objectName(), text)
                               .arg(needed)
                               .arg(room);
        };
        int captions = 0;
        for (QWidget* w : form.findChildren<QWidget*>()) {
            if (auto* box = qobject_cast<QCheckBox*>(w)) {
                // The check box's own measure: its tick, the gap and the whole text.
                if (box->sizeHint().width() > box->width())
                    clipped << QStringLiteral("%1 \"%2\": needs %3 px, has %4 px")
                                   .arg(box->objectName(), box->text())
                                   .arg(box->sizeHint().width())
                                   .arg(box->width());
                ++captions;
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                check(button, button->text(),
                      button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width());
                ++captions;
            } else if (auto* tool = qobject_cast<QToolButton*>(w); tool && !tool->text().isEmpty()) {
                check(tool, tool->text(), tool->width());
                ++captions;
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                check(label, label->text(), label->contentsRect().width());
                ++captions;
            }
        }
        for (const QString& caption :
             {QStringLiteral("Запускаем WORD..."), QStringLiteral("Программа обновления запускается...")}) {
            form.Panel4->ensurePolished();
            const int needed = QFontMetrics(form.Panel4->font()).horizontalAdvance(caption);
            if (needed > form.Panel4->contentsRect().width())
                clipped << QStringLiteral("Panel4 \"%1\": %2 px of text in %3 px")
                               .arg(caption)
                               .arg(needed)
                               .arg(form.Panel4->contentsRect().width());
        }
        // Buttons, check boxes, the speed button, labels (the sixth says "Только просмотр"), and the
        // wait line's text and "Отменить".
        QCOMPARE(captions, 9 + 5 + 1 + 6 + 2);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
        // "Зафиксировать ФИО" grew without reaching the next check box.
        QVERIFY(form.CheckBox1->geometry().right() < form.CheckBox2->x());
    }

    void nonVisualComponentsStartIdle()
    {
        WindowFixture f("main_window");
        TForm1& form = f.create();
        QVERIFY(!form.MySQL55Connection1.connected());
        QVERIFY(!form.SQLTransaction1.active());
        QVERIFY(!form.SQLQuery1.active());
        QVERIFY(!form.SQLQuery2.active());
        QVERIFY(form.SQLQuery2.sql().empty());
        QCOMPARE(form.DataSource1.dataSet(), &form.SQLQuery1);
        QCOMPARE(form.DBGrid1->dataSource(), &form.DataSource1);
        QVERIFY(!form.Process1.running());
        QVERIFY(!form.Timer1.isActive());
        QCOMPARE(form.Timer1.interval(), 1000);
        QVERIFY(form.Timer2.isActive());
        QCOMPARE(form.Timer2.interval(), 100);
        QCOMPARE(form.IdleTicksLeft, 0);
    }

    void gridColumnsAreTheFieldsBeforeTheLayoutFile()
    {
        WindowFixture f("main_window", false);
        ModalWatcher boxes;
        TForm1& form = f.start();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("File not found.") + kOkPrompt});

        const std::vector<std::string> names = register_table::dataColumnNames();
        QCOMPARE(names.size(), std::size_t{43});
        QCOMPARE(names.front(), std::string("FIO"));
        QCOMPARE(names.back(), std::string("PRICHINA_OUT"));
        QAbstractItemModel* model = form.DBGrid1->model();
        QCOMPARE(model->columnCount(), 43);
        for (int c = 0; c < 43; ++c) {
            QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), QString::fromStdString(names[std::size_t(c)]));
            QCOMPARE(form.DBGrid1->horizontalHeader()->visualIndex(c), c);
        }
        QCOMPARE(model->rowCount(), 0);
    }

    void errorInFormCreateSkipsTheLaterSteps()
    {
        // No tablica.txt, and a release date that would call for the version message.
        WindowFixture f("main_window", false);
        f.db().exec(fullRowInsert("Антонов"));
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2027-01-01')");
        ModalWatcher boxes;
        TForm1& form = f.start();

        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
        QCOMPARE(boxes.seen()[0].text, QStringLiteral("File not found.") + kOkPrompt);
        QCOMPARE(form.IdleTicksLeft, 3000);
        QCOMPARE(form.Label2->text(), QString());
        QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 22/06/2026"));
        QVERIFY(!form.MySQL55Connection1.connected());
        QVERIFY(!form.SQLQuery2.active());
        QVERIFY(form.isVisible());

        // The window works: the register opens on the operator's request.
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QVERIFY(form.MySQL55Connection1.connected());
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no full stop") << "Table 'orvik.spisok' doesn't exist"
                                      << "Table 'orvik.spisok' doesn't exist.";
        QTest::newRow("full stop") << "Нет данных."
                                   << "Нет данных.";
        QTest::newRow("ellipsis") << "Подождите..."
                                  << "Подождите...";
        QTest::newRow("other mark") << "Invalid date!"
                                    << "Invalid date!.";
        QTest::newRow("several lines") << "first\nsecond"
                                       << "first\nsecond.";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(kalvet::errorBoxText(message), shown + kOkPrompt);
    }

    void errorBoxFromAFailingHandler()
    {
        WindowFixture f("main_window");
        f.db().exec(fullRowInsert("Антонов"));
        TForm1& form = f.start();
        ModalWatcher boxes;
        // "Помощь" without its manual.
        makeHelpFail(f.dir());
        QTest::mouseClick(form.Button10, Qt::LeftButton);

        QCOMPARE(boxes.seen().size(), std::size_t{1});
        const SeenBox& box = boxes.seen()[0];
        QCOMPARE(box.text, QString::fromUtf8(kHelpFailure) + kOkPrompt);
        QCOMPARE(box.title, QCoreApplication::applicationName());
        QCOMPARE(box.title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons.size(), 2);
        QCOMPARE(box.defaultButton, QMessageBox::Ok);
        QCOMPARE(box.escapeButton, QMessageBox::Ok);

        // OK: the window goes on working.
        QVERIFY(form.isVisible());
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QVERIFY(form.SQLQuery1.active());
    }

    void errorBoxAnsweredInAChildProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("Abort in a handler") << "abort" << QString::fromUtf8(kHelpFailure) << 0 << false;
        QTest::newRow("Escape is OK") << "escape" << QString::fromUtf8(kHelpFailure) << 3 << true;
        QTest::newRow("Abort, the error escaping to the application") << "unguarded-abort"
                                                                      << "Unguarded failure." << 0 << false;
        QTest::newRow("Abort during start-up") << "startup-abort"
                                               << "File not found." << 0 << false;
    }

    void errorBoxAnsweredInAChildProcess()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(int, exitCode);
        QFETCH(bool, goesOn);

        const QString helper = helperProgram(QStringLiteral("kalvet_error_box_helper"));
        QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper + " is missing"));
        TempDir workDir;       // no tablica.txt there
        makeHelpFail(workDir); // "Помощь" fails in its handler
        QProcess child;
        child.setWorkingDirectory(QString::fromStdString(workDir.path()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(helper, {mode});
        QVERIFY(child.waitForFinished(60000));
        // Windows' C library ends the child's lines with CR LF.
        const QStringList lines
            = QString::fromUtf8(child.readAllStandardOutput()).remove(u'\r').split(u'\n', Qt::SkipEmptyParts);
        const QString errors = QString::fromUtf8(child.readAllStandardError());

        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(
            child.exitCode() == exitCode,
            qPrintable(
                QStringLiteral("exit code %1, output:\n%2\n%3").arg(child.exitCode()).arg(lines.join('\n'), errors)));
        const QStringList boxLines = lines.filter(QRegularExpression(QStringLiteral("^box\\|")));
        QCOMPARE(boxLines.size(), 1);
        QString expectedText = message + kOkPrompt;
        expectedText.replace(u'\n', QStringLiteral("\\n"));
        QCOMPARE(boxLines[0],
                 QStringLiteral("box|kalvet_error_box_helper|%1|ok|ok|%2")
                     .arg(int(QMessageBox::Critical))
                     .arg(expectedText));
        QCOMPARE(lines.contains(QStringLiteral("after box")), goesOn);
        // Abort during start-up ends the program before the window is shown.
        QCOMPARE(lines.contains(QStringLiteral("shown")), mode != QLatin1String("startup-abort"));
    }

    void boxButtonsSpeakTheLanguageOfTheirText()
    {
        // The toolkit's Russian texts, loaded as the program loads them.
        QTranslator qtTexts;
        QVERIFY(qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&qtTexts);
        const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&qtTexts); });
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));

        WindowFixture f("main_window");
        f.db().exec(fullRowInsert("Антонов"));
        ModalWatcher boxes(QMessageBox::Cancel);
        TForm1& form = f.start();
        QVERIFY(activate(form));
        makeHelpFail(f.dir());
        click(form.Button10); // the error box: no manual
        click(form.Button1);
        clickCell(form, 0, "FIO");
        press(Qt::Key_Delete, Qt::ControlModifier); // the delete confirmation, cancelled

        QCOMPARE(boxes.seen().size(), std::size_t{2});
        QStringList errorButtons = boxes.seen()[0].buttons;
        errorButtons.sort();
        QCOMPARE(errorButtons, (QStringList{QStringLiteral("Abort"), QStringLiteral("OK")}));
        QCOMPARE(boxes.seen()[1].text, QStringLiteral("Delete record?"));
        QStringList confirmButtons = boxes.seen()[1].buttons;
        confirmButtons.sort();
        QCOMPARE(confirmButtons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
    }

    void closingWithUnsavedChangesWritesNothing_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Закрыть") << true;
        QTest::newRow("the window's close button") << false;
    }

    void closingWithUnsavedChangesWritesNothing()
    {
        QFETCH(bool, byButton);
        WindowFixture f("main_window");
        for (const char* name : {"Антонов", "Борисов", "Васильев"})
            f.db().exec(fullRowInsert(name));
        const auto before = tableContents(f.db());
        ModalWatcher boxes;
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 3);

        // Edit Борисов, insert a row before Васильев, delete Антонов.
        DBGrid* grid = form.DBGrid1;
        QVERIFY(QTest::qWaitForWindowActive(&form));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(1, 0));
        typeIntoCurrentCell(QStringLiteral("Борисова"));
        QCOMPARE(grid->model()->index(1, 0).data().toString(), QStringLiteral("Борисова"));
        press(Qt::Key_Down);
        press(Qt::Key_Insert);
        typeIntoCurrentCell(QStringLiteral("Новиков"));
        QCOMPARE(grid->model()->index(2, 0).data().toString(), QStringLiteral("Новиков"));
        press(Qt::Key_Home, Qt::ControlModifier);
        press(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(form.SQLQuery1.pendingChangeCount(), std::size_t{3});

        // Asked about the changes, the operator drops them.
        boxes.setAnswer(QMessageBox::No);
        if (byButton)
            QTest::mouseClick(form.Button2, Qt::LeftButton);
        else
            QVERIFY(form.close());

        QCOMPARE(closeRequests.count(), 1);
        QVERIFY(!form.isVisible());
        QCOMPARE(boxes.texts(),
                 (QStringList{QStringLiteral("Delete record?"),
                              QStringLiteral("Есть несохранённые изменения. Записать их?")}));
        QVERIFY(!form.SQLTransaction1.active());
        QVERIFY(tableContents(f.db()) == before);
        f.destroy();
        QVERIFY(tableContents(f.db()) == before);
    }

    void closingRollsBackAppliedChanges()
    {
        WindowFixture f("main_window");
        f.db().exec(fullRowInsert("Антонов"));
        f.db().exec(fullRowInsert("Борисов"));
        const std::string key = *f.db().value("select PR_KEY from spisok where FIO = 'Антонов'");
        const auto before = tableContents(f.db());
        TForm1& form = f.start();
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        f.moveToName("Антонов");
        form.SQLQuery1.edit();
        form.SQLQuery1.fieldByName("FIO").setAsText("Антонова");
        form.SQLQuery1.post();
        form.SQLQuery1.finishEdit();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        Save save(form.SQLQuery1.changes(), form.SQLTransaction1);
        // The window is closed while the save's statements have run in its transaction, not yet
        // committed: the save is not reported written.
        save.beforeCommit = [&] {
            QVERIFY(form.SQLTransaction1.hasUncommittedWrites());
            QTest::mouseClick(form.Button2, Qt::LeftButton);
        };
        QVERIFY_THROWS_EXCEPTION(SaveRefusedError, save.run());
        QCOMPARE(closeRequests.count(), 1);
        QVERIFY(!form.SQLTransaction1.active());
        // Rolled back on the server: the row is unchanged and no longer locked by the program.
        f.db().exec("set session innodb_lock_wait_timeout = 2");
        f.db().exec("update spisok set FIO = FIO where PR_KEY = " + key);
        QVERIFY(tableContents(f.db()) == before);
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
