/*
 * Runs whole PDF-to-Word conversions on small PDFs built inside each test and checks the results
 * through the saved file and through the lines sent to a CollectedLog sink. convert writes the
 * .docx into an output folder it creates, and several tests check what stays on disk when it
 * refuses, is stopped or cannot write. Sliced conversions read page slices separately, optionally
 * pass them through save_sliced_pages and load_sliced_pages, then join_page_slices writes a
 * document that must match a conversion in one piece. Other cases feed damaged pages, undecodable
 * streams and sizes at the edge of a double.
 */
#include "engine/driver.h"
#include "engine/slice_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/collected_log.h"
#include "support/docx_check.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

namespace fs = std::filesystem;
using qd::test::CollectedLog;
using qd::test::MiniPage;
using qd::test::ScratchDir;

// Writes the PDF that make_pdf builds from the page descriptions into dir and returns its path.
fs::path write_pdf(const ScratchDir& dir, const std::string& name, const std::vector<MiniPage>& pages) {
  const fs::path p = dir / name;
  qd::test::write_file(p, qd::test::make_pdf(pages));
  return p;
}

// Width and height of the PNG stored for each picture, in part order.
std::vector<std::pair<int, int>> picture_sizes(const fs::path& docx) {
  std::vector<std::pair<int, int>> sizes;
  for (const auto& [name, bytes] : qd::test::read_zip(docx)) {
    // Only files under word/media/ are read; a PNG stores its width and height as big-endian
    // 32-bit values at bytes 16 and 20, after the 8-byte signature and the IHDR chunk's length and
    // type, so shorter files are skipped to keep both reads in bounds.
    if (name.rfind("word/media/", 0) != 0 || bytes.size() < 24) continue;
    auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    sizes.emplace_back(be32(16), be32(20));
  }
  return sizes;
}

// At 72 each picture has as many pixels as the page has points, so the PNG sizes equal the page
// sizes. The two Letter pages share the first section and the 842 by 595 page opens a landscape
// second one; the output folder two levels deep is created, and progress reports lines, paths and
// images per page.
TEST(Convert, EveryPageBecomesAPictureInASectionOfItsSize) {
  ScratchDir dir;
  const fs::path pdf = write_pdf(dir, "mixed.pdf", {MiniPage{612, 792, 0, "0 0 1 rg 10 10 50 50 re f"}, MiniPage{612, 792},
                                                   MiniPage{842, 595}});
  CollectedLog log;
  const fs::path out = convert(pdf, dir / "out" / "deeper", 72, std::nullopt, {}, log.sink);

  EXPECT_EQ(out, dir / "out" / "deeper" / "mixed.docx");
  EXPECT_EQ(log.progress,
            "  mixed.pdf: 3 page(s), converting 3\n"
            "    page 1/3 [text/graphics] 0 lines, 1 paths, 0 images\n"
            "    page 2/3 [text/graphics] 0 lines, 0 paths, 0 images\n"
            "    page 3/3 [text/graphics] 0 lines, 0 paths, 0 images\n");
  EXPECT_EQ(qd::test::docx_problems(out), std::vector<std::string>{});
  const auto layout = qd::test::docx_layout(out);
  ASSERT_EQ(layout.sections.size(), 2u);
  EXPECT_EQ(layout.sections[0].width, 12240);
  EXPECT_EQ(layout.sections[0].height, 15840);
  EXPECT_TRUE(layout.sections[1].landscape);
  ASSERT_EQ(layout.pages.size(), 3u);
  for (const auto& page : layout.pages) EXPECT_EQ(page.pictures, 1);
  EXPECT_EQ(picture_sizes(out), (std::vector<std::pair<int, int>>{{612, 792}, {612, 792}, {842, 595}}));
}

// Pages past Word's 1584 pt limit are rendered at the size written, not the PDF size: the 3168 by
// 1584 poster becomes a 1584 by 792 picture, the 14400 square becomes 1584 square, and the
// one-point page gives a one-pixel picture in a 20-twip section.
TEST(Convert, PagesBeyondWordsLimitAreRenderedAtTheWrittenSize) {
  ScratchDir dir;
  // A poster, PDFium's largest page, and the smallest.
  const fs::path pdf =
      write_pdf(dir, "poster.pdf", {MiniPage{3168, 1584}, MiniPage{14400, 14400}, MiniPage{1, 1}});
  CollectedLog log;
  const fs::path out = convert(pdf, dir.path(), 72, std::nullopt, {}, log.sink);
  const auto layout = qd::test::docx_layout(out);
  ASSERT_EQ(layout.sections.size(), 3u);
  EXPECT_EQ(layout.sections[0].width, 31680);
  EXPECT_EQ(layout.sections[0].height, 15840);
  EXPECT_EQ(layout.sections[1].width, 31680);
  EXPECT_EQ(layout.sections[2].width, 20);
  EXPECT_EQ(picture_sizes(out), (std::vector<std::pair<int, int>>{{1584, 792}, {1584, 1584}, {1, 1}}));
}

