#pragma once
// Start-up of the desktop program: the window, or the self test.
#include <string>
#include <vector>

namespace qd::app::qt {

// Opens the main window with `files` in its list and runs the event loop;
// returns the exit code. Without a display it says how to convert instead and
// returns the usage exit code.
int run_window(int argc, char** argv, const std::vector<std::string>& files);

// Runs the self test with a window-system connection (off screen when there is
// no display) and returns its exit code.
int run_selftest(int argc, char** argv);

}  // namespace qd::app::qt
