#include "held_keys.h"

namespace kalvet::test {

// The program follows the key and mouse events the test sends (platform/key_state.h).

bool setKeyHeld(int, bool)
{
    return true;
}

bool releaseAllKeys()
{
    return true;
}

} // namespace kalvet::test
