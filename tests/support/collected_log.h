#pragma once
// A log sink that keeps what it is given, for tests of what the engine says.
#include <string>
#include <string_view>

#include "engine/log.h"

namespace qd::test {

// The lines given to `sink`, each followed by a line break, as the standard
// streams would show them. The sink points into the object, which therefore
// stays where it is made.
struct CollectedLog {
  std::string progress;
  std::string warnings;
  engine::LogSink sink{[this](std::string_view line) { (progress += line) += '\n'; },
                       [this](std::string_view line) { (warnings += line) += '\n'; }};

  CollectedLog() = default;
  CollectedLog(const CollectedLog&) = delete;
  CollectedLog& operator=(const CollectedLog&) = delete;
};

}  // namespace qd::test
