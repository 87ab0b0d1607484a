#pragma once

#include <QObject>

#include <memory>

class QCoreApplication;

namespace kalvet {

/// Windows virtual-key codes the program names: keys and mouse buttons are read and reported by
/// these codes on every platform.
namespace virtual_key {
inline constexpr int kLeftButton = 0x01;   // VK_LBUTTON
inline constexpr int kRightButton = 0x02;  // VK_RBUTTON
inline constexpr int kMiddleButton = 0x04; // VK_MBUTTON
inline constexpr int kExtraButton1 = 0x05; // VK_XBUTTON1
inline constexpr int kExtraButton2 = 0x06; // VK_XBUTTON2
inline constexpr int kPageUp = 0x21;       // VK_PRIOR
inline constexpr int kPageDown = 0x22;     // VK_NEXT
inline constexpr int kLeft = 0x25;         // VK_LEFT
inline constexpr int kUp = 0x26;           // VK_UP
inline constexpr int kRight = 0x27;        // VK_RIGHT
inline constexpr int kDown = 0x28;         // VK_DOWN
/// The highest code.
inline constexpr int kLast = 0xFF;
} // namespace virtual_key

/// Which keys and mouse buttons this program's own input has left held down, read by Windows
/// virtual-key code (0..255): the synchronous key state.
/// On Windows it is GetKeyState itself. Elsewhere the tracker keeps that state: it watches
/// every event of the application through an application-wide event filter, so input going
/// to a modal box counts as well, and everything reads as up again when the application
/// loses activation, because the releases made while another program has the input never
/// reach us.
class KeyStateTracker final : public QObject {
    Q_OBJECT

public:
    /// Code reported for a held key that has no virtual-key code of its own
    /// (a Cyrillic letter, an unknown key); Windows uses 0xFF the same way.
    static constexpr int kUnmappedKey = virtual_key::kLast;

    explicit KeyStateTracker(QObject* parent = nullptr);
    ~KeyStateTracker() override;

    /// Starts watching the input of `app` (moves the filter if it was installed elsewhere);
    /// nullptr stops watching. Until installed, everything reads as up.
    void install(QCoreApplication* app);

    /// True while the key or button with this virtual-key code is held:
    /// 1 left, 2 right, 4 middle, 5 and 6 the extra mouse buttons, other codes keys.
    /// Code 0 and codes outside 0..255 always read as up.
    bool isDown(int virtualKey) const;
    /// True while any key or mouse button is held: isDown of some code from 1 to 255.
    bool anyDown() const;

    /// Windows virtual-key code for a Qt key; `keypad` for keys of the numeric keypad.
    /// Keys without a code give kUnmappedKey.
    static int virtualKeyFor(int qtKey, bool keypad);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// What the platform keeps of the held input on this program's behalf.
    struct HeldInput;
    std::unique_ptr<HeldInput> m_held;
};

} // namespace kalvet
