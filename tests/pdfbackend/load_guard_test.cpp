#include "pdfbackend/load_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pdfbackend/document.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::pdf {
namespace {

using qd::test::make_pdf_objects;
using qd::test::stream_object;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A page drawing form 5 `fanout` times; form 5 + k draws form 6 + k `fanout`
// times, `levels` forms in all, the last one a plain square.
std::string nested_forms(int fanout, int levels) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /XObject << /X 5 0 R >> >> >>",
      stream_object(repeat("/X Do ", fanout)),
  };
  for (int k = 0; k < levels; ++k) {
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
    if (k + 1 < levels) {
      objects.push_back(stream_object(repeat("/X Do ", fanout),
                                      form + " /Resources << /XObject << /X " + std::to_string(6 + k) + " 0 R >> >>"));
    } else {
      objects.push_back(stream_object("0 0 1 1 re f", form));
    }
  }
  return make_pdf_objects(objects);
}

std::unique_ptr<Document> open_text(const std::string& pdf) { return qd::test::open_pdf_bytes(pdf); }

TEST(LoadGuard, CountsNestedDrawsMultipliedOut) {
  struct Case {
    int fanout, levels;
    std::size_t draws;
  };
  for (const Case& c : std::vector<Case>{{3, 1, 3}, {3, 2, 3 + 9}, {10, 3, 10 + 100 + 1000}, {1, 40, 40}}) {
    auto doc = open_text(nested_forms(c.fanout, c.levels));
    EXPECT_EQ(detail::page_form_draws(doc->parser_state(), 0), c.draws) << c.fanout << "^" << c.levels;
  }
}

TEST(LoadGuard, StopsCountingPastTheLimitAndRefusesThePage) {
  // Ten levels of ten draws: ten billion form objects if loaded.
  auto doc = open_text(nested_forms(10, 10));
  EXPECT_EQ(detail::page_form_draws(doc->parser_state(), 0, 1000), 1001u);
  try {
    doc->page(0);
    FAIL() << "the page loaded";
  } catch (const OpenError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot load page 1"), std::string::npos) << e.what();
  }
}

// Forms that lead back to themselves: the renderer follows such a cycle to its
// nesting limit, harmless when each turn draws once, exponential when twice.
TEST(LoadGuard, CyclesAreHarmlessOnlyWhenEachTurnDrawsOnce) {
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ";
  struct Case {
    const char* what;
    std::string page_content, x_content, y_content;
    bool loads;
  };
  const std::vector<Case> cases{
      {"x draws itself once", "/X Do /X Do", "0 0 1 1 re f /X Do", "", true},
      {"x draws itself twice", "/X Do", "/X Do /X Do", "", false},
      {"x draws y once, y draws x once", "/X Do", "/Y Do", "/X Do", true},
      {"x draws y twice, y draws x once", "/X Do", "/Y Do /Y Do", "/X Do", false},
      {"x draws y and itself", "/X Do", "/Y Do /X Do", "/X Do", false},
  };
  for (const Case& c : cases) {
    const std::string resources = "/Resources << /XObject << /X 5 0 R /Y 6 0 R >> >>";
    const std::string pdf = make_pdf_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + resources + " >>",
        stream_object(c.page_content),
        stream_object(c.x_content, form + resources),
        stream_object(c.y_content, form + resources),
    });
    auto doc = open_text(pdf);
    if (c.loads) {
      EXPECT_NO_THROW(doc->page(0)) << c.what;
    } else {
      EXPECT_THROW(doc->page(0), OpenError) << c.what;
    }
  }
}

TEST(LoadGuard, EveryCorpusPageLoads) {
  for (const auto& entry : std::filesystem::directory_iterator(qd::test::corpus_file(""))) {
    if (entry.path().extension() != ".pdf") continue;
    auto doc = open(entry.path().string());
    if (doc->needs_pass()) continue;
    for (int i = 0; i < doc->page_count(); ++i) {
      EXPECT_LE(detail::page_form_draws(doc->parser_state(), i), MAX_LOAD_FORM_DRAWS)
          << entry.path().filename() << " page " << i + 1;
    }
  }
}

}  // namespace
}  // namespace qd::pdf
