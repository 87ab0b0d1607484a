/*
 * Checks how DesktopOpener treats the program it starts, using small shell scripts in place of a
 * real opener. A script writes the argument it got to a file, then runs a body that exits with a
 * chosen code, kills itself or waits for "release"; the test compares the result or exception with
 * what the script did. The files have fixed names in one temporary folder, so cleanup() must clear
 * them between tests. The executable also serves as its own helper: with a special switch it opens
 * one document and exits, which shows whether a slow opener survives its starter.
 */
#include "platform/desktop_open.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <stdexcept>

using kalvet::DesktopOpener;
using kalvet::OpenResult;
using namespace std::chrono_literals;

namespace {

constexpr auto kHelperSwitch = "--open-and-exit";
// Slow openers wait for "release" however long it takes, so this limit is sure to run out first
// and only sets how long those tests wait.
constexpr auto kShortLimit = 300ms;

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// Whether a process of that id exists and has not been reaped; its state letter otherwise.
QChar processState(qint64 pid)
{
    const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the program name, which stands in parentheses and may itself hold
    // spaces or parentheses. Searching from the end finds the true close: in "812 (a) b) S 1" the
    // last ")" is followed by a space and then S.
    const qsizetype nameEnd = stat.lastIndexOf(QLatin1Char(')'));
    // A null QChar means there was no entry to read. An ended process that nobody has reaped still
    // has its entry, with state Z, so it does not count as gone.
    return nameEnd < 0 || nameEnd + 2 >= stat.size() ? QChar() : stat.at(nameEnd + 2);
}

} // namespace

class DesktopOpenTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    /// An opener stand-in: notes its argument, runs `body`.
    QString writeOpener(const QString& name, const QString& body) const
    {
        const QString script = path(name);
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // Both values are filled in by one arg() call, so a "%1" inside the body would not be
        // replaced again. The argument is noted before the body runs, and is therefore on record
        // even when the body exits with an error or kills the shell.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n%2\n")
                       .arg(path(QStringLiteral("argument")), body)
                       .toUtf8());
        // Linux can refuse to execute a file that is still open for writing, and closing also
        // flushes the script to disk.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    /// An opener that outlives the wait: it reports its process id, then finishes its work
    /// once the test creates "release".
    QString writeSlowOpener() const
    {
        const QString release = path(QStringLiteral("release"));
        // $$ is the process id of the shell running the script, which lets the test look it up in
        // /proc. "done" appears only after "release" does, so its absence shows that the opener is
        // still waiting.
        return writeOpener(QStringLiteral("slow-opener"),
                           QStringLiteral("echo $$ > '%1'\n"
                                          "while [ ! -e '%2' ]; do sleep 0.02; done\n"
                                          "echo done > '%3'")
                               .arg(path(QStringLiteral("pid")), release, path(QStringLiteral("done"))));
    }

    void release() const
    {
        QFile file(path(QStringLiteral("release")));
        // On failure QVERIFY leaves only this helper; the calling test goes on and then fails in
        // its timed wait for "done".
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Runs after each test and each data row. A leftover "release" would let the next slow opener
    // finish at once, and a leftover "pid" or "done" would satisfy a wait too early. The scripts
    // may stay, since writeOpener() overwrites them.
    void cleanup()
    {
        for (const char* name : {"argument", "pid", "release", "done"})
            QFile::remove(path(QString::fromLatin1(name)));
    }

    void exitCodeGivesResult_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("expected");
        QTest::newRow("opened") << 0 << int(OpenResult::Opened);
        QTest::newRow("no application") << 3 << int(OpenResult::NoApplication);
    }

    void exitCodeGivesResult()
    {
        QFETCH(int, exitCode);
        QFETCH(int, expected);
        const QString opener = writeOpener(QStringLiteral("opener"), QStringLiteral("exit %1").arg(exitCode));
        // The space and the Cyrillic letters show that the path arrives as one argument with its
        // text intact. The file need not exist, because the script never opens it.
        const QString document = QStringLiteral("/tmp/Руководство пользователя.docx");

        QCOMPARE(int(DesktopOpener(opener).open(document)), expected);
        QCOMPARE(readText(path(QStringLiteral("argument"))), document);
    }

    void fileNamedLikeAnOptionIsPassedAsAFile()
    {
        // A real opener would take a leading "--" for an option; the "./" expected in front keeps
        // the same file but makes it read as a path.
        const QString opener = writeOpener(QStringLiteral("opener"), QStringLiteral("exit 0"));
        QCOMPARE(DesktopOpener(opener).open(QStringLiteral("--help.docx")), OpenResult::Opened);
        QCOMPARE(readText(path(QStringLiteral("argument"))), QStringLiteral("./--help.docx"));
    }

    void otherExitCodeThrowsNamingFileAndCode_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("action failed") << 4;
        QTest::newRow("file missing") << 2;
        QTest::newRow("unexpected") << 77;
    }

    void otherExitCodeThrowsNamingFileAndCode()
    {
        QFETCH(int, exitCode);
        const QString opener = writeOpener(QStringLiteral("opener"), QStringLiteral("exit %1").arg(exitCode));
        const QString document = QStringLiteral("/tmp/Instruction.docx");
        // The exception is caught by hand because its message is examined too: for exit code 4 it
        // must hold the document's path and "кодом 4".
        try {
            DesktopOpener(opener).open(document);
            QFAIL("no exception");
        } catch (const std::runtime_error& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.contains(document), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("кодом %1").arg(exitCode)), qPrintable(message));
        }
    }

    void killedOpenerThrows()
    {
        // The shell dies from a signal and so has no exit code of its own, a case apart from the
        // rows above.
        const QString opener = writeOpener(QStringLiteral("opener"), QStringLiteral("kill -9 $$"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, DesktopOpener(opener).open(QStringLiteral("/tmp/a.docx")));
    }

    void missingOpenerMeansNoApplication_data()
    {
        // The two rows cover both ways to name a program: a bare name searched for on PATH and an
        // explicit path.
        QTest::addColumn<QString>("opener");
        QTest::newRow("bare name not on PATH") << "kalvet-no-such-opener";
        QTest::newRow("path to nothing") << "/nonexistent/xdg-open";
    }

    void missingOpenerMeansNoApplication()
    {
        QFETCH(QString, opener);
        QCOMPARE(DesktopOpener(opener).open(QStringLiteral("/tmp/a.docx")), OpenResult::NoApplication);
    }

    void slowOpenerCountsAsOpenedAndEventLoopRuns()
    {
        const QString opener = writeSlowOpener();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20ms);

        QCOMPARE(DesktopOpener(opener, kShortLimit).open(QStringLiteral("/tmp/a.docx")), OpenResult::Opened);
        // At 20 ms a tick, about 15 fit into the 300 ms wait; one is enough, so a loaded machine
        // does not fail the test.
        QVERIFY2(ticks > 0, "timers must fire while the opener is awaited");

        // Still running after the wait, then left to finish its work and reaped.
        QTRY_VERIFY(QFile::exists(path(QStringLiteral("pid"))));
        const qint64 pid = readText(path(QStringLiteral("pid"))).trimmed().toLongLong();
        // toLongLong() gives 0 for text that is not a number, so this stops a bad record from
        // being used as a process id.
        QVERIFY(pid > 0);
        QVERIFY(!processState(pid).isNull());
        QVERIFY(!QFile::exists(path(QStringLiteral("done"))));
        release();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("done"))), 20000);
        // The entry in /proc vanishes only once the ended opener has been reaped, so this wait
        // would time out on a zombie.
        QTRY_VERIFY_WITH_TIMEOUT(processState(pid).isNull(), 20000);
    }

    void slowOpenerOutlivesTheProgram()
    {
        const QString opener = writeSlowOpener();
        QProcess helper;
        // The helper is this same executable, and main() takes its switch branch. Exit code 0
        // means that open() returned Opened there.
        helper.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHelperSwitch), opener});
        QVERIFY(helper.waitForFinished(20000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);

        // The helper has exited by now, so an opener that still runs and answers "release" does
        // not depend on the program that started it.
        QTRY_VERIFY(QFile::exists(path(QStringLiteral("pid"))));
        const qint64 pid = readText(path(QStringLiteral("pid"))).trimmed().toLongLong();
        QVERIFY(!processState(pid).isNull());
        release();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("done"))), 20000);
    }
};

int main(int argc, char** argv)
{
    // This must come before qExec(), which would otherwise treat the switch as a test argument.
    // The three arguments are the program, the switch and the opener's path.
    if (argc == 3 && qstrcmp(argv[1], kHelperSwitch) == 0) {
        QCoreApplication app(argc, argv);
        const auto result
            = DesktopOpener(QString::fromLocal8Bit(argv[2]), kShortLimit).open(QStringLiteral("/tmp/a.docx"));
        return result == OpenResult::Opened ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    DesktopOpenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktop_open.moc"
