#include "pdfbackend/font_info.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "pdfbackend/read_problems.h"
#include "text/text.h"

namespace qd::pdf {
namespace {

// Span font names go into Word documents, whose font names follow the Windows
// limit of 31 characters; bytes are counted so that any script stays inside it.
constexpr std::size_t NAME_BYTES = 31;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The first `limit` bytes of UTF-8 text, less a character the cut would split.
std::string cut_utf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && is_continuation(text[end])) --end;
  text.resize(end);
  return text;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

int style_from_name(std::string_view raw_name) {
  int flags = 0;
  if (contains(raw_name, "Bold")) flags |= FLAG_BOLD;
  if (contains(raw_name, "Italic") || contains(raw_name, "Oblique")) flags |= FLAG_ITALIC;
  return flags;
}

// A PDF number used as an integer: truncated, and kept in range so that a
// damaged file cannot make the conversion undefined.
template <typename Int>
Int to_integer(double value) {
  if (std::isnan(value)) return 0;
  const double low = static_cast<double>(std::numeric_limits<Int>::min());
  const double high = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= low) return std::numeric_limits<Int>::min();
  if (value >= high) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// The entries of an array as numbers, anything else counting as 0; empty for a
// value that is not an array.
std::vector<double> numbers_of(QPDFObjectHandle array) {
  std::vector<double> numbers;
  if (!array.isArray()) return numbers;
  for (auto& item : array.aitems()) numbers.push_back(detail::num(item).value_or(0));
  return numbers;
}

// A Type 0 font keeps its name and descriptor in its first descendant.
QPDFObjectHandle descendant_or_self(QPDFObjectHandle font, std::vector<std::string>& problems) {
  try {
    auto descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0) {
      auto first = descendants.getArrayItem(0);
      if (first.isDictionary()) return first;
    }
  } catch (const std::exception&) {
    // A reference qpdf cannot resolve: the font itself is the source.
    add_problem(problems, "descendant font could not be read - name and metrics taken from the font itself");
  }
  return font;
}

QPDFObjectHandle descriptor_of(QPDFObjectHandle source, std::vector<std::string>& problems) {
  try {
    auto descriptor = source.getKey("/FontDescriptor");
    if (descriptor.isDictionary()) return descriptor;
  } catch (const std::exception&) {
    // Read as an empty descriptor, like a missing one.
    add_problem(problems, "descriptor could not be read - default ascent, descent and style used");
  }
  return QPDFObjectHandle::newDictionary();
}

std::string raw_name(std::optional<int> objid, QPDFObjectHandle font, QPDFObjectHandle source, bool type3) {
  if (type3) {
    if (font.hasKey("/Name")) return detail::name_text(font.getKey("/Name"));
    if (objid) return "Type3 (" + std::to_string(*objid) + " 0 R)";
    return "Type3";
  }
  std::string name = detail::name_text(source.getKey("/BaseFont"));
  if (name.empty()) name = detail::name_text(font.getKey("/BaseFont"));
  if (name.empty()) name = "Unknown";
  return name;
}

// Type 3 glyphs live in their own space: the font matrix scales the glyph box to em.
void set_type3_metrics(QPDFObjectHandle font, FontInfo& info) {
  const std::vector<double> box =
      font.hasKey("/FontBBox") ? numbers_of(font.getKey("/FontBBox")) : std::vector<double>(4, 0.0);
  const std::vector<double> matrix = font.hasKey("/FontMatrix")
                                         ? numbers_of(font.getKey("/FontMatrix"))
                                         : std::vector<double>{0.001, 0, 0, 0.001, 0, 0};
  const double scale = matrix.size() >= 4 && matrix[3] != 0 ? matrix[3] : 0.001;
  if (box.size() == 4 && box[3] != box[1]) {
    info.ascender = box[3] * scale;
    info.descender = box[1] * scale;
  } else {
    info.ascender = 0.8;
    info.descender = -0.2;
  }
}

const detail::StandardFace& standard_metrics(std::string_view face) {
  for (const auto& row : detail::STANDARD) {
    if (row.name == face) return row;
  }
  throw std::logic_error("not a standard face: " + std::string(face));
}

// Descriptors often carry /Ascent 0 /Descent 0 or only one of the two; such
// values would give zero-height glyph boxes, so they count as missing.
bool usable(std::optional<double> ascent, std::optional<double> descent) {
  return ascent && descent && *ascent - *descent > 0.01;
}

void read_widths(QPDFObjectHandle font, QPDFObjectHandle descriptor, FontInfo& info) {
  try {
    auto array = font.getKey("/Widths");
    if (!array.isArray()) return;
    std::vector<double> widths = numbers_of(array);
    const int first_char = to_integer<int>(detail::num(font.getKey("/FirstChar")).value_or(0));
    const std::optional<double> missing_width = detail::num(descriptor.getKey("/MissingWidth"));
    info.widths = std::move(widths);
    info.first_char = first_char;
    info.missing_width = missing_width;
  } catch (const std::exception&) {
    // No width table; glyph collection then uses the parser's own widths.
    add_problem(info.problems, "widths could not be read - default widths used");
  }
}

}  // namespace

