// The idle countdown, the version check at start-up and the updater launch.
#include "window_fixture.h"

#include "app/error_box.h"
#include "widgets/panel.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QWheelEvent>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
#include <ws2tcpip.h>
#else
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace kalvet;
using namespace kalvet::test;

namespace {

const QString kOkPrompt
    = QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
const QString kOutdated = QStringLiteral("Версия программы устарела. Выполните обновление");
const QString kUpdaterCaption = QStringLiteral("Программа обновления запускается...");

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

/// Holds the key or button with this code down, or lets it go, in the state the countdown reads.
/// On Windows that is the thread's synchronous key state, which only input the thread takes from
/// the system's queue changes; the offscreen platform has no such input, so the test sets the
/// state as Windows would. Elsewhere the program follows the events that the caller sends too.
void setHeld([[maybe_unused]] int virtualKey, [[maybe_unused]] bool down)
{
#ifdef _WIN32
    BYTE state[256];
    QVERIFY(::GetKeyboardState(state));
    state[virtualKey] = down ? 0x80 : 0;
    QVERIFY(::SetKeyboardState(state));
#endif
}

/// Lets every key and button go (Windows: a state left by a failed test would stop the count).
void releaseEverything()
{
#ifdef _WIN32
    BYTE state[256] = {};
    QVERIFY(::SetKeyboardState(state));
#endif
}

/// Runs `count` ticks of the idle countdown.
void tick(TForm1& form, int count = 1)
{
    for (int i = 0; i < count; ++i)
        form.Timer2Timer();
}

/// The text a tick leaves on Label5, or "none" when it sets none.
QString textSetByTick(TForm1& form)
{
    const QString marker = QStringLiteral("none");
    form.Label5->setText(marker);
    tick(form);
    return form.Label5->text();
}

// --- The test updater --------------------------------------------------------------------------

const char* const kRunsFile = "updater-runs.txt";

#ifdef _WIN32
using ProcessId = DWORD;
#else
using ProcessId = pid_t;
#endif

/// Puts an executable Orvik_Update.exe into the folder: it appends its process id to
/// updater-runs.txt in its working directory, then sleeps 30 seconds, or ends at once.
void writeUpdater(const std::string& dir, bool sleeps = true)
{
    const std::string path = dir + "/Orvik_Update.exe";
#ifdef _WIN32
    // A program, as Windows starts only programs: the helper, told how long to sleep.
    std::filesystem::copy_file(helperProgram(QStringLiteral("kalvet_updater_helper")).toStdString(), path,
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir + "/Orvik_Update.cfg") << (sleeps ? 30000 : 0) << "\n";
#else
    {
        std::ofstream out(path);
        out << "#!/bin/sh\necho $$ >> " << kRunsFile << "\n" << (sleeps ? "exec sleep 30\n" : "exit 0\n");
    }
    QFile::setPermissions(QString::fromStdString(path),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
#endif
}

/// The process ids the test updater recorded, one per run.
std::vector<ProcessId> updaterRuns(const std::string& dir)
{
    std::vector<ProcessId> pids;
    std::ifstream in(dir + "/" + kRunsFile);
    for (ProcessId pid; in >> pid;)
        pids.push_back(pid);
    return pids;
}

#ifdef _WIN32
/// An open handle to a process, closed when it goes.
class ProcessHandle {
public:
    ProcessHandle(ProcessId pid, DWORD access) : m_handle(::OpenProcess(access, FALSE, pid)) {}
    ~ProcessHandle()
    {
        if (m_handle)
            ::CloseHandle(m_handle);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

bool processRuns(ProcessId pid)
{
    const ProcessHandle process(pid, SYNCHRONIZE);
    return process.get() && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

/// Whether the process runs the test updater of this folder: process ids are soon used again.
bool runsUpdaterOf(HANDLE process, const std::string& dir)
{
    wchar_t image[MAX_PATH * 4];
    DWORD length = MAX_PATH * 4;
    std::error_code error;
    return ::QueryFullProcessImageNameW(process, 0, image, &length)
        && std::filesystem::equivalent(
               std::filesystem::path(std::wstring(image, length)),
               std::filesystem::path(QString::fromStdString(dir + "/Orvik_Update.exe").toStdWString()), error);
}

/// The id of the process that started this one, from a snapshot of the system's processes;
/// 0 when there is no such process.
ProcessId parentOf(ProcessId pid)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    ProcessId parent = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    ::CloseHandle(snapshot);
    return parent;
}

/// Ends every test updater that recorded itself in the folder, however the test ends, and waits
/// until it has gone (its program file cannot be removed before).
class UpdaterReaper {
public:
    explicit UpdaterReaper(std::string dir) : m_dir(std::move(dir)) {}
    ~UpdaterReaper()
    {
        for (const ProcessId pid : updaterRuns(m_dir)) {
            const ProcessHandle process(pid, PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE);
            if (process.get() && runsUpdaterOf(process.get(), m_dir)) {
                ::TerminateProcess(process.get(), 1);
                ::WaitForSingleObject(process.get(), 10000);
            }
        }
    }
    UpdaterReaper(const UpdaterReaper&) = delete;
    UpdaterReaper& operator=(const UpdaterReaper&) = delete;

private:
    std::string m_dir;
};

/// Winsock is used between a start-up and a clean-up call.
class SocketLibrary {
public:
    SocketLibrary()
    {
        WSADATA data;
        m_started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~SocketLibrary()
    {
        if (m_started)
            ::WSACleanup();
    }
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

private:
    bool m_started = false;
};

/// A TCP port on the local host where nothing listens.
int closedPort()
{
    const SocketLibrary library;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    return ntohs(address.sin_port);
}
#else
/// The fields of /proc/<pid>/stat after the command name; empty when there is no such process.
QStringList processStat(ProcessId pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString line = QString::fromUtf8(file.readAll());
    return line.mid(line.lastIndexOf(u')') + 2).split(u' ', Qt::SkipEmptyParts);
}

bool processRuns(ProcessId pid)
{
    const QStringList stat = processStat(pid);
    return !stat.isEmpty() && stat[0] != QLatin1String("Z") && stat[0] != QLatin1String("X");
}

/// Ends every test updater that recorded itself in the folder, however the test ends.
class UpdaterReaper {
public:
    explicit UpdaterReaper(std::string dir) : m_dir(std::move(dir)) {}
    ~UpdaterReaper()
    {
        for (const ProcessId pid : updaterRuns(m_dir))
            if (processRuns(pid))
                ::kill(pid, SIGKILL);
    }
    UpdaterReaper(const UpdaterReaper&) = delete;
    UpdaterReaper& operator=(const UpdaterReaper&) = delete;

private:
    std::string m_dir;
};

/// A TCP port on the local host where nothing listens.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
#endif

/// Watches the first modal box that opens with the idle timer running: waits there until a few
/// ticks have passed, holds Shift in the box until a tick has seen it, then answers OK (or the
/// box's escape button). Gives up after a few seconds so that a stopped countdown cannot hang.
class BoxTickWatcher {
public:
    /// onOpen runs once when the box opens (the operator letting go of the keys that opened it).
    explicit BoxTickWatcher(TForm1& form, std::function<void(QMessageBox*)> onOpen = {})
        : m_form(form), m_onOpen(std::move(onOpen))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool sawBox() const { return m_opened >= 0; }
    const QString& boxText() const { return m_text; }
    bool countedInBox() const { return m_counted; }
    bool heldKeyResetInBox() const { return m_reset; }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || m_answered)
            return;
        if (m_opened < 0) {
            if (m_onOpen)
                m_onOpen(box);
            m_opened = m_form.IdleTicksLeft;
            m_text = box->text();
            m_since.start();
        }
        if (!m_counted && m_form.IdleTicksLeft <= m_opened - 3) {
            m_counted = true;
            QTest::keyPress(box, Qt::Key_Shift);
            setHeld(kShiftKey, true);
        } else if (m_counted && m_form.IdleTicksLeft == 3000) {
            m_reset = true;
        }
        if (m_reset || m_since.hasExpired(4000)) {
            if (m_counted) {
                QTest::keyRelease(box, Qt::Key_Shift);
                setHeld(kShiftKey, false);
            }
            m_answered = true;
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

enum class BoxKind { ErrorBox, DeleteConfirmation, ExportReminder };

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

ShortDateFormat datesFor(Dates dates)
{
    switch (dates) {
    case Dates::SlashSeparated: return ShortDateFormat{DateOrder::DayMonthYear, "/", true, true};
    case Dates::MonthFirst: return ShortDateFormat{DateOrder::MonthDayYear, ".", true, true};
    case Dates::Russian: break;
    }
    return russianDates();
}

} // namespace

Q_DECLARE_METATYPE(Input)
Q_DECLARE_METATYPE(Dates)
Q_DECLARE_METATYPE(BoxKind)

class IdleVersionUpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { releaseEverything(); }
    void cleanup() { releaseEverything(); }

    // --- Idle countdown ----------------------------------------------------------------------

    void countdownTimeline()
    {
        WindowFixture f("idle");
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        QCOMPARE(form.Label5->text(), QStringLiteral("Поехали..."));
        QCOMPARE(form.IdleTicksLeft, 3000);

        QCOMPARE(textSetByTick(form), countdown(300)); // tick 1
        QCOMPARE(form.IdleTicksLeft, 2999);
        QCOMPARE(textSetByTick(form), QStringLiteral("none")); // tick 2
        form.Label5->setText(countdown(300));
        tick(form, 7); // ticks 3 to 9
        QCOMPARE(form.Label5->text(), countdown(300));
        QCOMPARE(textSetByTick(form), QStringLiteral("none")); // tick 10
        QCOMPARE(textSetByTick(form), countdown(299));         // tick 11
        QCOMPARE(form.IdleTicksLeft, 2989);
        tick(form, 2979); // ticks 12 to 2990
        QCOMPARE(form.Label5->text(), countdown(2));
        QCOMPARE(textSetByTick(form), countdown(1)); // tick 2991
        tick(form, 8);                               // ticks 2992 to 2999
        QCOMPARE(form.IdleTicksLeft, 1);
        QCOMPARE(form.Label5->text(), countdown(1));
        QCOMPARE(closeRequests.count(), 0);
        QVERIFY(form.isVisible());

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
        tick(form, 2991);
        QCOMPARE(form.Label5->text(), countdown(1));
        tick(form, 9); // the 3000th tick makes the close request
        QCOMPARE(closeRequests.count(), 1);
        // Ticks that still come (the close was lost somewhere) show nothing below one second and
        // make the request again.
        for (int i = 0; i < 25; ++i)
            QCOMPARE(textSetByTick(form), QStringLiteral("none"));
        QVERIFY(closeRequests.count() > 1);
    }

    void idleCloseInsideAStartUpBoxEndsTheProgram_data()
    {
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
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2027-01-01')");

        const QString helper = helperProgram(QStringLiteral("kalvet_startup_close_helper"));
        QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper + " is missing"));
        QProcess child;
        child.setWorkingDirectory(QString::fromStdString(f.dir().path()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(helper, {});
        // The box is never answered: only the idle close can end the program.
        const bool ended = child.waitForFinished(60000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        // Lines end in CR LF on Windows (the helper's standard output is in text mode there).
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput())
                                      .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
        const QString output = lines.join(u'\n') + u'\n' + QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(ended, qPrintable("the program did not end after the idle close:\n" + output));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(output));

        QString escaped = boxText;
        escaped.replace(u'\n', QStringLiteral("\\n"));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^box\\|"))),
                 QStringList{QStringLiteral("box|") + escaped});
        QVERIFY2(!lines.contains(QStringLiteral("shown")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("returned|0")), qPrintable(output));
        // The countdown shown never went below one second.
        const QRegularExpression seconds(QStringLiteral("^label5\\|До конца простоя осталось (-?\\d+) секунд$"));
        for (const QString& line : lines.filter(QStringLiteral("label5|"))) {
            const QRegularExpressionMatch m = seconds.match(line);
            QVERIFY2(m.hasMatch() && m.captured(1).toInt() >= 1, qPrintable(line));
        }
    }

    void inputAtATick_data()
    {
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
        tick(form, 100);
        QCOMPARE(form.IdleTicksLeft, 2900);

        QWidget* panel = form.Panel1; // an empty spot of the top panel
        const QPoint spot(1290, 100);
        switch (input) {
        case Input::KeyHeld: QTest::keyPress(&form, Qt::Key_A); break;
        case Input::ShiftHeld: QTest::keyPress(&form, Qt::Key_Shift); break;
        case Input::FunctionKeyHeld: QTest::keyPress(&form, Qt::Key_F5); break;
        case Input::CyrillicKeyHeld:
            QTest::sendKeyEvent(QTest::Press, &form, Qt::Key_unknown, QStringLiteral("ж"), Qt::NoModifier);
            break;
        case Input::KeyTapped: QTest::keyClick(&form, Qt::Key_A); break;
        case Input::MouseMoved:
            QTest::mouseMove(panel, spot);
            QTest::mouseMove(panel, spot + QPoint(-20, -20));
            break;
        case Input::WheelTurned: {
            QWheelEvent wheel(spot, panel->mapToGlobal(spot), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(panel, &wheel);
            break;
        }
        case Input::LeftButtonHeld: QTest::mousePress(panel, Qt::LeftButton, {}, spot); break;
        case Input::RightButtonHeld: QTest::mousePress(panel, Qt::RightButton, {}, spot); break;
        case Input::ButtonClicked: QTest::mouseClick(panel, Qt::LeftButton, {}, spot); break;
        }
        const int virtualKey = virtualKeyOf(input);
        if (virtualKey != 0) {
            setHeld(virtualKey, true);
            if (input == Input::KeyTapped || input == Input::ButtonClicked) // let go before the tick
                setHeld(virtualKey, false);
        }

        tick(form);
        QCOMPARE(form.IdleTicksLeft, resets ? 3000 : 2899);
        // Still held at the next tick: the text for 300 seconds comes again and the count stays full.
        const QString nextText = textSetByTick(form);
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
        f.db().exec(fullRowInsert("Антонов"));
        std::filesystem::copy_file(std::string(KALVET_SOURCE_DIR) + "/samples/SPISO.xlsx", f.dir().file("SPISO.xlsx"));
        TForm1& form = f.start(true);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        if (kind != BoxKind::ErrorBox)
            QTest::mouseClick(form.Button1, Qt::LeftButton);
        QTRY_VERIFY(form.IdleTicksLeft < 3000);

        BoxTickWatcher watcher(form, [kind](QMessageBox* box) {
            if (kind == BoxKind::DeleteConfirmation)
                QTest::keyRelease(box, Qt::Key_Delete, Qt::ControlModifier);
        });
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
        QTest::addColumn<Dates>("dates");
        QTest::addColumn<bool>("tellsOutdated");
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("the build date") << QStringList{"'2026-06-25'"} << Dates::Russian << false << none;
        QTest::newRow("a day later") << QStringList{"'2026-06-26'"} << Dates::Russian << true << none;
        QTest::newRow("a day earlier") << QStringList{"'2026-06-24'"} << Dates::Russian << false << none;
        QTest::newRow("the build date, a second after midnight")
            << QStringList{"'2026-06-25 00:00:01'"} << Dates::Russian << true << none;
        QTest::newRow("NULL") << QStringList{"NULL"} << Dates::Russian << false << none;
        QTest::newRow("no row") << QStringList{} << Dates::Russian << false << none;
        QTest::newRow("several rows, the first earlier")
            << QStringList{"'2026-06-24'", "'2027-01-01'"} << Dates::Russian << false << none;
        QTest::newRow("several rows, the first later")
            << QStringList{"'2027-01-01'", "'2026-06-24'"} << Dates::Russian << true << none;
        QTest::newRow("a DATE column, a day later")
            << QStringList{"DATE", "'2026-06-26'"} << Dates::Russian << true << none;
        QTest::newRow("a DATE column, the build date")
            << QStringList{"DATE", "'2026-06-25'"} << Dates::Russian << false << none;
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
        if (!releaseDates.isEmpty() && releaseDates[0] == QLatin1String("DATE"))
            f.db().exec("alter table kalvet_lasupdate modify `DATA` " + releaseDates.takeFirst().toStdString()
                        + " null");
        for (const QString& value : releaseDates)
            f.db().exec("insert into kalvet_lasupdate (DATA) values (" + value.toStdString() + ")");
        ModalWatcher boxes;
        f.create(datesFor(dates));
        TForm1& form = f.start();

        QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 25.06.2026"));
        QVERIFY(form.isVisible());
        if (tellsOutdated) {
            QCOMPARE(boxes.seen().size(), std::size_t{1});
            const SeenBox& box = boxes.seen()[0];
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
        QCOMPARE(form.SQLQuery2.sql(), std::string("select `DATA` from `kalvet_lasupdate`"));

        // The program works normally afterwards.
        const std::size_t seen = boxes.seen().size();
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(boxes.seen().size(), seen);
    }

    void versionCheckWithTheServerUnreachable()
    {
        WindowFixture f("version");
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2027-01-01')");
        const int port = closedPort();
        {
            std::ofstream cnf(f.dir().file("kalvet.cnf"));
            cnf << "[client]\nhost=127.0.0.1\nport=" << port << "\nuser=orvik_user\n";
        }
        ModalWatcher boxes;
        TForm1& form = f.start();

        QCOMPARE(boxes.seen().size(), std::size_t{1});
        const SeenBox& box = boxes.seen()[0];
        QCOMPARE(box.objectName, QStringLiteral("ErrorBox"));
        QCOMPARE(box.icon, QMessageBox::Critical);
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
        UpdaterReaper reaper(f.dir().path());
        writeUpdater(f.dir().path());
        ModalWatcher boxes;
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
#ifdef _WIN32
        // A handle of the program that a child could inherit, as the sockets of a library are:
        // the write end of a pipe. Were it inherited, the pipe would not break when we close ours.
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        QVERIFY(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
        const auto closePipe = qScopeGuard([&] {
            ::CloseHandle(readEnd);
            if (writeEnd)
                ::CloseHandle(writeEnd);
        });
#endif

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QVERIFY(form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), kUpdaterCaption);
        QVERIFY(form.Timer1.isActive());
        QCOMPARE(form.Timer1.interval(), 1000);
        QCOMPARE(form.Panel1->childAt(600, 80), form.Panel4); // over the right part of Memo2
        QTRY_COMPARE(updaterRuns(f.dir().path()).size(), std::size_t{1});
        const ProcessId updater = updaterRuns(f.dir().path())[0];
        QVERIFY(form.Process1.running());

        QTRY_COMPARE_WITH_TIMEOUT(closeRequests.count(), 1, 10000);
        QVERIFY(!form.Timer1.isActive());
        QVERIFY(!form.isVisible());
        QCOMPARE(boxes.texts(), QStringList{});

        // The updater runs on after the window is gone, on its own, holding none of the program's
        // files or handles (the database connection among them).
        f.destroy();
        QVERIFY(processRuns(updater));
#ifdef _WIN32
        {
            const ProcessHandle process(updater, PROCESS_QUERY_LIMITED_INFORMATION);
            QVERIFY(process.get());
            QVERIFY(runsUpdaterOf(process.get(), f.dir().path()));
        }
        // Windows keeps the id of the starting process only as a record (nothing waits for the
        // updater or is signalled through it): the updater is started by the program itself,
        // with no shell in between.
        QCOMPARE(parentOf(updater), ::GetCurrentProcessId());
        ::CloseHandle(writeEnd);
        writeEnd = nullptr;
        DWORD available = 0;
        const BOOL peeked = ::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
        const DWORD peekError = ::GetLastError();
        QVERIFY2(!peeked, "the updater holds a handle of the program");
        QCOMPARE(peekError, static_cast<DWORD>(ERROR_BROKEN_PIPE));
        QVERIFY(processRuns(updater));
#else
        // Not a child of the program, nor in its session.
        const QStringList stat = processStat(updater);
        QVERIFY(stat.size() > 4);
        QVERIFY(stat[1].toInt() != ::getpid());  // parent
        QVERIFY(stat[3].toInt() != ::getsid(0)); // session
        const QStringList files = QDir(QStringLiteral("/proc/%1/fd").arg(updater))
                                      .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
        QVERIFY2(files.size() <= 3, qPrintable(files.join(' ')));
#endif
        QCOMPARE(updaterRuns(f.dir().path()).size(), std::size_t{1});
    }

    void twoPressesWithinTheSecond()
    {
        WindowFixture f("updater");
        UpdaterReaper reaper(f.dir().path());
        writeUpdater(f.dir().path());
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QTRY_COMPARE(updaterRuns(f.dir().path()).size(), std::size_t{1});
        QTRY_VERIFY(form.Timer1.remainingTime() < 900);
        const int left = form.Timer1.remainingTime();
        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QVERIFY(form.Timer1.isActive());
        QVERIFY(form.Timer1.remainingTime() <= left); // not put off

        QTRY_COMPARE_WITH_TIMEOUT(closeRequests.count(), 1, 10000);
        QCOMPARE(updaterRuns(f.dir().path()).size(), std::size_t{1});
    }

    void secondPressStartsAgainOnceTheFirstHasEnded()
    {
        WindowFixture f("updater");
        UpdaterReaper reaper(f.dir().path());
        writeUpdater(f.dir().path(), false);
        TForm1& form = f.start();

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QTRY_COMPARE(updaterRuns(f.dir().path()).size(), std::size_t{1});
        QTRY_VERIFY(!form.Process1.running());
        form.Button8->click();
        QTRY_COMPARE(updaterRuns(f.dir().path()).size(), std::size_t{2});
    }

    void missingUpdater()
    {
        WindowFixture f("updater");
        UpdaterReaper reaper(f.dir().path());
        ModalWatcher boxes;
        TForm1& form = f.start();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("ErrorBox"));
        QCOMPARE(boxes.seen()[0].text, QStringLiteral("Failed to execute Orvik_Update.exe : 2.") + kOkPrompt);
        QVERIFY(form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), kUpdaterCaption);
        QVERIFY(!form.Timer1.isActive());
        QTest::qWait(1200);
        QCOMPARE(closeRequests.count(), 0);
        QVERIFY(form.isVisible());

        // The next press tries again, and starts the updater once it is there.
        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{2});
        writeUpdater(f.dir().path());
        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{2});
        QTRY_COMPARE(updaterRuns(f.dir().path()).size(), std::size_t{1});
        QVERIFY(form.Timer1.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(closeRequests.count(), 1, 10000);
    }

    void updaterBannerReplacesTheHelpCaption()
    {
        WindowFixture f("updater");
        UpdaterReaper reaper(f.dir().path());
        {
            // The manual is not where the settings say: the help request ends in the error box.
            std::ofstream cnf(f.dir().file("kalvet.cnf"), std::ios::app);
            cnf << "manual=" << f.dir().file("missing/Instruction.docx") << "\n";
        }
        writeUpdater(f.dir().path());
        ModalWatcher boxes;
        TForm1& form = f.start();

        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QVERIFY(!form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), QStringLiteral("Запускаем WORD..."));

        QTest::mouseClick(form.Button8, Qt::LeftButton);
        QVERIFY(form.Panel4->isVisible());
        QCOMPARE(form.Panel4->caption(), kUpdaterCaption);
        QTRY_COMPARE(updaterRuns(f.dir().path()).size(), std::size_t{1});
    }
};

QTEST_MAIN(IdleVersionUpdaterTest)
#include "test_idle_version_updater.moc"
