/*
 * Records what the page interpreter paints as flat page-space records: text becomes GlyphRecords
 * plus one Run per showing operation, and paths, images and shadings become PathRecord, ImageEntry
 * and ImageMarker entries. render_string places each decoded code through a GlyphFrame built from
 * the line matrix times the CTM. It takes the code's characters from code_text and its width from
 * horizontal_width or vertical_metrics, then passes the glyphs to emit. emit sends them to the
 * glyph list, or to the innermost open tag that has a replacement text; end_tag later rewrites
 * that tag's characters and emits them again. Page coordinates start at the page box's top left
 * with y growing downwards, and the clip that begin_figure, intersect_clip and push/pop_clip keep
 * is copied into each glyph and image marker.
 */
#include "pdfbackend/collector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>

#include <unicode/uchar.h>

#include "pdfbackend/content_tokens.h"
#include "pdfbackend/read_problems.h"

namespace qd::pdf {

namespace {

// Signed zeros would make (1, -0) and (1, 0) compare unequal downstream.
double plus_zero(double v) { return v == 0 ? 0.0 : v; }

// What a code stands for; `bare` is set when nothing in the font says so and
// the code itself is taken for the character.
std::u32string code_text(const PdfFont& font, std::uint32_t code, bool& bare, std::vector<std::string>& problems) {
  bare = false;
  std::optional<std::u32string> text;
  // Sources are tried in this order: the font's unicode reading, then the encoding's reading for a
  // lone control character, then the font program, and last the code itself. A throw at any step
  // records a problem and moves on to the next source.
  try {
    text = font.unicode(code);
  } catch (const std::exception&) {
    add_problem(problems, "the text of some codes could not be read - taken from the next source");
    text.reset();
  }
  if (text && text->size() == 1) {
    const char32_t ch = (*text)[0];
    // Tab, line feed and carriage return become a plain space and skip the encoding lookup that
    // other control characters get.
    if (ch == U'\t' || ch == U'\n' || ch == U'\r') return std::u32string(1, U' ');
    // A multi-character result never reaches this test. A single U+FFFD counts as unusable just
    // like a control character.
    if (ch < 0x20 || ch == 0x7F || ch == 0xFFFD) {
      // Control characters in a ToUnicode map are usually wrong; the
      // encoding's own reading of the code is the better guess.
      try {
        text = font.encoding_unicode(code);
      } catch (const std::exception&) {
        add_problem(problems, "the text of some codes could not be read - taken from the next source");
        text.reset();
      }
    }
  }
  // An empty result counts as no answer, just like a missing or failed one.
  if (text && !text->empty()) return std::move(*text);
  // A ToUnicode map that leaves glyphs out: the program may still say.
  try {
    text = font.program_unicode(code);
  } catch (const std::exception&) {
    add_problem(problems, "the text of some codes could not be read - the codes themselves used");
    text.reset();
  }
  if (text && !text->empty()) return std::move(*text);
  bare = true;
  // Code 0, surrogates and anything beyond U+10FFFF become U+FFFD. For example, code 0x41 gives
  // 'A' and code 0xD800 gives U+FFFD.
  const bool usable = code > 0 && code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF);
  return std::u32string(1, usable ? static_cast<char32_t>(code) : U'\uFFFD');
}

// Width in em per the font's /Widths first, as the renderer does.
double horizontal_width(const FontInfo& info, const PdfFont& font, std::uint32_t code,
                        std::vector<std::string>& problems) {
  if (info.widths) {
    // For example, with first_char 32, code 65 gives index 33, and a /Widths entry of 600 gives
    // 0.6 em. A code outside the array takes MissingWidth if there is one, and otherwise the
    // font's own advance.
    const auto index = static_cast<std::int64_t>(code) - info.first_char;
    if (index >= 0 && index < static_cast<std::int64_t>(info.widths->size())) {
      return (*info.widths)[static_cast<std::size_t>(index)] / 1000.0;
    }
    if (info.missing_width) return *info.missing_width / 1000.0;
  }
  try {
    // A font that reports no advance gives a zero-width glyph, so the pen does not move apart from
    // spacing.
    return font.advance(code).value_or(0.0);
  } catch (const std::exception&) {
    add_problem(problems, "the widths of some codes could not be read - no advance used");
    return 0.0;
  }
}

// What every glyph of one shown string is placed by: the text space (the line
// matrix times the CTM), the font size, the horizontal scaling (Tz / 100) and
// the rise, and the page box's top left corner, which glyph positions are
// measured from (y downwards).
struct GlyphFrame {
  Matrix m{};
  double size = 0;
  double scale = 1;
  double rise = 0;
  double left = 0;
  double top = 0;
};

// sqrt |det| of the text rendering matrix.
double glyph_size(const GlyphFrame& f) {
  // Th scales only the text x axis, so only the first column takes the scale. For example, size
  // 12, scale 1 and an identity matrix give sqrt(144) = 12.
  const double ta = f.size * f.scale * f.m[0], tb = f.size * f.scale * f.m[1];
  const double tc = f.size * f.m[2], td = f.size * f.m[3];
  return std::sqrt(std::abs(ta * td - tb * tc));
}

// Places a glyph of a horizontal font, `width` em wide, at the pen (x, y) in
// text space; returns the pen's advance, spacing left out.
double place_horizontal(const GlyphFrame& f, double x, double y, double width, const FontInfo& info,
                        GlyphRecord& g) {
  const auto [a, b, c, d, e, ff] = f.m;
  const double fs = f.size, th = f.scale;
  const double ta = fs * th * a, tb = fs * th * b, tc = fs * c, td = fs * d;
  // The pen plus rise is mapped to user space and then to page coordinates. For example, with an
  // identity matrix, x = 10, y = 0, left 0 and top 792, the origin is (10, 792). A width of 0.5 at
  // size 12 puts q at (16, 792) and returns 6.
  const double te = x * a + (y + f.rise) * c + e;
  const double tf = x * b + (y + f.rise) * d + ff;
  g.px = te - f.left, g.py = f.top - tf;
  g.qx = g.px + width * ta, g.qy = g.py - width * tb;
  // A degenerate matrix leaves the direction at zero instead of dividing by zero. The y component
  // is negated because page y runs downwards.
  const double len = std::hypot(ta, tb);
  const double div = len == 0 ? 1 : len;
  g.dirx = ta / div, g.diry = -tb / div;
  // The ascender and descender follow the text y axis and are scaled by the size, so they tilt
  // with rotated or sheared text.
  g.ax = info.ascender * tc, g.ay = -info.ascender * td;
  g.dx = info.descender * tc, g.dy = -info.descender * td;
  return width * fs * th;
}

// A vertical font's metrics of one code (in thousandths of an em): the
// position vector (its x none for the default, half the advance) and the
// vertical advance.
struct VerticalMetrics {
  std::optional<double> origin_x;
  double origin_y = 880.0;
  double advance = 0;
};

VerticalMetrics vertical_metrics(const PdfFont& font, std::uint32_t code, std::vector<std::string>& problems) {
  // These defaults survive a throw. If position_vector succeeds and vertical_advance then throws,
  // the vector read is kept and the advance stays 0.
  std::pair<std::optional<double>, double> pv{std::nullopt, 880.0};
  double w = 0;
  try {
    pv = font.position_vector(code);
    w = font.vertical_advance(code);
  } catch (const std::exception&) {
    add_problem(problems, "the vertical metrics of some codes could not be read - defaults used");
  }
  return {pv.first, pv.second, w};
}

// Places a glyph of a vertical font at the pen (x, y) in text space: the
// glyph's origin lies off the pen by its position vector, and it runs down
// the page. Returns the pen's advance, spacing left out.
double place_vertical(const GlyphFrame& f, double x, double y, const VerticalMetrics& metrics, GlyphRecord& g) {
  const auto [a, b, c, d, e, ff] = f.m;
  const double fs = f.size, th = f.scale;
  // For example, at size 10 the default vector gives vx = 5 and vy = (1000 - 880) × 10 / 1000 =
  // 1.2, so the glyph origin is (x - 5, y + 1.2).
  const double vx = metrics.origin_x ? *metrics.origin_x * fs / 1000 : fs / 2;
  const double vy = (1000 - metrics.origin_y) * fs / 1000;
  const double gx = x - vx;
  const double gy = y + vy;
  const double ta = fs * th * a, tb = fs * th * b, tc = fs * c, td = fs * d;
  const double te = gx * a + (gy + f.rise) * c + e;
  const double tf = gx * b + (gy + f.rise) * d + ff;
  g.px = te - f.left, g.py = f.top - tf;
  // The direction follows the text y axis, flipped so that an upright matrix points down the page:
  // identity gives (0, 1).
  const double len = std::hypot(tc, td);
  const double div = len == 0 ? 1 : len;
  g.dirx = -tc / div, g.diry = td / div;
  // A zero advance is replaced by 1, so q stays off p unless the matrix is degenerate.
  const double step = metrics.advance == 0 ? 1 : metrics.advance;
  g.qx = g.px + g.dirx * step * len, g.qy = g.py + g.diry * step * len;
  // For vertical text the ascender and descender are half the horizontal extent on either side of
  // the origin.
  g.ax = ta / 2, g.ay = -tb / 2;
  g.dx = -ta / 2, g.dy = tb / 2;
  return metrics.advance * fs;
}

// Python-like truth of a dictionary value: present and true or non-empty.
bool truthy(QPDFObjectHandle v) {
  // Names and streams, and any other kind not tested here, count as true.
  if (v.isNull()) return false;
  if (v.isBool()) return v.getBoolValue();
  if (v.isInteger()) return v.getIntValue() != 0;
  if (v.isReal()) return v.getNumericValue() != 0;
  if (v.isArray()) return v.getArrayNItems() > 0;
  if (v.isDictionary() && !v.isStream()) return !v.getKeys().empty();
  if (v.isString()) return !v.getStringValue().empty();
  return true;  // streams, names
}

bool truthy(const Operand& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (const auto* d = std::get_if<double>(&v)) return *d != 0;
  if (const auto* a = std::get_if<Array>(&v)) return !a->empty();
  if (const auto* m = std::get_if<Dict>(&v)) return !m->entries.empty();
  if (const auto* s = std::get_if<std::string>(&v)) return !s->empty();
  // Keyword operands count as false only when they are null or false.
  if (const auto* op = std::get_if<Op>(&v)) return op->name() != "null" && op->name() != "false";
  return true;
}

// These are compared against the family name without its slash. "CMYK" is the abbreviation that
// inline images use.
constexpr std::array<const char*, 6> SLOW_SPACES{"DeviceCMYK", "ICCBased", "Lab",
                                                  "Separation", "DeviceN", "CMYK"};

}  // namespace

