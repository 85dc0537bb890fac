// Whole Word files written from page models, read back as Word would see them.
#include <gtest/gtest.h>

#include <zip.h>

#include <limits>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "engine/docx.h"
#include "support/docx_check.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

using test::ScratchDir;

// Builds a page model with only its number, size and background PNG set; every other field keeps
// its default.
PageModel page(int number, double width, double height, const std::vector<std::uint8_t>& png) {
  PageModel pm;
  pm.number = number;
  pm.width = width;
  pm.height = height;
  pm.background = png;
  return pm;
}

struct Written {
  test::DocxLayout layout;
  std::string xml;  // word/document.xml
};

// Writes the pages to a .docx in a scratch folder, reports each structural problem docx_problems
// finds as a non-fatal failure, and returns the parsed layout together with the raw document.xml.
Written write(const std::vector<PageModel>& pages) {
  ScratchDir dir;
  const auto path = dir / "out.docx";
  write_docx(pages, path, standard_streams());
  const auto problems = test::docx_problems(path);
  for (const auto& problem : problems) ADD_FAILURE() << problem;
  return {test::docx_layout(path), test::read_zip(path).at("word/document.xml")};
}

// Overlapping occurrences are counted too, because each search restarts one byte after the
// previous hit.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class WriteDocx : public ::testing::Test {
 protected:
  // One PNG from make_png is reused as the artwork of every page these tests build.
  const std::vector<std::uint8_t> png = test::make_png(8, 8, 0x40);
};

// Twips are points times 20 and extents are points times 12700; a page whose longer side exceeds
// 1584 pt is scaled so that side becomes 1584, e.g. 1000 by 4000 becomes 396 by 1584 pt, which is
// 7920 by 31680 twips. Sides under one twip become one point, and orientation is decided on the
// rounded twips.
TEST_F(WriteDocx, PageSizeAndOrientation) {
  struct Case {
    double width, height;
    long long twips_w, twips_h;
    bool landscape;
    const char* extent;
  };
  // The 612.01 case keeps its unrounded 7772527 EMU in the extents while its section rounds to
  // 12240 twips; a NaN side becomes one point, and an infinite side is capped at 1584 pt while the
  // 792 side stays as it is.
  const Case cases[] = {
      {612, 792, 12240, 15840, false, R"(cx="7772400" cy="10058400")"},
      {842, 595, 16840, 11900, true, R"(cx="10693400" cy="7556500")"},
      {600, 600, 12000, 12000, false, R"(cx="7620000" cy="7620000")"},
      // Larger than Word allows: shrunk until the longer side is 1584 pt.
      {3168, 1584, 31680, 15840, true, R"(cx="20116800" cy="10058400")"},
      {1000, 4000, 7920, 31680, false, R"(cx="5029200" cy="20116800")"},
      // Smaller than a twip, from a box of a few millionths of a point: one
      // point, where the section refused it and the whole file failed.
      {0.00001, 0.00001, 20, 20, false, R"(cx="12700" cy="12700")"},
      {0.00001, 792, 20, 15840, false, R"(cx="12700" cy="10058400")"},
      // Wider by less than a twip: square for Word, so not landscape.
      {612.01, 612, 12240, 12240, false, R"(cx="7772527" cy="7772400")"},
      // A side of no size must not keep the other from shrinking.
      {std::numeric_limits<double>::quiet_NaN(), 4000, 20, 31680, false, R"(cx="12700" cy="20116800")"},
      {std::numeric_limits<double>::infinity(), 792, 31680, 15840, true, R"(cx="20116800" cy="10058400")"},
  };
  // Each case writes one page and checks the section size in twips, its orientation, and that
  // wp:extent and a:ext each carry the same EMU pair exactly once.
  for (const auto& c : cases) {
    const auto written = write({page(1, c.width, c.height, png)});
    ASSERT_EQ(written.layout.sections.size(), 1u);
    const auto& section = written.layout.sections[0];
    EXPECT_EQ(section.width, c.twips_w) << c.width << "x" << c.height;
    EXPECT_EQ(section.height, c.twips_h) << c.width << "x" << c.height;
    EXPECT_EQ(section.landscape, c.landscape) << c.width << "x" << c.height;
    EXPECT_EQ(count_of(written.xml, std::string("<wp:extent ") + c.extent + "/>"), 1u) << c.width;
    EXPECT_EQ(count_of(written.xml, std::string("<a:ext ") + c.extent + "/>"), 1u) << c.width;
  }
}

