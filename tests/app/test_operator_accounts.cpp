// Each operator under an account of their own: the password asked at the first connect where the
// settings file holds none (and kept in memory only), and the view-only account, which opens,
// searches, filters and exports but changes nothing.
#include "test_accounts.h"
#include "window_fixture.h"

#include "app/error_box.h"
#include "app/login_dialog.h"

#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kalvet;
using namespace kalvet::test;

namespace {

const QString kViewOnly = QStringLiteral("Только просмотр");

/// Answers the login dialog whenever it opens: with the next account and password of the list,
/// or with "Отмена" when the list is used up. Records what each dialog showed.
class LoginAnswers {
public:
    struct Seen {
        QString user;    ///< the account it suggested
        QString refusal; ///< the refusal it showed; empty at a first question
        bool passwordHidden = false;
    };

    explicit LoginAnswers(std::deque<std::pair<QString, QString>> answers) : m_answers(std::move(answers))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog->property("kalvetTestAnswered").toBool())
                return;
            dialog->setProperty("kalvetTestAnswered", true);
            const auto* refusal = dialog->findChild<QLabel*>(QStringLiteral("LoginRefusal"));
            m_seen.push_back({dialog->userEdit()->text(), refusal ? refusal->text() : QString(),
                              dialog->passwordEdit()->echoMode() == QLineEdit::Password});
            if (m_answers.empty()) {
                dialog->reject();
                return;
            }
            dialog->userEdit()->setText(m_answers.front().first);
            dialog->passwordEdit()->setText(m_answers.front().second);
            m_answers.pop_front();
            dialog->accept();
        });
        m_timer.start();
    }

    const std::vector<Seen>& seen() const { return m_seen; }

private:
    QTimer m_timer;
    std::deque<std::pair<QString, QString>> m_answers;
    std::vector<Seen> m_seen;
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The operator's own settings file as the working folder's kalvet.cnf.
void useSettingsOf(const OperatorAccount& account, const TempDir& dir)
{
    // Removed first: the Windows build's copy_file does not overwrite.
    std::filesystem::remove(dir.file("kalvet.cnf"));
    std::filesystem::copy_file(account.settingsFile(), dir.file("kalvet.cnf"));
}

/// The account's settings file without its account and password: a desktop several operators share.
void writeSharedDesktopSettings(const OperatorAccount& account, const std::string& dir, const std::string& extra = {})
{
    std::istringstream lines(readAll(account.settingsFile()));
    std::ofstream out(dir + "/kalvet.cnf", std::ios::binary);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("user=", 0) != 0 && line.rfind("password=", 0) != 0)
            out << line << "\n";
    out << extra;
}

/// The password of an account's settings file.
QString passwordOf(const OperatorAccount& account)
{
    return QString::fromStdString(account.settings().password);
}

/// True when a file under the folder holds the text.
bool anyFileHolds(const std::string& dir, const QString& text)
{
    QDirIterator files(QString::fromStdString(dir), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        if (readAll(files.next().toStdString()).find(text.toStdString()) != std::string::npos)
            return true;
    return false;
}

} // namespace

