#pragma once
// The base encodings of simple fonts: for each one-byte code, the glyph name
// and the Unicode text it stands for. Built once per process from the
// machine's own sources:
//   Standard, Symbol, ZapfDingbats  the encodings of the URW standard-font AFMs
//   WinAnsi, MacRoman               ICU's windows-1252 and macintosh converters
//   PDFDoc                          qpdf's PDFDocEncoding decoder
// Glyph names come from the AFMs, or from the glyph list for a character.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qd::pdf {

enum class BaseEncoding : std::uint8_t { standard, win_ansi, mac_roman, mac_expert, pdf_doc, symbol, zapf_dingbats };

struct EncodedGlyph {
  std::string name;     // "" for a code the encoding leaves unused
  std::u32string text;  // what the glyph stands for; "" when unknown
};
using EncodingTable = std::array<EncodedGlyph, 256>;

// All codes unused when the machine lacks the encoding's source; MacExpert
// has no source on the machine and is always empty.
const EncodingTable& base_encoding(BaseEncoding encoding);

// The encoding a PDF names in /Encoding or /BaseEncoding ("WinAnsiEncoding").
std::optional<BaseEncoding> base_encoding_named(std::string_view name);

}  // namespace qd::pdf
