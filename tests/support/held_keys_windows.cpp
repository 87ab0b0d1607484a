#include "held_keys.h"

#include <windows.h>

namespace kalvet::test {

bool setKeyHeld(int virtualKey, bool down)
{
    // The high bit of a code's byte holds it down.
    BYTE state[256];
    if (!::GetKeyboardState(state))
        return false;
    state[virtualKey & 0xFF] = down ? 0x80 : 0;
    return ::SetKeyboardState(state) != 0;
}

bool releaseAllKeys()
{
    BYTE state[256] = {};
    return ::SetKeyboardState(state) != 0;
}

} // namespace kalvet::test
