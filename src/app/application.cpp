#include "app/application.h"

#include "app/error_box.h"

namespace kalvet {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportInErrorBox(std::current_exception());
        return false;
    }
}

} // namespace kalvet
