#include "app/window_server_wait.h"

#include "app/wait_line.h"
#include "data/session/error.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kalvet {

namespace {

/// A call that waits less than this ends without the event loop running at all.
constexpr std::chrono::milliseconds kQuickCall(20);
/// How often the event loop looks whether the call has ended.
constexpr int kPollMilliseconds = 5;
/// When a wait that goes on asks whether the server answers at all, and again.
constexpr qint64 kFirstCheckMilliseconds = 2000;
constexpr qint64 kNextCheckMilliseconds = 8000;

const QString kDefaultText = QStringLiteral("Ждём ответа сервера…");
const QString kSilentText = QStringLiteral("Сервер не отвечает…");
const QString kHeldRowsText = QStringLiteral("Записываем изменения… записи заняты другим оператором");
const QString kCancellingText = QStringLiteral("Отменяем…");

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
    }
}

} // namespace

/// The thread the calls that wait run on: one call at a time, the caller waiting for it.
struct WindowServerWait::Worker {
    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::function<void()>* job = nullptr;
    bool done = true;
    bool stop = false;
    std::exception_ptr error;
    std::thread thread{[this] { loop(); }};

    ~Worker()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }

    void loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || job; });
            if (!job)
                return;
            const std::function<void()>* current = job;
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*current)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            job = nullptr;
            error = failure;
            done = true;
            finished.notify_all();
        }
    }

    void post(const std::function<void()>& call)
    {
        {
            const std::lock_guard lock(mutex);
            job = &call;
            done = false;
            error = nullptr;
        }
        wake.notify_one();
    }

    bool waitFor(std::chrono::milliseconds time)
    {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, time, [this] { return done; });
    }

    bool isDone()
    {
        const std::lock_guard lock(mutex);
        return done;
    }

    std::exception_ptr takeError()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(error, nullptr);
    }
};

/// Whether the server answered a fresh connection: asked on a thread of its own, which it owns.
struct WindowServerWait::AnswerCheck {
    enum : int { Asking, Answers, Silent };
    std::atomic<int> result{Asking};
    QElapsedTimer since;
};

WindowServerWait::WindowServerWait(QWidget* window, WaitLine* line)
    : QObject(window), m_window(window), m_line(line), m_text(kDefaultText)
{
    if (m_line) {
        m_line->hide();
        connect(m_line, &WaitLine::cancelRequested, this, [this] { m_cancelled = true; });
    }
}

WindowServerWait::~WindowServerWait() = default;

WaitLine* WindowServerWait::shownLine() const
{
    return m_shown;
}

WindowServerWait::Action::Action(WindowServerWait& wait, const QString& waitingFor, Purpose purpose)
    : m_wait(wait), m_textBefore(wait.m_text), m_purposeBefore(wait.m_purpose)
{
    m_wait.m_text = waitingFor;
    m_wait.m_purpose = purpose;
}

WindowServerWait::Action::~Action()
{
    m_wait.m_text = m_textBefore;
    m_wait.m_purpose = m_purposeBefore;
}

void WindowServerWait::run(MYSQL* handle, const std::function<void()>& call)
{
    if (m_waiting)
        throw DbError(ErrorCategory::Dataset, "Программа уже ждёт ответа сервера.");
    if (!m_worker)
        m_worker = std::make_unique<Worker>();
    m_waiting = true;
    const auto notWaiting = qScopeGuard([this] { m_waiting = false; });
    m_worker->post(call);
    bool cancelled = false;
    if (!m_worker->waitFor(kQuickCall)) {
        cancelled = waitWithWindow(
            handle, [this] { return m_worker->isDone(); }, false);
        endWait();
    }
    if (cancelled)
        throw WaitCancelledError();
    if (const std::exception_ptr error = m_worker->takeError())
        std::rethrow_exception(error);
}

