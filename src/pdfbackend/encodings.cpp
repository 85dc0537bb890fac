#include "pdfbackend/encodings.h"

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QUtil.hh>
#include <unicode/ucnv.h>

#include <memory>
#include <mutex>

#include "pdfbackend/glyph_names.h"
#include "pdfbackend/std_metrics.h"

namespace qd::pdf {

namespace {

constexpr std::size_t ENCODING_COUNT = 7;

EncodedGlyph glyph_for(char32_t c) { return {glyph_name_for(c), std::u32string(1, c)}; }

EncodedGlyph glyph_named(std::string name, bool dingbats = false) {
  std::u32string text = glyph_name_text(name, dingbats);
  return {std::move(name), std::move(text)};
}

EncodingTable from_font(StandardFont font) {
  EncodingTable table;
  const FontMetrics& metrics = standard_metrics(font);
  for (std::size_t code = 0; code < 256; ++code) {
    if (!metrics.encoding[code].empty()) {
      table[code] = glyph_named(metrics.encoding[code], font == StandardFont::zapf_dingbats);
    }
  }
  return table;
}

// The character ICU's converter gives for one byte, none when it gives none.
std::optional<char32_t> code_page_char(UConverter* converter, unsigned char byte) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  const char source = static_cast<char>(byte);
  std::array<UChar, 4> target{};
  const int32_t length = ucnv_toUChars(converter, target.data(), target.size(), &source, 1, &status);
  if (U_FAILURE(status) || length != 1) return std::nullopt;
  return static_cast<char32_t>(target[0]);
}

// Printable codes (0x20 and above) as the code page reads them. Control
// characters have no glyph, and nothing below 0x20 is encoded in PDF's tables.
EncodingTable from_code_page(const char* converter_name) {
  EncodingTable table;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(converter_name, &status), &ucnv_close);
  if (U_FAILURE(status) || !converter) return table;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return table;
  for (std::size_t code = 0x20; code < 256; ++code) {
    const auto c = code_page_char(converter.get(), static_cast<unsigned char>(code));
    if (c && !(*c == 0x7F || (*c >= 0x80 && *c <= 0x9F) || *c == 0xFFFD)) table[code] = glyph_for(*c);
  }
  return table;
}

EncodingTable win_ansi() {
  EncodingTable table = from_code_page("windows-1252");
  // PDF's WinAnsiEncoding reads the no-break space and the soft hyphen as the
  // ordinary glyphs it draws there, and maps every code it leaves unused above
  // 0x20 to the bullet.
  table[0xA0] = glyph_named("space");
  table[0xAD] = glyph_named("hyphen");
  for (std::size_t code = 0x21; code < 256; ++code) {
    if (table[code].name.empty()) table[code] = glyph_named("bullet");
  }
  return table;
}

EncodingTable mac_roman() {
  EncodingTable table = from_code_page("macintosh");
  // PDF's MacRomanEncoding is the Mac OS Roman of before the euro: 0xDB is
  // the currency sign. Its 0xCA (the no-break space) is drawn as a space.
  // The code page's math symbols and Apple logo, which PDF's table leaves
  // out, are kept: they are what a Mac producer meant by those codes.
  table[0xDB] = glyph_named("currency");
  table[0xCA] = glyph_named("space");
  return table;
}

EncodingTable pdf_doc() {
  EncodingTable table;
  for (std::size_t code = 0x18; code < 256; ++code) {
    const std::string utf8 = QUtil::pdf_doc_to_utf8(std::string(1, static_cast<char>(code)));
    std::size_t pos = 0;
    bool error = false;
    const unsigned long c = QUtil::get_next_utf8_codepoint(utf8, pos, error);
    // The decoder gives U+FFFD for the codes PDFDocEncoding leaves undefined;
    // below 0x18 and at 0x7F it passes control characters through.
    if (error || pos != utf8.size() || c == 0xFFFD || (c >= 0x18 && c < 0x20) || c == 0x7F) continue;
    table[code] = glyph_for(static_cast<char32_t>(c));
  }
  return table;
}

EncodingTable build(BaseEncoding encoding) {
  switch (encoding) {
    case BaseEncoding::standard:
      // The URW faces of the non-symbolic standard fonts all carry
      // StandardEncoding as their own encoding.
      return from_font(StandardFont::helvetica);
    case BaseEncoding::symbol: {
      EncodingTable table = from_font(StandardFont::symbol);
      // The URW face puts the Apple logo at 0x80; PDF's Symbol encoding has it
      // at 0xF0 and nothing at 0x80.
      if (table[0x80].name == "apple" && table[0xF0].name.empty()) std::swap(table[0x80], table[0xF0]);
      return table;
    }
    case BaseEncoding::zapf_dingbats:
      return from_font(StandardFont::zapf_dingbats);
    case BaseEncoding::win_ansi:
      return win_ansi();
    case BaseEncoding::mac_roman:
      return mac_roman();
    case BaseEncoding::pdf_doc:
      return pdf_doc();
    case BaseEncoding::mac_expert:
      break;
  }
  // MacExpertEncoding (the expert sets' small capitals and old-style figures)
  // exists in no file or converter on the machine; its codes stay unknown.
  return {};
}

}  // namespace

const EncodingTable& base_encoding(BaseEncoding encoding) {
  static std::array<std::once_flag, ENCODING_COUNT> once;
  static std::array<EncodingTable, ENCODING_COUNT> tables;
  const auto index = static_cast<std::size_t>(encoding);
  std::call_once(once[index], [index, encoding] { tables[index] = build(encoding); });
  return tables[index];
}

std::optional<BaseEncoding> base_encoding_named(std::string_view name) {
  if (name == "StandardEncoding") return BaseEncoding::standard;
  if (name == "WinAnsiEncoding") return BaseEncoding::win_ansi;
  if (name == "MacRomanEncoding") return BaseEncoding::mac_roman;
  if (name == "MacExpertEncoding") return BaseEncoding::mac_expert;
  if (name == "PDFDocEncoding") return BaseEncoding::pdf_doc;
  return std::nullopt;
}

}  // namespace qd::pdf