ImageTraits image_traits(QPDFObjectHandle stream) {
  ImageTraits traits;
  try {
    // A non-stream is given an empty dictionary, so every trait keeps its default. Full key names
    // are looked up before their inline abbreviations.
    QPDFObjectHandle dict = stream.isStream() ? stream.getDict() : QPDFObjectHandle::newDictionary();
    auto first = [&](std::initializer_list<const char*> keys) {
      for (const char* k : keys) {
        const std::string key = std::string("/") + k;
        if (dict.hasKey(key)) return dict.getKey(key);
      }
      return QPDFObjectHandle::newNull();
    };
    traits.masked = truthy(first({"SMask", "Mask", "IM", "ImageMask"}));
    // A missing key gives 0. Any exception from the lookups gives masked traits, which slow_image
    // never calls slow.
    auto number = [](QPDFObjectHandle v) { return v.isNull() ? 0.0 : v.getNumericValue(); };
    traits.width = number(first({"Width", "W"}));
    traits.height = number(first({"Height", "H"}));
    QPDFObjectHandle cs = first({"ColorSpace", "CS"});
    if (cs.isArray() && cs.getArrayNItems() > 0) cs = cs.getArrayItem(0);
    // getName includes the leading slash, which substr(1) removes so the name compares against
    // SLOW_SPACES.
    if (cs.isName()) traits.space = cs.getName().substr(1);
  } catch (const std::exception&) {
    // Never slow; the interpreter tells of the size it lacks.
    return ImageTraits{true, 0, 0, {}};
  }
  return traits;
}

