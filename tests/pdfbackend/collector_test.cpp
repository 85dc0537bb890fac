/*
 * Tests the Collector, which turns a page's text, image, shading, clip and path operations into
 * records in page coordinates, with y measured down from the top of a 612 by 792 letter page.
 * Fonts are parsed from qpdf dictionaries and registered in a FontInfoTable that each Collector
 * reads. render_string consumes a TextState, advances its pen and appends glyph records and runs.
 * Tags carrying replacement text hold glyphs back until end_tag and then emit the replacement.
 * Helpers in detail are checked directly: replacement glyph order, fallback RGB conversion and the
 * slow-image test.
 */
#include "pdfbackend/collector.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cmath>
#include <string>
#include <vector>

namespace qd::pdf {
namespace {

using namespace std::string_literals;

// A US letter page; page y is 792 minus the user-space y.
constexpr Box LETTER{0, 0, 612, 792};

// Codes 0x41..0x44 of this map stand for U+0001, a tab, "fi" and U+FB01.
const char* const TO_UNICODE =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "4 beginbfchar <41> <0001> <42> <0009> <43> <00660069> <44> <FB01> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// Each test gets an empty qpdf document in which font dictionaries are parsed, and a FontInfoTable
// that every Collector it builds reads from.
class CollectorTest : public ::testing::Test {
 protected:
  CollectorTest() {
    pdf_.emptyPDF();
    pdf_.setSuppressWarnings(true);
  }

  // Loads a font and enters its information in the table, as resource setup does.
  std::shared_ptr<const PdfFont> font(const std::string& dict_text, bool to_unicode = false) {
    QPDFObjectHandle dict = QPDFObjectHandle::parse(&pdf_, dict_text);
    // The ToUnicode stream is attached before loading, so PdfFont::load sees it.
    if (to_unicode) dict.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf_, TO_UNICODE));
    auto f = PdfFont::load(dict);
    // The table is keyed by the font's raw pointer, and the entry also holds the shared pointer,
    // which keeps the font alive as long as the table.
    table_[f.get()] = FontInfoEntry{f, std::make_shared<const FontInfo>(make_font_info(std::nullopt, dict))};
    return f;
  }
  std::shared_ptr<const PdfFont> helvetica(bool to_unicode = false) {
    return font("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", to_unicode);
  }
  // A Type0 font with Identity ordering and a default width of 1000, so each two-byte code
  // advances one em; the encoding name chooses horizontal or vertical writing.
  std::shared_ptr<const PdfFont> identity(const char* encoding) {
    return font("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /"s + encoding +
                " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X"
                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>] >>");
  }

  // Size 10 with a line matrix translated to (100, 700) puts the first glyph origin at page (100,
  // 92).
  static TextState text_at(std::shared_ptr<const PdfFont> f, Matrix line = {1, 0, 0, 1, 100, 700}) {
    TextState ts;
    ts.font = std::move(f);
    ts.size = 10;
    ts.line_matrix = line;
    return ts;
  }

  // Collector::glyphs interleaves GlyphRecords with ImageMarkers; only the glyphs are kept.
  static std::vector<GlyphRecord> records(const Collector& c) {
    std::vector<GlyphRecord> out;
    for (const auto& e : c.glyphs) {
      if (const auto* g = std::get_if<GlyphRecord>(&e)) out.push_back(*g);
    }
    return out;
  }
  static std::u32string chars(const Collector& c) {
    std::u32string s;
    for (const auto& g : records(c)) s += g.c;
    return s;
  }

  QPDF pdf_;
  FontInfoTable table_;
};

// Expected origin p, end q, ascender offset a, descender offset d, unit direction and effective
// size of a single glyph.
struct GeometryCase {
  const char* name;
  double scaling;
  Matrix line;
  std::array<double, 2> p, q, a, d, dir;
  double size;
};

