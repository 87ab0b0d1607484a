#pragma once

#include <QObject>
#include <QPointer>
#include <Qt>

#include <cstdint>
#include <map>

class QCoreApplication;
class QKeyEvent;

namespace kalvet {

/// Keeps which keys and mouse buttons this program's own input has left held down,
/// read by Windows virtual-key code (0..255) the way GetKeyState reports the
/// synchronous key state. It watches every event of the application through an
/// application-wide event filter, so input going to a modal box counts as well.
/// Everything reads as up again when the application loses activation, because
/// the releases made while another program has the input never reach us.
class KeyStateTracker final : public QObject
{
    Q_OBJECT

public:
    /// Code reported for a held key that has no virtual-key code of its own
    /// (a Cyrillic letter, an unknown key); Windows uses 0xFF the same way.
    static constexpr int UnmappedKey = 0xFF;

    explicit KeyStateTracker(QObject* parent = nullptr);

    /// Starts watching the input of `app` (moves the filter if it was installed elsewhere).
    void install(QCoreApplication* app);

    /// True while the key or button with this virtual-key code is held:
    /// 1 left, 2 right, 4 middle, 5 and 6 the extra mouse buttons, other codes keys.
    /// Code 0 and codes outside 0..255 always read as up.
    bool isDown(int virtualKey) const;

    /// Windows virtual-key code for a Qt key; `keypad` for keys of the numeric keypad.
    /// Keys without a code give UnmappedKey.
    static int virtualKeyFor(int qtKey, bool keypad);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keyPressed(const QKeyEvent& event);
    void keyReleased(const QKeyEvent& event);
    void clear();

    QPointer<QCoreApplication> m_app;
    /// Held keys: physical key identity -> virtual-key code recorded at the press.
    std::map<std::uint64_t, int> m_heldKeys;
    Qt::MouseButtons m_heldButtons;
};

} // namespace kalvet
