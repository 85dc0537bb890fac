#pragma once
// Start-up of the desktop program: the window, or the self test.

namespace qd::app::qt {

// Opens the main window and runs the event loop; returns the exit code.
int run_window(int argc, char** argv);

// Runs the self test with a window-system connection (off screen when there is
// no display) and returns its exit code.
int run_selftest(int argc, char** argv);

}  // namespace qd::app::qt
