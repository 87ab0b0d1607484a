#pragma once

// Keys and mouse buttons held down, in the state the program reads when it asks which are held.

namespace kalvet::test {

/// Holds the key or button with this Windows virtual-key code down, or lets it go. On Windows
/// the program reads the thread's synchronous key state, which only input the thread takes from
/// the system's queue changes; the offscreen platform has no such input, so the test sets the
/// state as Windows would. Elsewhere the program follows the key and mouse events themselves,
/// which the test sends: there is nothing more to set. False when the system refuses.
bool setKeyHeld(int virtualKey, bool down);

/// Lets every key and button go (on Windows a state left by a failed test would stop the
/// program's idle countdown). False when the system refuses.
bool releaseAllKeys();

} // namespace kalvet::test
