// Structured text of real pages: kinds, caching, and runs paired with the
// renderer's text objects for their colours and render modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::pdf {
namespace {

using qd::test::MiniPage;

// Wraps the given content stream in a single 612 by 792 page and opens the bytes from memory, so
// each test can state its page as raw operators.
std::unique_ptr<Document> open_content(const std::string& content) {
  const std::string pdf = qd::test::make_pdf({MiniPage{612, 792, 0, content}});
  return open(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
}

// std::get throws bad_variant_access if get_text returns the string alternative, so only
// structured kinds belong here.
std::shared_ptr<const TextPage> dict(Page& page, std::string_view kind = "dict") {
  return std::get<std::shared_ptr<const TextPage>>(page.get_text(kind));
}

// Flattens spans in block, line and span order; the pointers are valid only while page lives.
std::vector<const TextSpan*> spans(const TextPage& page) {
  std::vector<const TextSpan*> out;
  for (const auto& b : page.blocks) {
    for (const auto& l : b.lines) {
      for (const auto& s : l.spans) out.push_back(&s);
    }
  }
  return out;
}

// Two text objects 14 points apart, each setting its own fill colour before drawing, which should
// give one block of two lines.
constexpr const char* TWO_LINES =
    "BT /F1 12 Tf 1 0 0 rg 72 700 Td (Red) Tj ET\n"
    "BT /F1 12 Tf 0 0 1 rg 72 686 Td (Blue) Tj ET\n";

// Kind names match without regard to case, as text and TEXT or Dict and RAWDICT show, but any
// other spelling throws.
TEST(PageText, Kinds) {
  auto doc = open_content(TWO_LINES);
  auto page = doc->page(0);
  EXPECT_EQ(std::get<std::string>(page->get_text("text")), "Red\nBlue\n");
  EXPECT_EQ(std::get<std::string>(page->get_text("TEXT")), "Red\nBlue\n");
  // Only the raw kind fills chars; for the plain dict kind it tests false.
  EXPECT_FALSE(dict(*page, "Dict")->chars);
  EXPECT_TRUE(dict(*page, "RAWDICT")->chars);
  // An empty kind and one with a trailing space are rejected like unknown ones, and the message
  // quotes the kind exactly as given.
  for (const char* kind : {"html", "", "words", "dict "}) {
    try {
      page->get_text(kind);
      ADD_FAILURE() << kind;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "unsupported text format '" + std::string(kind) + "'");
    }
  }
  const auto d = dict(*page);
  EXPECT_EQ(d->width, 612);
  EXPECT_EQ(d->height, 792);
  ASSERT_EQ(d->blocks.size(), 1u);
  EXPECT_EQ(d->blocks[0].lines.size(), 2u);
}

// Repeated requests of one kind share one object, each kind has its own cache, and invalidate()
// drops the cache, so the next request builds a new object with the same text.
TEST(PageText, CachedUntilInvalidated) {
  auto doc = open_content(TWO_LINES);
  auto page = doc->page(0);
  const auto first = dict(*page);
  EXPECT_EQ(dict(*page), first);
  EXPECT_NE(dict(*page, "rawdict"), first);
  page->invalidate();
  const auto again = dict(*page);
  EXPECT_NE(again, first);
  EXPECT_EQ(std::get<std::string>(page->get_text("text")), "Red\nBlue\n");
}

TEST(PageText, EmptyPage) {
  auto doc = open_content("");
  auto page = doc->page(0);
  EXPECT_EQ(std::get<std::string>(page->get_text("text")), "");
  EXPECT_TRUE(dict(*page)->blocks.empty());
  EXPECT_TRUE(page->get_texttrace().empty());
  // With zero runs and zero renderer text objects the counts agree, so the page counts as paired
  // rather than failed.
  EXPECT_EQ(page->mapped(), std::optional<bool>(true));
}

TEST(TextRunPairing, ColoursAndModesComeFromTheRenderer) {
  // The last run is invisible (render mode 3) and has a half-transparent fill.
  auto doc = open_content(std::string(TWO_LINES) +
                          "BT /F1 12 Tf 3 Tr 0 1 0 rg 72 672 Td (Hidden) Tj ET\n"
                          "BT /F1 12 Tf 1 Tr 0 0 0 rg 1 0 1 RG 72 658 Td (Outline) Tj ET\n");
  auto page = doc->page(0);
  // mapped() stays empty until the page is parsed; parsed() performs the pairing and sets it.
  EXPECT_EQ(page->mapped(), std::nullopt);
  const PageParse& parsed = page->parsed();
  EXPECT_EQ(page->mapped(), std::optional<bool>(true));
  ASSERT_EQ(parsed.runs.size(), 4u);
  for (const qd::pdf::Run& run : parsed.runs) EXPECT_NE(run.obj, nullptr);

  const auto all = spans(*dict(*page));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]->text, "Red");
  // Colours are packed as 0xRRGGBB from the fill operands: "1 0 0 rg" gives 0xFF0000.
  EXPECT_EQ(all[0]->color, 0xFF0000u);
  EXPECT_EQ(all[1]->color, 0x0000FFu);
  EXPECT_EQ(all[0]->alpha, 255);
  EXPECT_EQ(all[0]->char_flags, 16);
  // The render-mode-3 run gets alpha 0 even though its fill operands are opaque green, which the
  // parser alone would not give.
  EXPECT_EQ(all[2]->alpha, 0);
  EXPECT_EQ(all[2]->char_flags, 0);
  EXPECT_EQ(all[3]->char_flags, 32);
  EXPECT_EQ(all[3]->color, 0xFF00FFu);  // the stroke colour, for outlined text

  // The trace lists renderer objects in content order: type carries the render mode, colour holds
  // three components from 0 to 1, and seqno counts from zero.
  const auto trace = page->get_texttrace();
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[2].type, 3);
  EXPECT_EQ(trace[3].type, 1);
  EXPECT_EQ(trace[1].color, (std::array<double, 3>{0, 0, 1}));
  EXPECT_EQ(trace[3].seqno, 3);
}

