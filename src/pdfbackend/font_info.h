#pragma once
// What the PDF layer reports about one PDF font: the name shown for its text,
// its ascent and descent in em (which size every glyph box), its style flags
// and, for simple fonts, the /Widths table that glyph collection prefers.
//
// Built once per font object from the font dictionary, its descriptor and the
// beginning of an embedded font program; never from the glyph outlines.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// qpdf asks its users to say which of its pointer conventions they follow; 4 is
// the current one (std::shared_ptr throughout).
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDFObjectHandle.hh>

namespace qd::pdf {

// Style bits of a font, shared with the flags of text spans.
inline constexpr int FLAG_SUPERSCRIPT = 1;  // a span property; a font never has it
inline constexpr int FLAG_ITALIC = 2;
inline constexpr int FLAG_SERIF = 4;
inline constexpr int FLAG_MONO = 8;
inline constexpr int FLAG_BOLD = 16;

// A default-constructed FontInfo is the fallback used for a font that has none.
struct FontInfo {
  std::string name = "Unknown";  // at most 31 bytes of UTF-8, no subset tag
  double ascender = 0.8;         // em, positive upwards
  double descender = -0.2;       // em, negative below the baseline
  int flags = 0;                 // FLAG_* bits
  bool type3 = false;
  // Thousandths of an em for codes first_char, first_char + 1, ...; only for
  // Type1, MMType1 and TrueType fonts with a readable /Widths array.
  std::optional<std::vector<double>> widths;
  int first_char = 0;
  std::optional<double> missing_width;  // the descriptor's /MissingWidth
  bool vertical = false;                // Type 0 with an /Encoding name ending "-V"
  // What could not be read and what was used instead, one line each.
  std::vector<std::string> problems;

  friend bool operator==(const FontInfo&, const FontInfo&) = default;
};

// `objid` is the font resource's object number, absent for a font dictionary
// written directly in the resources; it names Type 3 fonts that have no /Name.
// Damaged descendant fonts, descriptors, widths and font programs are read
// around. Throws std::invalid_argument when `font_dict` is not a dictionary, and
// lets qpdf's exception through when the file breaks while the dictionary
// itself is read; the caller then uses detail::FALLBACK.
FontInfo make_font_info(std::optional<int> objid, QPDFObjectHandle font_dict);

// `name` without a subset prefix: six capital letters A-Z and a plus sign at
// its start. Every layer that matches a font name against installed faces or
// the standard fonts strips it this way.
std::string_view strip_subset_prefix(std::string_view name);

namespace detail {

inline constinit const FontInfo FALLBACK{};

// Metrics (em) and flags of a standard face, used for fonts that are not embedded.
struct StandardFace {
  std::string_view name;
  double ascender;
  double descender;
  int flags;
};

inline constexpr std::array<StandardFace, 14> STANDARD{{
    {"Helvetica", 1.075, -0.299, 0},
    {"Helvetica-Bold", 1.07, -0.307, FLAG_BOLD},
    {"Helvetica-Oblique", 1.07, -0.284, FLAG_ITALIC},
    {"Helvetica-BoldOblique", 1.073, -0.309, FLAG_BOLD | FLAG_ITALIC},
    {"Times-Roman", 1.053, -0.281, FLAG_SERIF},
    {"Times-Bold", 1.044, -0.341, FLAG_BOLD | FLAG_SERIF},
    {"Times-Italic", 0.951, -0.27, FLAG_ITALIC | FLAG_SERIF},
    {"Times-BoldItalic", 0.972, -0.324, FLAG_BOLD | FLAG_ITALIC | FLAG_SERIF},
    {"Courier", 0.932, -0.317, FLAG_MONO},
    {"Courier-Bold", 1.007, -0.393, FLAG_MONO | FLAG_BOLD},
    {"Courier-Oblique", 0.92, -0.317, FLAG_MONO | FLAG_ITALIC},
    {"Courier-BoldOblique", 0.997, -0.393, FLAG_MONO | FLAG_BOLD | FLAG_ITALIC},
    {"Symbol", 1.01, -0.293, 0},
    {"ZapfDingbats", 0.819, -0.144, 0},
}};

// The name of the STANDARD face that draws a font which is not embedded.
// `descriptor_flags` is the descriptor's /Flags; its FixedPitch bit picks Courier.
std::string_view standard_face(std::string_view name, std::int64_t descriptor_flags);

// FLAG_BOLD and FLAG_ITALIC as the embedded program of `descriptor` states them.
// A damaged program gives the bits read before the damage, and a line in
// `problems` when given; never throws.
int program_style(QPDFObjectHandle descriptor, std::vector<std::string>* problems = nullptr);

// `name` without a leading subset tag ("ABCDEF+"): when its 7th character is
// '+' and more characters follow, the first 7 go.
std::string strip_subset(std::string_view name);

// The text of a PDF value as UTF-8: a name's text (bytes that are not UTF-8
// read as Latin-1), a string's bytes read as Latin-1, "" for null or a missing
// entry, and PDF syntax for anything else. References are followed.
std::string name_text(QPDFObjectHandle value);

// An integer or real as a double, after following references; none otherwise.
std::optional<double> num(QPDFObjectHandle value);

}  // namespace detail
}  // namespace qd::pdf
