/*
 * Builds small PDFs in memory and checks what the content-stream interpreter records for one page:
 * glyph positions, clips, paths, colours, images, marked-content text, the parse cache and the
 * limits kept on hostile input. Most tests go through one_page and parse, which open the bytes,
 * load page 0 and keep the document and page in a Result beside the PageParse pointer; the cache
 * and limit tests call detail::parse_page directly. Checked positions have their origin at the
 * top-left of the 792-point page, so a PDF y of 700 is recorded as 92.
 */
#include "pdfbackend/interpreter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "support/mini_pdf.h"

namespace qd::pdf {
namespace {

using qd::test::make_pdf_objects;
using qd::test::stream_object;

// One page of 612 x 792 with /F1 Helvetica as object 4. Extra objects are
// numbered from 5 in order; the content streams come after them.
std::string one_page(const std::vector<std::string>& contents, const std::string& extra_resources = {},
                     const std::vector<std::string>& extra_objects = {}) {
  // Object 3, the page, is left empty here and filled in below once the content streams have their
  // numbers.
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  objects.insert(objects.end(), extra_objects.begin(), extra_objects.end());
  std::string refs;
  for (const auto& c : contents) {
    objects.push_back(stream_object(c));
    // Objects are numbered from 1 in vector order, so the stream just pushed has the number
    // objects.size(); with no extra objects the first content stream is object 5.
    refs += std::to_string(objects.size()) + " 0 R ";
  }
  // Index 2 is object 3; extra_resources is spliced inside the /Resources dictionary after /Font.
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> " +
               extra_resources + " >> /Contents [" + refs + "] >>";
  return make_pdf_objects(objects);
}

std::unique_ptr<Document> open_text(const std::string& pdf) { return qd::test::open_pdf_bytes(pdf); }

// Keeps the document and the page together with the pointer into that page's parse, so every check
// works on one consistent result.
struct Result {
  std::unique_ptr<Document> doc;
  std::shared_ptr<Page> page;
  const PageParse* parsed = nullptr;

