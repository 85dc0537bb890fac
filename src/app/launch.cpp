#include "app/launch.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/cli.h"
#include "text/text.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;

bool names_a_pdf(const std::string& word) {
  if (word.size() < 4) return false;
  return qd::text::ascii_lower(word.substr(word.size() - 4)) == ".pdf";
}

bool is_file_argument(const std::string& word) {
  if (word.empty() || word.starts_with('-')) return false;
  std::error_code ec;
  return names_a_pdf(word) || fs::is_regular_file(word, ec);
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

}  // namespace

LaunchPlan plan_launch(const std::vector<std::string>& argv_after_program) {
  LaunchPlan plan;
  // Arguments a macOS launcher adds ("-psn_...") must not change what starts.
  std::copy_if(argv_after_program.begin(), argv_after_program.end(), std::back_inserter(plan.args),
               [](const std::string& a) { return !a.starts_with("-psn_"); });
  if (plan.args.empty()) return plan;
  if (plan.args.front() == "--selftest") {
    plan.launch = Launch::selftest;
    return plan;
  }
  const bool command = std::find(COMMANDS.begin(), COMMANDS.end(), plan.args.front()) != COMMANDS.end();
  if (command || !std::all_of(plan.args.begin(), plan.args.end(), is_file_argument)) {
    plan.launch = Launch::command_line;
    return plan;
  }
  std::transform(plan.args.begin(), plan.args.end(), std::back_inserter(plan.files), absolute);
  return plan;
}

}  // namespace qd::app