// output_path puts the file in the folder given, drops only the last extension, whatever its case,
// and appends .docx, so dots inside the name stay and a name without an extension simply gains
// one.
TEST(Convert, OutputIsNamedAfterThePdf) {
  EXPECT_EQ(output_path("/a/annual.report.pdf", "/a"), fs::path("/a/annual.report.docx"));
  EXPECT_EQ(output_path("/x/scan.final.PDF", "out"), fs::path("out/scan.final.docx"));
  EXPECT_EQ(output_path("noext", "o"), fs::path("o/noext.docx"));
}

// "7,9-" on ten pages selects 7, 9 and 10, three pages; progress numbers each page out of the
// PDF's total, starting at 7/10, and the first picture keeps the name of page 7.
TEST(Convert, RangeSelectsPagesAndKeepsTheirNumbers) {
  ScratchDir dir;
  const fs::path pdf = write_pdf(dir, "ten.pdf", std::vector<MiniPage>(10));
  CollectedLog log;
  const fs::path out = convert(pdf, dir.path(), 20, "7,9-", {}, log.sink);
  EXPECT_NE(log.progress.find("  ten.pdf: 10 page(s), converting 3\n    page 7/10 "), std::string::npos)
      << log.progress;
  const std::string document = qd::test::read_zip(out).at("word/document.xml");
  EXPECT_NE(document.find("name=\"Page 7 artwork\""), std::string::npos);
  EXPECT_EQ(qd::test::docx_layout(out).pages.size(), 3u);
}