  // Keeps only GlyphRecord entries; other entries of the glyph stream, such as the ImageMarker a
  // shading or image adds, are dropped.
  std::vector<GlyphRecord> glyphs() const {
    std::vector<GlyphRecord> out;
    for (const auto& e : parsed->glyphs()) {
      if (const auto* g = std::get_if<GlyphRecord>(&e)) out.push_back(*g);
    }
    return out;
  }
  std::u32string chars() const {
    std::u32string s;
    for (const auto& g : glyphs()) s += g.c;
    return s;
  }
};

Result parse(const std::string& pdf) {
  Result r;
  r.doc = open_text(pdf);
  r.page = r.doc->page(0);
  r.parsed = &r.page->parsed();
  return r;
}

TEST(Interpreter, ContentStreamsAreJoined) {
  // The Td operator is split from its operands across the two streams, so the glyph only lands at
  // (100, 92) if the streams are read as one continuous content.
  const auto r = parse(one_page({"BT /F1 10 Tf 100 700", "Td (a) Tj ET"}));
  ASSERT_EQ(r.glyphs().size(), 1u);
  EXPECT_NEAR(r.glyphs()[0].px, 100, 1e-9);
  EXPECT_NEAR(r.glyphs()[0].py, 92, 1e-9);
  EXPECT_TRUE(r.parsed->ok());
}

TEST(Interpreter, ClipsAreBoxesSavedByQ) {
  // The outer clip 0 742 100 50 becomes Box{0,0,100,50} after flipping y (792−792 and 792−742);
  // the inner 10 752 20 20 becomes {10,20,30,40}.
  const auto r = parse(one_page({
      "q 0 742 100 50 re W n BT /F1 10 Tf 200 700 Td (a) Tj ET "
      "q 10 752 20 20 re W n BT /F1 10 Tf (b) Tj ET "
      "W n BT /F1 10 Tf (c) Tj ET Q "  // a clipping path without points changes nothing
      "BT /F1 10 Tf (d) Tj ET Q BT /F1 10 Tf (e) Tj ET"}));
  const auto g = r.glyphs();
  ASSERT_EQ(g.size(), 5u);
  const Box outer{0, 0, 100, 50};
  const Box inner{10, 20, 30, 40};
  EXPECT_EQ(g[0].clip, outer);  // text outside the clip still carries it
  EXPECT_EQ(g[1].clip, inner);
  EXPECT_EQ(g[2].clip, inner);
  EXPECT_EQ(g[3].clip, outer);
  // After the second Q no clip is left, so the last glyph has none.
  EXPECT_FALSE(g[4].clip);
  EXPECT_TRUE(r.parsed->paths().empty());  // n paints nothing
}

TEST(Interpreter, ShadingInsideAClip) {
  // /Sh0 is not defined in the resources, yet the sh is recorded as an image named "shading" whose
  // box is the clip in force, with no image name entry since it is no XObject.
  const auto r = parse(one_page({"q 0 742 100 50 re W n /Sh0 sh Q"}));
  ASSERT_EQ(r.parsed->glyphs().size(), 1u);
  EXPECT_EQ(std::get<ImageMarker>(r.parsed->glyphs()[0]).box, (Box{0, 0, 100, 50}));
  ASSERT_EQ(r.parsed->images().size(), 1u);
  EXPECT_EQ(r.parsed->images()[0].name, "shading");
  EXPECT_TRUE(r.parsed->image_names().empty());
}

TEST(Interpreter, ActualTextFromPropertiesOrInline) {
  const std::string text = "BT /F1 10 Tf 100 700 Td (ab) Tj ET EMC";
  struct Case {
    const char* name;
    std::string content;
    std::u32string chars;
  } cases[] = {
      {"named properties", "/Span /P0 BDC " + text, U"Hi"},
      {"inline properties", "/Span << /ActualText (Hi) >> BDC " + text, U"Hi"},
      {"UTF-16 text", "/Span << /ActualText <FEFF00DF0069> >> BDC " + text, U"\u00DFi"},
      {"unknown properties name", "/Span /Nope BDC " + text, U"ab"},
      {"no actual text", "/Artifact BMC " + text, U"ab"},
      {"unclosed sequence keeps its glyphs", "/Span << /ActualText (Hi) >> BDC BT /F1 10 Tf (ab) Tj ET", U"ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse(one_page({c.content}, "/Properties << /P0 << /ActualText (Hi) >> >>"));
    EXPECT_EQ(r.chars(), c.chars);
  }
}

TEST(Interpreter, OperandDispatch) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<double> points;  // of the one path, none when no path
    std::u32string chars;
  } cases[] = {
      {"no handler: operands stay", "1 2 foo m 30 40 l S", {1, 790, 30, 752}, U""},
      {"too few operands are consumed", "10 20 m 30 5 re 40 l S", {}, U""},
      {"TJ without an operand", "BT /F1 10 Tf TJ (a) Tj ET", {}, U"a"},
      {"wrong operand type", "BT /F1 10 Tf 5 Tj (a) Tj ET", {}, U"a"},
      {"unknown font still shows", "BT /F9 10 Tf (a) Tj ET", {}, U"a"},
      {"text before any Tf", "BT (a) Tj ET", {}, U""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse(one_page({c.content}));
    if (c.points.empty()) {
      EXPECT_TRUE(r.parsed->paths().empty());
    } else {
      ASSERT_EQ(r.parsed->paths().size(), 1u);
      EXPECT_EQ(r.parsed->paths()[0].points, c.points);
      EXPECT_TRUE(r.parsed->paths()[0].stroked);
    }
    EXPECT_EQ(r.chars(), c.chars);
  }
}

TEST(Interpreter, TextOperators) {
  const auto r = parse(one_page(
      {"BT /F1 10 Tf 12 TL 100 700 Td (a) Tj T* (b) Tj (c) ' 3 1 (d) \" ET "
       "BT /F1 10 Tf 1 0 0 1 50 60 Tm 0 -14 TD (e) Tj T* (f) Tj 2 Tr 5 Ts (g) Tj ET"}));
  const auto g = r.glyphs();
  ASSERT_EQ(r.chars(), U"abcdefg");
  // Tc set by the " operator carries into the next text object: it is graphics state.
  const double want[][2] = {{100, 92}, {100, 104}, {100, 116}, {100, 128}, {50, 746}, {50, 760}, {53.78, 755}};
  for (std::size_t i = 0; i < g.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(g[i].px, want[i][0], 1e-9);
    EXPECT_NEAR(g[i].py, want[i][1], 1e-9);
  }
  // bt numbers the text objects from 1, so the two BT blocks give 1 and 2.
  EXPECT_EQ(g[0].bt, 1);
  EXPECT_EQ(g[6].bt, 2);
  EXPECT_EQ(r.parsed->runs.at(6).mode, 2);
  EXPECT_EQ(r.parsed->runs.at(0).mode, 0);
}

TEST(Interpreter, Colours) {
  const std::string spaces =
      "/ColorSpace << /Icc [/ICCBased 5 0 R] /Dn [/DeviceN [/A /B] /DeviceCMYK 6 0 R] /Pat /Pattern >>";
  // Object 5 is the ICC stream whose /N 4 gives four components; object 6 is an empty attributes
  // dictionary for the DeviceN space.
  const std::vector<std::string> objects{stream_object("", "/N 4"), "<< >>"};
  struct Case {
    const char* name;
    std::string ops;
    const char* space;
    int ncomponents;
    std::vector<double> values;
  } cases[] = {
      {"rgb", "1 0 0.5 rg", "DeviceRGB", 3, {1, 0, 0.5}},
      {"gray", "0.25 g", "DeviceGray", 1, {0.25}},
      {"cmyk", "0 0 0 1 k", "DeviceCMYK", 4, {0, 0, 0, 1}},
      {"icc by its stream's N", "/Icc cs 0.1 0.2 0.3 0.4 scn", "ICCBased", 4, {0.1, 0.2, 0.3, 0.4}},
      {"device n by its colorants", "/Dn cs 0.5 0.6 sc", "DeviceN", 2, {0.5, 0.6}},
      {"predefined family", "/DeviceRGB cs 0 1 0 sc", "DeviceRGB", 3, {0, 1, 0}},
      {"pattern", "/Pat cs /P1 scn", "Pattern", 1, {}},
      {"unknown space leaves the colour", "0.5 g /Nope cs 1 sc", "DeviceGray", 1, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse(one_page({c.ops + " 0 0 10 10 re f BT /F1 10 Tf (a) Tj ET"}, spaces, objects));
    ASSERT_EQ(r.parsed->paths().size(), 1u);
    const PathRecord& p = r.parsed->paths()[0];
    const ColorSpace space{c.space, c.ncomponents};
    EXPECT_EQ(p.ncs, space);
    EXPECT_EQ(p.ncolor.values, c.values);
    // The text run drawn after the fill carries the same non-stroking space as the path.
    EXPECT_EQ(r.parsed->runs.at(0).ncs, space);
  }
}

TEST(Interpreter, Forms) {
  // A form that draws itself, shifted 50 points right, drawn twice by the page.
  const std::string form = stream_object(
      "BT /F1 10 Tf 100 700 Td (a) Tj ET /Fm0 Do",
      "/Type /XObject /Subtype /Form /BBox [0 0 100 792] /Matrix [1 0 0 1 50 0] "
      "/Resources << /Font << /F1 4 0 R >> /XObject << /Fm0 5 0 R >> >>");
  // Form 5 draws itself; each page-level Do yields one a, and the nested self-draw adds none,
  // giving "aab".
  const auto r = parse(one_page({"/Fm0 Do /Fm0 Do BT /F1 10 Tf (b) Tj ET"}, "/XObject << /Fm0 5 0 R >>", {form}));
  const auto g = r.glyphs();
  ASSERT_EQ(r.chars(), U"aab");
  // The a at Td 100 is moved by the form's /Matrix 50 to 150, and its clip is the BBox 0..100
  // shifted the same way.
  EXPECT_NEAR(g[0].px, 150, 1e-9);
  EXPECT_EQ(g[0].clip, (Box{50, 0, 150, 792}));
  EXPECT_FALSE(g[2].clip);  // the form's clip ends with it
  // b starts a fresh text object with no Td, so it is placed at x 0.
  EXPECT_NEAR(g[2].px, 0, 1e-9);
}

TEST(Interpreter, FormWithoutResourcesUsesTheCallers) {
  const std::string form =
      stream_object("BT /F1 10 Tf (a) Tj ET", "/Type /XObject /Subtype /Form /BBox [0 0 612 792]");
  const auto r = parse(one_page({"/Fm0 Do"}, "/XObject << /Fm0 5 0 R >>", {form}));
  EXPECT_EQ(r.chars(), U"a");
  // The form has no /Resources of its own, so /F1 resolves through the page's dictionary.
  EXPECT_EQ(r.parsed->runs.at(0).font->name, "Helvetica");
}

TEST(Interpreter, Images) {
  const std::string image =
      stream_object("\xff", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8");
  const auto r = parse(one_page(
      {"q 20 0 0 10 100 700 cm /Im0 Do Q "
       "q 20 0 0 10 100 600 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI Q "
       "q 20 0 0 10 100 500 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI Q"},
      "/XObject << /Im0 5 0 R >>", {image}));
  const auto& images = r.parsed->images();
  ASSERT_EQ(images.size(), 3u);
  // cm 20 0 0 10 100 700 maps the unit square to x 100..120, y 700..710, which flips to
  // Box{100,82,120,92}.
  EXPECT_EQ(images[0].box, (Box{100, 82, 120, 92}));
  EXPECT_EQ(images[0].name, "Im0");
  EXPECT_EQ(images[1].box, (Box{100, 182, 120, 192}));
  // The two inline images have no resource name, so each is given its own.
  EXPECT_NE(images[1].name, images[2].name);
  ASSERT_EQ(r.parsed->image_names().size(), 3u);
  // Only the XObject image has an object number; inline images have none.
  EXPECT_EQ(r.parsed->image_names()[0].object_number, 5);
  EXPECT_FALSE(r.parsed->image_names()[1].object_number);
  EXPECT_EQ(r.parsed->image_slow(), (std::vector<bool>{false, false, false}));
  // Each of the three images leaves one marker in the glyph stream.
  EXPECT_EQ(r.parsed->glyphs().size(), 3u);
}

TEST(Interpreter, InheritedResources) {
  const std::string pdf = make_pdf_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 4 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream_object("BT /F1 10 Tf (a) Tj ET"),
  });
  const auto r = parse(pdf);
  // The page has no /Resources, so /F1 is found on the parent Pages node.
  EXPECT_EQ(r.parsed->runs.at(0).font->name, "Helvetica");
}

TEST(ParseCache, SharedByKeyAndBounded) {
  // Cleared first so that parses cached by earlier tests do not change the counts below.
  detail::clear_parse_cache();
  std::vector<qd::test::MiniPage> pages(7, qd::test::MiniPage(612, 792, 0, "BT /F1 10 Tf (a) Tj ET"));
  const std::string pdf = qd::test::make_pdf(pages);
  auto a = open_text(pdf);
  auto b = open_text(pdf);

  const std::size_t before = detail::pages_interpreted();
  PageParse& pa = a->page(0)->parsed();
  PageParse& pb = b->page(0)->parsed();
  // Two documents opened from identical bytes share a single interpretation, so only one page is
  // interpreted for both.
  EXPECT_EQ(detail::pages_interpreted(), before + 1);
  EXPECT_EQ(pa.shared, pb.shared);
  // runs are copied per page from the shared parse, so clearing alive on one leaves the other page
  // and the shared copy untouched.
  pa.runs.at(0).alive = false;  // each page edits its own runs
  EXPECT_TRUE(pb.runs.at(0).alive);
  EXPECT_TRUE(pa.shared->runs.at(0).alive);

  for (int i = 1; i < 7; ++i) detail::parse_page(*a, i, {0, 0, 612, 792});
  // Seven distinct pages have now been parsed and the cache holds its maximum.
  EXPECT_EQ(detail::parse_cache_size(), detail::PARSED_MAX);
  const std::size_t now = detail::pages_interpreted();
  detail::parse_page(*a, 6, {0, 0, 612, 792});
  EXPECT_EQ(detail::pages_interpreted(), now);  // still cached
  detail::parse_page(*a, 0, {0, 0, 612, 792});
  // Page 0 was used least recently of the seven, so it is the entry that was evicted and has to be
  // interpreted again.
  EXPECT_EQ(detail::pages_interpreted(), now + 1);  // evicted as least recently used
}

TEST(ParseCache, PageBeyondTheParserList) {
  auto doc = open_text(one_page({"BT /F1 10 Tf (a) Tj ET"}));
  // Index 5 on a one-page document yields a parse marked not ok with empty lists rather than an
  // error.
  const auto parsed = detail::parse_page(*doc, 5, {0, 0, 612, 792});
  EXPECT_FALSE(parsed->ok);
  EXPECT_TRUE(parsed->glyphs.empty());
  EXPECT_TRUE(parsed->runs.empty());
}

TEST(Interpreter, HostileContentDegrades) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "q ";
  deep += "BT /F1 10 Tf (a) Tj ET ";
  for (int i = 0; i < 20000; ++i) deep += "Q ";
  std::string operands;
  for (int i = 0; i < 100000; ++i) operands += "1 ";
  // 20000 nested q, 100000 stray operands and the unbalanced trailing Q Q EMC must neither stop
  // the glyphs nor mark the parse as failed.
  const auto r = parse(one_page({deep + operands + "BT /F1 10 Tf (b) Tj ET Q Q EMC"}));
  EXPECT_EQ(r.chars(), U"ab");
  EXPECT_TRUE(r.parsed->ok());
}

TEST(Interpreter, FormsDrawingFormsAreBounded) {
  // Eight levels of ten draws each would show a hundred million glyphs.
  std::vector<std::string> forms;
  for (int level = 0; level < 8; ++level) {
    std::string content = "BT /F1 1 Tf (a) Tj ET";
    std::string resources = "/Font << /F1 4 0 R >>";
    if (level < 7) {
      content.clear();
      for (int i = 0; i < 10; ++i) content += "/Fm Do ";
      // Form at level L is object 5+L, so its resource points to object 6+L, the next level; only
      // the last level shows a glyph.
      resources = "/XObject << /Fm " + std::to_string(6 + level) + " 0 R >>";
    }
    forms.push_back(stream_object(content, "/Subtype /Form /BBox [0 0 612 792] /Resources << " + resources + " >>"));
  }
  // Straight to the parser: loading the page in the renderer would expand it all.
  auto doc = open_text(one_page({"/Fm Do"}, "/XObject << /Fm 5 0 R >>", forms));
  const auto start = std::chrono::steady_clock::now();
  const auto parsed = detail::parse_page(*doc, 0, {0, 0, 612, 792});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_GT(parsed->glyphs.size(), 0u);
  // The glyph count is held at MAX_FORM_DRAWS instead of growing with every level of nesting.
  EXPECT_LE(parsed->glyphs.size(), MAX_FORM_DRAWS);
}

TEST(Interpreter, DecompressionBombIsSkipped) {
  // Zeros inflating past the content limit, compressed in chunks.
  std::string bomb;
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 1), Z_OK);
  std::vector<unsigned char> zeros(1 << 20, ' ');
  std::vector<unsigned char> out(1 << 16);
  // Enough 1 MiB chunks that the inflated stream exceeds MAX_CONTENT_BYTES by at least one more
  // MiB.
  const std::size_t chunks = MAX_CONTENT_BYTES / zeros.size() + 2;
  for (std::size_t i = 0; i < chunks; ++i) {
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    // Only the last chunk finishes the stream; the others let deflate keep its state across calls.
    const int flush = i + 1 == chunks ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      bomb.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  const std::string bomb_object = "<< /Length " + std::to_string(bomb.size()) +
                                  " /Filter /FlateDecode >>\nstream\n" + bomb + "\nendstream";
  const std::string pdf = make_pdf_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents [5 0 R 6 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      bomb_object,
      stream_object("BT /F1 10 Tf (a) Tj ET"),
  });
  auto doc = open_text(pdf);
  const auto parsed = detail::parse_page(*doc, 0, {0, 0, 612, 792});
  // The oversized first stream is skipped and the second stream's glyph is still found.
  ASSERT_EQ(parsed->glyphs.size(), 1u);
  EXPECT_EQ(std::get<GlyphRecord>(parsed->glyphs[0]).c, U'a');
}

}  // namespace
}  // namespace qd::pdf
