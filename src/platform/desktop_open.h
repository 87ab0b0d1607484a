#pragma once

#include <QString>

#include <chrono>
#include <utility>

namespace kalvet {

enum class OpenResult {
    Opened,        ///< the desktop took the file (or its application is still starting)
    NoApplication, ///< no application for the file type, or no opener program at all
};

/// Opens a file with the desktop's default application: on Windows through the shell's file
/// associations (ShellExecuteExW), elsewhere through `xdg-open`. Neither the opener nor the
/// application it starts is ever stopped by this program; the window stays painted and its
/// timers keep running while the verdict is awaited.
class DesktopOpener {
public:
    static constexpr std::chrono::milliseconds kDefaultWaitLimit{5000};

    /// `openerCommand`: a program that opens the file given as its one argument and exits
    /// with xdg-open's codes (0 opened, 3 no application); a name looked up along PATH, or a
    /// path. Empty: the platform's own way, which is `xdg-open` outside Windows.
    explicit DesktopOpener(QString openerCommand = {}, std::chrono::milliseconds waitLimit = kDefaultWaitLimit)
        : m_openerCommand(std::move(openerCommand)), m_waitLimit(waitLimit)
    {}

    void setOpenerCommand(const QString& openerCommand) { m_openerCommand = openerCommand; }
    const QString& openerCommand() const { return m_openerCommand; }

    /// Hands `filePath` to the opener and waits for its verdict, at most the wait limit,
    /// running the event loop meanwhile (user input is held back until it returns).
    /// An opener still busy at the limit counts as Opened and runs on. No application for the
    /// file type, or no opener at all, gives NoApplication; any other failure throws
    /// std::runtime_error with a message for the operator naming the file and the reason.
    /// Needs a QCoreApplication.
    OpenResult open(const QString& filePath);

private:
    QString m_openerCommand;
    std::chrono::milliseconds m_waitLimit;
};

} // namespace kalvet
