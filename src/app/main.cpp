// kalvet: the register of the people the institution serves.
#include "app/application.h"
#include "app/error_box.h"
#include "app/tform1.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    kalvet::Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // The toolkit's own buttons and dialogs in Russian where it has the texts.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    kalvet::TForm1 Form1;
    // Every way of closing ends the program the same way, also from inside a modal box.
    QObject::connect(&Form1, &kalvet::TForm1::closeRequested, &app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    kalvet::runGuarded([&] { Form1.FormCreate(); });
    Form1.show();
    app.exec();
    return 0;
}
