#pragma once

namespace kalvet {

class TForm1;

/// Runs the program on its main window: the start-up steps (FormCreate, guarded), then shows the
/// window and runs the event loop until a close request. A close request made before the loop
/// runs (from inside a box the start-up steps raised) ends the program as well, and the window is
/// never shown. Returns the program's exit code, always 0.
int runMainWindow(TForm1& form);

} // namespace kalvet
