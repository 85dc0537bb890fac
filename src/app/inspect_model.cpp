#include "app/inspect_model.h"

#include "engine/extraction.h"

namespace qd::app {

namespace {

nlohmann::ordered_json box_json(const qd::engine::Box& b) { return {b[0], b[1], b[2], b[3]}; }

}  // namespace

nlohmann::ordered_json model_json(const qd::engine::PageModel& pm) {
  nlohmann::ordered_json j;
  j["number"] = pm.number;
  j["width"] = pm.width;
  j["height"] = pm.height;
  j["n_vector"] = pm.n_vector;
  j["n_images"] = pm.n_images;
  j["n_chars"] = pm.n_chars;
  // What the converter would decide: a count here means the page stays a picture.
  j["broken"] = qd::engine::page_extraction_is_broken(pm);
  auto lines = nlohmann::ordered_json::array();
  for (const auto& line : pm.lines) {
    nlohmann::ordered_json l;
    l["bbox"] = box_json(line->bbox);
    l["direction"] = {line->direction.dx, line->direction.dy};
    l["rtl"] = line->rtl();
    auto spans = nlohmann::ordered_json::array();
    for (const auto& span : line->spans) {
      spans.push_back({{"text", span.text},
                       {"font", span.font},
                       {"size", span.size},
                       {"color", span.color},
                       {"bold", span.bold},
                       {"italic", span.italic},
                       {"rtl", span.rtl()},
                       {"bbox", box_json(span.bbox)}});
    }
    l["spans"] = std::move(spans);
    lines.push_back(std::move(l));
  }
  j["lines"] = std::move(lines);
  return j;
}

std::string model_lines(const qd::engine::PageModel& pm) {
  std::string out;
  for (const auto& line : pm.lines) {
    out += line->text();
    out += '\n';
  }
  return out;
}

}  // namespace qd::app
