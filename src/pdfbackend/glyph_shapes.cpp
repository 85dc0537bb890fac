#include "pdfbackend/glyph_shapes.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pdfbackend/freetype_face.h"
#include "pdfbackend/program_glyphs.h"

namespace qd::pdf {

namespace {

// Large enough that a dot is several pixels, small enough to render a whole
// face quickly.
constexpr int PIXELS_PER_EM = 48;
// Versions of one family move outlines a little; farther than this in em and
// it is another glyph.
constexpr float GEOMETRY_TOLERANCE = 0.08F;
// What a placement difference costs, per em.
constexpr double GEOMETRY_PENALTY = 2.0;
// A wrong letter is worse than none: the best match must be close, and every
// match that reads differently must lie several times as far from the glyph
// and some way below it.
constexpr double MIN_SCORE = 0.75;
constexpr double MIN_DISTANCE_RATIO = 3.0;
constexpr double MIN_MARGIN = 0.04;
// Scores this close come from the same outline.
constexpr double SAME_SHAPE = 0.002;

std::optional<GlyphShape> render(FT_Face face, FT_UInt glyph) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) return std::nullopt;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return std::nullopt;
  const auto width = static_cast<int>(bitmap.width);
  const auto rows = static_cast<int>(bitmap.rows);
  const auto pixel = [&](int x, int y) {
    return static_cast<float>(bitmap.buffer[static_cast<std::ptrdiff_t>(y) * bitmap.pitch + x]) / 255.0F;
  };
  GlyphShape shape;
  // Several samples per cell, so that thin strokes of a large glyph still
  // count and a small glyph fills the grid.
  constexpr int SAMPLES = 4;
  constexpr int G = GlyphShape::GRID;
  float total = 0;
  for (int gy = 0; gy < G; ++gy) {
    for (int gx = 0; gx < G; ++gx) {
      float sum = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        const int y = std::min(rows - 1, static_cast<int>((gy + (sy + 0.5F) / SAMPLES) * static_cast<float>(rows) / G));
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const int x =
              std::min(width - 1, static_cast<int>((gx + (sx + 0.5F) / SAMPLES) * static_cast<float>(width) / G));
          sum += pixel(x, y);
        }
      }
      shape.ink[static_cast<std::size_t>(gy * G + gx)] = sum / (SAMPLES * SAMPLES);
      total += sum;
    }
  }
  if (total <= 0) return std::nullopt;
  const float px = PIXELS_PER_EM;
  shape.left = static_cast<float>(slot->bitmap_left) / px;
  shape.top = static_cast<float>(slot->bitmap_top) / px;
  shape.right = shape.left + static_cast<float>(width) / px;
  shape.bottom = shape.top - static_cast<float>(rows) / px;
  shape.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0F / px;
  return shape;
}

std::u32string nfkc(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  const icu::UnicodeString folded = normalizer->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  std::u32string out(static_cast<std::size_t>(folded.countChar32()), U'\0');
  status = U_ZERO_ERROR;
  const int32_t n = folded.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Spaces and controls have no ink to tell them by.
bool readable(const std::u32string& text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char32_t c) {
    const auto ch = static_cast<UChar32>(c);
    return !u_isUWhiteSpace(ch) && !u_iscntrl(ch) && u_charType(ch) != U_PRIVATE_USE_CHAR &&
           u_charType(ch) != U_UNASSIGNED;
  });
}

struct Reference {
  GlyphShape shape;
  std::u32string text;
};

