#pragma once
// Builds a page model from the page's structured text, mending what producers
// get wrong in their text layers: junk and doubled glyphs, a mis-mapped
// apostrophe, accents drawn as glyphs of their own, spans and lines printed
// twice, one visual line emitted in fragments. Each line is read in logical
// order from where its glyphs lie, whatever order they were drawn in. Also
// judges whether a text layer is too corrupt to use.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/log.h"
#include "engine/page_model.h"
#include "pdfbackend/text_model.h"

namespace qd::pdf {
class Page;
}

namespace qd::engine {

// A new page model of the page: its lines and its counts.
PageModel extract_page(qd::pdf::Page& page, const LogSink& log);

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

// Where a fragment of a line lies, for joining fragments on one baseline:
// its box along its own direction (x along the line, y across it), its angle
// in whole degrees, its size and how many letters of each direction it holds.
struct FragmentPlace {
  Box box{};
  double angle = 0.0;
  double size = 0.0;
  int rtl_letters = 0;
  int ltr_letters = 0;
  // Drawn in reading order along its box's x, whatever its script: a line
  // turned upside down or mirrored, seen in its own frame.
  bool in_reading_order = false;
  // A bullet or an item's number ("•", "–", "3.", "b)") before its text.
  bool list_mark = false;
};

// Whether a fragment's text is a list's bullet or an item's number.
bool is_list_mark(std::u32string_view text);

// The fragments joined into lines, as groups of indexes: by baseline from the
// top, along each baseline in reading order, each group in reading order.
std::vector<std::vector<std::size_t>> fragment_groups(std::span<const FragmentPlace> places);

// One line of an ordered group of lines, a space put between them where needed.
LinePtr join(const std::vector<LinePtr>& group);

// Two boxes overlapping more than this (intersection over union) hold the
// same span or line drawn twice.
inline constexpr double DUPLICATE_IOU = 0.8;

// Intersection over union of two boxes; 0 when they do not overlap.
double iou(const Box& a, const Box& b);

// The smallest box holding both.
Box unite(const Box& a, const Box& b);

// For each line, given by its text with white space at the ends stripped and
// its box, whether it repeats one of the last kept lines at nearly the same
// place: faked bold and overprinting draw a whole line twice.
std::vector<bool> repeated_lines(const std::vector<std::pair<std::u32string, Box>>& lines);

}  // namespace detail

}  // namespace qd::engine
