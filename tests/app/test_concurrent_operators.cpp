// Two operators keep the register at once, each in a window of their own on their own
// connection: changes of different columns merge, the same column changed by both is shown to
// the second before anything is written, and the second's next press of "Записать изменения"
// writes their value.
#include "window_fixture.h"

#include "app/error_box.h"

#include <QtTest>

using namespace kalvet;
using namespace kalvet::test;

namespace {

QString shown(TForm1& form, int row, const char* field)
{
    return cellIndex(form, row, field).data().toString();
}

/// The operator types a new value into a cell, ends the cell edit and leaves the row.
void retype(TForm1& form, int row, const char* field, const QString& value)
{
    QVERIFY(activate(form));
    clickCell(form, row, field);
    type(value);
    press(Qt::Key_Return);
    press(Qt::Key_Down);
}

/// A second operator's window in the same working directory (the same kalvet.cnf): a connection
/// of its own.
std::unique_ptr<TForm1> secondWindow()
{
    auto form = std::make_unique<TForm1>();
    form->dateFormat = russianDates();
    form->session.setDateFormat(form->dateFormat);
    form->Timer2.stop();
    runGuarded([&] { form->FormCreate(); });
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()) || !activate(*form))
        qFatal("the second window was not shown");
    click(form->Button1);
    return form;
}

} // namespace

class ConcurrentOperatorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondSaveMergesOrShowsTheConflictThenOverwrites();
};

void ConcurrentOperatorsTest::secondSaveMergesOrShowsTheConflictThenOverwrites()
{
    WindowFixture f("concurrent_operators");
    for (const char* fio : {"Иванов", "Петров"})
        f.db().exec(fullRowInsert(fio, "СО-1"));
    ModalWatcher boxes;
    TForm1& a = f.startAndOpen();
    const std::unique_ptr<TForm1> bWindow = secondWindow();
    TForm1& b = *bWindow;
    QCOMPARE(shown(b, 0, "FIO"), QStringLiteral("Иванов"));

    // A corrects the full name, B the sex of the same person: both corrections stay.
    retype(a, 0, "FIO", QStringLiteral("Иванов Иван"));
    click(a.Button4);
    retype(b, 0, "POL", QStringLiteral("муж"));
    click(b.Button4);
    QCOMPARE(boxes.texts(), QStringList{});
    QCOMPARE(f.db().rows("select FIO, POL from spisok where FIO like 'Иванов%'"),
             (std::vector<std::vector<std::optional<std::string>>>{{"Иванов Иван", "муж"}}));
    QCOMPARE(shown(b, 0, "FIO"), QStringLiteral("Иванов Иван"));
    QCOMPARE(shown(b, 0, "POL"), QStringLiteral("муж"));

    // Both change the sex: B is told, with the grid's title of the column, and nothing is written.
    click(a.Button1);
    retype(a, 0, "POL", QStringLiteral("жен"));
    click(a.Button4);
    retype(b, 0, "POL", QStringLiteral("м"));
    click(b.Button4);
    QCOMPARE(boxes.seen().size(), std::size_t(1));
    QCOMPARE(boxes.seen().front().objectName, QStringLiteral("MessageBox"));
    const QString message = boxes.seen().front().text;
    QVERIFY2(message.contains(QStringLiteral("Иванов Иван:\n  Пол: в реестре «жен», у вас «м»")), qPrintable(message));
    QCOMPARE(f.db().value("select POL from spisok where FIO = 'Иванов Иван'"), std::optional<std::string>("жен"));
    QCOMPARE(shown(b, 0, "POL"), QStringLiteral("м"));
    QCOMPARE(b.SQLQuery1.pendingChangeCount(), std::size_t(1));

    // Pressed again after the message: B's value is written, deliberately.
    click(b.Button4);
    QCOMPARE(boxes.seen().size(), std::size_t(1));
    QCOMPARE(f.db().value("select POL from spisok where FIO = 'Иванов Иван'"), std::optional<std::string>("м"));
    QCOMPARE(f.db().count(), 2LL);
}

QTEST_MAIN(ConcurrentOperatorsTest)
#include "test_concurrent_operators.moc"
