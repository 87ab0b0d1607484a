// What an operator typed and has not saved outlives the closes that ask nothing (the idle shutdown,
// the updater's close) and a killed program: the next start offers it back, "Да" puts it back as
// pending changes, and "Записать изменения" writes each once; "Нет", confirmed, removes it.
#include "window_fixture.h"

#include "data/dataset/field.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>

using namespace kalvet;
using namespace kalvet::test;

namespace {

const char* const kDatabase = "unsaved_work";

QStringList polOfEveryone(TestDatabase& db)
{
    QStringList out;
    for (const auto& row : db.rows("select FIO, POL from spisok order by FIO"))
        out << QString::fromStdString(*row[0] + "|" + *row[1]);
    return out;
}

const QStringList kBefore{"Антонов|x", "Борисов|x", "Васильев|x"};
const QStringList kChanged{"Антонов|жен", "Борисов|жен", "Васильев|жен"};

/// The operator changes three persons' records; the third cell is typed and left, the row not.
void changeThreePersons(TForm1& form)
{
    for (int row = 0; row < 3; ++row) {
        clickCell(form, row, "POL");
        type(QStringLiteral("жен"));
        press(Qt::Key_Return);
    }
}

std::size_t journalCount(const WindowFixture& f)
{
    std::size_t n = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(f.journalFolder(), error))
        n += entry.path().extension() == ".journal" ? 1 : 0;
    return n;
}

/// The next start: offered the work back, the operator says "Да"; then "Записать изменения".
void startAgainTakeItBackAndSave(WindowFixture& f)
{
    ModalWatcher boxes(QMessageBox::Yes);
    TForm1& form = f.start();
    QCOMPARE(boxes.seen().size(), std::size_t{1});
    QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("UnsavedWorkBox"));
    QVERIFY2(boxes.seen()[0].text.contains(QStringLiteral("записей — 3")), qPrintable(boxes.seen()[0].text));
    QCOMPARE(boxes.seen()[0].defaultButton, QMessageBox::Yes);
    QVERIFY(form.hasUnsavedChanges());
    QCOMPARE(polOfEveryone(f.db()), kBefore);
    QCOMPARE(cellIndex(form, 2, "POL").data().toString(), QStringLiteral("жен"));

    boxes.clear();
    click(form.Button4);
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(polOfEveryone(f.db()), kChanged);
    QCOMPARE(f.db().recordedChanges(),
             (std::vector<std::string>{"update Антонов", "update Борисов", "update Васильев"}));
    QCOMPARE(journalCount(f), std::size_t{0});
}

} // namespace

class UnsavedWorkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closesThatAskNothingLoseNothing_data()
    {
        QTest::addColumn<bool>("idle");
        QTest::newRow("idle shutdown") << true;
        QTest::newRow("updater's close") << false;
    }

    void closesThatAskNothingLoseNothing()
    {
        QFETCH(bool, idle);
        WindowFixture f(kDatabase);
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            f.db().exec(fullRowInsert(fio));
        f.db().recordChanges();
        {
            ModalWatcher boxes;
            TForm1& form = f.startAndOpen();
            changeThreePersons(form);
            QSignalSpy closes(&form, &TForm1::closeRequested);
            if (idle) {
                form.IdleTicksLeft = 1; // five minutes without a key
                form.Timer2Timer();
            } else {
                form.Timer1Timer(); // a second after the updater started
            }
            QCOMPARE(closes.count(), 1);
            QCOMPARE(boxes.texts(), QStringList()); // nothing asked
            f.destroy();
        }
        QCOMPARE(polOfEveryone(f.db()), kBefore);
        QCOMPARE(journalCount(f), std::size_t{1});

        startAgainTakeItBackAndSave(f);
        f.destroy();

        // Written: nothing is offered again.
        ModalWatcher boxes;
        f.start();
        QCOMPARE(boxes.texts(), QStringList());
    }

    void aKilledProgramLosesNothing()
    {
        WindowFixture f(kDatabase);
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            f.db().exec(fullRowInsert(fio));
        f.db().recordChanges();
        QProcess child;
        child.setWorkingDirectory(QString::fromStdString(f.dir().path()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment); // the user data folder of the test's own included
        child.start(helperProgram(QStringLiteral("kalvet_unsaved_work_helper")), {});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("ready"), 60000);
        child.kill(); // SIGKILL: no chance to do anything
        QVERIFY(child.waitForFinished());
        QCOMPARE(polOfEveryone(f.db()), kBefore);

        startAgainTakeItBackAndSave(f);
    }

    void workLetGoIsRemovedAfterASecondQuestion()
    {
        WindowFixture f(kDatabase);
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            f.db().exec(fullRowInsert(fio));
        {
            ModalWatcher boxes;
            TForm1& form = f.startAndOpen();
            changeThreePersons(form);
            form.IdleTicksLeft = 1;
            form.Timer2Timer();
            f.destroy();
        }
        ModalWatcher boxes(QMessageBox::No);
        boxes.setAnswerFor(QStringLiteral("DiscardUnsavedWorkBox"), QMessageBox::Yes);
        TForm1& form = f.start();
        QCOMPARE(boxes.seen().size(), std::size_t{2});
        QCOMPARE(boxes.seen()[1].objectName, QStringLiteral("DiscardUnsavedWorkBox"));
        QCOMPARE(boxes.seen()[1].defaultButton, QMessageBox::No);
        QVERIFY(!form.hasUnsavedChanges());
        QCOMPARE(journalCount(f), std::size_t{0});
        QCOMPARE(polOfEveryone(f.db()), kBefore);
        f.destroy();

        boxes.clear();
        f.start();
        QCOMPARE(boxes.texts(), QStringList()); // gone for good
    }

    void unsavedChangesLetGoAtTheCloseAreNotOfferedAgain()
    {
        WindowFixture f(kDatabase);
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            f.db().exec(fullRowInsert(fio));
        {
            ModalWatcher boxes(QMessageBox::No);
            TForm1& form = f.startAndOpen();
            changeThreePersons(form);
            QCOMPARE(journalCount(f), std::size_t{1});
            click(form.Button2); // "Закрыть", asked, "Нет"
            QCOMPARE(boxes.seen().size(), std::size_t{1});
            QCOMPARE(journalCount(f), std::size_t{0});
            f.destroy();
        }
        ModalWatcher boxes;
        f.start();
        QCOMPARE(boxes.texts(), QStringList());
    }
};

QTEST_MAIN(UnsavedWorkTest)
#include "test_unsaved_work.moc"