ImageTraits image_traits(const InlineImage& image) {
  ImageTraits traits;
  auto first = [&](std::initializer_list<const char*> keys) -> const Operand* {
    for (const char* k : keys) {
      if (const Operand* v = image.dict.find(k)) return v;
    }
    return nullptr;
  };
  if (const Operand* mask = first({"SMask", "Mask", "IM", "ImageMask"})) traits.masked = truthy(*mask);
  auto number = [](const Operand* v) -> double {
    if (!v) return 0;
    if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(v)) return *d;
    // NaN makes the area test in slow_image false, whatever the other side is.
    return std::numeric_limits<double>::quiet_NaN();  // not a number: never slow
  };
  traits.width = number(first({"Width", "W"}));
  traits.height = number(first({"Height", "H"}));
  const Operand* cs = first({"ColorSpace", "CS"});
  if (cs) {
    // For an array colour space, such as one naming ICCBased with a stream, the family is the
    // array's first element.
    if (const auto* a = std::get_if<Array>(cs); a && !a->empty()) cs = &a->front();
    if (const auto* n = std::get_if<Name>(cs)) traits.space = n->text;
  }
  return traits;
}

namespace detail {

bool slow_image(const ImageTraits& traits) {
  if (traits.masked) return false;
  // The negated form makes a NaN area not slow. For example, 3000 × 3000 = 9,000,000 is exactly
  // large enough.
  if (!(traits.width * traits.height >= 9'000'000)) return false;
  return std::find(SLOW_SPACES.begin(), SLOW_SPACES.end(), traits.space) != SLOW_SPACES.end();
}

std::uint32_t fallback_rgb(const ColorSpace* space, const ColorValue& value) {
  const std::string name = space ? space->name : "DeviceGray";
  const int n = space ? space->ncomponents : 1;
  const std::vector<double>& v = value.values;
  std::array<double, 3> rgb{0, 0, 0};
  // A null space is read as DeviceGray with one component. Any family not handled below, for
  // example Lab, Separation or a pattern, gives black.
  if (name == "DeviceGray" || name == "CalGray" || (name == "ICCBased" && n == 1)) {
    const double g = v.empty() ? 0 : v[0];
    rgb = {g, g, g};
  } else if (name == "DeviceRGB" || name == "CalRGB" || (name == "ICCBased" && n == 3)) {
    // An RGB colour with fewer than three values stays black.
    if (v.size() >= 3) rgb = {v[0], v[1], v[2]};
  } else if (name == "DeviceCMYK" || (name == "ICCBased" && n == 4)) {
    auto at = [&](std::size_t i) { return i < v.size() ? v[i] : 0.0; };
    const double k = at(3);
    // For example, CMYK (0, 0, 0, 0.5) gives 0.5 in each channel; 127.5 rounds to 128, giving
    // 0x808080.
    rgb = {1 - std::min(1.0, at(0) + k), 1 - std::min(1.0, at(1) + k), 1 - std::min(1.0, at(2) + k)};
  }
  std::uint32_t out = 0;
  // Each channel is clamped to 0..255 and shifted in as R, then G, then B, giving 0xRRGGBB.
  for (double c : rgb) {
    double byte = std::nearbyint(c * 255);
    if (!(byte >= 0)) byte = 0;  // NaN too
    byte = std::min(byte, 255.0);
    out = out * 256 + static_cast<std::uint32_t>(byte);
  }
  return out;
}

}  // namespace detail