class TestOperatorAccounts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void viewOnlyAccountLooksAndExportsButChangesNothing()
    {
        WindowFixture f("accounts_view");
        f.db().exec(fullRowInsert("Антонов", "СО-1"));
        f.db().exec(fullRowInsert("Борисов", "ШО"));
        const OperatorAccount viewer(f.db(), "v", OperatorAccount::Kind::ViewOnly);
        useSettingsOf(viewer, f.dir());
        ModalWatcher boxes;
        TForm1& form = f.startAndOpen();
        QCOMPARE(form.session.access(), RegisterAccess::ViewOnly);
        QVERIFY(form.Label6->isVisible());
        QCOMPARE(form.Label6->text(), kViewOnly);
        QVERIFY(form.windowTitle().endsWith(kViewOnly));
        QVERIFY(!form.Button4->isEnabled());

        // It looks: the register opens, the search and the column filter narrow it.
        QCOMPARE(form.DBGrid1->model()->rowCount(), 2);
        typeText(form.Edit1, QStringLiteral("Бор"));
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        form.Edit1->clear();
        QCOMPARE(form.DBGrid1->model()->rowCount(), 2);
        clickTitle(form, "FILIAL");
        QVERIFY(form.Panel3->isVisible());
        QVERIFY(form.CheckListBox1->count() >= 2);

        // It changes nothing: no cell takes a text, Insert and Down add no row, Ctrl+Delete asks
        // nothing and deletes nothing.
        QVERIFY(!(form.DBGrid1->model()->flags(cellIndex(form, 0, "POL")) & Qt::ItemIsEditable));
        clickCell(form, 0, "POL");
        type(QStringLiteral("муж"));
        press(Qt::Key_Return);
        press(Qt::Key_Insert);
        press(Qt::Key_End, Qt::ControlModifier);
        press(Qt::Key_Down);
        press(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 2);
        QVERIFY(!form.hasUnsavedChanges());
        QCOMPARE(boxes.seen().size(), std::size_t{0});
        QCOMPARE(f.db().count("POL = 'муж'"), 0);

        // It exports.
        std::filesystem::copy_file(std::string(KALVET_SOURCE_DIR) + "/samples/SPISO.xlsx", f.dir().file("SPISO.xlsx"));
        form.desktop.setOpenerCommand(writeOpener(f.dir(), 0));
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Не забудьте сохранить отчет!")});
        QVERIFY(std::filesystem::exists(f.dir().file("REPORT.xlsx")));
        QCOMPARE(f.db().count(), 2);
    }

    void operatorAccountChangesAsBefore()
    {
        WindowFixture f("accounts_operator");
        f.db().exec(fullRowInsert("Антонов"));
        const OperatorAccount writer(f.db(), "o", OperatorAccount::Kind::Operator);
        useSettingsOf(writer, f.dir());
        const QString title = QStringLiteral("Реестр ORVIK. 2026");
        TForm1& form = f.startAndOpen();
        QCOMPARE(form.session.access(), RegisterAccess::Full);
        QVERIFY(!form.Label6->isVisible());
        QCOMPARE(form.windowTitle(), title);
        QVERIFY(form.Button4->isEnabled());
        clickCell(form, 0, "POL");
        type(QStringLiteral("муж"));
        press(Qt::Key_Return);
        ModalWatcher boxes;
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{0});
        QCOMPARE(f.db().count("POL = 'муж'"), 1);
    }

    void rightTakenAwayWhileRunningLosesNothing()
    {
        WindowFixture f("accounts_revoked");
        f.db().exec(fullRowInsert("Антонов"));
        const OperatorAccount writer(f.db(), "r", OperatorAccount::Kind::Operator);
        useSettingsOf(writer, f.dir());
        TForm1& form = f.startAndOpen();
        clickCell(form, 0, "POL");
        type(QStringLiteral("муж"));
        press(Qt::Key_Return);
        const std::string table = "`" + f.db().name() + "`.`spisok`";
        runAsAdministrator("REVOKE UPDATE ON " + table + " FROM '" + writer.name() + "'@'%';");

        ModalWatcher boxes;
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QVERIFY2(boxes.seen()[0].text.contains(QStringLiteral("denied")), qPrintable(boxes.seen()[0].text));
        // Told as a refused save, not as an unexpected error.
        QCOMPARE(boxes.seen()[0].objectName, QStringLiteral("MessageBox"));
        QVERIFY(form.hasUnsavedChanges());
        QCOMPARE(f.db().count("POL = 'муж'"), 0);

        runAsAdministrator("GRANT UPDATE ON " + table + " TO '" + writer.name() + "'@'%';");
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        QCOMPARE(boxes.seen().size(), std::size_t{1});
        QCOMPARE(f.db().count("POL = 'муж'"), 1);
        QVERIFY(!form.hasUnsavedChanges());
    }

    void passwordAskedAtTheFirstConnectAndWrittenNowhere()
    {
        WindowFixture f("accounts_login");
        f.db().exec(fullRowInsert("Антонов"));
        const OperatorAccount anna(f.db(), "l", OperatorAccount::Kind::Operator);
        writeSharedDesktopSettings(anna, f.dir().path());
        const std::string settingsBefore = readAll(f.dir().file("kalvet.cnf"));
        const QString user = QString::fromStdString(anna.name());
        const QString password = passwordOf(anna);
        QVERIFY(!anyFileHolds(f.dir().path(), password));

        // A wrong password first: asked again, with the server's refusal; then the right one.
        LoginAnswers answers({{user, QStringLiteral("wrong-password")}, {user, password}});
        ModalWatcher boxes;
        TForm1& form = f.start();
        QCOMPARE(answers.seen().size(), std::size_t{2});
        QCOMPARE(answers.seen()[0].user, QString());
        QCOMPARE(answers.seen()[0].refusal, QString());
        QVERIFY(answers.seen()[0].passwordHidden);
        QCOMPARE(answers.seen()[1].user, user);
        QVERIFY2(
            answers.seen()[1].refusal.startsWith(QStringLiteral("Сервер не принял имя учётной записи или пароль.")),
            qPrintable(answers.seen()[1].refusal));
        QVERIFY(!answers.seen()[1].refusal.contains(password));
        QCOMPARE(boxes.seen().size(), std::size_t{0});
        QVERIFY(form.MySQL55Connection1.connected());
        QCOMPARE(form.MySQL55Connection1.settings().user, anna.name());

        // The register opens and saves under the account given.
        click(form.Button1);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        clickCell(form, 0, "POL");
        type(QStringLiteral("муж"));
        press(Qt::Key_Return);
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        QCOMPARE(f.db().count("POL = 'муж'"), 1);

        // A connection lost and made again logs in with what was given, asking nothing.
        runAsAdministrator("KILL CONNECTION " + std::to_string(mysql_thread_id(form.MySQL55Connection1.handle()))
                           + ";");
        click(form.Button1);
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(answers.seen().size(), std::size_t{2});

        // Written nowhere: the settings file is as it was, no file of the working folder holds
        // the password.
        QCOMPARE(readAll(f.dir().file("kalvet.cnf")), settingsBefore);
        f.destroy();
        QVERIFY(!anyFileHolds(f.dir().path(), password));
    }

    void passwordWithoutAValueAsksWithTheAccountFilledIn()
    {
        WindowFixture f("accounts_bare");
        const OperatorAccount anna(f.db(), "b", OperatorAccount::Kind::Operator);
        writeSharedDesktopSettings(anna, f.dir().path(), "[client]\nuser=" + anna.name() + "\npassword\n");
        LoginAnswers answers({{QString::fromStdString(anna.name()), passwordOf(anna)}});
        ModalWatcher boxes;
        TForm1& form = f.start();
        QCOMPARE(answers.seen().size(), std::size_t{1});
        QCOMPARE(answers.seen()[0].user, QString::fromStdString(anna.name()));
        QVERIFY(form.MySQL55Connection1.connected());
        QCOMPARE(boxes.seen().size(), std::size_t{0});
    }

    void cancelAtTheFirstConnectEndsTheProgram()
    {
        WindowFixture f("accounts_cancel");
        const OperatorAccount anna(f.db(), "c", OperatorAccount::Kind::Operator);
        writeSharedDesktopSettings(anna, f.dir().path());
        LoginAnswers answers({});
        ModalWatcher boxes;
        TForm1& form = f.create();
        QSignalSpy closeRequests(&form, &TForm1::closeRequested);
        form.Timer2.stop();
        // As the program starts: FormCreate, then the window only if no close was asked for.
        runGuarded([&] { form.FormCreate(); });
        QCOMPARE(answers.seen().size(), std::size_t{1});
        QVERIFY(form.closeAccepted());
        QCOMPARE(closeRequests.count(), 1);
        QVERIFY(!form.MySQL55Connection1.connected());
        QCOMPARE(boxes.seen().size(), std::size_t{0});
    }

    void settingsWithAPasswordAskNothing()
    {
        WindowFixture f("accounts_stored");
        f.db().exec(fullRowInsert("Антонов"));
        LoginAnswers answers({});
        TForm1& form = f.startAndOpen();
        QCOMPARE(answers.seen().size(), std::size_t{0});
        QCOMPARE(form.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(form.session.access(), RegisterAccess::Full);
    }
};

QTEST_MAIN(TestOperatorAccounts)
#include "test_operator_accounts.moc"
