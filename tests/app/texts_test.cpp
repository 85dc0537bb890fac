#include "app/texts.h"

#include <gtest/gtest.h>

namespace qd::app::text {
namespace {

TEST(Texts, SummarySaysHowTheBatchEndedAndCountsFiles) {
  struct Case {
    std::size_t written;
    std::size_t failed;
    bool stopped;
    const char* expected;
  };
  for (const Case& c : {Case{1, 0, false, "Finished — 1 file written"}, Case{0, 0, false, "Finished — 0 files written"},
                        Case{2, 0, false, "Finished — 2 files written"}, Case{0, 0, true, "Stopped — 0 files written"},
                        Case{1, 0, true, "Stopped — 1 file written"},
                        Case{1, 1, false, "Finished — 1 file written, 1 failed"},
                        Case{0, 3, false, "Finished — 0 files written, 3 failed"},
                        Case{2, 1, true, "Stopped — 2 files written, 1 failed"}}) {
    EXPECT_EQ(summary(c.written, c.failed, c.stopped), c.expected);
  }
}

TEST(Texts, OutputButtonNamesTheFolder) {
  EXPECT_EQ(out_title("/home/me/Word files"), "Output: Word files");
  EXPECT_EQ(out_title("/home/me/out/"), "Output: out");
  EXPECT_EQ(out_title("/"), "Output: /");
}

TEST(Texts, WorkerLines) {
  EXPECT_EQ(converting("a.pdf"), "Converting a.pdf…");
  EXPECT_EQ(written_line("a.pdf"), "✓ a.pdf");
  EXPECT_EQ(stopped_line("a.pdf", "stopped after 2 page(s)"), "■ a.pdf: stopped after 2 page(s)");
  EXPECT_EQ(refused_line("a.pdf is password-protected."), "✗ a.pdf is password-protected.");
  EXPECT_EQ(failed_line("a.pdf", "broken"), "✗ a.pdf: broken");
  EXPECT_EQ(tagged("Real tables"), "Real tables   RAREDUVU");
}

}  // namespace
}  // namespace qd::app::text
