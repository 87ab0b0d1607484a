#include "platform/key_state.h"

#include <QCoreApplication>
#include <QPointer>

#include <windows.h>

namespace kalvet {

// Windows keeps the synchronous key state of each thread itself, updated as this thread takes
// its input messages from the queue: GetKeyState reads it. Nothing needs watching here; the
// tracker only remembers whether it has been switched on.
struct KeyStateTracker::HeldInput {
    QPointer<QCoreApplication> app;
};

KeyStateTracker::KeyStateTracker(QObject* parent) : QObject(parent), m_held(std::make_unique<HeldInput>()) {}

KeyStateTracker::~KeyStateTracker() = default;

void KeyStateTracker::install(QCoreApplication* app)
{
    m_held->app = app;
}

bool KeyStateTracker::isDown(int virtualKey) const
{
    if (!m_held->app || virtualKey <= 0 || virtualKey > virtual_key::kLast)
        return false;
    // The high bit is set while the key is down; the low bit is a lock key's toggle state.
    return (::GetKeyState(virtualKey) & 0x8000) != 0;
}

bool KeyStateTracker::anyDown() const
{
    if (!m_held->app)
        return false;
    // The same state as GetKeyState's, every code at once.
    BYTE state[256];
    if (!::GetKeyboardState(state)) {
        for (int code = 1; code <= virtual_key::kLast; ++code)
            if (isDown(code))
                return true;
        return false;
    }
    for (int code = 1; code <= virtual_key::kLast; ++code)
        if (state[code] & 0x80)
            return true;
    return false;
}

bool KeyStateTracker::eventFilter(QObject* watched, QEvent* event)
{
    return QObject::eventFilter(watched, event);
}

} // namespace kalvet
