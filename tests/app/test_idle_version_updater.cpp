// The idle countdown, the version check at start-up and the updater launch.
#include "held_keys.h"
#include "process_probe.h"
#include "tcp_proxy.h"
#include "window_fixture.h"

#include "app/error_box.h"
#include "widgets/panel.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QWheelEvent>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace kalvet;
using namespace kalvet::test;

namespace {

// Tail of the text in an error box. Expected error texts are built as message + kOkPrompt, while
// the plain message boxes, such as kOutdated, are compared without it.
const QString kOkPrompt
    = QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
const QString kOutdated = QStringLiteral("Версия программы устарела. Выполните обновление");
const QString kUpdaterCaption = QStringLiteral("Программа обновления запускается...");

// Takes seconds, while IdleTicksLeft counts ticks, ten to a second. A full count of 3000 therefore
// reads as 300, and 2990 as 299.
QString countdown(int seconds)
{
    return QStringLiteral("До конца простоя осталось %1 секунд").arg(seconds);
}

// --- Held keys and buttons --------------------------------------------------------------------

// Windows virtual-key codes of the keys and buttons the tests hold.
constexpr int kLeftButton = 0x01;
constexpr int kRightButton = 0x02;
constexpr int kShiftKey = 0x10;
constexpr int kKeyA = 0x41;
constexpr int kKeyF5 = 0x74;
constexpr int kKeyOem1 = 0xBA; // the key of "ж" in the Russian layout

/// Holds the key or button with this code down, or lets it go, in the state the countdown reads
/// (held_keys.h), besides the events the caller sends.
void setHeld(int virtualKey, bool down)
{
    // QVERIFY in a helper returns from the helper alone. The test is marked as failed, but its
    // caller runs on to the next statement.
    QVERIFY(setKeyHeld(virtualKey, down));
}

/// Lets every key and button go.
void releaseEverything()
{
    QVERIFY(releaseAllKeys());
}

/// Runs `count` ticks of the idle countdown.
void tick(TForm1& form, int count = 1)
{
    // Calls the timer's handler directly, so 3000 ticks pass without waiting. Tests that compare
    // exact counts rely on these calls being the sole source of ticks.
    for (int i = 0; i < count; ++i)
        form.Timer2Timer();
}

/// The text a tick leaves on Label5, or "none" when it sets none.
QString textSetByTick(TForm1& form)
{
    // The marker differs from any countdown text, so finding it afterwards proves the tick left
    // the label alone. It overwrites what Label5 showed, so a test that goes on to check the label
    // must put its text back first.
    const QString marker = QStringLiteral("none");
    form.Label5->setText(marker);
    tick(form);
    return form.Label5->text();
}

/// Watches the first modal box that opens with the idle timer running: waits there until a few
/// ticks have passed, holds Shift in the box until a tick has seen it, then answers OK (or the
/// box's escape button). Gives up after a few seconds so that a stopped countdown cannot hang.
class BoxTickWatcher {
public:
    /// onOpen runs once when the box opens (the operator letting go of the keys that opened it).
    explicit BoxTickWatcher(TForm1& form, std::function<void(QMessageBox*)> onOpen = {})
        : m_form(form), m_onOpen(std::move(onOpen))
    {
        // Create the watcher before the action that opens the box. That action does not return
        // until the box is answered, so the work has to happen in this timer, which the box's own
        // event loop keeps serving.
        m_timer.setInterval(10);
        // The lambda holds a bare this pointer. That works because m_timer is a member: it goes
        // away together with the watcher, and the connection with it.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    // m_opened doubles as the flag: it is -1 until a box is found, then holds the ticks left at
    // that moment, which is not negative while the countdown is still running.
    bool sawBox() const { return m_opened >= 0; }
    const QString& boxText() const { return m_text; }
    bool countedInBox() const { return m_counted; }
    bool heldKeyResetInBox() const { return m_reset; }

private:
    // One step per call, driven by the flags: note the box, wait for three ticks, hold Shift, wait
    // for the reset, answer. The countdown moves between calls, so no step may block.
    void poll()
    {
        // Modal widgets that are not message boxes are ignored. Once m_answered is set, later
        // boxes are ignored too, so a second box would stay open.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || m_answered)
            return;
        // First sight of the box. The callback runs before the count is read, so a key it lets go
        // of is already up when the starting value is taken.
        if (m_opened < 0) {
            if (m_onOpen)
                m_onOpen(box);
            m_opened = m_form.IdleTicksLeft;
            m_text = box->text();
            // The time limit below runs from the opening of the box, not from the creation of the
            // watcher.
            m_since.start();
        }
        // Three ticks prove that the countdown runs behind the box: opened at 2990, this holds
        // from 2987 down. Shift then goes down both as an event to the box and in the state that
        // the tick reads.
        if (!m_counted && m_form.IdleTicksLeft <= m_opened - 3) {
            m_counted = true;
            QTest::keyPress(box, Qt::Key_Shift);
            setHeld(kShiftKey, true);
        } else if (m_counted && m_form.IdleTicksLeft == 3000) {
            // The count had dropped at least three below its opening value before Shift went down,
            // so a full 3000 here can come from nothing but a reset. Being the else branch, this
            // is first tested on the poll after the press.
            m_reset = true;
        }
        // When the limit of 4000 ms runs out, the box is still answered and the flags not reached
        // stay false, so the test fails on its own checks instead of hanging.
        if (m_reset || m_since.hasExpired(4000)) {
            // Shift is let go just when it was pressed, which m_counted records, and before the
            // box closes, while there is still a box to receive the release.
            if (m_counted) {
                QTest::keyRelease(box, Qt::Key_Shift);
                setHeld(kShiftKey, false);
            }
            // Set before the click, so that a poll arriving while the box closes does not answer
            // it twice.
            m_answered = true;
            // A box without an OK button is left through its escape button, so a box watched here
            // needs one of the two.
            QAbstractButton* button = box->button(QMessageBox::Ok);
            (button ? button : box->escapeButton())->click();
        }
    }

    TForm1& m_form;
    std::function<void(QMessageBox*)> m_onOpen;
    QTimer m_timer;
    QElapsedTimer m_since;
    QString m_text;
    int m_opened = -1;
    bool m_counted = false;
    bool m_reset = false;
    bool m_answered = false;
};

// The order matters: countdownGoesOnWhileABoxIsOpen uses the value as an index into its list of
// expected texts. A new kind needs its text at the same position there.
enum class BoxKind { ErrorBox, DeleteConfirmation, ExportReminder };

// The Held values stay down across two ticks; KeyTapped and ButtonClicked are let go before the
// first one. inputAtATick sends the events, and virtualKeyOf gives the matching code for the held
// state.
enum class Input {
    KeyHeld,
    ShiftHeld,
    FunctionKeyHeld,
    CyrillicKeyHeld,
    KeyTapped,
    MouseMoved,
    WheelTurned,
    LeftButtonHeld,
    RightButtonHeld,
    ButtonClicked
};

enum class Dates { Russian, SlashSeparated, MonthFirst };

/// The key or button the input holds down or taps, by its Windows virtual-key code; 0 for none.
int virtualKeyOf(Input input)
{
    // A tapped key has the same code as a held one, and a click the same as a held left button.
    // The difference is when inputAtATick lets go.
    switch (input) {
    case Input::KeyHeld:
    case Input::KeyTapped: return kKeyA;
    case Input::ShiftHeld: return kShiftKey;
    case Input::FunctionKeyHeld: return kKeyF5;
    case Input::CyrillicKeyHeld: return kKeyOem1;
    case Input::LeftButtonHeld:
    case Input::ButtonClicked: return kLeftButton;
    case Input::RightButtonHeld: return kRightButton;
    case Input::MouseMoved:
    case Input::WheelTurned: break;
    }
    return 0;
}

// Neither of the two foreign formats can read the build date 25.06.2026, but for different
// reasons, and versionCheck expects a different error for each.
ShortDateFormat datesFor(Dates dates)
{
    switch (dates) {
    // Same order as the build date, but the separator is "/", so the dots in 25.06.2026 do not fit
    // the format.
    case Dates::SlashSeparated: return ShortDateFormat{DateOrder::DayMonthYear, "/", true, true};
    // The dots fit here, but the first number is taken as the month, and there is no month 25.
    case Dates::MonthFirst: return ShortDateFormat{DateOrder::MonthDayYear, ".", true, true};
    case Dates::Russian: break;
    }
    return russianDates();
}

} // namespace

// Lets the enums be column types for addColumn and QFETCH. The macro has to stand at global scope,
// hence its place after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Input)
Q_DECLARE_METATYPE(Dates)
Q_DECLARE_METATYPE(BoxKind)

class IdleVersionUpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before and cleanup after each test function and each data row, also when a
    // check fails. The held state lives outside the window, so a test that stops between holding
    // and releasing would otherwise pass its key on to the next one.
    void init() { releaseEverything(); }
    void cleanup() { releaseEverything(); }

