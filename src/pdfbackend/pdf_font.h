#pragma once
// A font resource of a PDF as text extraction needs it: how shown bytes split
// into character codes, what each code stands for, and how far it advances.
//
// Loading is tolerant: a damaged part of a font (its widths, its ToUnicode
// map, its CMap) costs only that part, and the font answers from what is left.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdfbackend/cid_metrics.h"
#include "pdfbackend/cmap.h"
#include "pdfbackend/cmap_data.h"
#include "pdfbackend/encodings.h"
#include "pdfbackend/glyph_shapes.h"

namespace qd::pdf {

enum class FontKind : std::uint8_t { type1, mmtype1, truetype, type3, type0 };

// Immutable once loaded, so one font may be shared by every page that uses it.
class PdfFont {
  struct Token {};  // lets only load() construct

 public:
  // Throws std::invalid_argument when `font_dict` is not a dictionary; never
  // for a damaged font. A missing or unknown /Subtype reads as Type1. Glyphs
  // the embedded program leaves unnamed are read by their shapes only when
  // `installed` finds the face they were cut from.
  static std::shared_ptr<const PdfFont> load(QPDFObjectHandle font_dict, const InstalledFaceLookup& installed = {});
  explicit PdfFont(Token) {}

  FontKind kind() const { return kind_; }
  const std::string& base_font() const { return base_font_; }

  // Simple fonts: one byte per code. Type 0 fonts: by the CMap's codespace
  // ranges (see CMap::decode for bytes that match none).
  std::vector<CharCode> decode(std::string_view bytes) const;
  // True when a code may be longer than one byte.
  bool multibyte() const;
  bool vertical() const;
  // The CID a code selects; for a simple font the code itself.
  std::uint32_t cid(std::uint32_t code) const;

  // What the code stands for: its ToUnicode entry; else, for a simple font,
  // what its encoding's glyph name stands for; for a Type 0 font, the code
  // itself under a Unicode CMap (UniJIS-UCS2-H), else its CID's character
  // in the font's collection (Adobe-Japan1). None when nothing knows it.
  std::optional<std::u32string> unicode(std::uint32_t code) const;
  // What the code's glyph name in the encoding stands for, ToUnicode aside;
  // none for a Type 0 font. A ligature name gives several characters.
  std::optional<std::u32string> encoding_unicode(std::uint32_t code) const;
  // What the embedded font program says the code's glyph is, by its own
  // character map or glyph name, else by the glyph's shape in the installed
  // face of the font's family; none when it embeds no program or neither
  // says. The program is read at the first call, once per
  // font, and only fonts whose other sources run out get that far.
  std::optional<std::u32string> program_unicode(std::uint32_t code) const;

  // Horizontal advance in em (text space units per unit of font size):
  // /Widths (a Type 3 font's through its /FontMatrix), /W and /DW for Type 0,
  // the standard font's metrics for one without /Widths, /MissingWidth.
  // None when the font gives no width for the code.
  std::optional<double> advance(std::uint32_t code) const;
  // Advance down the column in em (positive downwards): −w1y ÷ 1000 from
  // /W2, else from /DW2 (default −1000, so 1 em).
  double vertical_advance(std::uint32_t code) const;
  // (vx, vy) in thousandths of an em: from /W2; else vx absent and vy from
  // /DW2 (default 880).
  std::pair<std::optional<double>, double> position_vector(std::uint32_t code) const;

  // What could not be read of the font, one line per part, each saying what
  // was used instead ("widths could not be read - default widths used"); the
  // embedded program's line appears once a code has needed the program.
  std::vector<std::string> problems() const;

 private:
  friend struct FontReader;
  struct Program;

  FontKind kind_ = FontKind::type1;
  std::string base_font_;
  std::shared_ptr<const CMap> to_unicode_;
  // Simple fonts: the encoding and the advance in em per code (NaN when unknown).
  std::vector<EncodedGlyph> encoding_;
  std::vector<double> advances_;
  // Type 0 fonts.
  std::shared_ptr<const CMap> cmap_;
  std::shared_ptr<const CollectionText> collection_;
  CidMetrics metrics_;
  // Shared rather than owned so that the class stays movable with a
  // once_flag inside; null when no program is embedded.
  std::shared_ptr<Program> program_;
  std::vector<std::string> problems_;  // met while loading
};

// The fonts of one document. A font given by reference is loaded once per
// object number; one given directly in the resources is loaded at each call.
// Not thread-safe: a document is read from one thread at a time.
class FontLoader {
 public:
  explicit FontLoader(InstalledFaceLookup installed = {}) : installed_(std::move(installed)) {}

  // Throws what PdfFont::load throws; a failed load is not remembered.
  std::shared_ptr<const PdfFont> font(std::optional<int> object_number, QPDFObjectHandle font_dict);

 private:
  InstalledFaceLookup installed_;
  std::unordered_map<int, std::shared_ptr<const PdfFont>> by_object_;
};

// Far beyond any embedded font program; a larger one is not read at all, for
// its encoding, its glyphs or its style.
inline constexpr std::size_t MAX_FONT_PROGRAM_BYTES = 16u << 20;

namespace detail {

// Decoded stream data, none when the stream cannot be decoded or its data
// would exceed `max_bytes` (a CMap of many megabytes is a decompression bomb,
// not a CMap).
std::optional<std::string> stream_bytes(QPDFObjectHandle stream, std::size_t max_bytes);

// How many bytes the stream decodes to, read through without being kept: none
// once it passes `max_bytes`, 0 when it cannot be decoded.
std::optional<std::size_t> decoded_size(QPDFObjectHandle stream, std::size_t max_bytes);

}  // namespace detail

}  // namespace qd::pdf
