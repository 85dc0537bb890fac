#pragma once
// What the desktop front end is called and how big its window is, and where the
// running program was installed from.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/version.h"

namespace qd::app {

inline constexpr std::string_view APP_TITLE = "Quirelle Davoz";
// project()'s version in CMakeLists.txt, through the generated app/version.h.
inline constexpr std::string_view VERSION = PROJECT_VERSION;
// The window's content size; every frame of the window is laid out in it.
inline constexpr int W = 700;
inline constexpr int H = 624;
// Marks what belongs to the other edition.
inline constexpr std::string_view TAG = "RAREDUVU";
// How often the window drains the worker's messages.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{150};

// An installed copy is PREFIX/bin/quirelle-davoz with its data in
// PREFIX/share/quirelle-davoz; a copy run from a build folder is not packaged.
struct Packaging {
  bool packaged = false;
  std::optional<std::filesystem::path> data_dir;  // PREFIX/share/quirelle-davoz
};

Packaging packaging_of(const std::filesystem::path& executable);

// The packaging of this process (from /proc/self/exe).
Packaging current_packaging();

// The version the window and the self test show. An installed copy carries no
// version file of its own, so this is VERSION either way.
std::string app_version();

}  // namespace qd::app