TEST(TextRunPairing, UnpairedRunsKeepTheParsersColours) {
  // An empty string is a run of ours but no text object of the renderer's,
  // so the counts differ and nothing is paired.
  auto doc = open_content(std::string(TWO_LINES) + "BT /F1 12 Tf () Tj ET\n");
  auto page = doc->page(0);
  const PageParse& parsed = page->parsed();
  // Three runs against two renderer objects, so pairing is refused and every obj stays null; the
  // empty run yields no span, leaving colours from the parser's own rg operands.
  ASSERT_EQ(parsed.runs.size(), 3u);
  EXPECT_EQ(page->mapped(), std::optional<bool>(false));
  for (const qd::pdf::Run& run : parsed.runs) EXPECT_EQ(run.obj, nullptr);
  const auto all = spans(*dict(*page));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->color, 0xFF0000u);
  EXPECT_EQ(all[1]->color, 0x0000FFu);
  EXPECT_EQ(all[1]->alpha, 255);
}

TEST(TextRunPairing, InvisibleTextLayerInsideAForm) {
  // Visible letters are outlines; the text lies over them in render mode 3,
  // inside a form object the pairing has to walk into.
  const auto file = qd::test::corpus_file("d18-lo-arabic-report-outlines-invisible-text.pdf");
  // Skips rather than fails when the corpus file is absent.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus not present";
  auto doc = open(file.string());
  auto page = doc->page(0);
  const auto all = spans(*dict(*page));
  ASSERT_GT(all.size(), 20u);
  EXPECT_EQ(page->mapped(), std::optional<bool>(true));
  for (const TextSpan* s : all) {
    EXPECT_EQ(s->alpha, 0) << s->text;
    // Apart from the flag with value 8, which may or may not be set, no span carries any flag.
    EXPECT_EQ(s->char_flags & ~8, 0) << s->text;
  }
}

// The second page of each file is checked; one missing file skips the whole test at that point,
// after earlier files have run.
TEST(TextRunPairing, CorpusPagesPair) {
  for (const char* name : {"d01-agilent-msa2643-datasheet.pdf", "d03-reportlab-userguide-excerpt.pdf",
                           "d24-lightyears-manual-truncated.pdf"}) {
    const auto file = qd::test::corpus_file(name);
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus not present";
    auto doc = open(file.string());
    auto page = doc->page(1);
    const PageParse& parsed = page->parsed();
    EXPECT_EQ(page->mapped(), std::optional<bool>(true)) << name;
    ASSERT_FALSE(parsed.runs.empty()) << name;
    for (const qd::pdf::Run& run : parsed.runs) EXPECT_NE(run.obj, nullptr) << name;
    EXPECT_FALSE(std::get<std::string>(page->get_text("text")).empty()) << name;
  }
}

}  // namespace
}  // namespace qd::pdf
