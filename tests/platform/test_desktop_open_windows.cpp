/*
 * Checks what DesktopOpener reports after opening a document, using a probe program as the
 * application and reading the records it leaves. Before each test init() makes new folders and
 * registers a random file extension whose open command runs the probe; cleanup() takes them away
 * again. Some tests go through the shell's association, others give the opener a program and judge
 * by its exit code. The probe is steered by environment variables, which have to be set before
 * open() starts it.
 */
#include "platform/desktop_open.h"

#include "base/utf8_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <windows.h>

using kalvet::DesktopOpener;
using kalvet::OpenResult;

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing record fails the caller's
// comparison.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Tries the condition before looking at the deadline, so one that already holds returns at once.
// Otherwise it polls about every 10 ms for up to 30 seconds while Qt's events keep running.
bool eventually(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

LONG writeRegistryText(HKEY root, const std::wstring& key, const std::wstring& value)
{
    HKEY handle = nullptr;
    LONG result = ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    // The null value name writes the key's default value. The size is in bytes and includes the
    // closing null: 4 characters give (4 + 1) * 2 = 10.
    result = ::RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              DWORD((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    return result;
}

/// The user's own file associations, where Windows' shell finds them. Wine's shell reads only
/// the machine's, so they go there too where the test may write them.
void setRegistryText(const std::wstring& key, const std::wstring& value)
{
    QCOMPARE(writeRegistryText(HKEY_CURRENT_USER, key, value), LONG(ERROR_SUCCESS));
    writeRegistryText(HKEY_LOCAL_MACHINE, key, value);
}

void deleteRegistryTree(const std::wstring& key)
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
}

} // namespace

/// The shell's file associations are set up for a file type of the test's own in the user's
/// part of the registry; the associated application is the probe program, which notes the
/// file it was given.
class DesktopOpenWindowsTest : public QObject {
    Q_OBJECT

private:
    fs::path m_folder;
    fs::path m_records;
    std::wstring m_extension;
    std::wstring m_progId;

    fs::path probe() const
    {
        return fs::path(QCoreApplication::applicationDirPath().toStdWString()) / KALVET_PROBE_PROGRAM;
    }

    /// A file of the test's type in a folder with Cyrillic letters and blanks.
    fs::path document(const std::wstring& extension) const
    {
        const fs::path path = m_folder / (L"Отчёт за год" + extension);
        // The temporary stream closes at the end of this statement, so the file is complete and no
        // longer held when a test passes it on.
        std::ofstream(path) << "content";
        return path;
    }

    static QString qPath(const fs::path& path) { return QString::fromStdWString(path.wstring()); }

private Q_SLOTS:
    void init()
    {
        std::random_device random;
        const std::wstring tag = std::to_wstring(random());
        m_folder = fs::temp_directory_path() / (L"kalvet Оператор " + tag) / L"Мои документы";
        m_records = fs::temp_directory_path() / (L"kalvet-records-" + tag);
        fs::create_directories(m_folder);
        fs::create_directories(m_records);
        ::SetEnvironmentVariableW(L"KALVET_PROBE_RECORDS", m_records.c_str());
        m_extension = L".kalvet" + tag;
        m_progId = L"Kalvet.Test" + tag;
        // The association takes two steps: the extension's key names the program id, whose own key
        // holds the command. The quotes round %1 keep a path with blanks together as one argument.
        setRegistryText(L"Software\\Classes\\" + m_extension, m_progId);
        setRegistryText(L"Software\\Classes\\" + m_progId + L"\\shell\\open\\command",
                        L"\"" + probe().wstring() + L"\" \"%1\"");
    }

    void cleanup()
    {
        deleteRegistryTree(L"Software\\Classes\\" + m_extension);
        deleteRegistryTree(L"Software\\Classes\\" + m_progId);
        ::SetEnvironmentVariableW(L"KALVET_PROBE_EXIT_CODE", nullptr);
        std::error_code ignored;
        // Windows refuses to delete what a process still holds open, so removal is retried while a
        // probe may be finishing. The outcome isn't checked: leftovers don't fail a test.
        eventually([&] {
            fs::remove_all(m_folder.parent_path(), ignored);
            fs::remove_all(m_records, ignored);
            return !fs::exists(m_records) && !fs::exists(m_folder);
        });
    }

    void associatedTypeOpensInItsApplication()
    {
        const fs::path file = document(m_extension);
        QCOMPARE(DesktopOpener().open(qPath(file)), OpenResult::Opened);
        QVERIFY(eventually([&] { return fs::exists(m_records / "place"); }));
        const std::string given = readFile(m_records / "arguments");
        // The leading 1 is the argument count: the blanks in the path must not split it.
        QCOMPARE(QString::fromStdString(given),
                 QStringLiteral("1\n") + QDir::toNativeSeparators(qPath(file)) + QStringLiteral("\n"));
    }

    void typeWithoutAssociationGivesNoApplication()
    {
        const fs::path file = document(m_extension + L"x");
        QCOMPARE(DesktopOpener().open(qPath(file)), OpenResult::NoApplication);
        // There is no event to wait for when nothing starts; the pause gives a wrongly started
        // probe time to leave its record.
        QTest::qWait(200);
        QVERIFY(!fs::exists(m_records / "place"));
    }

    void missingFileThrowsNamingIt()
    {
        const QString missing = qPath(m_folder / (L"нет такого" + m_extension));
        try {
            DesktopOpener().open(missing);
            QFAIL("no exception");
        } catch (const std::runtime_error& error) {
            QVERIFY2(QString::fromStdString(error.what()).contains(missing), error.what());
        }
    }

    void openerProgramExitCodes_data()
    {
        QTest::addColumn<QString>("exitCode");
        QTest::addColumn<int>("expected"); // -1: throws
        QTest::newRow("opened") << "0" << int(OpenResult::Opened);
        QTest::newRow("no application") << "3" << int(OpenResult::NoApplication);
        QTest::newRow("other failure") << "4" << -1;
    }

    void openerProgramExitCodes()
    {
        QFETCH(QString, exitCode);
        QFETCH(int, expected);
        ::SetEnvironmentVariableW(L"KALVET_PROBE_EXIT_CODE", exitCode.toStdWString().c_str());
        const fs::path file = document(L".docx");
        // The probe is the opener program here, so .docx needs no association of its own. It
        // inherits the exit code set above: 3 must come back as NoApplication, 4 as an exception.
        DesktopOpener opener(qPath(probe()));
        if (expected >= 0) {
            QCOMPARE(int(opener.open(qPath(file))), expected);
        } else {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, opener.open(qPath(file)));
        }
        QCOMPARE(readFile(m_records / "arguments"), "1\n" + kalvet::utf8FromPath(file) + "\n");
    }

    void missingOpenerProgramGivesNoApplication()
    {
        DesktopOpener opener(qPath(m_folder / L"no-opener.exe"));
        QCOMPARE(opener.open(qPath(document(L".docx"))), OpenResult::NoApplication);
    }
};

QTEST_MAIN(DesktopOpenWindowsTest)
#include "test_desktop_open_windows.moc"
