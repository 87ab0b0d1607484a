// kalvet: the register of the people the institution serves.
#include "app/application.h"
#include "app/program.h"
#include "app/tform1.h"
#include "platform/core_dumps.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    // Before anything is read: a crash must not leave the password or the register in a dump.
    kalvet::disableCoreDumps();

    kalvet::Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // The toolkit's own buttons and dialogs in Russian where it has the texts.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    kalvet::TForm1 Form1;
    return kalvet::runMainWindow(Form1);
}