FontInfo make_font_info(std::optional<int> objid, QPDFObjectHandle font_dict) {
  if (!font_dict.isDictionary()) throw std::invalid_argument("font object is not a dictionary");
  FontInfo info;
  const std::string subtype = detail::name_text(font_dict.getKey("/Subtype"));
  info.type3 = subtype == "Type3";

  QPDFObjectHandle source = font_dict;
  if (subtype == "Type0") {
    source = descendant_or_self(font_dict, info.problems);
    info.vertical = detail::name_text(font_dict.getKey("/Encoding")).ends_with("-V");
  }
  QPDFObjectHandle descriptor = descriptor_of(source, info.problems);

  const std::string raw = raw_name(objid, font_dict, source, info.type3);
  info.name = detail::strip_subset(cut_utf8(raw, NAME_BYTES));

  const auto descriptor_flags =
      to_integer<std::int64_t>(detail::num(descriptor.getKey("/Flags")).value_or(0));
  const bool embedded =
      descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") || descriptor.hasKey("/FontFile3");
  int flags = style_from_name(raw);
  const std::optional<double> ascent = detail::num(descriptor.getKey("/Ascent"));
  const std::optional<double> descent = detail::num(descriptor.getKey("/Descent"));

  if (info.type3) {
    set_type3_metrics(font_dict, info);
  } else if (!embedded) {
    const auto& face = standard_metrics(detail::standard_face(detail::strip_subset(raw), descriptor_flags));
    flags |= face.flags;
    info.ascender = usable(ascent, descent) ? *ascent / 1000 : face.ascender;
    info.descender = usable(ascent, descent) ? *descent / 1000 : face.descender;
  } else {
    flags |= detail::program_style(descriptor, &info.problems);
    if (descriptor_flags & 2) flags |= FLAG_SERIF;
    if (descriptor_flags & 1) flags |= FLAG_MONO;
    info.ascender = usable(ascent, descent) ? *ascent / 1000 : 0.8;
    info.descender = usable(ascent, descent) ? *descent / 1000 : -0.2;
  }
  info.flags = flags;

  if ((subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") && font_dict.hasKey("/Widths")) {
    read_widths(font_dict, descriptor, info);
  }
  return info;
}

std::string_view strip_subset_prefix(std::string_view name) {
  if (name.size() < 7 || name[6] != '+') return name;
  const bool capitals = std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
  return capitals ? name.substr(7) : name;
}

namespace detail {

std::string_view standard_face(std::string_view name, std::int64_t descriptor_flags) {
  // The key ignores case, spaces and punctuation, so "Arial,Bold" and
  // "Courier New" find their families.
  std::string key;
  const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) continue;
    c = u_tolower(c);
    if (!u_isalnum(c)) continue;
    char utf8[U8_MAX_LENGTH];
    std::int32_t size = 0;
    U8_APPEND_UNSAFE(utf8, size, c);
    key.append(utf8, static_cast<std::size_t>(size));
  }
  const bool bold = contains(name, "Bold");
  const bool italic = contains(name, "Italic") || contains(name, "Oblique");
  const bool fixed_pitch = (descriptor_flags & 1) != 0;

  if (key.starts_with("symbol")) return "Symbol";
  if (contains(key, "dingbat")) return "ZapfDingbats";
  if (key.starts_with("helvetica") || key.starts_with("arial")) {
    return bold ? (italic ? "Helvetica-BoldOblique" : "Helvetica-Bold")
                : (italic ? "Helvetica-Oblique" : "Helvetica");
  }
  if (key.starts_with("courier") || fixed_pitch) {
    return bold ? (italic ? "Courier-BoldOblique" : "Courier-Bold")
                : (italic ? "Courier-Oblique" : "Courier");
  }
  if (key.starts_with("times")) {
    return bold ? (italic ? "Times-BoldItalic" : "Times-Bold") : (italic ? "Times-Italic" : "Times-Roman");
  }
  // An unknown family is drawn upright in Times whatever its name says; the
  // name's own bold and italic bits still reach the flags.
  return "Times-Roman";
}

std::string strip_subset(std::string_view name) {
  // Characters, not bytes: find where the 7th character starts.
  std::size_t seventh = std::string_view::npos;
  int characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!is_continuation(name[i]) && ++characters == 7) {
      seventh = i;
      break;
    }
  }
  if (seventh == std::string_view::npos || name[seventh] != '+') return std::string(name);
  std::size_t rest = seventh + 1;
  while (rest < name.size() && is_continuation(name[rest])) ++rest;
  if (rest == name.size()) return std::string(name);
  return std::string(name.substr(rest));
}

std::string name_text(QPDFObjectHandle value) {
  if (!value.isInitialized() || value.isNull()) return {};
  if (value.isName()) {
    std::string name = value.getName();
    if (name.starts_with('/')) name.erase(0, 1);
    return qd::text::is_utf8(name) ? name : qd::text::latin1_to_utf8(name);
  }
  if (value.isString()) return qd::text::latin1_to_utf8(value.getStringValue());
  return value.unparseResolved();
}

std::optional<double> num(QPDFObjectHandle value) {
  if (!value.isNumber()) return std::nullopt;
  return value.getNumericValue();
}

}  // namespace detail
}  // namespace qd::pdf