// The glyphs of an installed face that its character map reaches, each with
// the plainest character that selects it, and the positional forms and
// ligatures its substitutions make of them.
std::vector<Reference> reference_glyphs(const std::string& file, int index) {
  std::vector<Reference> out;
  const detail::OpenedFace opened = detail::open_face_file(file, index);
  if (!opened.face) return out;
  const detail::FreeTypeFace& face = opened.face;
  if (FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) != 0) return out;
  if (FT_Set_Pixel_Sizes(face.get(), 0, PIXELS_PER_EM) != 0) return out;
  std::map<FT_UInt, char32_t> by_glyph;
  FT_UInt glyph = 0;
  for (FT_ULong c = FT_Get_First_Char(face.get(), &glyph); glyph != 0; c = FT_Get_Next_Char(face.get(), c, &glyph)) {
    const auto ch = static_cast<char32_t>(c);
    const auto [it, fresh] = by_glyph.emplace(glyph, ch);
    if (!fresh && detail::mapped_char_rank(ch) < detail::mapped_char_rank(it->second)) it->second = ch;
  }
  std::map<std::uint32_t, std::u32string> texts;
  for (const auto& [g, ch] : by_glyph) {
    std::u32string text = nfkc(ch);
    if (readable(text)) texts.emplace(g, std::move(text));
  }
  std::string gsub;
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face.get(), TTAG_GSUB, 0, nullptr, &length) == 0 && length > 0) {
    gsub.resize(length);
    if (FT_Load_Sfnt_Table(face.get(), TTAG_GSUB, 0, reinterpret_cast<FT_Byte*>(gsub.data()), &length) != 0) gsub.clear();
  }
  // Doubtful glyphs stay in as references that read as nothing, so that a
  // glyph looking like one of them is not taken for its nearest letter.
  for (const auto& [g, text] : detail::substituted_texts(gsub, texts)) {
    if (text.empty() || readable(text)) {
      if (auto shape = render(face.get(), g)) out.push_back({*shape, text});
    }
  }
  return out;
}

// Rendered once per installed face for the whole process.
std::shared_ptr<const std::vector<Reference>> cached_references(const std::string& file, int index) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, int>, std::shared_ptr<const std::vector<Reference>>> cache;
  const std::lock_guard lock(mutex);
  auto& slot = cache[{file, index}];
  if (!slot) slot = std::make_shared<const std::vector<Reference>>(reference_glyphs(file, index));
  return slot;
}

// The letters of Arabic proper, which a face may draw with the very outline
// of a Persian or Urdu letter (ى and ی, ك and ک, ه and ہ).
bool core_arabic(const std::u32string& text) {
  return text.size() == 1 && text[0] >= 0x0621 && text[0] <= 0x064A;
}

bool extended_arabic(const std::u32string& text) {
  if (text.size() != 1) return false;
  const char32_t c = text[0];
  return (c >= 0x0671 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF);
}

const Reference* clear_match(std::vector<std::pair<double, const Reference*>> scored) {
  if (scored.empty()) return nullptr;
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const double top = scored.front().first;
  // One outline standing for an Arabic letter and for its extended twin is
  // read as the Arabic letter, the one Arabic text writes.
  auto best = scored.begin();
  for (auto it = scored.begin(); it != scored.end() && top - it->first <= SAME_SHAPE; ++it) {
    if (core_arabic(it->second->text)) {
      best = it;
      break;
    }
  }
  const double best_score = best->first;
  if (best_score < MIN_SCORE) return nullptr;
  const std::u32string& text = best->second->text;
  if (text.empty()) return nullptr;
  double runner_up = 0;
  for (const auto& [score, ref] : scored) {
    if (ref->text == text) continue;
    const bool twin = core_arabic(text) && extended_arabic(ref->text) && best_score - score <= SAME_SHAPE;
    if (!twin) runner_up = std::max(runner_up, score);
  }
  if (best_score - runner_up < MIN_MARGIN) return nullptr;
  if (1 - runner_up < MIN_DISTANCE_RATIO * (1 - best_score)) return nullptr;
  return best->second;
}

}  // namespace

