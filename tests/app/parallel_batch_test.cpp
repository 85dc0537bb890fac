// Batches in worker processes: a file cut into slices of pages and joined
// gives the Word file one process gives, a crashed worker costs its own file
// only, and the outcome records say what happened.
#include "app/parallel_batch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/batch_report.h"
#include "app/parallel_plan.h"
#include "support/docx_check.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"
#include "support/type3_pdf.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;
using qd::test::ScratchDir;

const std::string SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double DPI = 36;

// Runs a batch with its log kept out of the test's output.
std::vector<FileResult> convert_all(const std::vector<fs::path>& files, const fs::path& outdir, int jobs,
                                    const std::optional<std::string>& pages = std::nullopt,
                                    const fs::path& program = QD_PROGRAM) {
  BatchHooks hooks;
  hooks.outdir = [&](const fs::path&) { return outdir; };
  return run_parallel({files, DPI, pages}, {jobs, program}, hooks);
}

// Eight pages whose last four show only a few letters of an unnamed font:
// too few to identify there, so only the whole document's judgement names
// their face. A slice that judged its own pages would write another font.
std::string type3_document() {
  std::vector<qd::test::Type3Page> pages;
  for (int i = 0; i < 4; ++i) pages.push_back({qd::test::paragraph("T1", 12, 72, 700)});
  for (int i = 0; i < 4; ++i) pages.push_back({qd::test::show_text("T1", 30, 72, 500, "HoHe")});
  return qd::test::type3_pdf({SANS}, pages);
}

// Eight pages; the fifth, first of the second slice, cannot be loaded and is
// written blank at the size of the fourth, which the first slice read.
std::string document_with_unloadable_fifth_page() {
  std::string bomb;
  for (int i = 0; i < 10; ++i) bomb += "/X Do ";
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const std::string text = qd::test::stream_object("BT /F1 14 Tf 72 600 Td (A page of its own) Tj ET");
  const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  for (int page = 1; page <= 8; ++page) {
    const int page_object = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page_object) + " 0 R ";
    const std::string box = page == 4 ? "[0 0 300 400]" : "[0 0 612 792]";
    const int content = page_object + 1;
    const std::string resources = page == 5 ? "<< /XObject << /X " + std::to_string(content + 1) + " 0 R >> >>" : font;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents " + std::to_string(content) +
                      " 0 R /Resources " + resources + " >>");
    objects.push_back(page == 5 ? qd::test::stream_object(bomb) : text);
    if (page == 5) {
      // Forms that draw each other, far beyond what any page may cost.
      const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
      for (int k = 0; k < 6; ++k) {
        const int next = static_cast<int>(objects.size()) + 2;
        objects.push_back(k + 1 < 6 ? qd::test::stream_object(bomb, form + " /Resources << /XObject << /X " +
                                                                        std::to_string(next) + " 0 R >> >>")
                                    : qd::test::stream_object("0 0 1 1 re f", form));
      }
    }
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 8 >>";
  return qd::test::make_pdf_objects(objects);
}

struct SplitCase {
  std::string name;
  std::string (*pdf)();
  std::optional<std::string> pages;
  std::size_t written_pages;
};

