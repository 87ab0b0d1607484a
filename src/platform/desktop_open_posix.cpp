#include "platform/desktop_open.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kalvet {

namespace {

/// xdg-open's exit code when the desktop has no application for the file type.
constexpr int kNoApplicationExitCode = 3;
constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::chrono::milliseconds kReapInterval{500};

/// Waits for openers that outlived the wait in open(), so none stays a zombie.
/// Lives as a child of the application object; the openers it still watches when the
/// application ends are left running.
class ChildReaper final : public QObject {
public:
    static void adopt(pid_t pid)
    {
        static QPointer<ChildReaper> instance;
        if (!instance)
            instance = new ChildReaper(QCoreApplication::instance());
        instance->m_children.push_back(pid);
        instance->m_timer.start();
    }

private:
    explicit ChildReaper(QObject* parent) : QObject(parent)
    {
        m_timer.setInterval(kReapInterval);
        connect(&m_timer, &QTimer::timeout, this, &ChildReaper::reap);
    }

    void reap()
    {
        std::erase_if(m_children, [](pid_t pid) {
            const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
            return result == pid || (result < 0 && errno == ECHILD);
        });
        if (m_children.empty())
            m_timer.stop();
    }

    std::vector<pid_t> m_children;
    QTimer m_timer;
};

/// How the opener is started: in a session of its own, so that neither it nor the application
/// it may run in the foreground goes down with this program; with the signal mask and
/// dispositions back at their defaults; with nothing open beyond standard input, output and
/// error (no database socket, no display connection of this program leaks into it).
class SpawnSettings {
public:
    SpawnSettings()
    {
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        check(posix_spawnattr_init(&m_attributes));
        check(posix_spawnattr_setsigmask(&m_attributes, &none));
        check(posix_spawnattr_setsigdefault(&m_attributes, &all));
        check(posix_spawnattr_setflags(&m_attributes,
                                       POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        check(posix_spawn_file_actions_init(&m_actions));
        check(posix_spawn_file_actions_addclosefrom_np(&m_actions, 3));
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }

    /// Starts `program`; 0 or the errno of the failure.
    int spawn(pid_t& pid, const char* program, char* const argv[]) const
    {
        if (m_error != 0)
            return m_error;
        return ::posix_spawn(&pid, program, &m_actions, &m_attributes, argv, environ);
    }

private:
    void check(int result)
    {
        if (m_error == 0)
            m_error = result;
    }

    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
    int m_error = 0;
};

/// Path of the opener program, or an empty text when there is none.
QString findOpener(const QString& command)
{
    if (command.contains(QLatin1Char('/'))) {
        const QFileInfo info(command);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(command);
}

QString exitCodeMeaning(int code)
{
    switch (code) {
    case 1: return QStringLiteral(" (ошибка в командной строке)");
    case 2: return QStringLiteral(" (файл не найден)");
    case 4: return QStringLiteral(" (открыть не удалось)");
    default: return QString();
    }
}

[[noreturn]] void throwOpenFailure(const QString& filePath, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(filePath, reason).toStdString());
}

/// Runs the event loop until the child ends or the limit passes; its wait status if it ended
/// (nothing when it still runs, or when someone else has already reaped it).
std::optional<int> awaitChild(pid_t pid, std::chrono::milliseconds limit)
{
    std::optional<int> waitStatus;
    bool ended = false;
    const auto poll = [&] {
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(pid, &status, WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result == pid)
            waitStatus = status;
        ended = result != 0;
        return ended;
    };
    if (poll())
        return waitStatus;

    QEventLoop loop;
    QTimer pollTimer;
    pollTimer.setInterval(kPollInterval);
    QObject::connect(&pollTimer, &QTimer::timeout, &loop, [&] {
        if (poll())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    pollTimer.start();
    // Clicks and keys wait until the verdict is in, so the same button cannot start a
    // second opener from inside this one; painting and timers go on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!ended)
        poll(); // it may have ended after the last look
    return waitStatus;
}

} // namespace

OpenResult DesktopOpener::open(const QString& filePath)
{
    const QString command = m_openerCommand.isEmpty() ? QStringLiteral("xdg-open") : m_openerCommand;
    const QString opener = findOpener(command);
    if (opener.isEmpty())
        return OpenResult::NoApplication;
    const QString openerName = QFileInfo(command).fileName();

    QByteArray program = QFile::encodeName(opener);
    QByteArray argv0 = QFile::encodeName(openerName);
    // A name starting with '-' would be read as an option of the opener.
    QByteArray argument
        = QFile::encodeName(filePath.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + filePath : filePath);
    char* const argv[] = {argv0.data(), argument.data(), nullptr};

    pid_t pid = 0;
    const int error = SpawnSettings().spawn(pid, program.constData(), argv);
    if (error == ENOENT || error == EACCES || error == ENOEXEC)
        return OpenResult::NoApplication;
    if (error != 0)
        throwOpenFailure(filePath,
                         QStringLiteral("не удалось запустить %1 (ошибка %2)").arg(openerName, QString::number(error)));

    const std::optional<int> status = awaitChild(pid, m_waitLimit);
    if (!status) {
        ChildReaper::adopt(pid);
        return OpenResult::Opened;
    }
    if (WIFSIGNALED(*status))
        throwOpenFailure(filePath,
                         QStringLiteral("%1 прервана сигналом %2").arg(openerName, QString::number(WTERMSIG(*status))));
    const int code = WEXITSTATUS(*status);
    if (code == 0)
        return OpenResult::Opened;
    if (code == kNoApplicationExitCode)
        return OpenResult::NoApplication;
    throwOpenFailure(
        filePath,
        QStringLiteral("%1 завершилась с кодом %2%3").arg(openerName, QString::number(code), exitCodeMeaning(code)));
}

} // namespace kalvet
