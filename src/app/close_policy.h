#pragma once

#include "app/message_box.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QMessageBox;
class QWidget;

namespace kalvet {

class RegisterSession;

/// What becomes of the grid's work not yet saved, and when the window closes. The operator's
/// close and every re-selection first ask about unsaved changes: "Да" writes them, "Нет" lets them
/// go. The idle countdown and the updater close without a question: what is unsaved stays in the
/// journal for the next start. A save whose COMMIT answer was lost is decided first whenever the
/// server answers. The window's handlers call it; it holds no control of the window.
class ClosePolicy final : public QObject {
public:
    /// What the policy needs of the window.
    struct Window {
        QWidget* widget = nullptr;
        /// Writes the grid's changes as "Записать изменения" does; false when the save did not go
        /// through (the reason shown, every change kept).
        std::function<bool()> save;
        /// Asks the window to close (its close request).
        std::function<void()> close;
        /// Tells the program to end: the window had closed already.
        std::function<void()> end;
        /// Whether the window waits for the server now: a close without a question then takes
        /// effect once the wait has ended.
        std::function<bool()> waitingForServer;
    };

    ClosePolicy(RegisterSession& session, Window window);

    /// Changes in the grid not yet written: cached edits, new rows, deletions, a row being edited
    /// with changes, or the changes of a save still undecided.
    bool hasUnsavedChanges() const;

    /// Before a re-selection, a close made by the operator or the updater's start: a save whose
    /// answer was lost is decided first when the server answers; when changes are pending, or the
    /// save cannot be decided, asks whether to write them. "Да" saves (a save that does not go
    /// through stops here, keeping everything); "Нет" drops them and goes on. Returns false when
    /// the handler must not go on: the save did not go through, or the window is being closed
    /// meanwhile (the idle countdown or the updater's timer).
    bool settleUnsavedChanges();

    /// A question with "Да" (the default given) and "Нет", answered only by one of them; None when
    /// the window was closed meanwhile by the idle countdown or the updater.
    Answer ask(const QString& text, const QString& objectName, Answer byDefault);

    /// The close made by the idle countdown and the updater's timer: nothing is asked; an open
    /// question or dialog (see endWithClose) is ended unanswered; a save whose COMMIT answer was
    /// lost is decided first when the server answers. What is left unsaved stays in the journal.
    /// Asked for while the window waits for the server, it takes effect when the wait ends, never
    /// in the middle of a statement.
    void closeWithoutQuestion();
    /// The window was asked to close: true when it closes now. The operator's close asks about
    /// unsaved changes first (and may be refused); the program's own closes ask nothing.
    bool mayClose();

    /// A close request has been accepted; the window does not open after that.
    bool closeAccepted() const { return m_closeAccepted; }
    /// The window is closing, or closed: nothing more is asked of the operator.
    bool closing() const { return m_closeAccepted || m_closeWithoutQuestion; }

    /// A wait for the server ended: a close without a question asked for meanwhile takes effect.
    void serverWaitEnded();

    /// A modal dialog open now that a close without a question ends (rejects).
    void endWithClose(QDialog* dialog) { m_dialog = dialog; }

    /// One 100 ms tick of the idle countdown, ticksLeft the ticks left before it closes the
    /// program, anyHeld whether a key or mouse button is held down now. Returns the whole seconds
    /// to show on this tick (never fewer than one), when they are to be shown anew.
    std::optional<int> idleTick(int& ticksLeft, bool anyHeld);

    /// Five minutes of 100 ms ticks.
    static constexpr int kIdleTickMilliseconds = 100;
    static constexpr int kIdleTicks = 5 * 60 * 1000 / kIdleTickMilliseconds;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Decides a save whose COMMIT answer was lost when the server answers; true when it was found
    /// written.
    bool decideUnconfirmedSave();
    bool waitingForServer() const;

    RegisterSession& m_session;
    Window m_window;
    QPointer<QMessageBox> m_question;
    QPointer<QDialog> m_dialog;
    bool m_closeWithoutQuestion = false;
    bool m_closeAccepted = false;
    bool m_closeAfterWait = false; ///< asked for while the window waited for the server
};

} // namespace kalvet
