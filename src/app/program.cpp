#include "app/program.h"

#include "app/error_box.h"
#include "app/tform1.h"

#include <QCoreApplication>

namespace kalvet {

int runMainWindow(TForm1& form)
{
    // Every way of closing ends the program the same way, also from inside a modal box.
    QObject::connect(
        &form, &TForm1::closeRequested, QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    runGuarded([&] { form.FormCreate(); });
    // The loop's start would forget a close request made inside a start-up box: it ends here.
    if (form.closeAccepted())
        return 0;
    form.show();
    QCoreApplication::exec();
    return 0;
}

} // namespace kalvet
