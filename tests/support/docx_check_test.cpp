// The checker has to see the faults that make Word repair a file, or the tests
// that lean on it prove nothing.
#include "support/docx_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "engine/docx.h"
#include "support/test_support.h"

namespace qd::test {
namespace {

using Parts = std::map<std::string, std::string>;

void replace(Parts& parts, const std::string& part, const std::string& pattern, const std::string& with) {
  auto& text = parts.at(part);
  const std::string changed = std::regex_replace(text, std::regex(pattern), with);
  ASSERT_NE(changed, text) << pattern;
  text = changed;
}

TEST(DocxCheck, FindsTheFaultsWordRepairs) {
  ScratchDir dir;
  const auto png = make_png(4, 4, 0);
  std::vector<engine::PageModel> pages(2);
  for (auto& page : pages) {
    page.number = 1;
    page.background = png;
  }
  pages[0].width = 842;
  pages[0].height = 595;
  pages[1].width = 612;
  pages[1].height = 792;
  const auto good = dir / "good.docx";
  engine::write_docx(pages, good, engine::standard_streams());
  ASSERT_TRUE(docx_problems(good).empty());
  const Parts original = read_zip(good);
  const std::string doc = "word/document.xml";

  struct Case {
    const char* fault;
    std::function<void(Parts&)> apply;
    const char* reported;
  };
  const Case cases[] = {
      {"no content type for PNG",
       [](Parts& p) { replace(p, "[Content_Types].xml", R"(<Default Extension="png"[^>]*/>)", ""); },
       "has no content type"},
      {"image part missing", [](Parts& p) { p.erase("word/media/image1.png"); }, "missing part word/media/image1.png"},
      {"body not ending in sectPr", [&](Parts& p) { replace(p, doc, "</w:body>", "<w:p/></w:body>"); },
       "does not end with w:sectPr"},
      {"prefix not declared", [&](Parts& p) { replace(p, doc, R"( xmlns:wp="[^"]*")", ""); }, "prefix wp"},
      {"orientation contradicts size",
       [&](Parts& p) { replace(p, doc, R"(w:orient="landscape")", R"(w:orient="portrait")"); }, "orientation"},
      {"page larger than Word allows", [&](Parts& p) { replace(p, doc, R"(w:w="12240")", R"(w:w="40000")"); },
       "unusable page size"},
      {"picture refers to a non-image", [&](Parts& p) { replace(p, doc, R"(r:embed="rId\d+")", R"(r:embed="rId1")"); },
       "not an image relationship"},
      {"drawing id used twice", [&](Parts& p) { replace(p, doc, R"(<wp:docPr id="2")", R"(<wp:docPr id="1")"); },
       "used twice"},
      {"document truncated", [&](Parts& p) { p.at(doc).resize(p.at(doc).size() / 2); }, "does not parse"},
  };
  for (const auto& c : cases) {
    Parts parts = original;
    c.apply(parts);
    const auto broken = dir / "broken.docx";
    write_zip(broken, parts);
    const auto problems = docx_problems(broken);
    const bool reported =
        std::ranges::any_of(problems, [&](const std::string& p) { return p.find(c.reported) != std::string::npos; });
    EXPECT_TRUE(reported) << c.fault << ": " << ::testing::PrintToString(problems);
  }
}

}  // namespace
}  // namespace qd::test
