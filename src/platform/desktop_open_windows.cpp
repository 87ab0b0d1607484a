#include "platform/desktop_open.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <windows.h>
#include <shellapi.h>

namespace kalvet {

namespace {

/// An opener program's exit code for "no application for the file type", as xdg-open has it.
constexpr DWORD kNoApplicationExitCode = 3;
constexpr std::chrono::milliseconds kPollInterval{20};

[[noreturn]] void throwOpenFailure(const QString& filePath, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(filePath, reason).toStdString());
}

/// The system's text for an error code, in the user's language.
QString systemMessage(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length
        = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    if (buffer)
        ::LocalFree(buffer);
    const QString code = QStringLiteral("ошибка %1").arg(error);
    return text.isEmpty() ? code : QStringLiteral("%1 (%2)").arg(text, code);
}

/// A handle closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle) noexcept : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (m_handle)
            ::CloseHandle(m_handle);
    }
    HANDLE get() const noexcept { return m_handle; }

private:
    HANDLE m_handle;
};

/// The shell opens the file with the application its type is associated with. No dialog is
/// shown: without an association the call fails with ERROR_NO_ASSOCIATION.
OpenResult openThroughShell(const QString& filePath)
{
    const std::wstring file = QDir::toNativeSeparators(filePath).toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info))
        return OpenResult::Opened;
    const DWORD error = ::GetLastError();
    // The shell's own code tells too (Wine sets only that one).
    if (error == ERROR_NO_ASSOCIATION || reinterpret_cast<INT_PTR>(info.hInstApp) == SE_ERR_NOASSOC)
        return OpenResult::NoApplication;
    throwOpenFailure(filePath, systemMessage(error));
}

/// Runs the event loop until the process ends or the limit passes; its exit code if it ended.
std::optional<DWORD> awaitProcess(HANDLE process, std::chrono::milliseconds limit)
{
    const auto ended = [process] { return ::WaitForSingleObject(process, 0) != WAIT_TIMEOUT; };
    if (!ended()) {
        QEventLoop loop;
        QTimer pollTimer;
        pollTimer.setInterval(kPollInterval);
        QObject::connect(&pollTimer, &QTimer::timeout, &loop, [&] {
            if (ended())
                loop.quit();
        });
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        pollTimer.start();
        // Clicks and keys wait until the verdict is in, so the same button cannot start a
        // second opener from inside this one; painting and timers go on.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!ended())
            return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return code;
}

/// An opener program of our choosing gets the file as its one argument.
OpenResult openWithProgram(const QString& command, const QString& filePath, std::chrono::milliseconds waitLimit)
{
    const QFileInfo given(command);
    const QString program = command.contains(QLatin1Char('/')) || command.contains(QLatin1Char('\\'))
        ? (given.isFile() ? given.absoluteFilePath() : QString())
        : QStandardPaths::findExecutable(command);
    if (program.isEmpty())
        return OpenResult::NoApplication;
    const std::wstring application = QDir::toNativeSeparators(program).toStdWString();
    std::wstring commandLine
        = L"\"" + application + L"\" \"" + QDir::toNativeSeparators(filePath).toStdWString() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                          nullptr, nullptr, &startup, &info)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_BAD_EXE_FORMAT)
            return OpenResult::NoApplication;
        throwOpenFailure(filePath, systemMessage(error));
    }
    ::CloseHandle(info.hThread);
    const Handle process(info.hProcess);
    const std::optional<DWORD> code = awaitProcess(process.get(), waitLimit);
    if (!code || *code == 0)
        return OpenResult::Opened; // still busy at the limit: it runs on
    if (*code == kNoApplicationExitCode)
        return OpenResult::NoApplication;
    throwOpenFailure(filePath,
                     QStringLiteral("%1 завершилась с кодом %2").arg(given.fileName(), QString::number(*code)));
}

} // namespace

OpenResult DesktopOpener::open(const QString& filePath)
{
    if (m_openerCommand.isEmpty())
        return openThroughShell(filePath);
    return openWithProgram(m_openerCommand, filePath, m_waitLimit);
}

} // namespace kalvet
