// A child program for the error box tests: the application object and the main window, an error
// in a handler, and the error box answered from a timer.
//
//   kalvet_error_box_helper MODE
//     abort            "Записать изменения" fails before any selection; Abort is pressed
//     escape           the same; Escape is pressed
//     unguarded-abort  an exception escapes a timer handler to the application object; Abort
//     startup-abort    FormCreate fails (no tablica.txt in the working directory); Abort
//
// Prints "box|<title>|<icon>|<default>|<escape>|<text>" for the box it answers (line breaks in
// the text as "\n"), "after box" where the code after the box runs, and "shown" once the window is
// shown. Exits with 3 when the code after the box ran, 2 on a bad mode.
#include "app/application.h"
#include "app/error_box.h"
#include "app/tform1.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString buttonName(QMessageBox* box, QAbstractButton* button)
{
    if (!button)
        return QStringLiteral("none");
    return button == box->button(QMessageBox::Ok)   ? QStringLiteral("ok")
        : button == box->button(QMessageBox::Abort) ? QStringLiteral("abort")
                                                    : button->text();
}

/// Answers the first message box that opens: reports it, then presses Abort or Escape.
void answerBoxes(QObject* owner, bool pressEscape)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, pressEscape] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        QString text = box->text();
        text.replace(u'\n', QStringLiteral("\\n"));
        say(QStringLiteral("box|%1|%2|%3|%4|%5")
                .arg(box->windowTitle())
                .arg(int(box->icon()))
                .arg(buttonName(box, box->defaultButton()), buttonName(box, box->escapeButton()), text));
        if (pressEscape) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &escape);
        } else if (QAbstractButton* abort = box->button(QMessageBox::Abort)) {
            abort->click();
        }
        // Runs only if the event loop goes on once the box has been answered.
        QTimer::singleShot(0, [] {
            say(QStringLiteral("after box"));
            std::exit(3);
        });
    });
    timer->start();
}

} // namespace

int main(int argc, char** argv)
{
    kalvet::Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode != QLatin1String("abort") && mode != QLatin1String("escape") && mode != QLatin1String("unguarded-abort")
        && mode != QLatin1String("startup-abort"))
        return 2;

    kalvet::TForm1 form;
    form.Timer2.stop();
    answerBoxes(&app, mode == QLatin1String("escape"));

    if (mode == QLatin1String("startup-abort")) {
        kalvet::runGuarded([&] { form.FormCreate(); });
        say(QStringLiteral("after box"));
        form.show();
        say(QStringLiteral("shown"));
        return 3;
    }

    form.show();
    say(QStringLiteral("shown"));
    if (mode == QLatin1String("unguarded-abort")) {
        QTimer::singleShot(0, &app, [] { throw std::runtime_error("Unguarded failure"); });
    } else {
        QTimer::singleShot(0, &app, [&form] {
            form.Button10->click(); // the settings name a manual that is not there
            say(QStringLiteral("after box"));
            std::exit(3);
        });
    }
    return app.exec();
}