Collector::Collector(const Box& page_box, FontInfoTable& fontinfo)
    : left_(page_box[0]), top_(page_box[3]), fontinfo_(fontinfo) {}

std::shared_ptr<const FontInfo> Collector::info_for(const PdfFont* font) const {
  // One shared copy of detail::FALLBACK stands in for fonts missing from the table or entered with
  // no info.
  static const auto fallback = std::make_shared<const FontInfo>(detail::FALLBACK);
  const auto it = fontinfo_.find(font);
  return it != fontinfo_.end() && it->second.info ? it->second.info : fallback;
}

void Collector::render_string(TextState& ts, const std::vector<TextElement>& seq, const ColorState& colors) {
  // Without a font, or once the run list is full, nothing is recorded and the pen does not move.
  if (!ts.font || runs.size() >= MAX_RECORDS) return;
  const PdfFont& font = *ts.font;
  const auto info = info_for(&font);
  // Glyphs store the run's index. The run is added even when the string yields no glyphs.
  const int run_index = static_cast<int>(runs.size());
  Run& run = runs.emplace_back();
  run.font = info;
  run.mode = ts.render_mode.value_or(0);
  run.ncs = colors.ncs;
  run.ncolor = colors.ncolor;
  run.scs = colors.scs;
  run.scolor = colors.scolor;

  const bool multibyte = font.multibyte();
  const bool vertical = font.vertical();
  // Tz is given in percent. The pen is measured from the line matrix's origin in text space.
  const GlyphFrame frame{detail::mat_mul(ts.line_matrix, ctm), ts.size, ts.scaling / 100, ts.rise, left_, top_};
  const double th = frame.scale;
  const double fs = frame.size;
  const double cs = ts.char_spacing * th;
  // Word spacing applies only to the single-byte code 32, so multibyte fonts drop it here.
  const double ws = multibyte ? 0.0 : ts.word_spacing * th;
  const double size = glyph_size(frame);
  double x = ts.pen_x;
  double y = ts.pen_y;

  std::vector<GlyphRecord> records;
  int nglyphs = 0;
  for (const TextElement& element : seq) {
    // A TJ number moves the pen back along the writing direction by n/1000 em. For example, n =
    // -250 at size 10 with Th 1 moves x forward by 2.5.
    if (const double* n = std::get_if<double>(&element)) {
      if (vertical) {
        y -= *n / 1000 * fs;
      } else {
        x -= *n / 1000 * fs * th;
      }
      continue;
    }
    const std::string& bytes = std::get<std::string>(element);
    for (const CharCode& cc : font.decode(bytes)) {
      const std::uint32_t code = cc.code;
      bool bare = false;
      // The first character goes on the glyph itself, and any further characters become extra
      // records.
      const std::u32string text = code_text(font, code, bare, problems);
      GlyphRecord g;
      g.bare = bare;
      const double adv = vertical ? place_vertical(frame, x, y, vertical_metrics(font, code, problems), g)
                                  : place_horizontal(frame, x, y, horizontal_width(*info, font, code, problems),
                                                     *info, g);
      // Signed zeros in the direction are normalised to plus zero.
      g.dirx = plus_zero(g.dirx), g.diry = plus_zero(g.diry);
      g.size = size;
      g.c = text[0];
      g.run = run_index;
      g.bt = bt_;
      g.clip = clip_;
      records.push_back(g);
      ++nglyphs;
      // Extra characters start at the glyph's end point and keep its q, so they have no width.
      // nglyphs does not count them.
      for (std::size_t i = 1; i < text.size(); ++i) {
        GlyphRecord extra = g;
        extra.c = text[i];
        extra.px = g.qx, extra.py = g.qy;
        extra.extra = true;
        records.push_back(extra);
      }
      // For example, Tc 1, Tw 2 and Th 1 after a single-byte code 32 add 3 on top of the glyph's
      // advance.
      const double spacing = cs + (code == 32 && !multibyte ? ws : 0.0);
      if (vertical) {
        y -= adv + spacing;
      } else {
        x += adv + spacing;
      }
    }
  }
  // The pen is written back so that the next showing operation continues from here.
  ts.pen_x = x;
  ts.pen_y = y;
  // The count includes glyphs that emit later drops for capacity or captures into a tag.
  runs[static_cast<std::size_t>(run_index)].nglyphs = nglyphs;
  emit(std::move(records));
}

