// Changes not yet written when the operator re-selects the register or closes the window: the
// question, what each answer does, and the closes that never ask.
#include "tcp_proxy.h"
#include "window_fixture.h"

#include "app/wait_line.h"
#include "app/window_server_wait.h"

#include "widgets/panel.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace kalvet;
using namespace kalvet::test;

namespace {

/// The captions a panel had each time it was shown.
class ShowRecorder final : public QObject {
public:
    explicit ShowRecorder(Panel* panel) : m_panel(panel) { panel->installEventFilter(this); }
    const QStringList& captions() const { return m_captions; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_panel && event->type() == QEvent::Paint)
            if (m_captions.isEmpty() || m_captions.back() != m_panel->caption())
                m_captions.append(m_panel->caption());
        return false;
    }

private:
    Panel* m_panel;
    QStringList m_captions;
};

const char* const kDatabase = "unsaved_changes";
const QString kQuestion = QStringLiteral("Есть несохранённые изменения. Записать их?");
const QString kUnconfirmed = QStringLiteral("проверить, записаны ли они, пока не удалось");

/// What the operator does after changing a cell.
enum class Trigger { Open, SearchKeystroke, FilterTick, ClearFilter, CloseButton, WindowClose };
/// What the operator changed before it.
enum class Change { None, Edit, NewRow, Deletion };

/// The boxes seen that ask about unsaved changes.
std::vector<SeenBox> questions(const ModalWatcher& boxes)
{
    std::vector<SeenBox> out;
    for (const SeenBox& box : boxes.seen())
        if (box.objectName == QStringLiteral("UnsavedChangesBox"))
            out.push_back(box);
    return out;
}

QStringList tableRows(TestDatabase& db)
{
    QStringList out;
    for (const auto& row : db.rows("select FIO, POL from spisok order by FIO"))
        out << QString::fromStdString(row.at(0).value_or("<NULL>") + "|" + row.at(1).value_or("<NULL>"));
    return out;
}

/// Makes one change of the given kind in the grid, as the operator does.
void makeChange(TForm1& form, Change change)
{
    switch (change) {
    case Change::None: break;
    case Change::Edit:
        clickCell(form, 1, "POL");
        type(QStringLiteral("муж"));
        press(Qt::Key_Return);
        break;
    case Change::NewRow:
        clickCell(form, 1, "FIO");
        press(Qt::Key_Insert);
        type(QStringLiteral("Новиков"));
        press(Qt::Key_Return);
        break;
    case Change::Deletion:
        clickCell(form, 0, "FIO");
        press(Qt::Key_Delete, Qt::ControlModifier);
        break;
    }
}

/// The table after saving a change of the given kind over Павлов, Петров (both "x").
QStringList savedRows(Change change)
{
    switch (change) {
    case Change::None: break;
    case Change::Edit: return {"Павлов|x", "Петров|муж"};
    case Change::NewRow: return {"Новиков|?", "Павлов|x", "Петров|x"};
    case Change::Deletion: return {"Петров|x"};
    }
    return {"Павлов|x", "Петров|x"};
}

/// Does what the operator does; the filter triggers need the panel, opened by a title click first.
void trigger(TForm1& form, Trigger what)
{
    switch (what) {
    case Trigger::Open: click(form.Button1); break;
    case Trigger::SearchKeystroke:
        click(form.Edit1);
        type(QStringLiteral("П"));
        break;
    case Trigger::FilterTick:
        form.CheckListBox1->setChecked(0, true);
        click(form.Button5);
        break;
    case Trigger::ClearFilter: click(form.Button7); break;
    case Trigger::CloseButton: click(form.Button2); break;
    case Trigger::WindowClose: form.close(); break;
    }
}

bool closes(Trigger what)
{
    return what == Trigger::CloseButton || what == Trigger::WindowClose;
}

} // namespace

Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Change)

class UnsavedChangesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operatorIsAskedOnce_data()
    {
        QTest::addColumn<Trigger>("what");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        const std::pair<const char*, Trigger> triggers[] = {
            {"Открыть", Trigger::Open},           {"search keystroke", Trigger::SearchKeystroke},
            {"filter tick", Trigger::FilterTick}, {"Очистить фильтр", Trigger::ClearFilter},
            {"Закрыть", Trigger::CloseButton},    {"window close button", Trigger::WindowClose},
        };
        for (const auto& [name, what] : triggers) {
            QTest::addRow("%s, nothing changed", name) << what << Change::None << QMessageBox::Yes;
            QTest::addRow("%s, edit, Да", name) << what << Change::Edit << QMessageBox::Yes;
            QTest::addRow("%s, edit, Нет", name) << what << Change::Edit << QMessageBox::No;
        }
        QTest::addRow("Открыть, new row, Да") << Trigger::Open << Change::NewRow << QMessageBox::Yes;
        QTest::addRow("Открыть, new row, Нет") << Trigger::Open << Change::NewRow << QMessageBox::No;
        QTest::addRow("Закрыть, deletion, Да") << Trigger::CloseButton << Change::Deletion << QMessageBox::Yes;
        QTest::addRow("search keystroke, deletion, Нет")
            << Trigger::SearchKeystroke << Change::Deletion << QMessageBox::No;
    }

    void operatorIsAskedOnce()
    {
        QFETCH(Trigger, what);
        QFETCH(Change, change);
        QFETCH(QMessageBox::StandardButton, answer);
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Петров"));
        f.db().exec(fullRowInsert("Павлов"));
        ModalWatcher boxes(QMessageBox::Ok);
        TForm1& form = f.startAndOpen();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        if (what == Trigger::FilterTick || what == Trigger::ClearFilter)
            clickTitle(form, "FILIAL");
        makeChange(form, change);
        QCOMPARE(form.hasUnsavedChanges(), change != Change::None);
        boxes.clear();
        boxes.setAnswer(answer);

        trigger(form, what);

        const std::vector<SeenBox> asked = questions(boxes);
        if (change == Change::None) {
            QCOMPARE(boxes.texts(), QStringList());
        } else {
            QCOMPARE(boxes.seen().size(), std::size_t{1});
            QCOMPARE(asked.size(), std::size_t{1});
            QCOMPARE(asked[0].text, kQuestion);
            QCOMPARE(asked[0].buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
            QCOMPARE(asked[0].defaultButton, QMessageBox::Yes);
        }
        // Да writes the changes; Нет (and nothing to write) leaves the table as it was.
        QCOMPARE(tableRows(f.db()), answer == QMessageBox::Yes ? savedRows(change) : savedRows(Change::None));
        // The re-selection or the close went on either way, and nothing is pending any more.
        if (closes(what)) {
            QCOMPARE(closeRequests.count(), 1);
            QVERIFY(!form.isVisible());
        } else {
            QCOMPARE(closeRequests.count(), 0);
            QVERIFY(form.SQLQuery1.active());
            QVERIFY(!form.hasUnsavedChanges());
            if (what == Trigger::SearchKeystroke)
                QCOMPARE(form.SQLQuery1.params().at(0).value, ParamValue{std::string("П%")});
            if (what == Trigger::FilterTick)
                QVERIFY(form.SQLQuery1.sql().find("`FILIAL` in") != std::string::npos);
            if (what == Trigger::Open || what == Trigger::ClearFilter)
                QVERIFY(form.SQLQuery1.sql().find("order by FIO") != std::string::npos);
        }
    }

    void refusedSaveStopsAndKeepsEverything_data()
    {
        QTest::addColumn<Trigger>("what");
        QTest::newRow("Открыть") << Trigger::Open;
        QTest::newRow("search keystroke") << Trigger::SearchKeystroke;
        QTest::newRow("Очистить фильтр") << Trigger::ClearFilter;
        QTest::newRow("Закрыть") << Trigger::CloseButton;
    }

    void refusedSaveStopsAndKeepsEverything()
    {
        QFETCH(Trigger, what);
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Петров"));
        f.db().exec(fullRowInsert("Павлов"));
        // The server takes fewer characters than the program lets the operator type.
        f.db().exec("alter table spisok modify POL varchar(2)");
        ModalWatcher boxes(QMessageBox::Yes);
        TForm1& form = f.startAndOpen();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        if (what == Trigger::ClearFilter) {
            clickTitle(form, "FILIAL");
            form.CheckListBox1->setChecked(0, true);
        }
        const std::string statement = form.SQLQuery1.sql();
        makeChange(form, Change::Edit);
        boxes.clear();

        trigger(form, what);

        QCOMPARE(questions(boxes).size(), std::size_t{1});
        QCOMPARE(boxes.seen().size(), std::size_t{2});
        QCOMPARE(boxes.seen()[1].objectName, QStringLiteral("MessageBox"));
        QVERIFY(boxes.seen()[1].text.startsWith(QStringLiteral("Сервер не принял запись")));
        QCOMPARE(tableRows(f.db()), savedRows(Change::None));
        // Nothing went on: the same selection with the change still pending, the window open.
        QCOMPARE(closeRequests.count(), 0);
        QVERIFY(form.isVisible());
        QCOMPARE(form.SQLQuery1.sql(), statement);
        QVERIFY(form.hasUnsavedChanges());
        QCOMPARE(cellIndex(form, 1, "POL").data().toString(), QStringLiteral("муж"));
        if (what == Trigger::ClearFilter)
            QVERIFY(form.CheckListBox1->checked(0));
    }

    void closingWhileACellIsBeingTypedInAsks()
    {
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Петров"));
        f.db().exec(fullRowInsert("Павлов"));
        ModalWatcher boxes(QMessageBox::Yes);
        TForm1& form = f.startAndOpen();
        clickCell(form, 1, "POL");
        type(QStringLiteral("муж")); // no Enter: the editor is still open
        QVERIFY(QApplication::focusWidget() != form.DBGrid1 && form.DBGrid1->isAncestorOf(QApplication::focusWidget()));

        QVERIFY(form.close());

        QCOMPARE(boxes.texts(), QStringList{kQuestion});
        QCOMPARE(tableRows(f.db()), savedRows(Change::Edit));
    }

    void idleAndUpdaterClosesNeverAsk_data()
    {
        QTest::addColumn<bool>("byUpdater");
        QTest::newRow("idle countdown") << false;
        QTest::newRow("updater's timer") << true;
    }

    void idleAndUpdaterClosesNeverAsk()
    {
        QFETCH(bool, byUpdater);
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Петров"));
        f.db().exec(fullRowInsert("Павлов"));
        ModalWatcher boxes(QMessageBox::Yes);
        TForm1& form = f.startAndOpen();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        makeChange(form, Change::Edit);
        boxes.clear();

        if (byUpdater) {
            form.Timer1Timer();
        } else {
            form.IdleTicksLeft = 1;
            form.Timer2Timer();
        }

        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(closeRequests.count(), 1);
        QVERIFY(!form.isVisible());
        QCOMPARE(tableRows(f.db()), savedRows(Change::None));
    }

    void idleCloseEndsAnOpenQuestionUnanswered()
    {
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Петров"));
        f.db().exec(fullRowInsert("Павлов"));
        TForm1& form = f.startAndOpen();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        makeChange(form, Change::Edit);
        const std::string statement = form.SQLQuery1.sql();

        // The operator leaves the question open until the countdown runs out.
        int seen = 0;
        QTimer countdown;
        countdown.setInterval(10);
        QObject::connect(&countdown, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("UnsavedChangesBox"))
                return;
            ++seen;
            // Escape does not answer it.
            QTest::keyClick(box, Qt::Key_Escape);
            if (box->isVisible()) {
                form.IdleTicksLeft = 1;
                form.Timer2Timer();
            }
        });
        countdown.start();
        click(form.Button1);
        countdown.stop();

        QVERIFY(seen >= 1);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(closeRequests.count(), 1);
        QVERIFY(!form.isVisible());
        // Neither saved nor re-selected.
        QCOMPARE(tableRows(f.db()), savedRows(Change::None));
        QCOMPARE(form.SQLQuery1.sql(), statement);
    }

    // A save whose COMMIT the network lost, with the server out of reach for a while: the
    // operator reads that it could not be checked, and the next re-selection or close decides it
    // first. Decided not written, the change is an unsaved change like any other; not decidable,
    // the operator is asked, and "Да" keeps everything when it cannot be written either.
    void unconfirmedSaveIsDecidedBeforeAnythingLeavesIt_data()
    {
        QTest::addColumn<Trigger>("what");
        QTest::addColumn<bool>("serverBack");
        const std::pair<const char*, Trigger> triggers[] = {
            {"Открыть", Trigger::Open},
            {"search keystroke", Trigger::SearchKeystroke},
            {"Закрыть", Trigger::CloseButton},
        };
        for (const auto& [name, what] : triggers) {
            QTest::addRow("%s, server back", name) << what << true;
            QTest::addRow("%s, server still away", name) << what << false;
        }
    }

    void unconfirmedSaveIsDecidedBeforeAnythingLeavesIt()
    {
        QFETCH(Trigger, what);
        QFETCH(bool, serverBack);
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Петров"));
        f.db().exec(fullRowInsert("Павлов"));
        TcpProxy proxy(static_cast<unsigned short>(f.db().settings().port));
        f.db().writeSettingsFile(f.dir().path(), proxy.port());
        ModalWatcher boxes(QMessageBox::Yes);
        TForm1& form = f.startAndOpen();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        makeChange(form, Change::Edit);
        boxes.clear();

        proxy.loseNextCommit(TcpProxy::Mode::DropCommit);
        proxy.refuseConnections(true);
        click(form.Button4);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("MessageBox"));
        QVERIFY2(boxes.seen()[0].text.contains(kUnconfirmed), qPrintable(boxes.seen()[0].text));
        QVERIFY(form.hasUnsavedChanges());
        boxes.clear();

        proxy.refuseConnections(!serverBack);
        trigger(form, what);

        QCOMPARE(questions(boxes).size(), std::size_t{1});
        if (serverBack) {
            // Decided: not written. Asked as for any change, "Да" writes it once.
            QCOMPARE(questions(boxes)[0].text, kQuestion);
            QCOMPARE(tableRows(f.db()), savedRows(Change::Edit));
            QVERIFY(!form.SQLQuery1.saveUndecided());
            QCOMPARE(closeRequests.count(), closes(what) ? 1 : 0);
            if (!closes(what))
                QVERIFY(!form.hasUnsavedChanges());
        } else {
            // Not decidable: asked; "Да" tries to save, cannot, and nothing is left behind.
            QVERIFY(questions(boxes)[0].text.contains(QStringLiteral("проверить, записаны ли они, пока не удалось")));
            QCOMPARE(boxes.seen().size(), std::size_t{2});
            QVERIFY(boxes.seen()[1].text.contains(kUnconfirmed));
            QCOMPARE(tableRows(f.db()), savedRows(Change::None));
            QCOMPARE(closeRequests.count(), 0);
            QVERIFY(form.SQLQuery1.saveUndecided());
            QCOMPARE(cellIndex(form, 1, "POL").data().toString(), QStringLiteral("муж"));

            // Once the server is back, the change ends in the table exactly once.
            proxy.refuseConnections(false);
            boxes.clear();
            click(form.Button4);
            QCOMPARE(boxes.texts(), QStringList());
            QCOMPARE(tableRows(f.db()), savedRows(Change::Edit));
        }
        QCOMPARE(proxy.lostCommits(), 1);
        form.close();
    }

    // The updater closes the program a second after it starts: unsaved changes are settled first.
    void updaterAsksAboutUnsavedChangesBeforeItStarts()
    {
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Петров"));
        f.db().exec(fullRowInsert("Павлов"));
        ModalWatcher boxes(QMessageBox::Yes);
        TForm1& form = f.startAndOpen();
        makeChange(form, Change::Edit);
        boxes.clear();

        click(form.Button8);

        QVERIFY(!boxes.seen().empty());
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("UnsavedChangesBox"));
        QCOMPARE(tableRows(f.db()), savedRows(Change::Edit));
    }

    // Another operator holds the rows the save needs, longer than the save waits, twice: the
    // operator reads a plain message, never the error box, and nothing is lost.
    void rowsHeldByAnotherSaveAreAMessageNotAnErrorBox()
    {
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Петров"));
        f.db().exec(fullRowInsert("Павлов"));
        ModalWatcher boxes(QMessageBox::Ok);
        TForm1& form = f.startAndOpen();
        makeChange(form, Change::Edit);
        form.MySQL55Connection1.execute("SET SESSION innodb_lock_wait_timeout = 1");
        Connection other(f.db().settings());
        other.execute("START TRANSACTION");
        other.execute("update spisok set OTDEL = 'Б' where FIO = 'Петров'");
        boxes.clear();
        QStringList waitLines;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (const WaitLine* line = form.serverWait().shownLine();
                line && (waitLines.isEmpty() || waitLines.last() != line->text()))
                waitLines << line->text();
        });
        watch.start();

        click(form.Button4);
        watch.stop();

        // The window said what it waited for while the save waited, and says nothing after it.
        QVERIFY2(!waitLines.isEmpty() && waitLines.first() == QStringLiteral("Записываем изменения…"),
                 qPrintable(waitLines.join(u'|')));
        QVERIFY(!form.serverWait().shownLine());
        QVERIFY(!form.Panel4->isVisible());
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("MessageBox"));
        QVERIFY(boxes.seen()[0].text.contains(QStringLiteral("другой оператор записывал те же записи")));
        QVERIFY(form.hasUnsavedChanges());

        other.execute("COMMIT");
        boxes.clear();
        click(form.Button4);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(tableRows(f.db()), savedRows(Change::Edit));
    }
};

QTEST_MAIN(UnsavedChangesTest)
#include "test_unsaved_changes.moc"