void WindowServerWait::runDetached(std::shared_ptr<std::function<void()>> attempt)
{
    if (m_waiting)
        throw DbError(ErrorCategory::Dataset, "Программа уже ждёт ответа сервера.");
    m_waiting = true;
    const auto notWaiting = qScopeGuard([this] { m_waiting = false; });
    struct Ended {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto ended = std::make_shared<Ended>();
    std::thread([attempt, ended] {
        try {
            (*attempt)();
        } catch (...) {
            // The attempt keeps its own failures; nothing else may leave the thread.
        }
        const std::lock_guard lock(ended->mutex);
        ended->done = true;
        ended->finished.notify_all();
    }).detach();
    {
        std::unique_lock lock(ended->mutex);
        if (ended->finished.wait_for(lock, kQuickCall, [&] { return ended->done; }))
            return;
    }
    const bool cancelled = waitWithWindow(
        nullptr,
        [ended] {
            const std::lock_guard lock(ended->mutex);
            return ended->done;
        },
        true);
    endWait();
    if (cancelled)
        throw WaitCancelledError();
}

bool WindowServerWait::waitWithWindow(MYSQL* handle, const std::function<bool()>& done, bool detached)
{
    m_cancelled = false;
    m_detachedWait = detached;
    m_handle = handle;
    m_check.reset();
    // The window the operator acted in (the main window, or a dialog of it) takes nothing else
    // while the line shows.
    m_actedIn = QApplication::activeWindow();
    bool cutDone = false;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bool lineDue = false;
    QTimer poll;
    poll.setInterval(kPollMilliseconds);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || (detached && m_cancelled)) {
            loop.exit(0);
            return;
        }
        if (!lineDue) {
            if (clock.elapsed() >= kLineAfterMilliseconds)
                loop.exit(1);
            return;
        }
        if (m_cancelled && !detached && !cutDone) {
            // The connection is cut: the call waiting on it ends at once.
            cutDone = true;
            if (handle)
                mariadb_cancel(handle);
        }
        if (!detached && !m_cancelled) {
            const bool due = m_check
                ? m_check->result != AnswerCheck::Asking && m_check->since.elapsed() >= kNextCheckMilliseconds
                : clock.elapsed() >= kFirstCheckMilliseconds;
            if (due)
                startAnswerCheck();
        }
        updateText();
    });
    poll.start();
    // At first the window paints and answers the system, and what the operator types waits.
    if (loop.exec(QEventLoop::ExcludeUserInputEvents) == 0)
        return m_cancelled;
    // A wait that goes on: the line says what for, and the window takes nothing else meanwhile.
    lineDue = true;
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    showLine(true);
    qApp->installEventFilter(this);
    const auto removeFilter = qScopeGuard([this] {
        qApp->removeEventFilter(this);
        showLine(false);
    });
    loop.exec();
    return m_cancelled;
}

void WindowServerWait::startAnswerCheck()
{
    std::function<bool()> check = m_makeAnswerCheck ? m_makeAnswerCheck() : std::function<bool()>();
    if (!check)
        return;
    auto state = std::make_shared<AnswerCheck>();
    state->since.start();
    // Its answer (or its own timeout) comes within seconds; it owns all it touches.
    std::thread([check = std::move(check), state] {
        bool answers = false;
        try {
            answers = check();
        } catch (...) {}
        state->result = answers ? AnswerCheck::Answers : AnswerCheck::Silent;
    }).detach();
    // The answer of the check before stays shown until this one's is in.
    if (m_check && m_check->result != AnswerCheck::Asking)
        state->result = m_check->result.load();
    m_check = state;
}

void WindowServerWait::updateText()
{
    if (!m_shown)
        return;
    QString text = m_text;
    if (m_cancelled)
        text = kCancellingText;
    else if (m_check && m_check->result == AnswerCheck::Silent)
        text = kSilentText;
    else if (m_check && m_check->result == AnswerCheck::Answers && m_purpose == Purpose::Save)
        text = kHeldRowsText;
    if (m_shown->text() != text)
        m_shown->setText(text);
}

void WindowServerWait::showLine(bool shown)
{
    if (!shown) {
        if (m_shown)
            m_shown->hide();
        m_shown = nullptr;
        return;
    }
    if (m_window && m_window->isVisible() && m_line) {
        m_shown = m_line;
    } else {
        // The main window is not shown yet (the start): the line on a small window of its own.
        if (!m_ownLine) {
            m_ownLine = std::make_unique<WaitLine>();
            m_ownLine->setObjectName(QStringLiteral("WaitWindow"));
            connect(m_ownLine.get(), &WaitLine::cancelRequested, this, [this] { m_cancelled = true; });
        }
        m_shown = m_ownLine.get();
    }
    m_shown->setText(m_text);
    updateText();
    m_shown->show();
    m_shown->raise();
}

void WindowServerWait::endWait()
{
    m_handle = nullptr;
    m_check.reset();
    QMetaObject::invokeMethod(this, &WindowServerWait::waitEnded, Qt::QueuedConnection);
}

bool WindowServerWait::eventFilter(QObject* watched, QEvent* event)
{
    // While the line shows, the main window takes nothing but the line's own: as with a message
    // box, the operator can start nothing else, and Escape cancels as "Отменить" does.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_shown)
        return false;
    const bool inLine = widget == m_shown || m_shown->isAncestorOf(widget);
    const bool inWindow = (m_window && widget->window() == m_window) || (m_actedIn && widget->window() == m_actedIn);
    if (!inWindow && !inLine)
        return false;
    if (event->type() == QEvent::Close && widget == m_window) {
        event->ignore();
        return true;
    }
    if (!isUserInput(event->type()) || inLine)
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        m_cancelled = true;
    return true;
}

} // namespace kalvet
