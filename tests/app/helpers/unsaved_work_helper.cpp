// A child program for the tests of unsaved work: the program's window in the working folder it is
// started in (its settings, its user data folder from the environment), the register opened and
// three persons' records changed, the third still being edited; then it says "ready" and waits to
// be killed.
//
//   kalvet_unsaved_work_helper
#include "app/application.h"
#include "app/tform1.h"
#include "data/dataset/field.h"

#include <cstdio>

int main(int argc, char** argv)
{
    kalvet::Application app(argc, argv);
    kalvet::TForm1 form;
    form.Timer2.stop();
    // The Russian dates the tests assume, whatever the machine's locale.
    form.dateFormat = kalvet::ShortDateFormat{kalvet::DateOrder::DayMonthYear, ".", true, true};
    form.session.setDateFormat(form.dateFormat);
    form.FormCreate();
    form.Button1->click();
    kalvet::Query& grid = form.SQLQuery1;
    for (int row = 0; row < 3; ++row) {
        grid.moveTo(static_cast<std::size_t>(row));
        grid.edit();
        grid.fieldByName("POL").setAsText("жен");
    }
    std::printf("ready %zu\n", grid.pendingChangeCount());
    std::fflush(stdout);
    return app.exec();
}
