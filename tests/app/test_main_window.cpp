// The main window: its layout, start-up, error box and closing.
#include "window_fixture.h"

#include "data/field.h"

#include <QtTest>

using namespace kalvet;
using namespace kalvet::test;

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsOnTheDatabaseAndOpensTheRegister()
    {
        WindowFixture f("main_window");
        f.db().exec(fullRowInsert("Антонов"));
        f.db().exec("insert into kalvet_lasupdate (DATA) values ('2026-06-25')");
        ModalWatcher boxes;
        TForm1& form = f.start();
        QVERIFY(boxes.seen().empty());
        QCOMPARE(form.Label4->text(), QStringLiteral("Версия от 25.06.2026"));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.SQLQuery1.recordCount(), 1u);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(form.DBGrid1->model()->index(0, 0).data().toString(), QStringLiteral("Антонов"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
