#pragma once
// The 14 standard fonts a PDF may use without embedding or describing them:
// which one a /BaseFont names, and their glyph widths and built-in encodings,
// read at first use from the metric-compatible URW fonts' AFM files.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qd::pdf {

enum class StandardFont : std::uint8_t {
  courier,
  courier_bold,
  courier_oblique,
  courier_bold_oblique,
  helvetica,
  helvetica_bold,
  helvetica_oblique,
  helvetica_bold_oblique,
  times_roman,
  times_bold,
  times_italic,
  times_bold_italic,
  symbol,
  zapf_dingbats,
};
inline constexpr std::size_t STANDARD_FONT_COUNT = 14;

// The standard font a /BaseFont names, allowing a subset prefix ("ABCDEF+")
// and the names Windows producers write for the same faces ("Arial,Bold",
// "TimesNewRomanPS-ItalicMT", "CourierNew"). None for any other font.
std::optional<StandardFont> standard_font(std::string_view base_font);

struct FontMetrics {
  std::unordered_map<std::string, double> widths;  // glyph name to advance, in thousandths of an em
  std::array<std::string, 256> encoding;           // the font's own encoding: glyph name per code, "" when unused
};

// Empty metrics when the AFM file is missing or unreadable.
const FontMetrics& standard_metrics(StandardFont font);

namespace detail {

inline constexpr std::string_view URW_DIR = "/usr/share/fonts/type1/urw-base35";

// The AFM file name of the URW face that stands in for the font.
std::string_view metrics_file(StandardFont font);

// The "C code ; WX width ; N name ; ..." lines of an AFM file.
FontMetrics read_afm(const std::filesystem::path& file);

}  // namespace detail

}  // namespace qd::pdf
