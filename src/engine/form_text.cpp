#include "engine/form_text.h"

#include <algorithm>
#include <sstream>

#include "engine/block_layout.h"
#include "pdfbackend/document.h"

namespace qd::engine {
namespace {

// Forms name their text face in the default appearance, nearly always the
// standard Helvetica; it is written as its Word family.
constexpr const char* FIELD_FONT = "Helvetica";
constexpr const char* FIELD_FACE = "Arial";  // the Word family it is written as, measured
constexpr double SHRINK_STEP = 0.25;         // points

std::vector<std::string> value_lines(const std::string& value, bool multiline) {
  std::vector<std::string> lines;
  if (!multiline) {
    // A one-line field shows its value on one line whatever it holds.
    std::string one = value;
    std::replace(one.begin(), one.end(), '\n', ' ');
    lines.push_back(one);
    return lines;
  }
  std::istringstream in(value);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A multi-line field wraps a paragraph at word breaks to the field's width, as
// viewers show it; a word wider than the field has a line of its own.
std::vector<std::string> wrapped(const std::string& paragraph, double width, double size) {
  std::vector<std::string> words;
  std::istringstream in(paragraph);
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return {paragraph};
  std::vector<std::string> lines{words.front()};
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string longer = lines.back() + " " + words[i];
    if (text_advance(longer, FIELD_FACE, size) <= width) {
      lines.back() = longer;
    } else {
      lines.push_back(words[i]);
    }
  }
  return lines;
}

}  // namespace

namespace detail {

std::vector<LinePtr> field_lines(const qd::pdf::TextField& field) {
  const double height = field.rect.y1 - field.rect.y0;
  const double per_size = FIELD_ASCENT + FIELD_DESCENT;
  double size = field.font_size;
  if (!(size > 0)) size = std::clamp((height - 2 * FIELD_PADDING) / per_size, FIELD_MIN_SIZE, FIELD_AUTO_SIZE);
  std::vector<std::string> texts = value_lines(field.value, field.multiline);
  const double room = field.rect.x1 - field.rect.x0 - 2 * FIELD_PADDING;
  // A one-line field's value a viewer scrolls through; here it is all shown,
  // and inside the field: wrapped where the field has room for two lines,
  // else set smaller until it fits.
  bool from_top = field.multiline;
  if (!field.multiline && !texts.empty() && room > 0) {
    const double width = text_advance(texts.front(), FIELD_FACE, size);
    if (width > room) {
      if (height >= 2 * size * per_size + 2 * FIELD_PADDING) {
        from_top = true;
      } else {
        // Widths do not scale quite in proportion (sizes are set in steps).
        size = std::max(FIELD_MIN_SIZE, size * room / width);
        while (size > FIELD_MIN_SIZE && text_advance(texts.front(), FIELD_FACE, size) > room) {
          size = std::max(FIELD_MIN_SIZE, size - SHRINK_STEP);
        }
      }
    }
  }
  if (from_top) {
    std::vector<std::string> lines;
    for (const std::string& paragraph : texts) {
      for (std::string& line : wrapped(paragraph, room, size)) lines.push_back(std::move(line));
    }
    texts = std::move(lines);
  }
  double top = from_top ? field.rect.y0 + FIELD_PADDING : field.rect.y0 + (height - size * per_size) / 2;
  std::vector<LinePtr> lines;
  for (const std::string& text : texts) {
    const double y0 = top;
    top += size * per_size;
    if (text.find_first_not_of(" \t") == std::string::npos) continue;  // a blank line keeps its room
    auto line = std::make_shared<Line>();
    Span span;
    span.text = text;
    span.font = FIELD_FONT;
    span.size = size;
    span.color = field.color;
    const double width = text_advance(text, FIELD_FACE, size);
    // Right-to-left values start at the field's right edge, as they are typed.
    // A widget's own turn (/MK /R) is not followed: producers' appearances
    // often ignore it, and the page is placed as those appearances show it.
    const double x0 = span.rtl() ? field.rect.x1 - FIELD_PADDING - width : field.rect.x0 + FIELD_PADDING;
    span.bbox = {x0, y0, x0 + width, y0 + size * per_size};
    line->bbox = span.bbox;
    line->spans.push_back(std::move(span));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace detail

int add_form_field_lines(qd::pdf::Page& work, PageModel& pm) {
  int added = 0;
  for (const qd::pdf::TextField& field : work.text_fields()) {
    for (LinePtr& line : detail::field_lines(field)) {
      pm.lines.push_back(std::move(line));
      ++added;
    }
  }
  if (added > 0) work.hide_text_fields();
  return added;
}

}  // namespace qd::engine
