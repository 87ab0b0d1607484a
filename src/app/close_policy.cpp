#include "app/close_policy.h"

#include "app/busy_cursor.h"
#include "app/error_box.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/save/save_messages.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace kalvet {

namespace {

constexpr int kIdleTicksPerSecond = 1000 / ClosePolicy::kIdleTickMilliseconds;

} // namespace

ClosePolicy::ClosePolicy(RegisterSession& session, Window window)
    : QObject(window.widget), m_session(session), m_window(std::move(window))
{}

bool ClosePolicy::hasUnsavedChanges() const
{
    const Query& grid = m_session.SQLQuery1;
    if (grid.saveUndecided())
        return true;
    if (!grid.active())
        return false;
    if (grid.pendingChangeCount() > 0)
        return true;
    return grid.isEditing() && grid.modified();
}

bool ClosePolicy::decideUnconfirmedSave()
{
    if (!m_session.SQLQuery1.saveUndecided())
        return false;
    const BusyCursor busy;
    return settleUnconfirmedSave(m_session.SQLQuery1, m_session.SQLTransaction1) == UnconfirmedSave::FoundWritten;
}

bool ClosePolicy::settleUnsavedChanges()
{
    if (closing())
        return false;
    // A save whose answer was lost is decided first, when the server answers: written, it needs
    // no question; not written, its changes are unsaved changes like any others.
    if (decideUnconfirmedSave())
        showMessage(QString::fromStdString(save_messages::confirmed()), m_window.widget);
    if (!hasUnsavedChanges())
        return true;
    Query& grid = m_session.SQLQuery1;
    const bool unconfirmed = grid.saveUndecided();
    const QString text = unconfirmed ? QString::fromStdString(save_messages::unconfirmedQuestion())
                                     : QStringLiteral("Есть несохранённые изменения. Записать их?");
    const Answer answer = ask(text, QStringLiteral("UnsavedChangesBox"), Answer::Yes);
    // Unanswered: the idle countdown or the updater closed the window meanwhile.
    if (closing() || answer == Answer::None)
        return false;
    // A save that did not go through keeps everything and goes no further.
    if (answer == Answer::Yes)
        return m_window.save();
    // "Нет": the operator lets the changes go, those of an undecided save included, and nothing of
    // them is kept any more.
    if (unconfirmed)
        abandonUnconfirmedSave(grid, m_session.SQLTransaction1);
    grid.cancel();
    grid.close();
    return true;
}

Answer ClosePolicy::ask(const QString& text, const QString& objectName, Answer byDefault)
{
    QMessageBox question(QMessageBox::Question, QCoreApplication::applicationName(), text,
                         QMessageBox::Yes | QMessageBox::No, m_window.widget);
    question.setObjectName(objectName);
    question.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    question.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    question.setDefaultButton(byDefault == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    // Only an answer goes on: Escape and the box's close button would otherwise count as "Нет"
    // (see eventFilter). The idle countdown and the updater's close end it unanswered.
    question.installEventFilter(this);
    m_question = &question;
    question.exec();
    m_question = nullptr;
    QAbstractButton* answer = question.clickedButton();
    if (!answer)
        return Answer::None;
    return answer == question.button(QMessageBox::Yes) ? Answer::Yes : Answer::No;
}

bool ClosePolicy::eventFilter(QObject* watched, QEvent* event)
{
    // The question takes only "Да" or "Нет".
    if (watched == m_question && m_question) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        if (event->type() == QEvent::Close && !m_question->clickedButton() && !m_closeWithoutQuestion) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool ClosePolicy::waitingForServer() const
{
    return m_window.waitingForServer && m_window.waitingForServer();
}

void ClosePolicy::serverWaitEnded()
{
    if (m_closeAfterWait && !waitingForServer()) {
        m_closeAfterWait = false;
        closeWithoutQuestion();
    }
}

void ClosePolicy::closeWithoutQuestion()
{
    if (waitingForServer()) {
        m_closeAfterWait = true;
        return;
    }
    // Nothing is asked, and what is left unsaved stays in the journal for the next start; a save
    // whose COMMIT answer was lost is decided first if the server answers now.
    if (!m_closeWithoutQuestion)
        decideUnconfirmedSave();
    m_closeWithoutQuestion = true;
    if (m_question)
        m_question->done(0);
    if (m_dialog)
        m_dialog->reject();
    // A window already closed takes no second close: the program is told to end again directly.
    if (m_closeAccepted)
        m_window.end();
    else
        m_window.close();
}

bool ClosePolicy::mayClose()
{
    // Not in the middle of a wait for the server: "Отменить" ends it first.
    if (waitingForServer())
        return false;
    // The operator's close asks about unsaved changes first; the idle countdown and the updater
    // close without a question. Nothing is saved unless the operator says so.
    if (!closing()) {
        bool goOn = false;
        runGuarded([&] { goOn = settleUnsavedChanges(); });
        if (!goOn && !closing())
            return false;
    }
    m_closeAccepted = true;
    return true;
}

std::optional<int> ClosePolicy::idleTick(int& ticksLeft, bool anyHeld)
{
    std::optional<int> seconds;
    // The countdown shows whole seconds and never less than one.
    if (ticksLeft % kIdleTicksPerSecond == 0 && ticksLeft >= kIdleTicksPerSecond)
        seconds = ticksLeft / kIdleTicksPerSecond;
    ticksLeft -= 1;
    // Made again on later ticks should the program still run once the window has closed.
    if (ticksLeft == 0 || (ticksLeft < 0 && m_closeAccepted))
        closeWithoutQuestion();
    if (anyHeld)
        ticksLeft = kIdleTicks;
    return seconds;
}

} // namespace kalvet
