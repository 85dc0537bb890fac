#pragma once
// The command line: `convert`, `inspect`, help and the version, on the same
// engine as the window.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qd::app {

// The words that start a command.
inline constexpr std::array<std::string_view, 3> COMMANDS = {"convert", "inspect", "help"};

// Runs the command line with the arguments after the program name; returns the exit code.
int run_cli(const std::vector<std::string>& args);

// The forms of the command line, shown after a usage error.
std::string usage_text();

// --help: what the program is, the usage and the exit codes.
std::string help_text();

// Shown instead of the window where there is no display to put it on.
inline constexpr std::string_view NO_DISPLAY_LINE =
    "quirelle-davoz: no display to open the window on; to convert without one, run: quirelle-davoz convert FILE.pdf";

}  // namespace qd::app
