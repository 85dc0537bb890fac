// Bold and italic as an embedded font program states them, for fonts whose
// names say nothing about their style.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pdfbackend/font_info.h"
#include "pdfbackend/freetype_face.h"
#include "pdfbackend/pdf_font.h"
#include "pdfbackend/read_problems.h"

namespace qd::pdf::detail {
namespace {

// The clear text of a Type 1 program states /Weight and /ItalicAngle near its
// start; searching further would only read the encrypted part.
constexpr std::size_t TYPE1_SEARCH_BYTES = 4096;

constexpr FT_UShort FS_SELECTION_BOLD = 1 << 5;
constexpr FT_UShort FS_SELECTION_ITALIC_OR_OBLIQUE = (1 << 0) | (1 << 9);
constexpr FT_UShort MAC_STYLE_BOLD = 1 << 0;
constexpr FT_UShort MAC_STYLE_ITALIC = 1 << 1;

using detail::OpenedFace;
using detail::open_face;

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The number of the first "/ItalicAngle <white space> <number>" in `text`;
// none when there is no such text. Throws when the number does not parse.
std::optional<double> type1_italic_angle(std::string_view text) {
  constexpr std::string_view KEY = "/ItalicAngle";
  for (std::size_t at = text.find(KEY); at != std::string_view::npos; at = text.find(KEY, at + 1)) {
    std::size_t pos = at + KEY.size();
    const std::size_t spaces = pos;
    while (pos < text.size() && is_white_space(text[pos])) ++pos;
    if (pos == spaces) continue;
    const std::size_t number = pos;
    if (pos < text.size() && text[pos] == '-') ++pos;
    const std::size_t digits = pos;
    while (pos < text.size() && is_number_char(text[pos])) ++pos;
    if (pos == digits) continue;
    double angle = 0;
    const auto [end, error] = std::from_chars(text.data() + number, text.data() + pos, angle);
    if (error != std::errc() || end != text.data() + pos) {
      throw std::invalid_argument("unreadable /ItalicAngle in a Type 1 program");
    }
    return angle;
  }
  return std::nullopt;
}

void add_type1_style(const std::string& program, QPDFObjectHandle stream_dict, int& bits) {
  std::string_view text = program;
  const double length1 = num(stream_dict.getKey("/Length1")).value_or(0);
  if (length1 >= 1 && length1 < static_cast<double>(text.size())) {
    text = text.substr(0, static_cast<std::size_t>(length1));
  }
  text = text.substr(0, std::min(text.size(), TYPE1_SEARCH_BYTES));
  if (text.find("/Weight (Bold)") != std::string_view::npos ||
      text.find("/Weight (Black)") != std::string_view::npos) {
    bits |= FLAG_BOLD;
  }
  const std::optional<double> angle = type1_italic_angle(text);
  if (angle && *angle != 0) bits |= FLAG_ITALIC;
}

void add_cff_style(const std::string& program, int& bits) {
  const OpenedFace opened = open_face(program);
  if (!opened.face) return;
  // FreeType also opens OpenType and Type 1 files; only a bare CFF font set counts.
  const char* format = FT_Get_Font_Format(opened.face.get());
  if (FT_IS_SFNT(opened.face.get()) || format == nullptr || std::strcmp(format, "CFF") != 0) return;
  PS_FontInfoRec info{};
  if (FT_Get_PS_Font_Info(opened.face.get(), &info) != 0) return;
  if (info.weight != nullptr &&
      (std::strcmp(info.weight, "Bold") == 0 || std::strcmp(info.weight, "Black") == 0)) {
    bits |= FLAG_BOLD;
  }
  if (info.italic_angle != 0) bits |= FLAG_ITALIC;
}

void add_sfnt_style(const std::string& program, int& bits) {
  const OpenedFace opened = open_face(program);
  if (!opened.face) return;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(opened.face.get(), FT_SFNT_OS2))) {
    if (os2->fsSelection & FS_SELECTION_BOLD) bits |= FLAG_BOLD;
    if (os2->fsSelection & FS_SELECTION_ITALIC_OR_OBLIQUE) bits |= FLAG_ITALIC;
  } else if (const auto* head =
                 static_cast<const TT_Header*>(FT_Get_Sfnt_Table(opened.face.get(), FT_SFNT_HEAD))) {
    if (head->Mac_Style & MAC_STYLE_BOLD) bits |= FLAG_BOLD;
    if (head->Mac_Style & MAC_STYLE_ITALIC) bits |= FLAG_ITALIC;
  }
}

// Decoded in a bounded way: a program that inflates to gigabytes is no font.
std::string decoded_data(QPDFObjectHandle stream) {
  auto program = stream_bytes(stream, MAX_FONT_PROGRAM_BYTES);
  if (!program) throw std::runtime_error("font program unreadable or too large");
  return std::move(*program);
}

}  // namespace

int program_style(QPDFObjectHandle descriptor, std::vector<std::string>* problems) {
  int bits = 0;
  try {
    if (!descriptor.isDictionary()) return bits;
    for (const char* key : {"/FontFile2", "/FontFile3", "/FontFile"}) {
      auto stream = descriptor.getKey(key);
      if (!stream.isStream()) continue;
      const std::string program = decoded_data(stream);
      const std::string subtype = name_text(stream.getDict().getKey("/Subtype"));
      if (std::string_view(key) == "/FontFile") {
        add_type1_style(program, stream.getDict(), bits);
      } else if (std::string_view(key) == "/FontFile3" &&
                 (subtype == "Type1C" || subtype == "CIDFontType0C")) {
        add_cff_style(program, bits);
      } else {
        add_sfnt_style(program, bits);
      }
      break;
    }
  } catch (const std::exception&) {
    // A damaged program or stream: keep what was read before the damage.
    if (problems) add_problem(*problems, "embedded font program could not be read - its style taken from its name");
  }
  return bits;
}

}  // namespace qd::pdf::detail
