#pragma once
// What the window remembers between runs: the output folder and the resolution,
// in the user's configuration folder (quirelle-davoz/quirelle-davoz.conf).
#include <filesystem>
#include <optional>

namespace qd::app::qt {

struct RememberedChoices {
  std::optional<std::filesystem::path> outdir;  // only while that folder still exists
  std::optional<int> dpi_index;                 // into text::DPI_VALUES
};

RememberedChoices remembered_choices();
void remember_outdir(const std::filesystem::path& dir);
void remember_dpi_index(int index);

}  // namespace qd::app::qt
