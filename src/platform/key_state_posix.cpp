#include "platform/key_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <map>

namespace kalvet {

namespace {

/// Identity of the physical key behind a key event, so that a release finds its press even
/// when the modifiers changed in between (Shift+1 pressed as '!', released as '1').
/// The native scan code names the key where the platform gives one; otherwise the Qt key,
/// and for keys Qt does not know, the character they typed.
std::uint64_t keyIdentity(const QKeyEvent& event)
{
    constexpr std::uint64_t kByQtKey = std::uint64_t{1} << 32;
    constexpr std::uint64_t kByText = std::uint64_t{2} << 32;
    if (event.nativeScanCode() != 0)
        return event.nativeScanCode();
    if (event.key() == Qt::Key_unknown && !event.text().isEmpty())
        return kByText | event.text().at(0).unicode();
    return kByQtKey | static_cast<std::uint32_t>(event.key());
}

Qt::MouseButton buttonForVirtualKey(int virtualKey)
{
    switch (virtualKey) {
    case virtual_key::kLeftButton: return Qt::LeftButton;
    case virtual_key::kRightButton: return Qt::RightButton;
    case virtual_key::kMiddleButton: return Qt::MiddleButton;
    case virtual_key::kExtraButton1: return Qt::ExtraButton1;
    case virtual_key::kExtraButton2: return Qt::ExtraButton2;
    default: return Qt::NoButton;
    }
}

constexpr Qt::MouseButtons kTrackedButtons
    = Qt::LeftButton | Qt::RightButton | Qt::MiddleButton | Qt::ExtraButton1 | Qt::ExtraButton2;

} // namespace

struct KeyStateTracker::HeldInput {
    void keyPressed(const QKeyEvent& event);
    void keyReleased(const QKeyEvent& event);
    void clear();

    QPointer<QCoreApplication> app;
    /// Held keys: physical key identity -> virtual-key code recorded at the press.
    std::map<std::uint64_t, int> keys;
    Qt::MouseButtons buttons;
};

KeyStateTracker::KeyStateTracker(QObject* parent) : QObject(parent), m_held(std::make_unique<HeldInput>()) {}

KeyStateTracker::~KeyStateTracker() = default;

void KeyStateTracker::install(QCoreApplication* app)
{
    if (m_held->app)
        m_held->app->removeEventFilter(this);
    m_held->app = app;
    if (app)
        app->installEventFilter(this);
}

bool KeyStateTracker::isDown(int virtualKey) const
{
    if (virtualKey <= 0 || virtualKey > virtual_key::kLast)
        return false;
    if (const Qt::MouseButton button = buttonForVirtualKey(virtualKey); button != Qt::NoButton)
        return m_held->buttons.testFlag(button);
    return std::any_of(m_held->keys.begin(), m_held->keys.end(),
                       [virtualKey](const auto& held) { return held.second == virtualKey; });
}

bool KeyStateTracker::anyDown() const
{
    // Every held key has a code (unmapped keys kUnmappedKey), and every tracked button one of
    // the button codes.
    return !m_held->keys.empty() || (m_held->buttons & kTrackedButtons) != Qt::NoButton;
}

bool KeyStateTracker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: m_held->keyPressed(*static_cast<QKeyEvent*>(event)); break;
    case QEvent::ShortcutOverride: {
        // The only sign of a press that a shortcut consumes. Qt also puts one without a scan
        // code in front of a key press sent by the program itself; the press follows then.
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (key.nativeScanCode() != 0)
            m_held->keyPressed(key);
        break;
    }
    case QEvent::KeyRelease: m_held->keyReleased(*static_cast<QKeyEvent*>(event)); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
        m_held->buttons |= static_cast<QMouseEvent*>(event)->button() & kTrackedButtons;
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease: m_held->buttons &= ~static_cast<QMouseEvent*>(event)->button(); break;
    case QEvent::ApplicationDeactivate: m_held->clear(); break;
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
            m_held->clear();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyStateTracker::HeldInput::keyPressed(const QKeyEvent& event)
{
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    // An auto-repeated press of a held key keeps the code recorded at the first press.
    keys.try_emplace(keyIdentity(event), virtualKeyFor(event.key(), keypad));
}

void KeyStateTracker::HeldInput::keyReleased(const QKeyEvent& event)
{
    // Auto-repeat sends release/press pairs while the key stays held.
    if (event.isAutoRepeat())
        return;
    if (keys.erase(keyIdentity(event)) != 0)
        return;
    // Without a scan code a key may come back under another Qt key than it went down with;
    // release whatever holds the same virtual-key code rather than leave a key stuck.
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    const int code = virtualKeyFor(event.key(), keypad);
    std::erase_if(keys, [code](const auto& held) { return held.second == code; });
}

void KeyStateTracker::HeldInput::clear()
{
    keys.clear();
    buttons = Qt::NoButton;
}

} // namespace kalvet
