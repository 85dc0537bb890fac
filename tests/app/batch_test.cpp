// The worker's messages, with the real engine converting small PDFs.
#include "app/batch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;
using qd::test::MiniPage;
using qd::test::ScratchDir;

fs::path write_pdf(const ScratchDir& dir, const std::string& name, int pages) {
  const fs::path p = dir / name;
  qd::test::write_file(p, qd::test::make_pdf(std::vector<MiniPage>(static_cast<std::size_t>(pages), MiniPage{200, 200})));
  return p;
}

// The worker asks before each file and the engine before each page; this says
// yes from the n-th question on, so a stop lands at an exact point.
std::function<bool()> stop_at_question(int n) {
  auto asked = std::make_shared<int>(0);
  return [asked, n] { return ++*asked >= n; };
}

std::vector<Message> run(const std::vector<fs::path>& files, const std::function<bool()>& cancelled,
                         std::optional<fs::path> outdir = std::nullopt) {
  SharedOutdir shared;
  shared.set(std::move(outdir));
  MessageQueue queue;
  testing::internal::CaptureStdout();  // the engine's progress lines
  testing::internal::CaptureStderr();
  const ConvertFn convert = [](const fs::path& pdf, const fs::path& outdir, double dpi,
                               const std::optional<std::string>& pages,
                               const qd::engine::CancelCallback& should_cancel) {
    return qd::engine::convert(pdf, outdir, dpi, pages, should_cancel);
  };
  run_batch({files, 72, std::nullopt}, cancelled, shared, queue, convert);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return queue.take_all();
}

const std::string& text_of(const Message& m) { return std::get<std::string>(m.payload); }

// The written paths of a "done" message cut to their file names, so that
// expectations need not know the scratch folder.
std::vector<Message> with_file_names(std::vector<Message> messages) {
  for (Message& m : messages) {
    if (auto* paths = std::get_if<std::vector<fs::path>>(&m.payload)) {
      for (fs::path& p : *paths) p = p.filename();
    }
  }
  return messages;
}

TEST(Worker, WrittenFileIsReportedAndCounted) {
  ScratchDir dir;
  const fs::path pdf = write_pdf(dir, "one.pdf", 2);
  const auto messages = run({pdf}, [] { return false; });
  const std::vector<Message> expected = {
      {"status", std::string("Converting one.pdf…")},
      {"ok", std::string("✓ one.pdf")},
      {"progress", 1},
      {"done", std::vector<fs::path>{dir / "one.docx"}},
  };
  EXPECT_EQ(messages, expected);
  EXPECT_TRUE(fs::exists(dir / "one.docx"));
}

TEST(Worker, WritesIntoTheChosenFolder) {
  ScratchDir dir;
  const fs::path pdf = write_pdf(dir, "one.pdf", 1);
  const auto messages = run({pdf}, [] { return false; }, dir / "chosen");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), (Message{"done", std::vector<fs::path>{dir / "chosen" / "one.docx"}}));
  EXPECT_FALSE(fs::exists(dir / "one.docx"));
}

TEST(Worker, FailedFileIsReportedAndTheBatchGoesOn) {
  ScratchDir dir;
  qd::test::write_file(dir / "broken.pdf", "this is not a PDF");
  const fs::path good = write_pdf(dir, "good.pdf", 1);
  const auto messages = run({dir / "broken.pdf", good}, [] { return false; });
  ASSERT_EQ(messages.size(), 7u);
  EXPECT_EQ(messages[0], (Message{"status", std::string("Converting broken.pdf…")}));
  EXPECT_EQ(messages[1].kind, "err");
  EXPECT_EQ(text_of(messages[1]).rfind("✗ broken.pdf: ", 0), 0u) << text_of(messages[1]);
  EXPECT_GT(text_of(messages[1]).size(), std::string("✗ broken.pdf: ").size());
  EXPECT_EQ(messages[2], (Message{"progress", 1}));
  EXPECT_EQ(messages[4], (Message{"ok", std::string("✓ good.pdf")}));
  EXPECT_EQ(messages[5], (Message{"progress", 2}));
  EXPECT_EQ(messages[6], (Message{"done", std::vector<fs::path>{dir / "good.docx"}}));
}

