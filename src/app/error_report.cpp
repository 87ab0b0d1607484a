#include "app/error_report.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>

namespace kalvet {

namespace {

ErrorHandler& handler()
{
    static ErrorHandler installed;
    return installed;
}

} // namespace

void setErrorHandler(ErrorHandler h)
{
    handler() = std::move(h);
}

void reportError(std::exception_ptr error)
{
    if (handler()) {
        handler()(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    } catch (...) {
        std::cerr << "unknown error\n";
    }
}

void reportErrorLater(std::exception_ptr error)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [error] { reportError(error); });
}

} // namespace kalvet
