#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace kalvet {

/// The text of the error box for an error message: the message with a full stop added when it
/// has none, an empty line, then the OK and Abort prompts.
QString errorBoxText(const QString& message);

/// Shows the error box (error icon, OK as default and for Escape, Abort). Abort ends the program
/// at once with exit code 0; OK returns.
void showErrorBox(const QString& message, QWidget* parent = nullptr);

/// The message of any error, for the error box.
QString errorMessage(std::exception_ptr error);

/// Shows the error box for an error that escaped a handler; a login the operator declined shows
/// nothing.
void reportInErrorBox(std::exception_ptr error);

/// Runs a handler; an error that escapes it ends it there and is shown in the error box.
template <typename Handler>
void runGuarded(Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        reportInErrorBox(std::current_exception());
    }
}

} // namespace kalvet