TEST_F(CollectorTest, HorizontalGlyphGeometry) {
  const GeometryCase cases[] = {
      {"upright", 100, {1, 0, 0, 1, 100, 700}, {100, 92}, {105.56, 92}, {0, -10.75}, {0, 2.99}, {1, 0}, 10},
      {"half width", 50, {1, 0, 0, 1, 100, 700}, {100, 92}, {102.78, 92}, {0, -10.75}, {0, 2.99}, {1, 0},
       std::sqrt(50.0)},
      // Turned a quarter counter-clockwise: the text runs up the page and the
      // ascender points left.
      {"rotated", 100, {0, 1, -1, 0, 300, 400}, {300, 392}, {300, 386.44}, {-10.75, 0}, {2.99, 0}, {0, -1}, 10},
  };
  auto f = helvetica();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collector col(LETTER, table_);
    TextState ts = text_at(f, c.line);
    ts.scaling = c.scaling;
    col.render_string(ts, {"a"s}, {});
    const auto g = records(col).at(0);
    EXPECT_EQ(g.c, U'a');
    EXPECT_NEAR(g.px, c.p[0], 1e-9);
    EXPECT_NEAR(g.py, c.p[1], 1e-9);
    EXPECT_NEAR(g.qx, c.q[0], 1e-9);
    EXPECT_NEAR(g.qy, c.q[1], 1e-9);
    EXPECT_NEAR(g.ax, c.a[0], 1e-9);
    EXPECT_NEAR(g.ay, c.a[1], 1e-9);
    EXPECT_NEAR(g.dx, c.d[0], 1e-9);
    EXPECT_NEAR(g.dy, c.d[1], 1e-9);
    EXPECT_EQ(g.dirx, c.dir[0]);
    EXPECT_EQ(g.diry, c.dir[1]);
    // The direction must not be negative zero, which compares equal to 0 but carries a sign bit.
    EXPECT_FALSE(std::signbit(g.dirx) && g.dirx == 0);
    EXPECT_NEAR(g.size, c.size, 1e-9);
    EXPECT_EQ(col.runs.at(0).nglyphs, 1);
    EXPECT_EQ(col.runs.at(0).font->name, "Helvetica");
  }
}

// Two-byte Identity-V codes step down the column by the default vertical advance, 10 at size 10:
// the first glyph ends at 100.8, the second starts there, and the pen ends at -20 in text space.
TEST_F(CollectorTest, VerticalGlyphsRunDownTheColumn) {
  Collector col(LETTER, table_);
  TextState ts = text_at(identity("Identity-V"));
  col.render_string(ts, {"\x00\x41\x00\x42"s}, {});
  const auto g = records(col);
  ASSERT_EQ(g.size(), 2u);
  // Half an em left of the pen, 120 thousandths above it (the default vy of 880).
  EXPECT_NEAR(g[0].px, 95, 1e-9);
  EXPECT_NEAR(g[0].py, 90.8, 1e-9);
  EXPECT_EQ(g[0].dirx, 0.0);
  EXPECT_EQ(g[0].diry, 1.0);
  EXPECT_NEAR(g[0].qy, 100.8, 1e-9);
  EXPECT_NEAR(g[1].py, g[0].qy, 1e-9);
  // In vertical mode the ascender and descender offsets turn horizontal, 5 to each side.
  EXPECT_NEAR(g[0].ax, 5, 1e-9);
  EXPECT_NEAR(g[0].dx, -5, 1e-9);
  EXPECT_NEAR(ts.pen_y, -20, 1e-9);
}

// One render_string call with the given character and word spacing; px is the expected origin of
// the chosen glyph.
struct SpacingCase {
  const char* name;
  bool multibyte;
  std::vector<TextElement> seq;
  double tc, tw;
  std::size_t glyph;  // which record's origin is checked
  double px;
};

// With 'a' at 5.56 and the space at 2.78: a TJ number of 1000 moves back one em, 10 units, to
// 95.56; Tc adds 1 after each glyph, giving 106.56; Tw adds 5 only after the single byte 32,
// giving 100 + 5.56 + 2.78 + 5 = 113.34. In the two-byte font code 0x0020 gets no word spacing, so
// the second glyph sits at 110.
TEST_F(CollectorTest, KerningAndSpacing) {
  const SpacingCase cases[] = {
      {"TJ number moves back", false, {"a"s, 1000.0, "a"s}, 0, 0, 1, 95.56},
      {"character spacing", false, {"aa"s}, 1, 0, 1, 106.56},
      {"word spacing on byte 32", false, {"a a"s}, 0, 5, 2, 113.34},
      {"no word spacing after other bytes", false, {"ab"s}, 0, 5, 1, 105.56},
      {"no word spacing in multi-byte codes", true, {"\x00\x20\x00\x20"s}, 0, 5, 1, 110},
  };
  auto simple = helvetica();
  auto wide = identity("Identity-H");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collector col(LETTER, table_);
    TextState ts = text_at(c.multibyte ? wide : simple);
    ts.char_spacing = c.tc;
    ts.word_spacing = c.tw;
    col.render_string(ts, c.seq, {});
    EXPECT_NEAR(records(col).at(c.glyph).px, c.px, 1e-9);
  }
}

