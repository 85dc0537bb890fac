#pragma once
// The command line: `convert`, `inspect` and help, on the same engine as the window.
#include <string>
#include <vector>

namespace qd::app {

// Runs the command line with the arguments after the program name; returns the exit code.
int run_cli(const std::vector<std::string>& args);

// Prints facts about one page as JSON (the `inspect` command); returns the exit code.
int run_inspect(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace qd::app
