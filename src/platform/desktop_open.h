#pragma once

#include <QString>

#include <chrono>

namespace kalvet {

enum class OpenResult {
    Opened,        ///< the desktop took the file (or its application is still starting)
    NoApplication, ///< no application for the file type, or no opener program at all
};

/// Opens a file with the desktop's default application through `xdg-open`.
/// The opener runs in a session of its own and is never stopped by this program; the window
/// stays painted and its timers keep running while the opener is awaited.
class DesktopOpener
{
public:
    static constexpr std::chrono::milliseconds DefaultWaitLimit{5000};

    /// `openerCommand` is a program name looked up along PATH, or a path to the program.
    explicit DesktopOpener(QString openerCommand = QStringLiteral("xdg-open"),
                           std::chrono::milliseconds waitLimit = DefaultWaitLimit);

    void setOpenerCommand(const QString& openerCommand);
    const QString& openerCommand() const { return m_openerCommand; }

    /// Starts the opener for `filePath` and waits for its verdict, at most the wait limit,
    /// running the event loop meanwhile (user input is held back until it returns).
    /// An opener still busy at the limit counts as Opened and runs on; it is reaped when it
    /// ends. Exit code 3 and a missing opener give NoApplication; any other failure throws
    /// std::runtime_error with a message for the operator naming the file and the code.
    /// Needs a QCoreApplication.
    OpenResult open(const QString& filePath);

private:
    QString m_openerCommand;
    std::chrono::milliseconds m_waitLimit;
};

} // namespace kalvet