namespace detail {

double shape_similarity(const GlyphShape& a, const GlyphShape& b) {
  const float apart = std::max({std::abs(a.left - b.left), std::abs(a.right - b.right), std::abs(a.top - b.top),
                                std::abs(a.bottom - b.bottom), std::abs(a.advance - b.advance)});
  if (apart > GEOMETRY_TOLERANCE) return 0;
  double common = 0;
  double either = 0;
  for (std::size_t i = 0; i < a.ink.size(); ++i) {
    common += std::min(a.ink[i], b.ink[i]);
    either += std::max(a.ink[i], b.ink[i]);
  }
  if (either <= 0) return 0;
  return std::max(0.0, common / either - GEOMETRY_PENALTY * apart);
}

namespace {

// Big-endian reads that give 0 past the end, so that a damaged table ends
// the walk rather than the program.
struct Bytes {
  std::string_view b;
  std::uint32_t u16(std::size_t at) const {
    if (at + 2 > b.size()) return 0;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
  }
  std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }
};

// Glyphs of a coverage table with their coverage index.
std::vector<std::pair<std::uint32_t, std::uint32_t>> coverage(const Bytes& t, std::size_t at) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  const std::uint32_t format = t.u16(at);
  const std::uint32_t count = t.u16(at + 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (format == 1) {
      out.emplace_back(t.u16(at + 4 + 2 * std::size_t{i}), i);
    } else if (format == 2) {
      const std::size_t range = at + 4 + 6 * std::size_t{i};
      const std::uint32_t first = t.u16(range);
      const std::uint32_t last = t.u16(range + 2);
      const std::uint32_t index = t.u16(range + 4);
      for (std::uint32_t g = first; g <= last && g >= first; ++g) out.emplace_back(g, index + g - first);
    }
  }
  return out;
}

struct Substitutions {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> single;  // glyph, what it becomes
  std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>> ligature;  // components, ligature
};

void read_subtable(const Bytes& t, std::size_t at, std::uint32_t type, Substitutions& out, int depth) {
  if (type == 7 && depth == 0) {
    read_subtable(t, at + t.u32(at + 4), t.u16(at + 2), out, 1);
    return;
  }
  const std::uint32_t format = t.u16(at);
  const auto covered = coverage(t, at + t.u16(at + 2));
  if (type == 1 && format == 1) {
    const std::uint32_t delta = t.u16(at + 4);
    for (const auto& [g, i] : covered) out.single.emplace_back(g, (g + delta) & 0xFFFF);
  } else if (type == 1 && format == 2) {
    const std::uint32_t count = t.u16(at + 4);
    for (const auto& [g, i] : covered) {
      if (i < count) out.single.emplace_back(g, t.u16(at + 6 + 2 * std::size_t{i}));
    }
  } else if (type == 3 && format == 1) {
    const std::uint32_t sets = t.u16(at + 4);
    for (const auto& [g, i] : covered) {
      if (i >= sets) continue;
      const std::size_t set = at + t.u16(at + 6 + 2 * std::size_t{i});
      const std::uint32_t count = t.u16(set);
      for (std::uint32_t k = 0; k < count; ++k) out.single.emplace_back(g, t.u16(set + 2 + 2 * std::size_t{k}));
    }
  } else if (type == 4 && format == 1) {
    const std::uint32_t sets = t.u16(at + 4);
    for (const auto& [g, i] : covered) {
      if (i >= sets) continue;
      const std::size_t set = at + t.u16(at + 6 + 2 * std::size_t{i});
      const std::uint32_t count = t.u16(set);
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t lig = set + t.u16(set + 2 + 2 * std::size_t{k});
        std::vector<std::uint32_t> parts{g};
        const std::uint32_t components = t.u16(lig + 2);
        for (std::uint32_t c = 1; c < components; ++c) parts.push_back(t.u16(lig + 2 + 2 * std::size_t{c}));
        out.ligature.emplace_back(std::move(parts), t.u16(lig));
      }
    }
  }
}

}  // namespace