// A list of blanks and a range past the last page both select nothing: the count line still
// reports converting 0, then PageRangeError is thrown and the output folder is never created.
TEST(Convert, EmptySelectionWritesNothing) {
  ScratchDir dir;
  const fs::path pdf = write_pdf(dir, "two.pdf", std::vector<MiniPage>(2));
  for (const char* spec : {" , ,", "5-9"}) {
    CollectedLog log;
    try {
      convert(pdf, dir / "out", 20, spec, {}, log.sink);
      ADD_FAILURE() << spec;
    } catch (const PageRangeError& e) {
      EXPECT_STREQ(e.what(), "no pages in that range");
    }
    EXPECT_EQ(log.progress, "  two.pdf: 2 page(s), converting 0\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// The stop callback is polled once before each page: with stop_after 0 the first poll stops at
// once and done() is 0, with 3 the fourth poll stops after three pages. In both runs the new
// output folder must not exist afterwards.
TEST(Convert, StopLeavesNoFileAndSaysHowFarItGot) {
  ScratchDir dir;
  const fs::path pdf = write_pdf(dir, "five.pdf", std::vector<MiniPage>(5));
  qd::test::write_file(dir / "five.docx", "an earlier file");
  for (int stop_after : {0, 3}) {
    int polls = 0;
    CollectedLog log;
    try {
      convert(pdf, dir / "new", 20, std::nullopt, [&] { return polls++ == stop_after; }, log.sink);
      ADD_FAILURE() << "not stopped";
    } catch (const Cancelled& e) {
      EXPECT_EQ(e.done(), stop_after);
      EXPECT_EQ(std::string(e.what()), "stopped after " + std::to_string(stop_after) + " page(s)");
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
  }
  // Stopping when writing into the folder that already holds five.docx must leave that earlier
  // file exactly as it was.
  int polls = 0;
  CollectedLog log;
  EXPECT_THROW(convert(pdf, dir.path(), 20, std::nullopt, [&] { return ++polls == 2; }, log.sink), Cancelled);
  EXPECT_EQ(qd::test::read_file(dir / "five.docx"), "an earlier file");
}

// The encrypted sample comes from the test corpus, so the test is skipped where the corpus is
// missing; the refusal names the file and says how to remove the password, and no output folder
// appears.
TEST(Convert, PasswordProtectedFileIsRefused) {
  const fs::path source = qd::test::corpus_file("d22-chromium-brochure-aes256-user-password.pdf");
  if (!fs::exists(source)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  fs::copy_file(source, dir / "plan.pdf");
  try {
    convert(dir / "plan.pdf", dir / "out");
    FAIL() << "converted";
  } catch (const EncryptedPDF& e) {
    EXPECT_EQ(std::string(e.what()),
              "plan.pdf is password-protected. Remove the password first (for example open it in a PDF viewer and "
              "save a copy without one), then convert that copy.");
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Two Letter pages whose font /F1 is Helvetica (object 5): each page's
// /Contents entry, and the content streams, objects 6 on.
void write_two_pages(const fs::path& pdf, const std::string& first, const std::string& second,
                     const std::vector<std::string>& streams) {
  // Both pages share this dictionary prefix and differ only in the /Contents value appended after
  // it, followed by the closing ">>".
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      page + "/Contents " + first + " >>",
      page + "/Contents " + second + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  // The streams follow the five fixed objects, so with objects numbered from one in order the
  // first stream is object 6, as the /Contents references assume.
  objects.insert(objects.end(), streams.begin(), streams.end());
  qd::test::write_file(pdf, qd::test::make_pdf_objects(objects));
}

// Two pages of text; the second one's second content stream cannot be decoded.
fs::path write_half_decodable_pdf(const ScratchDir& dir) {
  const fs::path pdf = dir / "half.pdf";
  // Page 1 draws from object 6; page 2 from objects 7 and 8, where 8 declares FlateDecode but
  // holds plain text and so cannot be inflated.
  write_two_pages(pdf, "6 0 R", "[7 0 R 8 0 R]",
                  {qd::test::stream_object("BT /F1 14 Tf 72 700 Td (Untouched opening) Tj ET"),
                   qd::test::stream_object("BT /F1 14 Tf 72 700 Td (Readable remainder) Tj ET"),
                   qd::test::stream_object("never deflated", "/Filter /FlateDecode")});
  return pdf;
}

// A page whose second content stream cannot be decoded keeps the text of its
// first, and the loss is a warning on that page, not on its neighbour.
TEST(Convert, AnUndecodableContentStreamCostsOnlyItsOwnTextAndIsAWarningOnItsPage) {
  ScratchDir dir;
  const fs::path pdf = write_half_decodable_pdf(dir);
  CollectedLog log;
  const fs::path out = convert(pdf, dir.path(), 36, std::nullopt, {}, log.sink);
  // The loss is reported against page 2 and object 8, in the indented warning form; page 1, whose
  // stream decodes, must get no warning at all.
  EXPECT_NE(log.warnings.find("    ! page 2: content stream 8 could not be decoded - what it draws is lost\n"),
            std::string::npos)
      << log.warnings;
  EXPECT_EQ(log.warnings.find("! page 1:"), std::string::npos) << log.warnings;
  const std::string document = qd::test::read_zip(out).at("word/document.xml");
  EXPECT_NE(document.find("Untouched opening"), std::string::npos);
  EXPECT_NE(document.find("Readable remainder"), std::string::npos);
}

// Whoever converts decides where the lines go: with a sink of its own, a
// conversion writes nothing to the process's streams, whole or in slices.
TEST(Convert, LinesGoToTheSinkGivenAndNotToTheStreams) {
  ScratchDir dir;
  const fs::path pdf = write_half_decodable_pdf(dir);
  // Each conversion has the sink as its only output: "whole" converts in one call, "sliced" reads
  // slice 0 and slice 1 of a two-way split and joins them.
  const std::vector<std::pair<const char*, std::function<void(const LogSink&)>>> conversions = {
      {"whole", [&](const LogSink& sink) { convert_document(pdf, dir / "whole", 36, std::nullopt, {}, {}, sink); }},
      {"sliced",
       [&](const LogSink& sink) {
         std::vector<SlicedPages> slices;
         for (int index = 0; index < 2; ++index) {
           slices.push_back(read_page_slice(pdf, 36, std::nullopt, index, 2, {}, {}, sink));
         }
         join_page_slices(std::move(slices), pdf, dir / "sliced", sink);
       }},
  };
  for (const auto& [name, conversion] : conversions) {
    SCOPED_TRACE(name);
    CollectedLog log;
    // stdout and stderr are captured around the conversion; both must stay empty while the sink
    // receives the count line, both page lines and the single warning.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    conversion(log.sink);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(log.progress.rfind("  half.pdf: 2 page(s), converting 2\n    page 1/2 ", 0), 0u) << log.progress;
    EXPECT_NE(log.progress.find("\n    page 2/2 "), std::string::npos) << log.progress;
    EXPECT_EQ(log.warnings, "    ! page 2: content stream 8 could not be decoded - what it draws is lost\n");
  }
}

// Pages read in other processes come back whole: a superscript read there is
// still raised in the Word file, as in a conversion in one piece.
TEST(Convert, PagesReadApartWriteTheSameDocument) {
  ScratchDir dir;
  const fs::path pdf = dir / "raised.pdf";
  // Both pages draw stream 6, which sets a 7 pt "3" with a text rise of 4 between two 12 pt runs.
  write_two_pages(pdf, "6 0 R", "6 0 R",
                  {qd::test::stream_object("BT /F1 12 Tf 72 700 Td (The volume in m) Tj "
                                           "/F1 7 Tf 4 Ts (3) Tj /F1 12 Tf 0 Ts ( per head) Tj ET")});
  const Converted whole = convert_document(pdf, dir / "whole", 36, std::nullopt, {}, {}, CollectedLog().sink);
  std::vector<SlicedPages> slices;
  // Each slice is saved to a file and loaded back, the route a worker process uses, before the two
  // are joined; the joined document.xml must equal the whole one byte for byte.
  for (int index = 0; index < 2; ++index) {
    // Through the file a worker process hands its pages back in.
    const fs::path file = dir / ("slice" + std::to_string(index));
    save_sliced_pages(read_page_slice(pdf, 36, std::nullopt, index, 2, {}, {}, CollectedLog().sink), file);
    slices.push_back(load_sliced_pages(file));
  }
  const Converted sliced = join_page_slices(std::move(slices), pdf, dir / "sliced", CollectedLog().sink);
  const std::string document = qd::test::read_zip(whole.docx).at("word/document.xml");
  // w:position counts half-points, so a rise of 4 points is written as 8.
  EXPECT_NE(document.find(R"(<w:position w:val="8"/>)"), std::string::npos) << "raised by 4 points";
  EXPECT_EQ(qd::test::read_zip(sliced.docx).at("word/document.xml"), document);
}

// pdf_with_unloadable_page(true) gives a good page 300 pt wide followed by one that cannot be
// loaded; that one is written blank, with no picture, at the 612 by 792 its dictionary gives, and
// a warning is logged while the conversion continues.
TEST(Convert, APageThatCannotBeLoadedIsWrittenBlankAndTheOthersKept) {
  ScratchDir dir;
  const fs::path pdf = dir / "damaged.pdf";
  qd::test::write_file(pdf, qd::test::pdf_with_unloadable_page(true));
  CollectedLog log;
  const fs::path out = convert(pdf, dir.path(), 36, std::nullopt, {}, log.sink);
  EXPECT_NE(log.warnings.find("! page 2: cannot load page 2 of damaged.pdf"), std::string::npos) << log.warnings;
  EXPECT_NE(log.warnings.find("written as a blank page"), std::string::npos) << log.warnings;
  EXPECT_EQ(qd::test::docx_problems(out), std::vector<std::string>{});
  const auto layout = qd::test::docx_layout(out);
  ASSERT_EQ(layout.pages.size(), 2u);
  EXPECT_EQ(layout.pages[0].pictures, 1);
  EXPECT_EQ(layout.pages[1].pictures, 0) << "nothing to show for the bad page";
  // The blank page keeps the size its dictionary gives, not its neighbour's.
  EXPECT_EQ(layout.sections[layout.pages[0].section].width, 300 * 20);
  EXPECT_EQ(layout.sections[layout.pages[1].section].width, 612 * 20);
  EXPECT_EQ(layout.sections[layout.pages[1].section].height, 792 * 20);

  // A file with no page that can be read still fails, and leaves nothing.
  const fs::path bad = dir / "hopeless.pdf";
  qd::test::write_file(bad, qd::test::pdf_with_unloadable_page(false));
  CollectedLog hopeless_log;
  // With false there is no readable page at all, so convert throws runtime_error and no .docx is
  // left behind.
  EXPECT_THROW(convert(bad, dir / "none", 36, std::nullopt, {}, hopeless_log.sink), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "none" / "hopeless.docx"));
}

// An unloadable page whose box no double can measure is written blank at the
// size of the page before it: an infinite size turned the writer's page
// arithmetic into NaN, and the whole file failed for that one page.
TEST(Convert, AnUnloadablePageOfNoMeasurableSizeTakesThePreviousPageSize) {
  // The first box has a width of 400 nines, beyond any double, and the second runs from minus to
  // plus nearly the largest double, so its width, the difference of its two ends, exceeds the
  // largest double; either way the blank page must take the 300 by 400 pt of the page before.
  const std::string past_double = std::string(400, '9') + ".5";
  const std::string near_max = std::string(308, '9') + ".0";
  const std::vector<std::string> boxes{"[0 0 " + past_double + " 792]", "[-" + near_max + " 0 " + near_max + " 792]"};
  for (const std::string& box : boxes) {
    SCOPED_TRACE(box.substr(0, 12));
    ScratchDir dir;
    const fs::path pdf = dir / "huge.pdf";
    qd::test::write_file(pdf, qd::test::pdf_with_unloadable_page(true, box));
    CollectedLog log;
    fs::path out;
    EXPECT_NO_THROW(out = convert(pdf, dir.path(), 36, std::nullopt, {}, log.sink));
    EXPECT_NE(log.warnings.find("written as a blank page"), std::string::npos) << log.warnings;
    // EXPECT_NO_THROW only records a failure, so a throwing convert leaves out empty and the
    // checks on the file are skipped.
    if (out.empty()) continue;
    EXPECT_EQ(qd::test::docx_problems(out), std::vector<std::string>{});
    const auto layout = qd::test::docx_layout(out);
    ASSERT_EQ(layout.pages.size(), 2u);
    EXPECT_EQ(layout.sections[layout.pages[1].section].width, 300 * 20);
    EXPECT_EQ(layout.sections[layout.pages[1].section].height, 400 * 20);
  }
}

// A text matrix near a double's range gives a span an infinite size: the
// written run must still carry a size Word takes, not a converted infinity.
TEST(Convert, TextScaledPastADoubleIsWrittenAtSizesWordTakes) {
  // The second text object's Tm scales by nearly the largest double, giving the span an infinite
  // size; every w:sz written must still lie between 2 and 3276 half-points, 1 to 1638 points, and
  // at least one must be present.
  const std::string near_max = std::string(308, '9') + ".0";
  ScratchDir dir;
  const fs::path pdf = dir / "scaled.pdf";
  qd::test::write_file(pdf, qd::test::make_page_pdf("BT /F1 12 Tf 72 700 Td (Hello) Tj ET BT /F1 12 Tf " + near_max +
                                                    " 0 0 " + near_max + " 72 600 Tm (World) Tj ET"));
  CollectedLog log;
  fs::path out;
  EXPECT_NO_THROW(out = convert(pdf, dir.path(), 36, std::nullopt, {}, log.sink));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(qd::test::docx_problems(out), std::vector<std::string>{});
  const std::string xml = qd::test::read_zip(out).at("word/document.xml");
  const std::regex size(R"re(<w:sz w:val="(-?\d+)")re");
  int sizes = 0;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), size); it != std::sregex_iterator(); ++it, ++sizes) {
    const long half_points = std::stol((*it)[1]);
    EXPECT_GE(half_points, 2);
    EXPECT_LE(half_points, 3276);
  }
  EXPECT_GT(sizes, 0) << "the text was written";
}

// A page a few millionths of a point wide rounds to no twip; the writer
// refused that section, and the whole file failed for one page.
TEST(Convert, APageSmallerThanAPointIsWrittenAPointWide) {
  // The first page's MediaBox is a few millionths of a point on each side, which rounds to no
  // twip; it must become a 20-twip, one-point section while the default second page keeps its 612
  // points.
  ScratchDir dir;
  const fs::path pdf =
      write_pdf(dir, "speck.pdf", {MiniPage{612, 792, 0, "BT /F1 12 Tf 0 0 Td (Hello) Tj ET", "[0 0 0.00001 0.00001]"},
                                   MiniPage{}});
  CollectedLog log;
  fs::path out;
  EXPECT_NO_THROW(out = convert(pdf, dir.path(), 36, std::nullopt, {}, log.sink));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(qd::test::docx_problems(out), std::vector<std::string>{});
  const auto layout = qd::test::docx_layout(out);
  ASSERT_EQ(layout.pages.size(), 2u);
  EXPECT_EQ(layout.sections[layout.pages[0].section].width, 20);
  EXPECT_EQ(layout.sections[layout.pages[1].section].width, 612 * 20);
}

// A plain file named "file" stands where the output folder's parent should be, so creating the
// folder fails; afterwards the scratch folder must hold only its two original entries, with no
// partial output.
TEST(Convert, UnwritableOutputLeavesNothingBehind) {
  ScratchDir dir;
  const fs::path pdf = write_pdf(dir, "one.pdf", {MiniPage{}});
  qd::test::write_file(dir / "file", "not a folder");
  CollectedLog log;
  try {
    convert(pdf, dir / "file" / "sub", 20, std::nullopt, {}, log.sink);
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot create the output folder"), std::string::npos) << e.what();
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "one.pdf"}));
}

}  // namespace
}  // namespace qd::engine
