#include "app/error_box.h"

#include "data/session/error.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace kalvet {

QString errorBoxText(const QString& message)
{
    QString text = message;
    if (!text.endsWith(u'.'))
        text += u'.';
    return text + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
}

void showErrorBox(const QString& message, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), errorBoxText(message),
                    QMessageBox::Ok | QMessageBox::Abort, parent ? parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    // The buttons speak the language of the text, whatever the toolkit's translation says.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.button(QMessageBox::Abort)->setText(QStringLiteral("Abort"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    if (box.exec() == QMessageBox::Abort) {
        std::fflush(nullptr);
        // At once: no further messages, no clean-up that could ask or wait. The server rolls back
        // an open transaction when the connection drops.
        std::_Exit(0);
    }
}

QString errorMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void reportInErrorBox(std::exception_ptr error)
{
    // The operator ended a wait for the server: a choice, not an error.
    try {
        std::rethrow_exception(error);
    } catch (const WaitCancelledError&) {
        return;
    } catch (...) {}
    showErrorBox(errorMessage(error));
}

} // namespace kalvet
