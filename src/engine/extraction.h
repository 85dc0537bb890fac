#pragma once
// Builds a page model from the page's structured text, mending what producers
// get wrong in their text layers: right-to-left spans in visual order, junk and
// doubled glyphs, a mis-mapped apostrophe, spans and lines printed twice, one
// visual line emitted in fragments, and the leading number of a right-to-left
// line that arrives last. Also judges whether a text layer is too corrupt to use.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page_model.h"
#include "pdfbackend/text_model.h"

namespace qd::pdf {
class Page;
}

namespace qd::engine {

// A new page model of the page: its lines and its counts.
PageModel extract_page(qd::pdf::Page& page);

// The records of a left-to-right span without junk expansions and overprinted
// duplicates, in order.
std::vector<qd::pdf::TextChar> clean_latin_glyphs(std::span<const qd::pdf::TextChar> chars);

// The text with spacing carons between or after letters read as apostrophes.
std::string fix_latin_mapping(std::string_view text);

// The lines without repeats of a recent line at nearly the same place.
std::vector<LinePtr> drop_overprinted_lines(const std::vector<LinePtr>& lines);

// The lines with the fragments of one visual line joined, by baseline from the
// top and along each baseline in reading order.
std::vector<LinePtr> merge_baseline_fragments(const std::vector<LinePtr>& lines);

// How many times a right-to-left character touches a letter of another
// script (an ASCII letter above all) in the text.
int text_looks_corrupted(std::string_view text);

// The page's junction count when it reaches the threshold, and one for every
// RTL_LETTERS_PER_JUNCTION right-to-left letters of the page, else 0.
int page_extraction_is_broken(const PageModel& pm, int threshold = 3);

namespace detail {

// The page model of a structured text ("rawdict"), without the drawing and
// image counts that need the page itself.
PageModel model_from_text(const qd::pdf::TextPage& text, int number, double width, double height);

// In a right-to-left line, a number read first lies at the right end and so
// arrives last: it is moved to the front.
std::vector<Span> lift_leading_number(std::vector<Span> spans);

// The spans of a right-to-left line in reading order when the producer drew
// them out of it (a bold word drawn after the rest of its line): from right to
// left, left-to-right words among them left to right. Lines drawn in order are
// returned as they are.
std::vector<Span> spans_in_reading_order(std::vector<Span> spans);

// The text model never implies a space where the writing direction changes,
// whatever the gap: Latin and Arabic spans that meet with a gap between their
// boxes are two words, and so are any two spans far apart (table cells along
// one row); they get a space between them.
std::vector<Span> space_between_words(std::vector<Span> spans);

// Some producers name a bracket in right-to-left text by the shape it shows,
// the mirror of the character it stands for: ")English(" for "(English)".
// In a right-to-left line whose brackets do not pair up but would once
// mirrored, every bracket is mirrored.
void unmirror_brackets(Line& line);

// One line of an ordered group of lines, a space put between them where needed.
LinePtr join(const std::vector<LinePtr>& group);

// Intersection over union of two boxes; 0 when they do not overlap.
double iou(const Box& a, const Box& b);

}  // namespace detail

}  // namespace qd::engine