// Pages share a section while their sizes agree after rounding to one decimal; rounding works on
// the stored double, so 612.15, held slightly below the half, rounds down, while the exact half
// 612.25 goes to the even 612.2. Only a page that stays in the section of the page before gets a
// pageBreakBefore, which is why "A A B" counts one break and "A B A" none.
TEST_F(WriteDocx, SectionsFollowThePageSizeAtOneDecimal) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> sizes;
    std::vector<std::size_t> section_of_page;
    std::size_t page_breaks;
  };
  const Case cases[] = {
      {"A A B", {{612, 792}, {612, 792}, {842, 595}}, {0, 0, 1}, 1},
      {"A B A starts a third section", {{612, 792}, {842, 595}, {612, 792}}, {0, 1, 2}, 0},
      {"612.01 and 612.04 are both 612.0", {{612.01, 792}, {612.04, 792}}, {0, 0}, 1},
      {"612.04 and 612.06 are 612.0 and 612.1", {{612.04, 792}, {612.06, 792}}, {0, 1}, 0},
      {"612.15 is stored below the half", {{612.1, 792}, {612.15, 792}}, {0, 0}, 1},
      {"612.25 is an exact half and goes to the even 612.2", {{612.2, 792}, {612.25, 792}}, {0, 0}, 1},
      {"the height counts too", {{612, 792}, {612, 792.1}}, {0, 1}, 0},
  };
  for (const auto& c : cases) {
    std::vector<PageModel> pages;
    for (const auto& [w, h] : c.sizes) pages.push_back(page(static_cast<int>(pages.size()) + 1, w, h, png));
    const auto written = write(pages);
    std::vector<std::size_t> section_of_page;
    for (const auto& p : written.layout.pages) section_of_page.push_back(p.section);
    EXPECT_EQ(section_of_page, c.section_of_page) << c.name;
    // Sections are numbered from zero in page order, so the last page's section index plus one is
    // the expected section count.
    EXPECT_EQ(written.layout.sections.size(), c.section_of_page.back() + 1) << c.name;
    EXPECT_EQ(count_of(written.xml, "<w:pageBreakBefore/>"), c.page_breaks) << c.name;
  }
}

// Three pages in two sizes give three sections (Letter, landscape, Letter again), and each must
// carry the same margins of 360 twips, a quarter inch, with zero header, footer and gutter.
TEST_F(WriteDocx, EverySectionHasTheSameMargins) {
  const auto written = write({page(1, 612, 792, png), page(2, 842, 595, png), page(3, 612, 792, png)});
  const std::string margins =
      R"(<w:pgMar w:top="360" w:right="360" w:bottom="360" w:left="360" w:header="0" w:footer="0" w:gutter="0"/>)";
  EXPECT_EQ(count_of(written.xml, margins), 3u);
}

// Page 8 has no background and gets no picture, so the ids skip it: pictures are numbered 1 and 2
// in the order written while their names keep the PDF page numbers 7 and 3, and the picture_only
// page still gets its picture.
TEST_F(WriteDocx, PicturesAreNamedAfterThePdfPageAndNumberedInWritingOrder) {
  std::vector<PageModel> pages{page(7, 612, 792, png), page(8, 612, 792, png), page(3, 612, 792, png)};
  pages[1].background.reset();   // no artwork: no picture
  pages[2].picture_only = true;  // still gets its picture
  const auto written = write(pages);

  ASSERT_EQ(written.layout.pages.size(), 3u);
  EXPECT_EQ(written.layout.pages[0].pictures, 1);
  EXPECT_EQ(written.layout.pages[1].pictures, 0);
  EXPECT_EQ(written.layout.pages[2].pictures, 1);
  EXPECT_EQ(written.layout.behind_doc_marks, 2);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(written.xml.c_str()));
  std::vector<std::string> seen;
  // Anchors are found by local name so the namespace prefix does not matter; each one's
  // relativeHeight must match its own docPr id.
  for (const auto& hit : doc.select_nodes("//*[local-name()='anchor']")) {
    const auto anchor = hit.node();
    const auto doc_pr = anchor.child("wp:docPr");
    EXPECT_STREQ(anchor.attribute("relativeHeight").value(), doc_pr.attribute("id").value());
    seen.push_back(std::string(doc_pr.attribute("id").value()) + " " + doc_pr.attribute("name").value());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1 Page 7 artwork", "2 Page 3 artwork"}));
}