    // --- Idle countdown ----------------------------------------------------------------------

    void countdownTimeline()
    {
        // A tick sets the text when the count before it is a multiple of ten, and shows that count
        // divided by ten. Tick 1 starts from 3000 and shows 300, tick 11 starts from 2990 and
        // shows 299, tick 2991 starts from 10 and shows 1.
        WindowFixture f("idle");
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        QCOMPARE(form.Label5->text(), QStringLiteral("Поехали..."));
        QCOMPARE(form.IdleTicksLeft, 3000);

        QCOMPARE(textSetByTick(form), countdown(300)); // tick 1
        QCOMPARE(form.IdleTicksLeft, 2999);
        QCOMPARE(textSetByTick(form), QStringLiteral("none")); // tick 2
        // textSetByTick left its marker in the label. The real text is put back to show that ticks
        // 3 to 9 do not touch it.
        form.Label5->setText(countdown(300));
        tick(form, 7); // ticks 3 to 9
        QCOMPARE(form.Label5->text(), countdown(300));
        QCOMPARE(textSetByTick(form), QStringLiteral("none")); // tick 10
        QCOMPARE(textSetByTick(form), countdown(299));         // tick 11
        QCOMPARE(form.IdleTicksLeft, 2989);
        // 2989 - 2979 leaves 10 ticks. The last text in this stretch came at tick 2981, which
        // started from 20 and so showed 2.
        tick(form, 2979); // ticks 12 to 2990
        QCOMPARE(form.Label5->text(), countdown(2));
        QCOMPARE(textSetByTick(form), countdown(1)); // tick 2991
        // Tick 2991 took the count from 10 to 9, and these eight bring it to 1, without a new text
        // and without a close request.
        tick(form, 8);                               // ticks 2992 to 2999
        QCOMPARE(form.IdleTicksLeft, 1);
        QCOMPARE(form.Label5->text(), countdown(1));
        QCOMPARE(closeRequests.count(), 0);
        QVERIFY(form.isVisible());

        // The last tick takes the count from 1 to 0. It requests the close and hides the window,
        // but shows no text for zero seconds.
        QCOMPARE(textSetByTick(form), QStringLiteral("none")); // tick 3000
        QCOMPARE(form.IdleTicksLeft, 0);
        QCOMPARE(closeRequests.count(), 1);
        QVERIFY(!form.isVisible());
    }