// render_string writes its pen back into the TextState, so the second call continues at 105.56 and
// pen_x reaches 11.12, two advances in text space; each call opens its own run.
TEST_F(CollectorTest, PenIsWrittenBackBetweenOperations) {
  Collector col(LETTER, table_);
  TextState ts = text_at(helvetica());
  col.render_string(ts, {"a"s}, {});
  col.render_string(ts, {"a"s}, {});
  EXPECT_NEAR(ts.pen_x, 11.12, 1e-9);
  EXPECT_NEAR(records(col).at(1).px, 105.56, 1e-9);
  EXPECT_EQ(records(col).at(1).run, 1);
}

// Through the ToUnicode map, a control character falls back to the encoding's text, a tab becomes
// a space, and a two-character destination adds a zero-width extra record at the glyph's end; the
// run still counts one glyph.
TEST_F(CollectorTest, TextOfACode) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string chars;
    std::vector<bool> extra;
  } cases[] = {
      {"control character falls back to the encoding", "A", U"A", {false}},
      {"tab becomes a space", "B", U" ", {false}},
      {"two characters give an extra record", "C", U"fi", {false, true}},
      {"a ligature character is one record", "D", U"\uFB01", {false}},
  };
  auto f = helvetica(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collector col(LETTER, table_);
    TextState ts = text_at(f);
    col.render_string(ts, {c.bytes}, {});
    const auto g = records(col);
    EXPECT_EQ(chars(col), c.chars);
    ASSERT_EQ(g.size(), c.extra.size());
    for (std::size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i].extra, c.extra[i]);
    if (g.size() == 2) {
      EXPECT_EQ(g[1].px, g[0].qx);
      EXPECT_EQ(g[1].qx, g[0].qx);
    }
    EXPECT_EQ(col.runs.at(0).nglyphs, 1);
  }
}

// Without a font nothing is recorded, not even an empty run.
TEST_F(CollectorTest, NoFontNoRun) {
  Collector col(LETTER, table_);
  TextState ts;
  col.render_string(ts, {"a"s}, {});
  EXPECT_TRUE(col.runs.empty());
  EXPECT_TRUE(col.glyphs.empty());
}

// Inside a tag with replacement text, glyphs are held until end_tag. Over the three glyphs of
// "Dle", four characters give one extra record at the last glyph's end, two characters give two
// records, and an empty replacement gives a single space.
TEST_F(CollectorTest, ReplacementText) {
  struct Case {
    const char* name;
    std::u32string replacement;
    std::u32string chars;
    std::vector<bool> extra;
  } cases[] = {
      {"longer than the glyphs", U"file", U"file", {false, false, false, true}},
      {"shorter than the glyphs", U"fi", U"fi", {false, false}},
      {"empty", U"", U" ", {false}},
  };
  auto f = helvetica(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collector col(LETTER, table_);
    TextState ts = text_at(f);
    col.begin_tag(c.replacement);
    col.render_string(ts, {"Dle"s}, {});  // the ligature, l, e
    EXPECT_TRUE(col.glyphs.empty());
    col.end_tag();
    const auto g = records(col);
    EXPECT_EQ(chars(col), c.chars);
    ASSERT_EQ(g.size(), c.extra.size());
    for (std::size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i].extra, c.extra[i]);
    if (g.size() == 4) {
      EXPECT_EQ(g[3].px, g[2].qx);
    }
  }
}

