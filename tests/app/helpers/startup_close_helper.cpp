// A child program for the start-up tests: the program's own start (runMainWindow) with a box
// raised by FormCreate left open until the idle countdown runs out inside it.
//
//   kalvet_startup_close_helper
//
// Once a box is open, the countdown is cut to half a second, as if the operator had left the
// box for five minutes. Prints "box|<text>" for the box (line breaks as "\n"), "shown" if the
// main window is ever shown, "label5|<text>" for every countdown text, and "returned|<code>" when
// runMainWindow returns; exits with runMainWindow's code.
#include "app/application.h"
#include "app/program.h"
#include "app/tform1.h"

#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

/// Reports when the window is shown.
class Watcher final : public QObject {
public:
    explicit Watcher(kalvet::TForm1& form) : m_form(form) { form.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_form && event->type() == QEvent::Show)
            say(QStringLiteral("shown"));
        return false;
    }

private:
    kalvet::TForm1& m_form;
};

} // namespace

int main(int argc, char** argv)
{
    kalvet::Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    kalvet::TForm1 form;
    Watcher watcher(form);
    QTimer boxWatch;
    boxWatch.setInterval(10);
    QString countdownText = form.Label5->text();
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (form.Label5->text() != countdownText) {
            countdownText = form.Label5->text();
            say(QStringLiteral("label5|") + countdownText);
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        QString text = box->text();
        text.replace(u'\n', QStringLiteral("\\n"));
        say(QStringLiteral("box|") + text);
        form.IdleTicksLeft = 5;
    });
    boxWatch.start();

    const int code = kalvet::runMainWindow(form);
    say(QStringLiteral("returned|%1").arg(code));
    return code;
}