    void countdownNeverShowsLessThanOneSecond()
    {
        WindowFixture f("idle");
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        // Tick 2991 is the last one that sets a text; the nine after it leave "1" in place.
        tick(form, 2991);
        QCOMPARE(form.Label5->text(), countdown(1));
        tick(form, 9); // the 3000th tick makes the close request
        QCOMPARE(closeRequests.count(), 1);
        // Ticks that still come (the close was lost somewhere) show nothing below one second and
        // make the request again.
        for (int i = 0; i < 25; ++i)
            QCOMPARE(textSetByTick(form), QStringLiteral("none"));
        // How often the request is repeated is left open; the test asks just for more than the
        // first one.
        QVERIFY(closeRequests.count() > 1);
    }

    void idleCloseInsideAStartUpBoxEndsTheProgram_data()
    {
        // Without the layout file FormCreate ends in its error box, which gives the second row a
        // different box to be stuck in.
        QTest::addColumn<bool>("withLayoutFile");
        QTest::addColumn<QString>("boxText");
        QTest::newRow("out-of-date message") << true << kOutdated;
        QTest::newRow("error box of FormCreate") << false << QStringLiteral("File not found.") + kOkPrompt;
    }

    void idleCloseInsideAStartUpBoxEndsTheProgram()
    {
        QFETCH(bool, withLayoutFile);
        QFETCH(QString, boxText);
        WindowFixture f("idle_startup", withLayoutFile);
        // Later than the build date of 25.06.2026, so the version check has something to report.
        // It is there in both rows, yet the error row must still show its error box and no other.
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2027-01-01')");

        // Runs in a process of its own: the subject is how a whole program ends, with its exit
        // code, and a box that nobody answers would block this test if it opened here.
        const QString helper = helperProgram(QStringLiteral("kalvet_startup_close_helper"));
        QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper + " is missing"));
        QProcess child;
        child.setWorkingDirectory(QString::fromStdString(f.dir().path()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display. The rest of the environment is passed on
        // unchanged.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(helper, {});
        // The box is never answered: only the idle close can end the program.
        const bool ended = child.waitForFinished(60000);
        // The second wait lets the killed process finish, so that its remaining output can be read
        // and the QProcess is not destroyed while it still runs.
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        // Lines end in CR LF on Windows (the helper's standard output is in text mode there).
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput())
                                      .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
        const QString output = lines.join(u'\n') + u'\n' + QString::fromUtf8(child.readAllStandardError());
        // Checked first, because the exit status and exit code mean something only for a process
        // that ended by itself. The collected output goes into the failure message.
        QVERIFY2(ended, qPrintable("the program did not end after the idle close:\n" + output));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(output));

        // The helper writes a box as a single line, with line breaks in its text as a backslash
        // and an n. The expected text gets the same form, so "File not found." and its prompt make
        // one list entry.
        QString escaped = boxText;
        escaped.replace(u'\n', QStringLiteral("\\n"));
        // Compares the whole list, so a second box fails the test as much as a missing one.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^box\\|"))),
                 QStringList{QStringLiteral("box|") + escaped});
        QVERIFY2(!lines.contains(QStringLiteral("shown")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("returned|0")), qPrintable(output));
        // The countdown shown never went below one second.
        const QRegularExpression seconds(QStringLiteral("^label5\\|До конца простоя осталось (-?\\d+) секунд$"));
        // A label5 line that is not a countdown text fails too. The pattern accepts a minus sign,
        // so a value such as -1 is read as a number and then fails the lower limit.
        for (const QString& line : lines.filter(QStringLiteral("label5|"))) {
            const QRegularExpressionMatch m = seconds.match(line);
            QVERIFY2(m.hasMatch() && m.captured(1).toInt() >= 1, qPrintable(line));
        }
    }

    void inputAtATick_data()
    {
        // The rows show that a tick looks at what is down at that moment, not at events since the
        // last one. Input that is over before the tick, or that holds nothing down, does not reset
        // the count.
        QTest::addColumn<Input>("input");
        QTest::addColumn<bool>("resets");
        QTest::newRow("letter key held") << Input::KeyHeld << true;
        QTest::newRow("Shift held") << Input::ShiftHeld << true;
        QTest::newRow("F5 held") << Input::FunctionKeyHeld << true;
        QTest::newRow("Cyrillic letter held") << Input::CyrillicKeyHeld << true;
        QTest::newRow("left mouse button held") << Input::LeftButtonHeld << true;
        QTest::newRow("right mouse button held") << Input::RightButtonHeld << true;
        QTest::newRow("key pressed and released between ticks") << Input::KeyTapped << false;
        QTest::newRow("mouse moved") << Input::MouseMoved << false;
        QTest::newRow("wheel turned") << Input::WheelTurned << false;
        QTest::newRow("mouse button clicked between ticks") << Input::ButtonClicked << false;
    }

    void inputAtATick()
    {
        QFETCH(Input, input);
        QFETCH(bool, resets);
        WindowFixture f("idle");
        TForm1& form = f.start();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Moves the count away from the top, so that a reset (3000) can be told from a normal tick
        // (2899).
        tick(form, 100);
        QCOMPARE(form.IdleTicksLeft, 2900);

        QWidget* panel = form.Panel1; // an empty spot of the top panel
        const QPoint spot(1290, 100);
        switch (input) {
        case Input::KeyHeld: QTest::keyPress(&form, Qt::Key_A); break;
        case Input::ShiftHeld: QTest::keyPress(&form, Qt::Key_Shift); break;
        case Input::FunctionKeyHeld: QTest::keyPress(&form, Qt::Key_F5); break;
        case Input::CyrillicKeyHeld:
            // The letter travels as the event's text, with no Qt key code for it. The held state
            // set below uses kKeyOem1 for the same key.
            QTest::sendKeyEvent(QTest::Press, &form, Qt::Key_unknown, QStringLiteral("ж"), Qt::NoModifier);
            break;
        case Input::KeyTapped: QTest::keyClick(&form, Qt::Key_A); break;
        case Input::MouseMoved:
            // Two moves to different points, so the position changes even if the pointer already
            // was at the first one.
            QTest::mouseMove(panel, spot);
            QTest::mouseMove(panel, spot + QPoint(-20, -20));
            break;
        case Input::WheelTurned: {
            // The event is built by hand. An angle delta of 120 is one notch of an ordinary wheel,
            // and sendEvent delivers it before returning.
            QWheelEvent wheel(spot, panel->mapToGlobal(spot), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(panel, &wheel);
            break;
        }
        case Input::LeftButtonHeld: QTest::mousePress(panel, Qt::LeftButton, {}, spot); break;
        case Input::RightButtonHeld: QTest::mousePress(panel, Qt::RightButton, {}, spot); break;
        case Input::ButtonClicked: QTest::mouseClick(panel, Qt::LeftButton, {}, spot); break;
        }
        // The events above go to the widgets; the tick reads the separate held state, so that has
        // to be set as well. Moving and wheeling give 0 and leave it untouched.
        const int virtualKey = virtualKeyOf(input);
        if (virtualKey != 0) {
            setHeld(virtualKey, true);
            if (input == Input::KeyTapped || input == Input::ButtonClicked) // let go before the tick
                setHeld(virtualKey, false);
        }

        tick(form);
        // From 2900, a held key puts the count back to 3000, and without one the tick takes it to
        // 2899.
        QCOMPARE(form.IdleTicksLeft, resets ? 3000 : 2899);
        // Still held at the next tick: the text for 300 seconds comes again and the count stays full.
        const QString nextText = textSetByTick(form);
        // Without a reset this tick starts from 2899, which is no multiple of ten, so the marker
        // stays.
        QCOMPARE(nextText, resets ? countdown(300) : QStringLiteral("none"));
        QCOMPARE(form.IdleTicksLeft, resets ? 3000 : 2898);

        // Released: the count runs down from the top again.
        switch (input) {
        case Input::KeyHeld: QTest::keyRelease(&form, Qt::Key_A); break;
        case Input::ShiftHeld: QTest::keyRelease(&form, Qt::Key_Shift); break;
        case Input::FunctionKeyHeld: QTest::keyRelease(&form, Qt::Key_F5); break;
        case Input::CyrillicKeyHeld:
            QTest::sendKeyEvent(QTest::Release, &form, Qt::Key_unknown, QStringLiteral("ж"), Qt::NoModifier);
            break;
        case Input::LeftButtonHeld: QTest::mouseRelease(panel, Qt::LeftButton, {}, spot); break;
        case Input::RightButtonHeld: QTest::mouseRelease(panel, Qt::RightButton, {}, spot); break;
        default: break;
        }
        // For a tap or a click this repeats a release already made before the first tick.
        if (virtualKey != 0)
            setHeld(virtualKey, false);
        tick(form);
        QCOMPARE(form.IdleTicksLeft, resets ? 2999 : 2897);
    }

    void keyHeldOnTheLastTickDoesNotCancelTheClose()
    {
        WindowFixture f("idle");
        TForm1& form = f.start();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        // Leaves one tick. On that last one the close wins over the held key, which on an earlier
        // tick would have refilled the count.
        tick(form, 2999);
        QCOMPARE(closeRequests.count(), 0);
        QTest::keyPress(&form, Qt::Key_A);
        setHeld(kKeyA, true);
        tick(form);
        QCOMPARE(closeRequests.count(), 1);
        QVERIFY(!form.isVisible());
        QTest::keyRelease(&form, Qt::Key_A);
        setHeld(kKeyA, false);
    }

    void countdownGoesOnWhileABoxIsOpen_data()
    {
        QTest::addColumn<BoxKind>("kind");
        QTest::newRow("error box") << BoxKind::ErrorBox;
        QTest::newRow("delete confirmation") << BoxKind::DeleteConfirmation;
        QTest::newRow("message box after the export") << BoxKind::ExportReminder;
    }

    void countdownGoesOnWhileABoxIsOpen()
    {
        QFETCH(BoxKind, kind);
        WindowFixture f("idle");
        // Gives the grid a record, so that the delete confirmation has something to ask about.
        f.db().exec(fullRowInsert("Антонов"));
        std::filesystem::copy_file(std::string(KALVET_SOURCE_DIR) + "/samples/SPISO.xlsx", f.dir().file("SPISO.xlsx"));
        TForm1& form = f.start(true);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        // Button1 fills the grid, which deleting and exporting need. The help error does not
        // depend on it.
        if (kind != BoxKind::ErrorBox)
            QTest::mouseClick(form.Button1, Qt::LeftButton);
        // The countdown runs by itself in this test, without calls to tick. Waiting for its first
        // step makes sure it is going before the box opens.
        QTRY_VERIFY(form.IdleTicksLeft < 3000);

        // keyClick sends a press and then a release, but the press opens the box and does not
        // return until it closes. The callback therefore releases Ctrl+Delete on the box, or the
        // key could count as held and keep the countdown full.
        BoxTickWatcher watcher(form, [kind](QMessageBox* box) {
            if (kind == BoxKind::DeleteConfirmation)
                QTest::keyRelease(box, Qt::Key_Delete, Qt::ControlModifier);
        });
        // Each of these actions blocks inside its box until the watcher has answered it, so the
        // checks below see the finished result.
        switch (kind) {
        case BoxKind::ErrorBox:
            makeHelpFail(f.dir());
            QTest::mouseClick(form.Button10, Qt::LeftButton);
            break;
        case BoxKind::DeleteConfirmation:
            form.DBGrid1->setFocus();
            QTest::keyClick(form.DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
            break;
        case BoxKind::ExportReminder: QTest::mouseClick(form.Button3, Qt::LeftButton); break;
        }
        QVERIFY(watcher.sawBox());
        // In the order of BoxKind, whose value is the index. The help failure is the one that
        // carries the error prompt.
        const QStringList texts{QString::fromUtf8(kHelpFailure) + kOkPrompt, QStringLiteral("Delete record?"),
                                QStringLiteral("Не забудьте сохранить отчет!")};
        QCOMPARE(watcher.boxText(), texts[int(kind)]);
        QVERIFY2(watcher.countedInBox(), "no tick while the box was open");
        QVERIFY2(watcher.heldKeyResetInBox(), "a key held in the box did not reset the countdown");
    }

    // --- Version check -----------------------------------------------------------------------

    void versionCheck_data()
    {
        // DATA values in the order inserted, after the column's type when it is not DATETIME.
        QTest::addColumn<QStringList>("releaseDates");
        // The format in which the program has to read its own build date before it can compare it
        // with the release date.
        QTest::addColumn<Dates>("dates");
        QTest::addColumn<bool>("tellsOutdated");
        // The expected error without its prompt; left empty where no error box may open.
        QTest::addColumn<QString>("error");
        const QString none;
        // The comparison is strict: a release date equal to the build date is not newer, so no
        // message opens.
        QTest::newRow("the build date") << QStringList{"'2026-06-25'"} << Dates::Russian << false << none;
        QTest::newRow("a day later") << QStringList{"'2026-06-26'"} << Dates::Russian << true << none;
        QTest::newRow("a day earlier") << QStringList{"'2026-06-24'"} << Dates::Russian << false << none;
        // The time of day counts. The build date stands for midnight, so one second past it is
        // already later.
        QTest::newRow("the build date, a second after midnight")
            << QStringList{"'2026-06-25 00:00:01'"} << Dates::Russian << true << none;
        // A NULL and an empty table both pass as up to date, without an error.
        QTest::newRow("NULL") << QStringList{"NULL"} << Dates::Russian << false << none;
        QTest::newRow("no row") << QStringList{} << Dates::Russian << false << none;
        // The first row decides: the later date in the second row is not noticed. The statement
        // has no ORDER BY, so "first" is the order in which the server returns the rows.
        QTest::newRow("several rows, the first earlier")
            << QStringList{"'2026-06-24'", "'2027-01-01'"} << Dates::Russian << false << none;
        QTest::newRow("several rows, the first later")
            << QStringList{"'2027-01-01'", "'2026-06-24'"} << Dates::Russian << true << none;
        // The leading "DATE" is a column type, not a value; versionCheck takes it off the list
        // before inserting.
        QTest::newRow("a DATE column, a day later")
            << QStringList{"DATE", "'2026-06-26'"} << Dates::Russian << true << none;
        QTest::newRow("a DATE column, the build date")
            << QStringList{"DATE", "'2026-06-25'"} << Dates::Russian << false << none;
        // This release date is later than the build date, yet no message is expected in this row
        // or the next: reading the build date fails before there is anything to compare.
        QTest::newRow("slash separator") << QStringList{"'2027-01-01'"} << Dates::SlashSeparated << false
                                         << QStringLiteral("\"25.06.2026\" is not a valid date format.");
        QTest::newRow("month first") << QStringList{"'2027-01-01'"} << Dates::MonthFirst << false
                                     << QStringLiteral("Invalid date.");
    }

    void versionCheck()
    {
        QFETCH(QStringList, releaseDates);
        QFETCH(Dates, dates);
        QFETCH(bool, tellsOutdated);
        QFETCH(QString, error);
        WindowFixture f("version");
        f.db().exec(fullRowInsert("Антонов"));
        // takeFirst removes the type from the list while building the statement, so the loop below
        // inserts dates alone. The column has to be changed before the rows go in.
        if (!releaseDates.isEmpty() && releaseDates[0] == QLatin1String("DATE"))
            f.db().exec("alter table kalvet_lasupdate modify `DATA` " + releaseDates.takeFirst().toStdString()
                        + " null");
        for (const QString& value : releaseDates)
            f.db().exec("insert into kalvet_lasupdate (DATA) values (" + value.toStdString() + ")");
        // Has to exist before the window starts, because the boxes open during start-up and would
        // otherwise wait for an answer.
        ModalWatcher boxes;
        f.create(datesFor(dates));
        TForm1& form = f.start();

        // The label shows the build date in the same form under every date format, also where
        // reading that date fails.
        QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 25.06.2026"));
        QVERIFY(form.isVisible());
        if (tellsOutdated) {
            QCOMPARE(boxes.seen().size(), std::size_t{1});
            const SeenBox& box = boxes.seen()[0];
            // The object name tells the plain message from an error box, which is how the two
            // kinds are kept apart here.
            QCOMPARE(box.objectName, QStringLiteral("MessageBox"));
            QCOMPARE(box.text, kOutdated);
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QCOMPARE(box.buttons.size(), 1);
            QCOMPARE(box.title, QCoreApplication::applicationName());
        } else if (!error.isEmpty()) {
            QCOMPARE(boxes.seen().size(), std::size_t{1});
            QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
            QCOMPARE(boxes.seen()[0].text, error + kOkPrompt);
        } else {
            QCOMPARE(boxes.texts(), QStringList{});
        }
        // Closed after the check; left open with the release date statement when the build date
        // was not understood.
        QCOMPARE(form.SQLQuery2.active(), !error.isEmpty());
        // The statement text is checked in every row, so it has to stay in place after the query
        // is closed.
        QCOMPARE(form.SQLQuery2.sql(), std::string("select `DATA` from `kalvet_lasupdate`"));

        // The program works normally afterwards.
        const std::size_t seen = boxes.seen().size();
        // Loading the grid has to work after each outcome, including the error, and must open no
        // further box.
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(boxes.seen().size(), seen);
    }

    void versionCheckWithTheServerUnreachable()
    {
        WindowFixture f("version");
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2027-01-01')");
        // A port on which nothing listens, so connecting is refused instead of running into a long
        // wait.
        const int port = closedPort();
        {
            // Opened without the append mode, so this replaces the settings file. The inner block
            // closes the stream, which writes the file out before the program starts and reads it.
            std::ofstream cnf(f.dir().file("kalvet.cnf"));
            cnf << "[client]\nhost=127.0.0.1\nport=" << port << "\nuser=orvik_user\n";
        }
        ModalWatcher boxes;
        TForm1& form = f.start();

        // One box in total: with no connection the release date is out of reach, so the
        // out-of-date message must not follow although a later date is stored.
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        const SeenBox& box = boxes.seen()[0];
        QCOMPARE(box.objectName, QStringLiteral("ErrorBox"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        // The wording in between is not compared; the test asks for the host and the usual prompt.
        QVERIFY2(box.text.contains(QStringLiteral("127.0.0.1")) && box.text.endsWith(kOkPrompt), qPrintable(box.text));
        QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 25.06.2026"));
        QVERIFY(!form.MySQL55Connection1.connected());
        QVERIFY(form.isVisible());

        // The window works: closing it ends the program the usual way.
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        QTest::mouseClick(form.Button2, Qt::LeftButton);
        QCOMPARE(closeRequests.count(), 1);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
    }

    // --- Updater -----------------------------------------------------------------------------

    void updaterStartsAndTheWindowClosesASecondLater()
    {
        WindowFixture f("updater");
        UpdaterStandIn updaterProgram(f.dir().path());
        updaterProgram.place();
        ModalWatcher boxes;
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        // A handle of the program that a child could inherit, as the sockets of a library are.
        InheritanceProbe leak;

        // The probe above has to be open before this press, since a child can inherit only what
        // exists when it is started.
        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QVERIFY(form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), kUpdaterCaption);
        QVERIFY(form.Timer1.isActive());
        QCOMPARE(form.Timer1.interval(), 1000);
        // childAt returns the topmost visible child at the point, so this proves that the panel
        // lies above its neighbours and is not merely visible.
        QCOMPARE(form.Panel1->childAt(600, 80), form.Panel4); // over the right part of Memo2
        // The run shows up some time after the press, so the test polls for it instead of checking
        // once.
        QTRY_COMPARE(updaterProgram.runs().size(), std::size_t{1});
        const ProcessId updater = updaterProgram.runs()[0];
        QVERIFY(form.Process1.running());

        // Well above the one second of Timer1, so a slow machine does not fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(closeRequests.count(), 1, 10000);
        QVERIFY(!form.Timer1.isActive());
        QVERIFY(!form.isVisible());
        QCOMPARE(boxes.texts(), QStringList{});

        // The updater runs on after the window is gone, on its own, holding none of the program's
        // files or handles (the database connection among them).
        f.destroy();
        QVERIFY(processRuns(updater));
        QVERIFY(updaterProgram.isRun(updater));
        // Started by the program itself, and detached the platform's way (process_probe.h).
        const std::string startFault = detachedStartFault(updater);
        // The probe functions return an empty string when they find nothing to object to;
        // otherwise the text becomes the failure message.
        QVERIFY2(startFault.empty(), startFault.c_str());
        const std::string inherited = leak.inheritedBy(updater);
        QVERIFY2(inherited.empty(), inherited.c_str());
        // Asked again after the probes, so their answers are known to come from a process that was
        // running throughout.
        QVERIFY(processRuns(updater));
        QCOMPARE(updaterProgram.runs().size(), std::size_t{1});
    }

    void twoPressesWithinTheSecond()
    {
        WindowFixture f("updater");
        UpdaterStandIn updaterProgram(f.dir().path());
        updaterProgram.place();
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        // Waits for the first run, so that the second press meets an updater that is already
        // running.
        QTRY_COMPARE(updaterProgram.runs().size(), std::size_t{1});
        // Lets at least 100 ms pass. A timer started anew by the second press would be back near
        // 1000 and so above the value noted here, which is below 900.
        QTRY_VERIFY(form.Timer1.remainingTime() < 900);
        const int left = form.Timer1.remainingTime();
        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QVERIFY(form.Timer1.isActive());
        QVERIFY(form.Timer1.remainingTime() <= left); // not put off

        QTRY_COMPARE_WITH_TIMEOUT(closeRequests.count(), 1, 10000);
        // Counted after the close, which gives a second run time to show up.
        QCOMPARE(updaterProgram.runs().size(), std::size_t{1});
    }

    void secondPressStartsAgainOnceTheFirstHasEnded()
    {
        WindowFixture f("updater");
        UpdaterStandIn updaterProgram(f.dir().path());
        updaterProgram.place(false);
        TForm1& form = f.start();

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QTRY_COMPARE(updaterProgram.runs().size(), std::size_t{1});
        // Another start is possible once Process1 no longer counts as running, so the second press
        // has to wait for that.
        QTRY_VERIFY(!form.Process1.running());
        // click() triggers the button without mouse events, so it does not depend on the window
        // still being visible; Timer1 may have closed it during the waits above.
        form.Button8->click();
        QTRY_COMPARE(updaterProgram.runs().size(), std::size_t{2});
    }

    void missingUpdater()
    {
        WindowFixture f("updater");
        // Created but not placed, so the first two presses find no program to start.
        UpdaterStandIn updaterProgram(f.dir().path());
        ModalWatcher boxes;
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
        QCOMPARE(boxes.seen()[0].text, QStringLiteral("Failed to execute Orvik_Update.exe : 2.") + kOkPrompt);
        // The banner comes up before the start is tried and stays when it fails. The timer that
        // closes the window runs only after a successful start.
        QVERIFY(form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), kUpdaterCaption);
        QVERIFY(!form.Timer1.isActive());
        // Longer than the 1000 ms of Timer1, so a timer started by mistake would have fired by
        // now.
        QTest::qWait(1200);
        QCOMPARE(closeRequests.count(), 0);
        QVERIFY(form.isVisible());

        // The next press tries again, and starts the updater once it is there.
        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{2});
        updaterProgram.place();
        QTest::mouseClick(form.Button8, Qt::LeftButton);
        // Still the two boxes of the failed presses: the third press opened none.
        QCOMPARE(boxes.seen().size(), std::size_t{2});
        QTRY_COMPARE(updaterProgram.runs().size(), std::size_t{1});
        QVERIFY(form.Timer1.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(closeRequests.count(), 1, 10000);
    }

    void updaterBannerReplacesTheHelpCaption()
    {
        WindowFixture f("updater");
        UpdaterStandIn updaterProgram(f.dir().path());
        {
            // The manual is not where the settings say: the help request ends in the error box.
            std::ofstream cnf(f.dir().file("kalvet.cnf"), std::ios::app);
            // Appended, so the settings already in the file stay and the entry falls into the
            // section at its end.
            cnf << "manual=" << f.dir().file("missing/Instruction.docx") << "\n";
        }
        updaterProgram.place();
        ModalWatcher boxes;
        TForm1& form = f.start();

        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        // The failed help request hides the panel but leaves its caption behind. The next press
        // must therefore set the caption and not just show the panel again.
        QVERIFY(!form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), QStringLiteral("Запускаем WORD..."));

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QVERIFY(form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), kUpdaterCaption);
        QTRY_COMPARE(updaterProgram.runs().size(), std::size_t{1});
    }
};

// Supplies main, which creates the application object and runs the private slots as tests. The
// include after it brings in the meta-object code, needed because the class with Q_OBJECT is
// defined in a source file.
QTEST_MAIN(IdleVersionUpdaterTest)
#include "test_idle_version_updater.moc"
