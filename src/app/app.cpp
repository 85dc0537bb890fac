/*
 * Tells an installed copy, with its data folder beside its binary, from one run elsewhere, and
 * gives the version string.
 */
#include "app/app.h"

#include <system_error>

namespace qd::app {

namespace fs = std::filesystem;

Packaging packaging_of(const fs::path& executable) {
  Packaging result;
  // Any other executable name or parent folder leaves the result unpackaged.
  if (executable.filename() != "quirelle-davoz" || executable.parent_path().filename() != "bin") return result;
  const fs::path data = executable.parent_path().parent_path() / "share" / "quirelle-davoz";
  std::error_code ec;
  if (fs::is_directory(data, ec)) {
    result.packaged = true;
    result.data_dir = data;
  }
  return result;
}

Packaging current_packaging() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // An unreadable link counts as not packaged.
  if (ec) return {};
  return packaging_of(exe);
}

std::string app_version() { return std::string(VERSION); }

}  // namespace qd::app
