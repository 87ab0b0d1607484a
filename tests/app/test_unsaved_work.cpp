// What an operator typed and has not saved outlives the closes that ask nothing (the idle shutdown,
// the updater's close) and a killed program: the next start offers it back, "Да" puts it back as
// pending changes, and "Записать изменения" writes each once; "Нет", confirmed, removes it.
#include "window_fixture.h"

#include "app/unsaved_work_offer.h"
#include "data/dataset/field.h"
#include "data/save/save_changes.h"
#include "platform/journal_file.h"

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

/// The operator changes three persons' records, then the idle shutdown closes the window.
void leaveThreeChangesBehind(WindowFixture& f)
{
    ModalWatcher boxes;
    TForm1& form = f.startAndOpen();
    changeThreePersons(form);
    form.IdleTicksLeft = 1;
    form.Timer2Timer();
    f.destroy();
}

std::vector<std::string> journalsIn(const WindowFixture& f, const char* extension)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(f.journalFolder(), error))
        if (entry.path().extension() == extension)
            found.push_back(entry.path().string());
    return found;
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
    // Shown before it is taken back: whose records, and what was changed in them.
    for (const char* fio : {"Антонов", "Борисов", "Васильев"})
        QVERIFY2(boxes.seen()[0].text.contains(QStringLiteral("• %1 — изменено полей: 1").arg(QString::fromUtf8(fio))),
                 qPrintable(boxes.seen()[0].text));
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

    void aJournalAlteredByAnyoneButTheAccountIsToldAndSetAside()
    {
        WindowFixture f(kDatabase);
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            f.db().exec(fullRowInsert(fio));
        f.db().recordChanges();
        leaveThreeChangesBehind(f);
        // Someone with write access to the folder, but not the password, puts other values in.
        const std::string path = journalsIn(f, ".journal").at(0);
        std::string failure;
        std::optional<JournalFile::Records> kept = JournalFile::read(path, failure);
        QVERIFY(kept && kept->records.size() >= 2);
        bool altered = false;
        for (std::string& record : kept->records) {
            const std::size_t at = record.find("жен");
            if (at != std::string::npos) {
                record.replace(at, std::string("жен").size(), "муж");
                altered = true;
            }
        }
        QVERIFY(altered);
        QVERIFY(JournalFile::start(path, kept->records, failure));

        ModalWatcher boxes(QMessageBox::Yes);
        TForm1& form = f.start();
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("MessageBox"));
        QVERIFY2(boxes.seen()[0].text.contains(QStringLiteral("не подписан паролем вашей учётной записи")),
                 qPrintable(boxes.seen()[0].text));
        const QString setAside = QString::fromStdString(std::filesystem::path(path).filename().string() + ".refused");
        QVERIFY2(boxes.seen()[0].text.contains(setAside), qPrintable(boxes.seen()[0].text));
        QVERIFY(!form.hasUnsavedChanges());
        QCOMPARE(polOfEveryone(f.db()), kBefore);
        QVERIFY(f.db().recordedChanges().empty());
        // Kept for an administrator to look at, never offered again.
        QCOMPARE(journalCount(f), std::size_t{0});
        QCOMPARE(journalsIn(f, ".refused").size(), std::size_t{1});
        f.destroy();
        boxes.clear();
        f.start();
        QCOMPARE(boxes.texts(), QStringList());
    }

    void twoCopiesNeverTakeTheSameWork()
    {
        WindowFixture f(kDatabase);
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            f.db().exec(fullRowInsert(fio));
        f.db().recordChanges();
        leaveThreeChangesBehind(f);

        // Two copies started on the one journal, both answering "Да".
        std::vector<std::unique_ptr<RegisterSession>> copies;
        std::vector<QStringList> asked(2), told(2);
        for (int copy = 0; copy < 2; ++copy) {
            copies.push_back(std::make_unique<RegisterSession>(f.db().settings()));
            copies.back()->setDateFormat(russianDates());
            copies.back()->journal.keepIn(f.journalFolder());
            UnsavedWorkOffer(*copies.back(), russianDates())
                .run(
                    [&, copy](const QString& text, const QString&, Answer) {
                        asked[copy] << text;
                        return Answer::Yes;
                    },
                    [&, copy](const QString& text) { told[copy] << text; });
        }
        QCOMPARE(asked[0].size(), 1);
        QCOMPARE(asked[1].size(), 0);
        QCOMPARE(told[1].size(), 1);
        QVERIFY2(told[1][0].contains(QStringLiteral("другая копия программы")), qPrintable(told[1][0]));
        QCOMPARE(copies[1]->SQLQuery1.pendingChangeCount(), std::size_t{0});

        QCOMPARE(saveChanges(copies[0]->SQLQuery1, copies[0]->SQLTransaction1), std::string());
        QCOMPARE(polOfEveryone(f.db()), kChanged);
        QCOMPARE(f.db().recordedChanges().size(), std::size_t{3});
        QCOMPARE(journalCount(f), std::size_t{0});
    }

#ifndef _WIN32
    void aFolderThatCannotKeepTheWorkIsToldAtTheFirstChange()
    {
        WindowFixture f(kDatabase);
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            f.db().exec(fullRowInsert(fio));
        // The folder of journals is a link to somewhere else.
        const std::filesystem::path folder = f.journalFolder();
        const std::filesystem::path elsewhere = folder.parent_path() / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory_symlink(elsewhere, folder);

        ModalWatcher boxes;
        TForm1& form = f.startAndOpen();
        QCOMPARE(boxes.texts(), QStringList());
        // The first cell typed and left: the operator is told at once.
        clickCell(form, 0, "POL");
        type(QStringLiteral("жен"));
        press(Qt::Key_Return);
        QTRY_COMPARE(boxes.seen().size(), std::size_t{1});
        QVERIFY2(boxes.seen()[0].text.contains(QStringLiteral("не сохраняются на этом компьютере на случай сбоя")),
                 qPrintable(boxes.seen()[0].text));
        for (int row = 1; row < 3; ++row) {
            clickCell(form, row, "POL");
            type(QStringLiteral("жен"));
            press(Qt::Key_Return);
        }
        QTest::qWait(50);
        QCOMPARE(boxes.seen().size(), std::size_t{1}); // once
        // The program goes on working.
        click(form.Button4);
        QCOMPARE(polOfEveryone(f.db()), kChanged);
        QVERIFY(std::filesystem::is_empty(elsewhere));
    }
#endif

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