// Which glyph each character of a replacement text lands on. A glyph of no
// advance is a mark glyph: a shaper's right-to-left cluster comes in visual
// order, mark glyph first.
TEST(ReplacementGlyphs, MarksLandOnGlyphsWithoutAdvance) {
  // A glyph with the given origin and width; a width of 0 makes it a mark glyph.
  auto at = [](double x, double width) {
    GlyphRecord g;
    g.px = x, g.qx = x + width;
    return g;
  };
  struct Case {
    const char* name;
    std::u32string text;
    std::vector<GlyphRecord> held;
    std::vector<std::size_t> order;
  };
  // order gives, for each character of the text, the index of the held glyph it lands on; the mark
  // U+064B goes to the zero-advance glyph wherever that glyph sits. When both glyphs lack advance,
  // characters go in plain order, and characters past the glyph count are left out.
  const std::vector<Case> cases{
      {"mark glyph first", U"\u0635\u064B", {at(108, 0), at(104, 8)}, {1, 0}},
      {"mark glyph last", U"\u0635\u064B", {at(104, 8), at(108, 0)}, {0, 1}},
      {"letters only", U"ab", {at(0, 0), at(5, 5)}, {0, 1}},
      {"more glyphs without advance than marks", U"\u0635\u064B", {at(0, 0), at(0, 0)}, {0, 1}},
      {"text longer than the glyphs", U"\u0635\u064B\u0627", {at(108, 0), at(104, 8)}, {0, 1}},
      {"text shorter than the glyphs", U"\u0635", {at(108, 0), at(104, 8)}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::replacement_glyphs(c.text, c.held), c.order);
  }
}

// Only the outermost replacement counts. A plain inner tag does not capture, an inner replacement
// is dropped in favour of the outer one, end_tag with nothing open is ignored, a replacement over
// no glyphs produces nothing, and close_open_tags releases held glyphs as their own text without
// the replacement.
TEST_F(CollectorTest, NestedMarkedContent) {
  auto f = helvetica();
  {
    SCOPED_TRACE("inner plain marker does not capture");
    Collector col(LETTER, table_);
    TextState ts = text_at(f);
    col.begin_tag(U"XY");
    col.begin_tag(std::nullopt);
    col.render_string(ts, {"ab"s}, {});
    col.end_tag();
    EXPECT_TRUE(col.glyphs.empty());
    col.end_tag();
    EXPECT_EQ(chars(col), U"XY");
  }
  {
    SCOPED_TRACE("inner replacement goes to the outer one");
    Collector col(LETTER, table_);
    TextState ts = text_at(f);
    col.begin_tag(U"Z");
    col.begin_tag(U"QQQ");
    col.render_string(ts, {"ab"s}, {});
    col.end_tag();
    EXPECT_TRUE(col.glyphs.empty());
    col.end_tag();
    EXPECT_EQ(chars(col), U"Z");
  }
  {
    SCOPED_TRACE("unpaired markers");
    Collector col(LETTER, table_);
    TextState ts = text_at(f);
    col.end_tag();  // nothing open: ignored
    col.begin_tag(U"lost");
    col.end_tag();  // over no glyphs
    col.begin_tag(U"never applied");
    col.render_string(ts, {"ab"s}, {});
    col.close_open_tags();
    EXPECT_EQ(chars(col), U"ab");
  }
}

// The unit square under a ctm scaling by (200, 100) at (50, 600) covers x 50–250 and user y
// 600–700, which is page y 92–192. Each image is recorded whole, while its marker box is clipped.
// Im2 lies wholly outside the clip, so it gets an image record and a name but no marker. shade
// records an image named shading whose marker is the clip box, or ±1e9 with no clip.
TEST_F(CollectorTest, ImagesAndShadings) {
  Collector col(LETTER, table_);
  col.ctm = {200, 0, 0, 100, 50, 600};
  col.render_image("Im0", ImageTraits{}, 7);
  col.intersect_clip({0, 0, 100, 792});
  col.render_image("Im1", ImageTraits{}, std::nullopt);
  col.ctm = {20, 0, 0, 20, 300, 600};  // wholly right of the clip
  col.render_image("Im2", ImageTraits{}, std::nullopt);
  col.shade();
  Collector unclipped(LETTER, table_);
  unclipped.shade();

  // Four image records: Im0, Im1, Im2 and the shading.
  ASSERT_EQ(col.images.size(), 4u);
  EXPECT_EQ(col.images[0].box, (Box{50, 92, 250, 192}));
  EXPECT_EQ(col.images[1].box, (Box{50, 92, 250, 192}));
  EXPECT_EQ(col.images[3].name, "shading");
  ASSERT_EQ(col.glyphs.size(), 3u);  // Im2 has no marker
  EXPECT_EQ(std::get<ImageMarker>(col.glyphs[0]).box, (Box{50, 92, 250, 192}));
  EXPECT_EQ(std::get<ImageMarker>(col.glyphs[1]).box, (Box{50, 92, 100, 192}));
  EXPECT_EQ(std::get<ImageMarker>(col.glyphs[2]).box, (Box{0, 0, 100, 792}));
  // Names are kept for the three named images only; the shading has none.
  ASSERT_EQ(col.image_names.size(), 3u);
  EXPECT_EQ(col.image_names[0].object_number, 7);
  EXPECT_EQ(col.image_names[2].name, "Im2");
  EXPECT_EQ(col.image_slow.size(), 3u);
  EXPECT_EQ(std::get<ImageMarker>(unclipped.glyphs.at(0)).box, (Box{-1e9, -1e9, 1e9, 1e9}));
}

