#pragma once

#include <QApplication>

namespace kalvet {

/// The application object: any exception that escapes an event handler is shown in the error box,
/// and the event loop goes on.
class Application final : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kalvet