TEST(ParallelBatch, AFileJoinedFromSlicesIsTheFileOneProcessWrites) {
  if (!fs::exists(SANS)) GTEST_SKIP() << "needs DejaVu Sans";
  ASSERT_EQ(slice_count(8, 2, 8), 2) << "the cases below are cut in two";
  const std::vector<SplitCase> cases{
      {"unnamed fonts judged on the whole document", type3_document, std::nullopt, 8},
      {"a page range", type3_document, "1,2-8", 8},
      {"an unloadable page first in its slice", document_with_unloadable_fifth_page, std::nullopt, 8},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path pdf = dir / "long.pdf";
    qd::test::write_file(pdf, c.pdf());
    const auto one = convert_all({pdf}, dir / "one", 1, c.pages);
    const auto two = convert_all({pdf}, dir / "two", 2, c.pages);
    ASSERT_EQ(one[0].status, FileStatus::written) << one[0].error;
    ASSERT_EQ(two[0].status, FileStatus::written) << two[0].error;
    EXPECT_EQ(two[0].pages, static_cast<int>(c.written_pages));
    const fs::path a = dir / "one" / "long.docx";
    const fs::path b = dir / "two" / "long.docx";
    EXPECT_EQ(qd::test::docx_layout(b).pages.size(), c.written_pages);
    const auto entries_one = qd::test::read_zip(a);
    const auto entries_two = qd::test::read_zip(b);
    for (const auto& [name, bytes] : entries_one) {
      const auto other = entries_two.find(name);
      ASSERT_NE(other, entries_two.end()) << name;
      EXPECT_TRUE(other->second == bytes) << name << " differs";
    }
    EXPECT_EQ(entries_one.size(), entries_two.size());
    EXPECT_TRUE(qd::test::read_file(a) == qd::test::read_file(b)) << "the archives differ";
  }
}

// A stand-in for the program whose worker crashes on the files named "crash",
// for the whole file or its second slice.
fs::path crashing_program(const fs::path& dir) {
  const fs::path script = dir / "crashing-worker";
  qd::test::write_file(script, "#!/bin/sh\n"
                               "case \"$4\" in *crash*)\n"
                               "  if [ \"$2\" = whole ] || { [ \"$2\" = slice ] && [ \"$7\" = 1 ]; }; then\n"
                               "    kill -SEGV $$\n"
                               "  fi;;\n"
                               "esac\n"
                               "exec \"" QD_PROGRAM "\" \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// A worker that notes its step and its last two words before running.
fs::path recording_program(const fs::path& dir) {
  const fs::path script = dir / "recording-worker";
  qd::test::write_file(script, "#!/bin/bash\n"
                               "echo \"$2 ${@: -2:1} ${@: -1}\" >>\"" + (dir / "steps").string() + "\"\n"
                               "exec \"" QD_PROGRAM "\" \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(ParallelBatch, TheScanChoiceReachesEveryWorkerThatReadsPages) {
  if (!fs::exists(SANS)) GTEST_SKIP() << "needs DejaVu Sans";
  ScratchDir dir;
  qd::test::write_file(dir / "short.pdf", qd::test::make_pdf({qd::test::MiniPage{200, 200}}));
  qd::test::write_file(dir / "long.pdf", type3_document());
  fs::create_directories(dir / "tmp");
  const qd::test::TemporaryFolderIn temporary(dir / "tmp");
  BatchHooks hooks;
  hooks.outdir = [&](const fs::path&) { return dir / "out"; };
  qd::engine::ScanOptions scans;
  scans.editable = true;
  scans.languages = "eng";
  const auto results = run_parallel({{dir / "short.pdf", dir / "long.pdf"}, DPI, std::nullopt, scans},
                                    {2, recording_program(dir.path())}, hooks);
  ASSERT_EQ(results.size(), 2u);
  for (const FileResult& r : results) EXPECT_EQ(r.status, FileStatus::written) << r.error;
  std::istringstream steps(qd::test::read_file(dir / "steps"));
  int reading = 0;
  for (std::string step, before, last; steps >> step >> before >> last;) {
    if (step == "join") {
      EXPECT_NE(before, "editable") << "joining reads no page";
      continue;
    }
    ++reading;
    EXPECT_EQ(before + " " + last, "editable eng") << step;
  }
  EXPECT_GE(reading, 3) << "the short file whole and the long one in slices";
}

TEST(ParallelBatch, ACrashedWorkerFailsItsFileAndTheOthersAreWritten) {
  if (!fs::exists(SANS)) GTEST_SKIP() << "needs DejaVu Sans";
  ScratchDir dir;
  const std::string short_pdf = qd::test::make_pdf({qd::test::MiniPage{200, 200}});
  qd::test::write_file(dir / "first.pdf", short_pdf);
  qd::test::write_file(dir / "crash.pdf", short_pdf);
  qd::test::write_file(dir / "long.pdf", type3_document());
  qd::test::write_file(dir / "long-crash.pdf", type3_document());
  fs::create_directories(dir / "tmp");
  const qd::test::TemporaryFolderIn temporary(dir / "tmp");
  // The last file is cut in slices, there being nothing after it.
  const auto results = convert_all({dir / "first.pdf", dir / "crash.pdf", dir / "long.pdf", dir / "long-crash.pdf"},
                                   dir / "out", 2, std::nullopt, crashing_program(dir.path()));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].status, FileStatus::written) << results[0].error;
  EXPECT_EQ(results[2].status, FileStatus::written) << results[2].error;
  for (const int crashed : {1, 3}) {
    EXPECT_EQ(results[crashed].status, FileStatus::failed);
    EXPECT_FALSE(results[crashed].output);
    EXPECT_NE(results[crashed].error.find("ended abnormally with signal 11"), std::string::npos)
        << results[crashed].error;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir / "out")) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"first.docx", "long.docx"}));
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the slices and records are removed";
}

