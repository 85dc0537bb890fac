#include "engine/text_frames.h"

namespace qd::engine::detail {

std::vector<std::string> block_frames(const PageModel& /*page*/, double /*scale*/, IdCounter& /*ids*/) { return {}; }

}  // namespace qd::engine::detail
