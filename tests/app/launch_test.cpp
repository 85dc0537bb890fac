// What the arguments start: a file manager's "Open With" must reach the window
// with its files, while a mistyped command must still reach the command line
// and be reported there.
#include "app/launch.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;

TEST(Launch, ArgumentsChooseWindowSelfTestOrCommandLine) {
  qd::test::ScratchDir dir;
  qd::test::write_file(dir / "scan", "%PDF-1.4\n");  // a PDF saved without its extension
  qd::test::write_file(dir / "convert", "");         // a file named like a command
  const std::string scan = (dir / "scan").string();
  struct Case {
    std::vector<std::string> args;
    Launch expected;
  };
  for (const Case& c : std::vector<Case>{
           {{}, Launch::window},
           {{"-psn_0_12345"}, Launch::window},
           {{"/in/report.pdf"}, Launch::window},
           {{"/in/a.PDF", "/in/b.pdf"}, Launch::window},
           {{scan}, Launch::window},
           {{"--selftest"}, Launch::selftest},
           {{"-psn_0_1", "--selftest"}, Launch::selftest},
           {{"--help", "--selftest"}, Launch::command_line},
           {{"convert", "/in/a.pdf"}, Launch::command_line},
           {{"inspect", "/in/a.pdf"}, Launch::command_line},
           {{"help"}, Launch::command_line},
           {{"--version"}, Launch::command_line},
           {{"/in/a.pdf", "--dpi", "300"}, Launch::command_line},
           {{"conver", "/in/a.pdf"}, Launch::command_line},
           {{(dir / "missing").string()}, Launch::command_line},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(plan_launch(c.args).launch, c.expected);
  }
  // In the current folder, a file that is called "convert" is still the command.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(plan_launch({"convert", "x.pdf"}).launch, Launch::command_line);
  fs::current_path(before);
}

TEST(Launch, WindowFilesAreAbsoluteAndTheLaunchersArgumentsAreDropped) {
  const LaunchPlan plan = plan_launch({"-psn_0_1", "in/../report.pdf", "/tmp/b.pdf"});
  EXPECT_EQ(plan.launch, Launch::window);
  EXPECT_EQ(plan.args, (std::vector<std::string>{"in/../report.pdf", "/tmp/b.pdf"}));
  EXPECT_EQ(plan.files, (std::vector<std::string>{(fs::current_path() / "report.pdf").string(), "/tmp/b.pdf"}));

  const LaunchPlan command = plan_launch({"convert", "-psn_0_1", "a.pdf"});
  EXPECT_EQ(command.args, (std::vector<std::string>{"convert", "a.pdf"}));
  EXPECT_TRUE(command.files.empty());
}

}  // namespace
}  // namespace qd::app
