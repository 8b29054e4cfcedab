#pragma once

#include "store/file_system.h"

namespace ui {

// Runs the program inside the QApplication already made: creates the data file if it is
// missing, shows the main window and runs the event loop until the window is closed.
// Returns the exit status; 1 when the data file could not be created (after saying why).
int run(store::FileSystem& file_system = store::system_file_system());

// Sets what the window's layout is measured with: the Fusion style, and "Helvetica" drawn by
// Liberation Sans, a font with Helvetica's widths and a line height that lets the form end
// above the buttons. Where a real Helvetica is installed, it is used instead.
void set_up_look();

}  // namespace ui
