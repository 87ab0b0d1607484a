#pragma once

#include "app/tform1.h"
#include "data/dataset/date_format.h"

#include "stand_in_programs.h"
#include "test_database.h"

#include <QMessageBox>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kalvet::test {

/// A modal box as the operator saw it.
struct SeenBox {
    QString objectName; ///< "ErrorBox", "MessageBox", or the confirmation's
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
};

/// Answers every message box that opens while it lives: records it and presses the given button
/// (or the box's escape button when it has no such button).
class ModalWatcher {
public:
    explicit ModalWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~ModalWatcher();

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    /// Boxes of this object name are answered so instead.
    void setAnswerFor(const QString& objectName, QMessageBox::StandardButton answer) { m_answers[objectName] = answer; }
    const std::vector<SeenBox>& seen() const { return m_seen; }
    /// The texts of the boxes seen, in order.
    QStringList texts() const;
    void clear() { m_seen.clear(); }

private:
    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    std::map<QString, QMessageBox::StandardButton> m_answers;
    std::vector<SeenBox> m_seen;
};

/// The Russian short date format the tests assume unless they set another.
ShortDateFormat russianDates();

/// The main window on a test database of its own, in a scratch working directory that holds a
/// kalvet.cnf for that database and (unless told otherwise) the sample tablica.txt.
class WindowFixture {
public:
    explicit WindowFixture(const std::string& databaseName, bool withLayoutFile = true);
    ~WindowFixture();

    TestDatabase& db() { return m_db; }
    TempDir& dir() { return m_dir; }
    TForm1& form() { return *m_form; }

    /// Constructs the window (not yet FormCreate), with the given short date format.
    TForm1& create(const ShortDateFormat& format = russianDates());
    /// Constructs if needed, runs FormCreate guarded as the program does, shows the window and
    /// waits until it is exposed. Timer2 is stopped unless keepIdleTimer, so that tests drive
    /// the countdown themselves.
    TForm1& start(bool keepIdleTimer = false);
    /// start(), then makes the window active and presses "Открыть", as an operator begins.
    TForm1& startAndOpen();
    /// Destroys the window (rolling back its transaction).
    void destroy();
    /// Where the window keeps the journal of unsaved work: a folder of the test's own.
    std::string journalFolder() const;

    /// Puts the current row of the grid query on the row whose FIO is given.
    void moveToName(const std::string& fio);

private:
    TestDatabase m_db;
    TempDir m_dir{true};
    std::unique_ptr<TForm1> m_form;
    /// The user's data folders as they were before the test's own took their place.
    std::vector<std::pair<const char*, QByteArray>> m_savedEnvironment;
};

/// Sends text to a widget character by character (Cyrillic included).
void typeText(QWidget* widget, const QString& text);

// --- Driving the window as an operator does ----------------------------------------------------

/// The grid column (model column) that shows a register field.
int columnOf(const char* field);
QModelIndex cellIndex(TForm1& form, int row, const char* field);

/// Makes the window the active one, so that the keyboard focus works as on a desktop.
bool activate(TForm1& form);
void click(QWidget* widget);
/// A mouse click on a data cell of the grid / on a column title.
void clickCell(TForm1& form, int row, const char* field);
void clickTitle(TForm1& form, const char* field);

/// The widget with the keyboard focus. The offscreen platform has no window manager: when a modal
/// box closes, nothing activates the main window again, so this does what a desktop would do.
QWidget* focusTarget();
/// A key where the operator's keyboard goes, then the queued reactions (the editor commits on
/// Enter after the key is handled).
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
/// Typed text where the keyboard goes (the first character into a grid cell opens its editor).
void type(const QString& text);
bool gridHasFocus(TForm1& form);

/// The error box's full text for a message that already ends with a full stop.
QString errorText(const QString& message);

/// Makes "Помощь" fail in its handler, a sure way to raise the error box: the settings file in
/// dir (kept, or made) names a manual that is not there. The error box then says kHelpFailure.
void makeHelpFail(const TempDir& dir);
inline constexpr const char* kHelpFailure = "Не найден файл руководства пользователя \"missing-manual.docx\".";

} // namespace kalvet::test
