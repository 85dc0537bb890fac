#include "app/layout.h"

#include <iomanip>

namespace qd::app {
namespace {

bool overlaps(const Box& a, const Box& b, double inset) {
  return a.x < b.x + b.w - inset && b.x < a.x + a.w - inset && a.y < b.y + b.h - inset &&
         b.y < a.y + a.h - inset;
}

// One point of slack: frames of controls are rounded to whole pixels.
bool outside(const Box& b, double width, double height) {
  return b.x < -1 || b.y < -1 || b.x + b.w > width + 1 || b.y + b.h > height + 1;
}

bool on_drop_area(const std::string& text) {
  return text.find("Drop") != std::string::npos || text.find("or click") != std::string::npos;
}

}  // namespace

std::string label_excerpt(std::string_view text) {
  // Count characters, not bytes, and never cut one in half.
  std::size_t end = 0;
  for (int chars = 0; end < text.size() && chars < 30; ++chars) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

int report_layout(const MeasuredView& view, std::ostream& out) {
  int problems = 0;
  auto line = [&]() -> std::ostream& {
    ++problems;
    return out << "  layout " << std::left << std::setw(15) << view.name << std::right << " : ";
  };
  for (std::size_t i = 0; i < view.controls.size(); ++i) {
    for (std::size_t j = i + 1; j < view.controls.size(); ++j) {
      if (overlaps(view.controls[i], view.controls[j], 0)) {
        line() << "OVERLAP '" << view.controls[i].label << "' / '" << view.controls[j].label << "'\n";
      }
    }
  }
  for (std::size_t i = 0; i < view.labels.size(); ++i) {
    for (std::size_t j = i + 1; j < view.labels.size(); ++j) {
      const Box& a = view.labels[i];
      const Box& b = view.labels[j];
      if (view.allow_drop_labels && (on_drop_area(a.label) || on_drop_area(b.label))) continue;
      if (overlaps(a, b, 2)) line() << "text overlaps text '" << a.label << "' / '" << b.label << "'\n";
    }
  }
  for (const auto* boxes : {&view.controls, &view.labels}) {
    for (const Box& b : *boxes) {
      if (outside(b, view.width, view.height)) line() << "'" << b.label << "' falls outside the view\n";
    }
  }
  if (problems == 0) {
    out << "  layout " << std::left << std::setw(15) << view.name << std::right << " : ok (" << view.controls.size()
        << " controls, " << view.labels.size() << " labels)\n";
  }
  return problems;
}

}  // namespace qd::app
