#pragma once

#include <QApplication>
#include <QCursor>

namespace kalvet {

/// Shows the busy cursor over the whole application while it lives: the window blocks while a
/// handler waits for the server or writes a file, and the operator sees that it works.
class BusyCursor final {
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace kalvet
