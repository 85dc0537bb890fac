// Entry point. Arguments macOS adds when an application is opened from its Finder
// ("-psn_...") are dropped so a double-clicked copy behaves like one started bare.
// Without arguments, or with PDFs only, the window opens; --selftest first runs
// the self test; anything else is the command line's.
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "app/launch.h"
#include "app/qt_app.h"

int main(int argc, char** argv) {
  const qd::app::LaunchPlan plan = qd::app::plan_launch(std::vector<std::string>(argv + 1, argv + argc));
  if (plan.launch == qd::app::Launch::command_line) return qd::app::run_cli(plan.args);
  // The toolkit is given the arguments without the launcher's too.
  std::vector<char*> kept{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("-psn_")) continue;
    kept.push_back(argv[i]);
  }
  int kept_count = static_cast<int>(kept.size());
  kept.push_back(nullptr);
  if (plan.launch == qd::app::Launch::selftest) return qd::app::qt::run_selftest(kept_count, kept.data());
  return qd::app::qt::run_window(kept_count, kept.data(), plan.files);
}