// begin_figure intersects the clip with its box under its matrix, here x 0–200 and page y 592–792.
// end_figure restores both the clip and the ctm saved when the figure opened, undoing the ctm set
// in between.
TEST_F(CollectorTest, FiguresClipToTheirBoxAndRestore) {
  Collector col(LETTER, table_);
  col.begin_figure({0, 0, 100, 100}, {2, 0, 0, 2, 0, 0});
  ASSERT_TRUE(col.clip());
  EXPECT_EQ(*col.clip(), (Box{0, 592, 200, 792}));
  col.ctm = {2, 0, 0, 2, 0, 0};
  col.begin_figure({0, 0, 1, 1}, IDENTITY);  // an image: no clip of its own
  EXPECT_EQ(*col.clip(), (Box{0, 592, 200, 792}));
  col.end_figure();
  col.end_figure();
  EXPECT_FALSE(col.clip());
  EXPECT_EQ(col.ctm, IDENTITY);
  col.end_figure();  // nothing open: ignored
  // Disjoint clips stay inverted rather than normalised.
  col.intersect_clip({0, 0, 10, 10});
  col.intersect_clip({20, 20, 30, 30});
  // Intersection keeps the larger low corner and the smaller high corner: {0,782,10,792} and
  // {20,762,30,772} give {20,782,10,772}.
  EXPECT_EQ(*col.clip(), (Box{20, 782, 10, 772}));
}

