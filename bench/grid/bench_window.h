#pragma once

#include "app/tform1.h"
#include "data/session/connection_settings.h"

#include <QTimer>

#include <exception>
#include <memory>

class QWidget;

namespace kalvet::bench {

/// The register window on a benchmark database as the operator sees it: the sample layout file's
/// column widths and titles, shown on the offscreen platform, the idle countdown stopped. A box
/// the window opens (an error, a message) is closed at once and its text turned into an exception
/// that the next step of the benchmark throws, so that a failure ends that benchmark instead of
/// waiting for an operator.
class BenchWindow {
public:
    explicit BenchWindow(const ConnectionSettings& settings);
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    TForm1& form() { return *m_form; }

    /// Handles what the last step left queued (the grid's delayed layout and the repaint of what
    /// changed among it), so that the widget is painted once, the way the screen would show it
    /// next; throws what a box reported meanwhile.
    void show(QWidget* widget);
    /// show() for the grid's cells.
    void showGrid();
    /// Throws the text of a box a window opened since the last check (the program has one error
    /// handler for all windows).
    void throwReported();

private:
    std::unique_ptr<TForm1> m_form;
    QTimer m_boxCloser;
};

/// The model column of the grid that shows a register field.
int gridColumnOf(const char* field);

/// Types one character into a widget, as a key press and release carrying the text.
void typeCharacter(QWidget* widget, QChar character);

/// Sets up the process for window benchmarks: the offscreen platform, unless one is chosen.
/// Call before the application object is made.
void useOffscreenPlatform();

} // namespace kalvet::bench