// A 9000-letter line after a short one pushes the description past its cap; the cap counts code
// points of the unescaped text, so the ampersand counts as one and grows to five characters only
// after the cut.
TEST_F(WriteDocx, DescriptionIsTheScanTextCutBeforeEscaping) {
  std::string long_line = "&";
  for (int i = 0; i < 9000; ++i) long_line += "\u0634";
  PageModel pm = page(1, 612, 792, png);
  for (const std::string& text : {std::string("x\ty"), long_line}) {
    auto line = std::make_shared<Line>();
    line->spans.emplace_back().text = text;
    pm.scan_lines.push_back(line);
  }
  const auto written = write({pm});

  // 8000 code points: "x", tab, "y", line feed, "&" and 7995 letters. Tab and
  // line feed arrive as spaces; the ampersand grows into &amp; after the cut.
  std::string expected = "x y &amp;";
  for (int i = 0; i < 7995; ++i) expected += "\u0634";
  // The search includes the closing quote and "/>", so a match proves the description ends exactly
  // after the 7995th letter.
  EXPECT_NE(written.xml.find(R"(descr=")" + expected + R"("/>)"), std::string::npos);
}

// With no pages, the writer still emits one Letter-size section of 12240 by 15840 twips with the
// usual margins, and no page entries.
TEST_F(WriteDocx, AnEmptyListStillMakesAValidDocument) {
  const auto written = write({});
  ASSERT_EQ(written.layout.sections.size(), 1u);
  EXPECT_EQ(written.layout.sections[0].width, 12240);
  EXPECT_EQ(written.layout.sections[0].height, 15840);
  EXPECT_TRUE(written.layout.pages.empty());
  EXPECT_NE(written.xml.find(R"(<w:pgMar w:top="360" w:right="360" w:bottom="360" w:left="360" w:header="0" )"
                             R"(w:footer="0")"),
            std::string::npos);
}

// Each anchor paragraph has exact one-point line spacing (20 twips) with no space before or after;
// the first page's paragraph has no pageBreakBefore, while the second's has one ahead of the
// spacing inside pPr.
TEST_F(WriteDocx, AnchorParagraphTakesOnePoint) {
  const auto written = write({page(1, 612, 792, png), page(2, 612, 792, png)});
  EXPECT_NE(written.xml.find(R"(<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/>)"
                             R"(</w:pPr><w:r><w:drawing>)"),
            std::string::npos);
  EXPECT_NE(written.xml.find(R"(<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before="0" w:after="0" )"
                             R"(w:line="20" w:lineRule="exact"/></w:pPr><w:r><w:drawing>)"),
            std::string::npos);
}

// Writing the same pages twice with a fixed date must give identical bytes, and that date must
// appear twice in core.xml, as creation and modification time.
TEST_F(WriteDocx, ADatedFileIsTheSameBytesWhenWrittenAgain) {
  ScratchDir dir;
  const std::vector<PageModel> pages{page(1, 612, 792, png), page(2, 842, 595, png)};
  constexpr std::time_t DATE = 1700000000;  // 2023-11-14T22:13:20Z
  write_docx(pages, dir / "a.docx", standard_streams(), DATE);
  write_docx(pages, dir / "b.docx", standard_streams(), DATE);
  EXPECT_TRUE(test::read_file(dir / "a.docx") == test::read_file(dir / "b.docx"));
  const std::string core = test::read_zip(dir / "a.docx").at("docProps/core.xml");
  EXPECT_EQ(count_of(core, ">2023-11-14T22:13:20Z<"), 2u) << "created and modified: " << core;
  // The archive's entries carry the date too, not the moment of writing.
  int error = 0;
  // The archive is opened read-only with libzip to compare each entry's modification time with the
  // given date; zip_discard then closes it without writing anything back.
  zip_t* archive = zip_open((dir / "a.docx").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat), 0);
    EXPECT_EQ(stat.mtime, DATE) << stat.name;
  }
  zip_discard(archive);
}

}  // namespace
}  // namespace qd::engine
