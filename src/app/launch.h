#pragma once
// What the program's arguments ask for: the window (with PDFs to list, as a
// file manager's "Open With" passes them), the self test, or the command line.
#include <string>
#include <vector>

namespace qd::app {

enum class Launch { window, selftest, command_line };

struct LaunchPlan {
  Launch launch = Launch::window;
  std::vector<std::string> args;   // the arguments with the launcher's "-psn_" ones dropped
  std::vector<std::string> files;  // for the window, made absolute
};

// Without arguments, or with files only, the window; --selftest first, the self
// test; anything else is the command line's. A word other than a command counts
// as a file when it ends in .pdf or names an existing file, so a mistyped
// command is still reported as one.
LaunchPlan plan_launch(const std::vector<std::string>& argv_after_program);

}  // namespace qd::app
