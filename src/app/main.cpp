// Entry point. Arguments macOS adds when an application is opened from its Finder
// ("-psn_...") are dropped so a double-clicked copy behaves like one started bare.
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("-psn_", 0) == 0) continue;
    args.push_back(std::move(a));
  }
  return qd::app::run_cli(args);
}
