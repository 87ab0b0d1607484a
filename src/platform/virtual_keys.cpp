#include "platform/key_state.h"

#include <Qt>

// Windows virtual-key codes for Qt keys: shared by every platform, since the grid reports
// released keys by these codes and the idle countdown reads held keys by them.

namespace kalvet {

namespace {

/// Keys that Qt reports differently on the numeric keypad.
int keypadVirtualKey(int qtKey)
{
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 0x60 + (qtKey - Qt::Key_0); // VK_NUMPAD0..9
    switch (qtKey) {
    case Qt::Key_Asterisk: return 0x6A; // VK_MULTIPLY
    case Qt::Key_Plus: return 0x6B;     // VK_ADD
    case Qt::Key_Minus: return 0x6D;    // VK_SUBTRACT
    case Qt::Key_Period:
    case Qt::Key_Comma: return 0x6E; // VK_DECIMAL
    case Qt::Key_Slash: return 0x6F; // VK_DIVIDE
    default: return 0;               // same code as the main keyboard
    }
}

/// Keys whose Windows code follows from a contiguous range of Qt keys.
int rangeVirtualKey(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey; // letters: the same codes 0x41..0x5A
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return qtKey; // digits: the same codes 0x30..0x39
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1); // VK_F1..VK_F24
    return 0;
}

/// Keys with a code of their own; shifted symbols count as the key of a US layout
/// that types them, because the virtual-key code names the key, not the character.
int namedVirtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return virtual_key::kPageUp;
    case Qt::Key_PageDown: return virtual_key::kPageDown;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return virtual_key::kLeft;
    case Qt::Key_Up: return virtual_key::kUp;
    case Qt::Key_Right: return virtual_key::kRight;
    case Qt::Key_Down: return virtual_key::kDown;
    case Qt::Key_Select: return 0x29;
    case Qt::Key_Printer: return 0x2A;
    case Qt::Key_Execute: return 0x2B;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Help: return 0x2F;
    case Qt::Key_ParenRight: return 0x30;
    case Qt::Key_Exclam: return 0x31;
    case Qt::Key_At: return 0x32;
    case Qt::Key_NumberSign: return 0x33;
    case Qt::Key_Dollar: return 0x34;
    case Qt::Key_Percent: return 0x35;
    case Qt::Key_AsciiCircum: return 0x36;
    case Qt::Key_Ampersand: return 0x37;
    case Qt::Key_Asterisk: return 0x38;
    case Qt::Key_ParenLeft: return 0x39;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return 0x5B;
    case Qt::Key_Super_R: return 0x5C;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_Sleep: return 0x5F;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    case Qt::Key_Back: return 0xA6;
    case Qt::Key_Forward: return 0xA7;
    case Qt::Key_Refresh: return 0xA8;
    case Qt::Key_Stop: return 0xA9;
    case Qt::Key_Search: return 0xAA;
    case Qt::Key_Favorites: return 0xAB;
    case Qt::Key_HomePage: return 0xAC;
    case Qt::Key_VolumeMute: return 0xAD;
    case Qt::Key_VolumeDown: return 0xAE;
    case Qt::Key_VolumeUp: return 0xAF;
    case Qt::Key_MediaNext: return 0xB0;
    case Qt::Key_MediaPrevious: return 0xB1;
    case Qt::Key_MediaStop: return 0xB2;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause: return 0xB3;
    case Qt::Key_LaunchMail: return 0xB4;
    case Qt::Key_LaunchMedia: return 0xB5;
    case Qt::Key_Launch0: return 0xB6;
    case Qt::Key_Launch1: return 0xB7;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA; // VK_OEM_1
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0xBB; // VK_OEM_PLUS
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC; // VK_OEM_COMMA
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD; // VK_OEM_MINUS
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE; // VK_OEM_PERIOD
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF; // VK_OEM_2
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0; // VK_OEM_3
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB; // VK_OEM_4
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC; // VK_OEM_5
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD; // VK_OEM_6
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE; // VK_OEM_7
    default: return 0;
    }
}

} // namespace

int KeyStateTracker::virtualKeyFor(int qtKey, bool keypad)
{
    if (keypad) {
        if (const int code = keypadVirtualKey(qtKey))
            return code;
    }
    if (const int code = rangeVirtualKey(qtKey))
        return code;
    if (const int code = namedVirtualKey(qtKey))
        return code;
    return kUnmappedKey;
}

} // namespace kalvet