TEST(ParallelBatch, RecordsSayWhatBecameOfEachFile) {
  ScratchDir dir;
  qd::test::write_file(dir / "good.pdf", qd::test::make_pdf({qd::test::MiniPage{200, 200}, qd::test::MiniPage{}}));
  qd::test::write_file(dir / "bad.pdf", "not a PDF");
  const auto results = convert_all({dir / "good.pdf", dir / "bad.pdf", dir / "good.pdf"}, dir / "out", 2);
  struct Expected {
    std::string status;
    bool output;
    int pages;
    std::string error;
  };
  const std::vector<Expected> expected{
      {"written", true, 2, ""},
      {"failed", false, 0, "bad.pdf"},
      {"failed", false, 0, "is written by"},  // the same Word file twice
  };
  ASSERT_EQ(results.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const nlohmann::json record = nlohmann::json::parse(json_record(results[i]));
    EXPECT_EQ(record["input"], results[i].input.string());
    EXPECT_EQ(record["status"], expected[i].status);
    EXPECT_EQ(record["output"].is_string(), expected[i].output);
    EXPECT_EQ(record["pages"], expected[i].pages);
    EXPECT_TRUE(record["warnings"].is_array());
    EXPECT_TRUE(record["seconds"].is_number());
    if (expected[i].error.empty()) {
      EXPECT_TRUE(record["error"].is_null());
    } else {
      EXPECT_NE(record["error"].get<std::string>().find(expected[i].error), std::string::npos) << record.dump();
    }
  }
}

TEST(ParallelPlan, OnlyALongFileThatWouldKeepTheOthersWaitingIsCut) {
  struct Case {
    std::optional<int> pages;
    int jobs;
    long long remaining;
    int slices;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 4, 1, 1},
                                         {100, 1, 100, 1},
                                         {MIN_SLICE_PAGES * 2 - 1, 2, MIN_SLICE_PAGES * 2 - 1, 1},
                                         {MIN_SLICE_PAGES * 2, 2, MIN_SLICE_PAGES * 2, 2},
                                         {MIN_SLICE_PAGES * 3, 8, MIN_SLICE_PAGES * 3, 3},
                                         {1000, 4, 1000, 4},
                                         {1000, 4, 1500, 4},
                                         // the files after it keep the other processes busy
                                         {100, 2, 200, 1},
                                         {100, 4, 1000, 1}}) {
    EXPECT_EQ(slice_count(c.pages, c.jobs, c.remaining), c.slices)
        << c.pages.value_or(-1) << " pages of " << c.remaining << " left, " << c.jobs << " jobs";
  }
}

}  // namespace
}  // namespace qd::app
