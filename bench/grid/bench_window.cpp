#include "bench_window.h"

#include "app/error_report.h"
#include "data/dataset/register_table.h"
#include "grid/grid_layout_file.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>

#include <algorithm>
#include <stdexcept>

namespace kalvet::bench {

namespace {

/// What a window reported since the last check; one for all windows, as the error handler is.
std::exception_ptr& reported()
{
    static std::exception_ptr error;
    return error;
}

} // namespace

BenchWindow::BenchWindow(const ConnectionSettings& settings) : m_form(std::make_unique<TForm1>())
{
    TForm1& form = *m_form;
    form.Timer2.stop();
    form.MySQL55Connection1.setSettingsSource([settings] { return settings; });
    loadGridLayoutFile(std::string(KALVET_SOURCE_DIR) + "/samples/tablica.txt", form.DBGrid1->columnsByPosition());
    setErrorHandler([](std::exception_ptr error) { reported() = error; });

    // Boxes run a nested event loop; this timer still ticks there and answers them.
    m_boxCloser.setInterval(20);
    QObject::connect(&m_boxCloser, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!reported())
            reported() = std::make_exception_ptr(std::runtime_error("the window showed: " + box->text().toStdString()));
        if (QAbstractButton* button = box->escapeButton())
            button->click();
        else
            box->reject();
    });
    m_boxCloser.start();

    form.show();
    QApplication::processEvents();
    throwReported();
}

BenchWindow::~BenchWindow()
{
    setErrorHandler(nullptr);
}

namespace {

/// Counts the paint events a widget receives while it lives.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintWatch() override { m_widget->removeEventFilter(this); }
    bool painted() const { return m_paints > 0; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    QWidget* m_widget;
    int m_paints = 0;
};

} // namespace

void BenchWindow::show(QWidget* widget)
{
    // The pending events include the repaint of what changed, as the screen gets it; a widget
    // that had nothing to repaint is painted once here, so that every call paints exactly once.
    const PaintWatch watch(widget);
    QApplication::processEvents();
    if (!watch.painted())
        widget->grab();
    throwReported();
}

void BenchWindow::showGrid()
{
    show(m_form->DBGrid1->viewport());
}

void BenchWindow::throwReported()
{
    if (reported())
        std::rethrow_exception(std::exchange(reported(), nullptr));
}

int gridColumnOf(const char* field)
{
    const std::vector<std::string> names = register_table::dataColumnNames();
    const auto at = std::find(names.begin(), names.end(), field);
    if (at == names.end())
        throw std::logic_error(std::string("no grid column ") + field);
    return static_cast<int>(at - names.begin());
}

void typeCharacter(QWidget* widget, QChar character)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
    QApplication::sendEvent(widget, &release);
}

void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace kalvet::bench
