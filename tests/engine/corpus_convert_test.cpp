// Every corpus PDF converts into a sound Word file with one picture per page and
// the PDF's page sizes, judged against pdfinfo as an independent reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "engine/docx.h"
#include "engine/driver.h"
#include "support/collected_log.h"
#include "support/docx_check.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

namespace fs = std::filesystem;

// Width and height in points, swapped for pages turned by 90 or 270 so they match the page as
// shown.
struct PdfinfoPage {
  double width = 0, height = 0;  // as displayed
};

// Page sizes as poppler's pdfinfo reports them, rotation applied; empty when
// pdfinfo is not installed or cannot read the file.
std::vector<PdfinfoPage> pdfinfo_pages(const fs::path& pdf) {
  std::vector<PdfinfoPage> pages;
  // The -f 1 -l 100000 range makes pdfinfo print a size and a rot line for each page up to that
  // number rather than for the first only; stderr is dropped, so an unreadable file simply yields
  // no lines.
  const std::string command = "pdfinfo -f 1 -l 100000 '" + pdf.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return pages;
  static const std::regex size_line(R"(^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts)");
  static const std::regex rot_line(R"(^Page\s+(\d+) rot:\s+(\d+))");
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) {
    std::cmatch m;
    if (std::regex_search(buf, m, size_line)) {
      pages.push_back({std::stod(m[2]), std::stod(m[3])});
    } else if (std::regex_search(buf, m, rot_line) && !pages.empty()) {
      // A rot line is applied to the last size read, which is the page whose size line came just
      // before it; 270 % 180 gives 90 and swaps, while 180 gives 0 and keeps the size.
      const int rot = std::stoi(m[2]) % 180;
      if (rot == 90) std::swap(pages.back().width, pages.back().height);
    }
  }
  ::pclose(pipe);
  return pages;
}

class CorpusConvert : public testing::TestWithParam<std::string> {};

TEST_P(CorpusConvert, PagesBecomePicturesOfTheRightSize) {
  const fs::path pdf = qd::test::corpus_file(GetParam());
  if (!fs::exists(pdf)) GTEST_SKIP() << "corpus not present";
  qd::test::ScratchDir dir;
  qd::test::CollectedLog log;
  fs::path out;
  try {
    out = convert(pdf, dir.path(), 24, std::nullopt, {}, log.sink);
  } catch (const EncryptedPDF& e) {
    EXPECT_NE(GetParam().find("user-password"), std::string::npos) << e.what();
    EXPECT_TRUE(fs::is_empty(dir.path()));
    return;
  }

  EXPECT_EQ(qd::test::docx_problems(out), std::vector<std::string>{});
  const auto layout = qd::test::docx_layout(out);
  const auto expected = pdfinfo_pages(pdf);
  // The skip comes after the Word file's own checks, so those checks still run where pdfinfo is
  // missing.
  if (expected.empty()) GTEST_SKIP() << "pdfinfo not available to check page sizes";
  // This is asserted rather than expected, since the loop below indexes layout.pages by the
  // pdfinfo count.
  ASSERT_EQ(layout.pages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& page = layout.pages[i];
    EXPECT_EQ(page.pictures, 1) << "page " << i + 1;
    const double scale = detail::page_scale(expected[i].width, expected[i].height);
    const auto& section = layout.sections.at(page.section);
    // Section sizes are in twips, so dividing by 20 gives points: a 612 pt page at scale 1 needs
    // 12240 twips, within 0.1 pt.
    EXPECT_NEAR(section.width / 20.0, expected[i].width * scale, 0.1) << "page " << i + 1;
    EXPECT_NEAR(section.height / 20.0, expected[i].height * scale, 0.1) << "page " << i + 1;
  }
}

std::vector<std::string> corpus_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(qd::test::corpus_dir(), ec)) {
    if (e.path().extension() == ".pdf") names.push_back(e.path().filename().string());
  }
  // Sorting keeps instances in the same order whatever order the directory lists them in; a
  // missing folder only sets ec and leaves the list empty.
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("absent.pdf");  // shows up as skipped
  return names;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  // "d01" of "d01-….pdf"; the placeholder "absent.pdf" gives "absent".
  return info.param.substr(0, info.param.find_first_of("-."));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusConvert, testing::ValuesIn(corpus_names()), test_name);

}  // namespace
}  // namespace qd::engine
