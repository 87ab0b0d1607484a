#pragma once

#include "data/session/server_wait.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kalvet {

class WaitLine;

/// Waits for the server with the window answering all the while: the call that waits runs on a
/// thread of its own, and the window's event loop runs meanwhile (painting, the system's
/// questions, timers). A wait over half a second shows the wait line, which says what the program
/// waits for and offers "Отменить"; while it shows, the window takes no other input, as with a
/// message box. After a few seconds a fresh connection asks the server whether it answers at all:
/// it tells a server that has stalled ("Сервер не отвечает…") from one that is busy (a save meeting
/// rows another operator holds). Waits never nest.
class WindowServerWait final : public QObject, public ServerWait {
    Q_OBJECT

public:
    /// What a wait is for, where it says more than its text.
    enum class Purpose { Other, Save };

    /// window: whose foot line is (line is shown on a small window of its own while window is
    /// not shown).
    WindowServerWait(QWidget* window, WaitLine* line);
    ~WindowServerWait() override;

    void run(MYSQL* handle, const std::function<void()>& call) override;
    void runDetached(std::shared_ptr<std::function<void()>> attempt) override;

    /// What the operator's action waits for, said on the wait line while it lives.
    class Action {
    public:
        Action(WindowServerWait& wait, const QString& waitingFor, Purpose purpose = Purpose::Other);
        ~Action();
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

    private:
        WindowServerWait& m_wait;
        QString m_textBefore;
        Purpose m_purposeBefore;
    };

    /// Makes the check whether the server answers at once (see Connection::answerCheck).
    void setAnswerCheck(std::function<std::function<bool()>()> make) { m_makeAnswerCheck = std::move(make); }

    /// A wait is going on.
    bool waiting() const { return m_waiting; }
    /// The wait line as it shows, nullptr while none does (for tests and for the window).
    WaitLine* shownLine() const;

    /// How long a wait goes on before the wait line shows.
    static constexpr int kLineAfterMilliseconds = 500;

Q_SIGNALS:
    /// A wait ended (or was cancelled); queued, so that it arrives after the step that waited.
    void waitEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Worker;
    struct AnswerCheck;

    /// Keeps the window answering until done() is true; cancelling ends it at once when it is
    /// detached, else cuts the connection (handle) and goes on until done(). Returns whether the
    /// operator cancelled.
    bool waitWithWindow(MYSQL* handle, const std::function<bool()>& done, bool detached);
    /// Shows or hides the wait line with the text of the moment.
    void showLine(bool shown);
    void updateText();
    void startAnswerCheck();
    /// The wait is over: the line goes, and waitEnded is told.
    void endWait();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_actedIn; ///< the window active when the wait began
    QPointer<WaitLine> m_line;
    std::unique_ptr<WaitLine> m_ownLine; ///< the line on its own window, made when first needed
    WaitLine* m_shown = nullptr;
    std::unique_ptr<Worker> m_worker;
    std::shared_ptr<AnswerCheck> m_check;
    std::function<std::function<bool()>()> m_makeAnswerCheck;
    QString m_text;
    Purpose m_purpose = Purpose::Other;
    bool m_waiting = false;
    bool m_cancelled = false;
    bool m_detachedWait = false;
    MYSQL* m_handle = nullptr;
};

} // namespace kalvet