void Collector::note_font_use(const std::string& resource_name, const std::shared_ptr<const PdfFont>& font) {
  // Fonts are matched by pointer, so the first resource name a font was used under is the one
  // kept.
  for (const auto& [name, used] : fonts_used) {
    if (used == font) return;
  }
  fonts_used.emplace_back(resource_name, font);
}

void Collector::emit(std::vector<GlyphRecord>&& records) {
  // The innermost tag with a replacement text takes the glyphs, skipping plain markers above it.
  // Extra records are dropped because end_tag builds its own from the text.
  for (auto it = tags_.rbegin(); it != tags_.rend(); ++it) {
    if (!it->replacement) continue;
    for (GlyphRecord& g : records) {
      if (!g.extra && it->held.size() < MAX_RECORDS) it->held.push_back(std::move(g));
    }
    return;
  }
  for (GlyphRecord& g : records) {
    // Once the cap is reached, the rest of the batch is dropped.
    if (glyphs.size() >= MAX_RECORDS) break;
    glyphs.emplace_back(std::move(g));
  }
}

namespace {

bool is_mark_char(char32_t c) {
  // Only non-spacing and enclosing marks count; spacing combining marks are treated as letters.
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// A glyph counts as advancing when p and q are more than 1e-3 page units apart.
bool advances(const GlyphRecord& g) { return std::hypot(g.qx - g.px, g.qy - g.py) > 1e-3; }

}  // namespace

// Which held glyph each character of a replacement text lands on. In order,
// unless the text is a letter with its marks spread over as many glyphs, some
// of them marks without advance: shapers emit a right-to-left cluster in
// visual order, mark glyph first, and the letter put on the mark glyph would
// lose its place on the line while the mark took the letter's width.
std::vector<std::size_t> detail::replacement_glyphs(std::u32string_view text, std::span<const GlyphRecord> held) {
  std::vector<std::size_t> order(std::min(text.size(), held.size()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (text.size() != held.size() || text.size() < 2) return order;
  std::vector<std::size_t> wide;
  std::vector<std::size_t> narrow;
  // For example, a letter followed by one non-spacing mark, held over glyphs [zero-width mark,
  // wide letter], gives narrow [0] and wide [1], so the order is [1, 0].
  for (std::size_t i = 0; i < held.size(); ++i) (advances(held[i]) ? wide : narrow).push_back(i);
  const auto marks = static_cast<std::size_t>(std::ranges::count_if(text, is_mark_char));
  // Reordering is used only when the number of marks equals the number of non-advancing glyphs.
  // Any other mix keeps the stream order.
  if (marks == 0 || marks != narrow.size()) return order;
  std::size_t next_wide = 0;
  std::size_t next_narrow = 0;
  for (std::size_t i = 0; i < text.size(); ++i) order[i] = is_mark_char(text[i]) ? narrow[next_narrow++] : wide[next_wide++];
  return order;
}

void Collector::begin_tag(std::optional<std::u32string> replacement) {
  // Beyond the depth limit, openings are only counted. end_tag uses up those counts first, so the
  // deepest closings pair with them.
  if (tags_.size() >= MAX_OPEN_TAGS) {
    ++uncounted_tags_;
    return;
  }
  tags_.push_back(TagEntry{std::move(replacement), {}});
}

void Collector::end_tag() {
  if (uncounted_tags_ > 0) {
    --uncounted_tags_;
    return;
  }
  if (tags_.empty()) return;
  TagEntry entry = std::move(tags_.back());
  tags_.pop_back();
  // The entry is popped before emit, so the rewritten glyphs go to an enclosing replacement tag if
  // there is one. Plain markers, and replacements that caught no glyphs, add nothing.
  if (!entry.replacement || entry.held.empty()) return;
  // An empty replacement still becomes one space. That space lands on the first held glyph, and
  // the other held glyphs are dropped.
  const std::u32string text = entry.replacement->empty() ? std::u32string(U" ") : *entry.replacement;
  const std::vector<std::size_t> order = detail::replacement_glyphs(text, entry.held);
  // The glyphs keep their stream order; only their characters are replaced.
  std::vector<GlyphRecord> out(entry.held.begin(), entry.held.begin() + static_cast<std::ptrdiff_t>(order.size()));
  out.reserve(text.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    out[order[i]].c = text[i];
    out[order[i]].bare = false;  // the producer said what the glyphs stand for
  }
  // Characters left over, such as the 'i' of that example, are added as zero-width extras at the
  // last kept glyph's end point.
  for (std::size_t i = order.size(); i < text.size(); ++i) {
    GlyphRecord g = out.back();
    g.c = text[i];
    g.px = g.qx, g.py = g.qy;
    g.extra = true;
    g.bare = false;
    out.push_back(g);
  }
  emit(std::move(out));
}

void Collector::close_open_tags() {
  // Each popped entry's glyphs keep their own characters and fall into the next enclosing
  // replacement tag, or into the glyph list.
  while (!tags_.empty()) {
    TagEntry entry = std::move(tags_.back());
    tags_.pop_back();
    if (entry.replacement && !entry.held.empty()) emit(std::move(entry.held));
  }
}

void Collector::intersect_clip(const Box& u) {
  // The user-space box (left, bottom, right, top) becomes page coordinates (left, top, right,
  // bottom) with y flipped from the page top.
  Box box{u[0] - left_, top_ - u[3], u[2] - left_, top_ - u[1]};
  // Intersections may come out inverted. They are kept that way and stand for an empty clip.
  if (clip_) {
    const Box& c = *clip_;
    box = {std::max(c[0], box[0]), std::max(c[1], box[1]), std::min(c[2], box[2]), std::min(c[3], box[3])};
  }
  clip_ = box;
}

std::optional<Box> Collector::path_box(const Path& path) const {
  // The box is in user space after the CTM, not in page coordinates, which is the form
  // intersect_clip takes. Control points count, and 'h' or unknown operators add none.
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  bool any = false;
  for (const PathSegment& s : path) {
    int pairs = 0;
    switch (s.op) {
      case 'm':
      case 'l': pairs = 1; break;
      case 'c': pairs = 3; break;
      case 'v':
      case 'y': pairs = 2; break;
      default: break;
    }
    for (int i = 0; i < pairs; ++i) {
      const double ux = s.v[static_cast<std::size_t>(2 * i)];
      const double uy = s.v[static_cast<std::size_t>(2 * i + 1)];
      const double px = ctm[0] * ux + ctm[2] * uy + ctm[4];
      const double py = ctm[1] * ux + ctm[3] * uy + ctm[5];
      x0 = std::min(x0, px), y0 = std::min(y0, py);
      x1 = std::max(x1, px), y1 = std::max(y1, py);
      any = true;
    }
  }
  // A path with no coordinates, such as a lone 'h', has no box.
  if (!any) return std::nullopt;
  return Box{x0, y0, x1, y1};
}

void Collector::begin_figure(const Box& bbox, const Matrix& matrix) {
  // The CTM and clip are saved before any change, so end_figure restores both.
  figures_.emplace_back(ctm, clip_);
  // A unit bbox with the identity matrix adds no clip.
  if (bbox == Box{0, 0, 1, 1} && matrix == IDENTITY) return;
  // The bbox is mapped through the form matrix and then the CTM, taking the bounding box of the
  // result.
  const Box user = detail::apply_rect(detail::mat_mul(matrix, ctm), bbox);
  for (double v : user) {
    if (!std::isfinite(v)) return;  // an unreadable box clips nothing
  }
  intersect_clip(user);
}

void Collector::end_figure() {
  // An end_figure with no matching begin_figure is ignored.
  if (figures_.empty()) return;
  ctm = figures_.back().first;
  clip_ = figures_.back().second;
  figures_.pop_back();
}

void Collector::render_image(const std::string& name, const ImageTraits& traits,
                             std::optional<int> object_number) {
  if (images.size() >= MAX_RECORDS) return;
  // image_slow and image_names get one entry per render_image. shade adds to images alone.
  image_slow.push_back(detail::slow_image(traits));
  const auto [a, b, c, d, e, f] = ctm;
  // The unit square's corners are mapped by the CTM. For example, CTM [100 0 0 50 10 20] with left
  // 0 and top 792 gives the box {10, 722, 110, 772}.
  const std::array<std::array<double, 2>, 4> corners{{{e, f}, {a + e, b + f}, {c + e, d + f}, {a + c + e, b + d + f}}};
  Box box{corners[0][0] - left_, top_ - corners[0][1], corners[0][0] - left_, top_ - corners[0][1]};
  for (const auto& [x, y] : corners) {
    box[0] = std::min(box[0], x - left_), box[2] = std::max(box[2], x - left_);
    box[1] = std::min(box[1], top_ - y), box[3] = std::max(box[3], top_ - y);
  }
  images.push_back(ImageEntry{box, name, traits.width, traits.height});
  Box shown = box;
  if (clip_) {
    const Box& k = *clip_;
    shown = {std::max(k[0], box[0]), std::max(k[1], box[1]), std::min(k[2], box[2]), std::min(k[3], box[3])};
  }
  // A clip that leaves an inverted box adds no marker, but the unclipped box is still kept in
  // images.
  if (shown[0] <= shown[2] && shown[1] <= shown[3]) glyphs.emplace_back(ImageMarker{shown});
  image_names.push_back(ImageName{name, object_number});
}

void Collector::shade() {
  if (images.size() >= MAX_RECORDS) return;
  // With no clip, the shading is taken to cover a box far beyond any page.
  const Box box = clip_ ? *clip_ : Box{-1e9, -1e9, 1e9, 1e9};
  glyphs.emplace_back(ImageMarker{box});
  images.push_back(ImageEntry{box, "shading", 0, 0});
}

void Collector::paint_path(const ColorState& colors, bool stroke, bool fill, bool /*even_odd*/,
                           const Path& path) {
  // Lines become two points each and curves four. 'v' repeats the current point as the first
  // control point, and 'y' repeats the end point as the second. The even-odd flag is not used.
  if (paths.size() >= MAX_RECORDS) return;
  std::string kinds;
  std::vector<double> pts;
  std::optional<std::array<double, 2>> cur, start;
  auto add = [&](double x, double y) {
    pts.push_back(x);
    pts.push_back(y);
  };
  for (const PathSegment& s : path) {
    const auto& v = s.v;
    switch (s.op) {
      case 'm':
        cur = start = std::array<double, 2>{v[0], v[1]};
        break;
      case 'h':
        // Closing adds a line only when the current point differs from the subpath start.
        if (cur && start) {
          if (*cur != *start) {
            kinds += 'l';
            add((*cur)[0], (*cur)[1]);
            add((*start)[0], (*start)[1]);
          }
          cur = start;
        }
        break;
      case 'l': {
        // A segment with no current point before it starts from its own first coordinate pair.
        const auto from = cur.value_or(std::array<double, 2>{v[0], v[1]});
        kinds += 'l';
        add(from[0], from[1]);
        add(v[0], v[1]);
        cur = std::array<double, 2>{v[0], v[1]};
        break;
      }
      case 'c': {
        const auto from = cur.value_or(std::array<double, 2>{v[0], v[1]});
        kinds += 'c';
        add(from[0], from[1]);
        add(v[0], v[1]);
        add(v[2], v[3]);
        add(v[4], v[5]);
        cur = std::array<double, 2>{v[4], v[5]};
        break;
      }
      case 'v': {
        const auto from = cur.value_or(std::array<double, 2>{v[0], v[1]});
        kinds += 'c';
        add(from[0], from[1]);
        add(from[0], from[1]);
        add(v[0], v[1]);
        add(v[2], v[3]);
        cur = std::array<double, 2>{v[2], v[3]};
        break;
      }
      case 'y': {
        const auto from = cur.value_or(std::array<double, 2>{v[0], v[1]});
        kinds += 'c';
        add(from[0], from[1]);
        add(v[0], v[1]);
        add(v[2], v[3]);
        add(v[2], v[3]);
        cur = std::array<double, 2>{v[2], v[3]};
        break;
      }
      default:
        break;
    }
  }
  // Paths made only of moves or closings leave no record.
  if (kinds.empty()) return;
  const auto [a, b, c, d, e, f] = ctm;
  Box box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // Points are converted to page coordinates in place while the box grows around them.
  for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
    const double ux = pts[i], uy = pts[i + 1];
    const double x = a * ux + c * uy + e - left_;
    const double y = top_ - (b * ux + d * uy + f);
    pts[i] = x, pts[i + 1] = y;
    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  }
  // Only the non-stroking colour is stored, whether the path is filled or stroked.
  PathRecord& rec = paths.emplace_back();
  rec.box = box;
  rec.filled = fill;
  rec.stroked = stroke;
  rec.kinds = std::move(kinds);
  rec.points = std::move(pts);
  rec.ncs = colors.ncs;
  rec.ncolor = colors.ncolor;
}

}  // namespace qd::pdf