TEST(Worker, ASecondFileOfTheSameNameIntoOneFolderIsRefusedNotWrittenOver) {
  ScratchDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const fs::path first = write_pdf(dir, "a/x.pdf", 1);
  const fs::path second = write_pdf(dir, "b/x.pdf", 2);
  const auto messages = run({first, second}, [] { return false; }, dir / "out");
  ASSERT_EQ(messages.size(), 7u);
  EXPECT_EQ(messages[1], (Message{"ok", std::string("✓ x.pdf")}));
  EXPECT_EQ(messages[3], (Message{"status", std::string("Converting x.pdf…")}));
  EXPECT_EQ(messages[4].kind, "err");
  EXPECT_NE(text_of(messages[4]).find("is written by " + first.string()), std::string::npos) << text_of(messages[4]);
  EXPECT_EQ(messages[5], (Message{"progress", 2}));
  EXPECT_EQ(messages[6], (Message{"done", std::vector<fs::path>{dir / "out" / "x.docx"}}));
}

TEST(Worker, PasswordProtectedFileIsRefusedWithTheEnginesMessage) {
  const fs::path source = qd::test::corpus_file("d22-chromium-brochure-aes256-user-password.pdf");
  if (!fs::exists(source)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const auto messages = run({source}, [] { return false; }, dir.path());
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1].kind, "err");
  EXPECT_EQ(text_of(messages[1]).rfind("✗ d22-chromium-brochure-aes256-user-password.pdf is password-protected. "
                                       "Remove the password first",
                                       0),
            0u)
      << text_of(messages[1]);
  EXPECT_EQ(messages[2], (Message{"progress", 1}));
  EXPECT_EQ(messages[3], (Message{"done", std::vector<fs::path>{}}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

struct StopCase {
  const char* name;
  int stop_at;  // the question answered first with yes
  std::vector<Message> expected;
  std::vector<std::string> left;  // files in the folder afterwards
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class WorkerStop : public testing::TestWithParam<StopCase> {};

TEST_P(WorkerStop, StopsWhereAskedAndLeavesNoFileForTheStoppedOne) {
  ScratchDir dir;
  const fs::path first = write_pdf(dir, "first.pdf", 1);
  const fs::path second = write_pdf(dir, "second.pdf", 3);
  const auto messages = run({first, second}, stop_at_question(GetParam().stop_at), dir / "out");
  EXPECT_EQ(with_file_names(messages), GetParam().expected);
  std::vector<std::string> left;
  if (fs::exists(dir / "out")) {
    for (const auto& entry : fs::directory_iterator(dir / "out")) left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, GetParam().left);
}

// Questions: 1 before first.pdf, 2 before its page, 3 before second.pdf, 4 and 5
// before its first two pages.
INSTANTIATE_TEST_SUITE_P(
    Stops, WorkerStop,
    testing::Values(
        StopCase{"BeforeTheFirstFile",
                 1,
                 {{"err", std::string("■ stopped")}, {"done", std::vector<fs::path>{}}},
                 {}},
        StopCase{"BeforeTheSecondFile",
                 3,
                 {{"status", std::string("Converting first.pdf…")},
                  {"ok", std::string("✓ first.pdf")},
                  {"progress", 1},
                  {"err", std::string("■ stopped")},
                  {"done", std::vector<fs::path>{"first.docx"}}},
                 {"first.docx"}},
        StopCase{"DuringTheSecondFile",
                 5,
                 {{"status", std::string("Converting first.pdf…")},
                  {"ok", std::string("✓ first.pdf")},
                  {"progress", 1},
                  {"status", std::string("Converting second.pdf…")},
                  {"err", std::string("■ second.pdf: stopped after 1 page(s)")},
                  {"done", std::vector<fs::path>{"first.docx"}}},
                 {"first.docx"}}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qd::app
