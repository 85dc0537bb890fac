// The installed faces' glyphs drawn for comparison, and which face of a
// collection and which characters a font file has.
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>

#include "fonts/fontid.h"
#include "fonts/lru_memo.h"
#include "fonts/open_face.h"
#include "pdfbackend/font.h"
#include "text/text.h"

namespace qd::fonts {
namespace {

constexpr std::size_t FACE_INDEXES = 8192;
constexpr std::size_t CHARACTER_MAPS = 4096;
// The canvas a face's glyph is drawn on, and where its pen starts.
constexpr int CANVAS = 300;
constexpr int ANCHOR_X = 100;
constexpr int ANCHOR_Y = 50;
// A face needs these to be worth ranking: a text face for Latin has them all.
constexpr std::string_view REQUIRED_CHARS = "aenoHO";

bool collection_path(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string ext = qd::text::ascii_lower(path.substr(path.size() - 4));
  return ext == ".ttc" || ext == ".otc";
}

// The glyph of `c` drawn in white on a black CANVAS × CANVAS canvas, the
// ascender line at ANCHOR_Y and the pen at ANCHOR_X; binarised and cropped.
std::optional<Mask> draw(const OpenFace& face, char32_t c) {
  const std::optional<GlyphRaster> glyph = face.raster(c);
  if (!glyph) return std::nullopt;
  const int left = ANCHOR_X + glyph->left;
  const int top = ANCHOR_Y + glyph->ascender - glyph->top;
  Mask canvas{CANVAS, CANVAS, std::vector<std::uint8_t>(static_cast<std::size_t>(CANVAS) * CANVAS, 0)};
  for (int r = 0; r < glyph->rows; ++r) {
    const int y = top + r;
    if (y < 0 || y >= CANVAS) continue;
    for (int col = 0; col < glyph->width; ++col) {
      const int x = left + col;
      if (x < 0 || x >= CANVAS) continue;
      const int grey = glyph->grey[static_cast<std::size_t>(r) * static_cast<std::size_t>(glyph->width) +
                                   static_cast<std::size_t>(col)];
      if (grey > INK_LEVEL) canvas.cells[static_cast<std::size_t>(y) * CANVAS + static_cast<std::size_t>(x)] = 1;
    }
  }
  return detail::crop(canvas);
}

}  // namespace

int face_index(const std::string& path, const std::string& ps) {
  static LruMemo<std::pair<std::string, std::string>, int> indexes(FACE_INDEXES);
  if (!collection_path(path)) return 0;
  return indexes.get({path, ps}, [&] {
    try {
      const pdf::Font first(path, 0, false);
      const int count = first.face_count();
      for (int index = 0; index < count; ++index) {
        if (index == 0 ? first.name() == ps : pdf::Font(path, index, false).name() == ps) return index;
      }
    } catch (const std::exception&) {
      // An unreadable collection: its first face is the best guess.
    }
    return 0;
  });
}

std::shared_ptr<const std::unordered_set<char32_t>> cmap(const std::string& path, int index) {
  using Set = std::unordered_set<char32_t>;
  static LruMemo<std::pair<std::string, int>, std::shared_ptr<const Set>> maps(CHARACTER_MAPS);
  return maps.get({path, index}, [&] {
    const std::shared_ptr<const OpenFace> face = open_face(path, index, EM);
    return std::make_shared<const Set>(face ? face->codepoints() : Set{});
  });
}

namespace detail {

std::optional<Mask> draw_glyph(const std::string& path, int index, char32_t c, int size) {
  const std::shared_ptr<const OpenFace> face = open_face(path, index, size);
  if (!face) return std::nullopt;
  std::optional<Mask> mask = draw(*face, c);
  if (mask && mask->cells.empty()) return std::nullopt;
  return mask;
}

std::shared_ptr<const Mask> glyph(const Face& face, char c) {
  static LruMemo<std::pair<std::string, char>, std::shared_ptr<const Mask>> glyphs;
  return glyphs.get({face.ps, c}, [&]() -> std::shared_ptr<const Mask> {
    const std::optional<std::string>& path = face.path();
    if (!path) return nullptr;
    const int index = face_index(*path, face.ps);
    const char32_t code = static_cast<unsigned char>(c);
    if (!cmap(*path, index)->contains(code)) return nullptr;
    std::optional<Mask> mask = draw_glyph(*path, index, code);
    return mask ? std::make_shared<const Mask>(std::move(*mask)) : nullptr;
  });
}

Features file_features(const std::string& path, int index) {
  try {
    // Opened for this once only: the cache is built for every installed face,
    // and keeping them all open, or all their glyphs, would cost far more
    // than the few faces an identification compares.
    const OpenFace face(path, index, EM);
    const std::unordered_set<char32_t> mapped = face.codepoints();
    const auto has = [&](char c) { return mapped.contains(static_cast<unsigned char>(c)); };
    if (!std::all_of(REQUIRED_CHARS.begin(), REQUIRED_CHARS.end(), has)) return {};
    std::map<char, Mask> masks;
    for (const char c : FEATURE_CHARS) {
      if (!has(c)) continue;
      std::optional<Mask> mask = draw(face, static_cast<unsigned char>(c));
      if (mask && !mask->cells.empty()) masks.emplace(c, std::move(*mask));
    }
    return features([&](char c) -> const Mask* {
      const auto it = masks.find(c);
      return it == masks.end() ? nullptr : &it->second;
    });
  } catch (const std::exception&) {
    return {};  // an installed face that cannot be drawn is not matched against
  }
}

}  // namespace detail

}  // namespace qd::fonts
