// The window never stops answering while it waits for the server: a save that meets rows another
// operator holds, a server that stops answering (the proxy holding every packet), the start's
// connect. The event loop runs meanwhile (a timer keeps firing), the wait line says what the
// program waits for, "Отменить" ends the wait at once and loses nothing, and the next action
// connects again; a close the idle countdown asks for meanwhile waits for the wait's end.
#include "tcp_proxy.h"
#include "window_fixture.h"

#include "app/wait_line.h"
#include "app/window_server_wait.h"
#include "data/session/connection.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <functional>

using namespace kalvet;
using namespace kalvet::test;

namespace {

const char* const kDatabase = "server_waits";

/// What the window showed and did while one action of the operator's waited: the wait line's
/// texts in order, and how often a timer of the event loop fired.
class WaitWatch {
public:
    /// whenShown is done once, when the wait line first shows the given text (any text when empty).
    WaitWatch(TForm1& form, QString awaited, std::function<void()> whenShown)
        : m_form(form), m_awaited(std::move(awaited)), m_whenShown(std::move(whenShown))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

    const QStringList& texts() const { return m_texts; }
    int ticks() const { return m_ticks; }

private:
    void tick()
    {
        ++m_ticks;
        const WaitLine* line = m_form.serverWait().shownLine();
        if (!line)
            return;
        if (m_texts.isEmpty() || m_texts.last() != line->text())
            m_texts << line->text();
        if (m_whenShown && (m_awaited.isEmpty() || line->text() == m_awaited)) {
            const std::function<void()> act = std::move(m_whenShown);
            m_whenShown = nullptr;
            act();
        }
    }

    TForm1& m_form;
    QString m_awaited;
    std::function<void()> m_whenShown;
    QTimer m_timer;
    QStringList m_texts;
    int m_ticks = 0;
};

/// Presses "Отменить" on the wait line as it shows now.
void cancelTheWait(TForm1& form)
{
    QTest::mouseClick(form.serverWait().shownLine()->cancelButton(), Qt::LeftButton);
}

QStringList fioAndPol(TestDatabase& db)
{
    QStringList out;
    for (const auto& row : db.rows("select FIO, POL from spisok order by FIO"))
        out << QString::fromStdString(*row[0] + "|" + *row[1]);
    return out;
}

/// The operator types "муж" into POL of the first row and leaves the cell.
void changeFirstRow(TForm1& form)
{
    clickCell(form, 0, "POL");
    type(QStringLiteral("муж"));
    press(Qt::Key_Return);
}

} // namespace

class ServerWaitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSaveMeetingHeldRowsKeepsTheWindowAnsweringAndCancelLosesNothing()
    {
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Павлов"));
        f.db().exec(fullRowInsert("Петров"));
        f.db().recordChanges();
        ModalWatcher boxes;
        TForm1& form = f.startAndOpen();
        changeFirstRow(form);
        // Another operator's save holds the row, for longer than this one would wait.
        Connection other(f.db().settings());
        other.execute("START TRANSACTION");
        other.execute("update spisok set OTDEL = 'Б' where FIO = 'Павлов'");

        QElapsedTimer clock;
        clock.start();
        WaitWatch watch(form, QStringLiteral("Записываем изменения… записи заняты другим оператором"),
                        [&form] { cancelTheWait(form); });
        click(form.Button4);
        const qint64 waited = clock.elapsed();

        // The event loop ran all along; the line said what the save waited for, and why.
        QVERIFY2(watch.ticks() >= 20, qPrintable(QString::number(watch.ticks())));
        QVERIFY2(watch.texts().size() >= 2, qPrintable(watch.texts().join(u'|')));
        QCOMPARE(watch.texts().first(), QStringLiteral("Записываем изменения…"));
        QCOMPARE(watch.texts().at(1), QStringLiteral("Записываем изменения… записи заняты другим оператором"));
        // Cancelled long before the server's own wait (30 s) would have ended it, and nothing lost.
        QVERIFY2(waited < 20000, qPrintable(QString::number(waited)));
        QVERIFY(!form.serverWait().shownLine());
        QCOMPARE(boxes.texts(), QStringList()); // a choice of the operator's: no error box
        QVERIFY(form.hasUnsavedChanges());
        QCOMPARE(f.db().recordedChanges().size(), std::size_t{0});

        // The other save ends; the next save writes the change once.
        other.execute("COMMIT");
        click(form.Button4);
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(!form.hasUnsavedChanges());
        QCOMPARE(fioAndPol(f.db()), (QStringList{"Павлов|муж", "Петров|x"}));
        // The other operator's change and this one's, each once.
        QCOMPARE(f.db().recordedChanges(), (std::vector<std::string>{"update Павлов", "update Павлов"}));
    }

    void aServerThatStopsAnsweringIsToldAndTheNextActionConnectsAgain()
    {
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Павлов"));
        TcpProxy proxy(static_cast<unsigned short>(f.db().settings().port));
        f.db().writeSettingsFile(f.dir().path(), proxy.port());
        ModalWatcher boxes;
        TForm1& form = f.startAndOpen();
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);

        proxy.stall(true);
        WaitWatch watch(form, QStringLiteral("Сервер не отвечает…"), [&form] { cancelTheWait(form); });
        click(form.Button1);
        QVERIFY2(watch.texts().size() >= 2, qPrintable(watch.texts().join(u'|')));
        QCOMPARE(watch.texts().first(), QStringLiteral("Открываем реестр…"));
        QVERIFY(watch.texts().contains(QStringLiteral("Сервер не отвечает…")));
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(!form.SQLQuery1.active()); // the grid is empty, not half-read
        QVERIFY(!form.MySQL55Connection1.connected());

        proxy.stall(false);
        click(form.Button1);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
    }

    void theStartsConnectSaysSoAndCanBeCancelled()
    {
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Павлов"));
        TcpProxy proxy(static_cast<unsigned short>(f.db().settings().port));
        f.db().writeSettingsFile(f.dir().path(), proxy.port());
        proxy.stall(true);
        ModalWatcher boxes;
        TForm1& form = f.create();
        QSignalSpy closes(&form, &TForm1::closeRequested);
        QStringList seen;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Before the main window shows, the line has a small window of its own.
            if (WaitLine* line = form.serverWait().shownLine(); line && seen.isEmpty()) {
                seen << line->text();
                QVERIFY(line->isWindow());
                QVERIFY(!form.isVisible());
                QTest::mouseClick(line->cancelButton(), Qt::LeftButton);
            }
        });
        watch.start();
        f.start();
        watch.stop();
        QCOMPARE(seen, QStringList{QStringLiteral("Подключаемся к серверу базы данных…")});
        // The window opens without the register, as after a failed connect, and asks nothing.
        QVERIFY(form.isVisible());
        QCOMPARE(closes.count(), 0);
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(!form.MySQL55Connection1.connected());

        proxy.stall(false);
        click(form.Button1);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
    }

    void anIdleCloseDuringAWaitTakesEffectAfterItWithTheEditsKept()
    {
        WindowFixture f(kDatabase);
        f.db().exec(fullRowInsert("Павлов"));
        f.db().recordChanges();
        TcpProxy proxy(static_cast<unsigned short>(f.db().settings().port));
        f.db().writeSettingsFile(f.dir().path(), proxy.port());
        ModalWatcher boxes;
        TForm1& form = f.startAndOpen();
        changeFirstRow(form);
        QSignalSpy closes(&form, &TForm1::closeRequested);

        proxy.stall(true);
        int closesDuringTheWait = -1;
        WaitWatch watch(form, QString(), [&] {
            // Five minutes without a key, while the save waits: nothing closes yet.
            form.IdleTicksLeft = 1;
            form.Timer2Timer();
            closesDuringTheWait = closes.count();
            cancelTheWait(form);
        });
        click(form.Button4);
        QCOMPARE(closesDuringTheWait, 0);
        QTRY_COMPARE(closes.count(), 1);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(f.db().recordedChanges().size(), std::size_t{0});
        // What was typed waits in the journal for the next start.
        std::size_t journals = 0;
        for (const auto& entry : std::filesystem::directory_iterator(f.journalFolder()))
            journals += entry.path().extension() == ".journal" ? 1 : 0;
        QCOMPARE(journals, std::size_t{1});
    }
};

QTEST_MAIN(ServerWaitsTest)
#include "test_server_waits.moc"