std::map<std::uint32_t, std::u32string> substituted_texts(std::string_view gsub,
                                                          std::map<std::uint32_t, std::u32string> texts) {
  const Bytes t{gsub};
  Substitutions subs;
  if (gsub.size() >= 10) {
    const std::size_t list = t.u16(8);
    const std::uint32_t lookups = t.u16(list);
    for (std::uint32_t l = 0; l < lookups; ++l) {
      const std::size_t lookup = list + t.u16(list + 2 + 2 * std::size_t{l});
      const std::uint32_t type = t.u16(lookup);
      const std::uint32_t subtables = t.u16(lookup + 4);
      for (std::uint32_t s = 0; s < subtables; ++s) {
        read_subtable(t, lookup + t.u16(lookup + 6 + 2 * std::size_t{s}), type, subs, 0);
      }
    }
  }
  // Each round reaches the glyphs one substitution further; a glyph reached
  // from different readings in the same round is doubtful for good.
  std::map<std::uint32_t, std::u32string> doubtful;
  for (int round = 0; round < 16; ++round) {
    std::map<std::uint32_t, std::u32string> proposed;
    const auto propose = [&](std::uint32_t g, const std::u32string& text) {
      if (texts.contains(g) || doubtful.contains(g)) return;
      const auto [it, fresh] = proposed.emplace(g, text);
      if (!fresh && it->second != text) doubtful.emplace(g, std::u32string());
    };
    for (const auto& [from, to] : subs.single) {
      if (const auto it = texts.find(from); it != texts.end() && !it->second.empty()) propose(to, it->second);
    }
    for (const auto& [parts, to] : subs.ligature) {
      std::u32string text;
      bool known = true;
      for (const std::uint32_t part : parts) {
        const auto it = texts.find(part);
        known = known && it != texts.end() && !it->second.empty();
        if (known) text += it->second;
      }
      if (known) propose(to, text);
    }
    bool grew = false;
    for (auto& [g, text] : proposed) {
      if (doubtful.contains(g)) continue;
      texts.emplace(g, std::move(text));
      grew = true;
    }
    if (!grew) break;
  }
  texts.merge(doubtful);
  return texts;
}

}  // namespace detail

struct ShapeReader::State {
  std::string program;  // FreeType reads the face from it for as long as it lives
  detail::OpenedFace opened;
  std::shared_ptr<const std::vector<Reference>> references;
  mutable std::mutex mutex;
  mutable std::unordered_map<std::uint32_t, std::u32string> matched;

  std::u32string match(std::uint32_t gid) const {
    const FT_Face face = opened.face.get();
    if (gid == 0 || gid >= static_cast<std::uint32_t>(face->num_glyphs)) return {};
    const auto shape = render(face, gid);
    if (!shape) return {};
    std::vector<std::pair<double, const Reference*>> scored;
    for (const auto& ref : *references) {
      const double score = detail::shape_similarity(*shape, ref.shape);
      if (score > 0) scored.emplace_back(score, &ref);
    }
    const auto pick = clear_match(scored);
    return pick ? pick->text : std::u32string();
  }
};

ShapeReader::ShapeReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ShapeReader::~ShapeReader() = default;

std::unique_ptr<ShapeReader> ShapeReader::open(std::string program, const InstalledFace& installed) {
  if (program.empty()) return nullptr;
  auto state = std::make_unique<State>();
  state->program = std::move(program);
  state->opened = detail::open_face(state->program);
  if (!state->opened.face) return nullptr;
  if (FT_Set_Pixel_Sizes(state->opened.face.get(), 0, PIXELS_PER_EM) != 0) return nullptr;
  state->references = cached_references(installed.file, installed.index);
  if (state->references->empty()) return nullptr;
  return std::make_unique<ShapeReader>(std::move(state));
}

std::u32string ShapeReader::text(std::uint32_t gid) const {
  const std::lock_guard lock(state_->mutex);
  const auto it = state_->matched.find(gid);
  if (it != state_->matched.end()) return it->second;
  std::u32string text = state_->match(gid);
  state_->matched.emplace(gid, text);
  return text;
}

}  // namespace qd::pdf