// paint_path flips y and stores each line or curve with its start point included, under kind
// letter l or c. h adds a closing line back to the subpath start unless the current point is
// already there, and a path of moves alone records nothing. A v curve repeats the current point as
// its first control, a y curve repeats its end as the second control.
TEST_F(CollectorTest, Paths) {
  auto seg = [](char op, std::initializer_list<double> v) {
    PathSegment s{op, {}};
    std::copy(v.begin(), v.end(), s.v.begin());
    return s;
  };
  struct Case {
    const char* name;
    Path path;
    std::string kinds;
    std::vector<double> points;
  } cases[] = {
      {"rectangle",
       {seg('m', {10, 20}), seg('l', {40, 20}), seg('l', {40, 60}), seg('l', {10, 60}), seg('h', {})},
       "llll",
       {10, 772, 40, 772, 40, 772, 40, 732, 40, 732, 10, 732, 10, 732, 10, 772}},
      {"closed at its start already", {seg('m', {0, 0}), seg('l', {10, 0}), seg('l', {0, 0}), seg('h', {})}, "ll",
       {0, 792, 10, 792, 10, 792, 0, 792}},
      {"v and y curves",
       {seg('m', {0, 0}), seg('v', {1, 1, 2, 2}), seg('y', {3, 3, 4, 4})},
       "cc",
       {0, 792, 0, 792, 1, 791, 2, 790, 2, 790, 3, 789, 4, 788, 4, 788}},
      {"line without a current point", {seg('l', {5, 5})}, "l", {5, 787, 5, 787}},
      {"moves only", {seg('m', {1, 1}), seg('m', {2, 2})}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collector col(LETTER, table_);
    ColorState colors;
    colors.ncs = {"DeviceRGB", 3};
    colors.ncolor = {{1, 0, 0}, false, {}};
    col.paint_path(colors, false, true, false, c.path);
    if (c.kinds.empty()) {
      EXPECT_TRUE(col.paths.empty());
      continue;
    }
    ASSERT_EQ(col.paths.size(), 1u);
    const PathRecord& p = col.paths[0];
    EXPECT_EQ(p.kinds, c.kinds);
    EXPECT_EQ(p.points, c.points);
    // With the arguments false, true, false the record is filled and not stroked.
    EXPECT_TRUE(p.filled);
    EXPECT_FALSE(p.stroked);
    EXPECT_EQ(p.ncs.name, "DeviceRGB");
  }
  Collector col(LETTER, table_);
  col.paint_path({}, true, false, false,
                 {seg('m', {10, 20}), seg('l', {40, 20}), seg('l', {40, 60}), seg('l', {10, 60}), seg('h', {})});
  // The box spans the rectangle after the flip.
  EXPECT_EQ(col.paths.at(0).box, (Box{10, 732, 40, 772}));
  // A path with no drawing segment has no box.
  EXPECT_FALSE(col.path_box({seg('h', {})}));
  col.ctm = {1, 0, 0, 1, 5, 5};
  // path_box includes curve control points: x 0–3 and y −3 to 9, each shifted by 5, give {5, 2, 8,
  // 14}.
  EXPECT_EQ(col.path_box({seg('m', {0, 0}), seg('c', {1, 9, 2, -3, 3, 3})}), (Box{5, 2, 8, 14}));
}

// fallback_rgb packs 8-bit channels as 0xRRGGBB. Half cyan leaves red at 0.5 × 255 = 127.5,
// rounded half to even to 128, or 0x80. ICCBased with four components is read as CMYK, no space
// reads as gray, too few RGB values give black, a separation tint of 1 gives black, and values
// above 1 clamp.
TEST(FallbackRgb, Conversions) {
  struct Case {
    const char* name;
    std::optional<ColorSpace> space;
    ColorValue value;
    std::uint32_t rgb;
  } cases[] = {
      {"cmyk black", ColorSpace{"DeviceCMYK", 4}, {{0, 0, 0, 1}, false, {}}, 0x000000},
      {"cmyk half cyan rounds half to even", ColorSpace{"DeviceCMYK", 4}, {{0.5, 0, 0, 0}, false, {}}, 0x80FFFF},
      {"gray", ColorSpace{"DeviceGray", 1}, {{0.5}, true, {}}, 0x808080},
      {"no space reads as gray", std::nullopt, {{1}, true, {}}, 0xFFFFFF},
      {"rgb", ColorSpace{"DeviceRGB", 3}, {{1, 0, 0.2}, false, {}}, 0xFF0033},
      {"rgb with too few values", ColorSpace{"DeviceRGB", 3}, {{1}, false, {}}, 0x000000},
      {"icc by component count", ColorSpace{"ICCBased", 4}, {{0, 1, 0, 0}, false, {}}, 0xFF00FF},
      {"separation", ColorSpace{"Separation", 1}, {{1}, true, {}}, 0x000000},
      {"out of range clamps", ColorSpace{"DeviceGray", 1}, {{2}, true, {}}, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::fallback_rgb(c.space ? &*c.space : nullptr, c.value), c.rgb);
  }
}

// In these cases an image is slow at 3000 by 3000 in DeviceCMYK or ICCBased without an SMask, with
// /ImageMask false not counting as a mask. Indexed, RGB, a width of 2999, a non-numeric width and
// a null object are not slow.
TEST(SlowImage, OnlyLargeUnmaskedImagesInCostlySpaces) {
  QPDF pdf;
  pdf.emptyPDF();
  struct Case {
    const char* dict;
    bool slow;
  } cases[] = {
      {"<< /Width 3000 /Height 3000 /ColorSpace /DeviceCMYK >>", true},
      {"<< /Width 3000 /Height 3000 /ColorSpace /DeviceCMYK /SMask 1 >>", false},
      {"<< /Width 3000 /Height 3000 /ColorSpace /DeviceCMYK /ImageMask false >>", true},
      {"<< /Width 2999 /Height 3000 /ColorSpace /DeviceCMYK >>", false},
      {"<< /Width 3000 /Height 3000 /ColorSpace [/ICCBased 1] >>", true},
      {"<< /Width 3000 /Height 3000 /ColorSpace [/Indexed /DeviceCMYK 1 <00>] >>", false},
      {"<< /Width 3000 /Height 3000 /ColorSpace /DeviceRGB >>", false},
      {"<< /Width (wide) /Height 3000 /ColorSpace /DeviceCMYK >>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dict);
    // Each case's keys are copied into a new empty stream, so image_traits reads an actual stream
    // dictionary.
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, "");
    QPDFObjectHandle dict = QPDFObjectHandle::parse(c.dict);
    for (const auto& key : dict.getKeys()) stream.getDict().replaceKey(key, dict.getKey(key));
    EXPECT_EQ(detail::slow_image(image_traits(stream)), c.slow);
  }
  EXPECT_FALSE(detail::slow_image(image_traits(QPDFObjectHandle::newNull())));
}

}  // namespace
}  // namespace qd::pdf
