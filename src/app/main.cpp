// Entry point. Arguments macOS adds when an application is opened from its Finder
// ("-psn_...") are dropped so a double-clicked copy behaves like one started bare.
// Without arguments the window opens; --selftest first runs the self test; any
// other arguments are the command line's.
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/qt_app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::vector<char*> kept{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("-psn_", 0) == 0) continue;
    kept.push_back(argv[i]);
    args.push_back(std::move(a));
  }
  int kept_count = static_cast<int>(kept.size());
  kept.push_back(nullptr);
  if (args.empty()) return qd::app::qt::run_window(kept_count, kept.data());
  if (args[0] == "--selftest") return qd::app::qt::run_selftest(kept_count, kept.data());
  return qd::app::run_cli(args);
}
