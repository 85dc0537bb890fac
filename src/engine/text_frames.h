#pragma once
// The editable text of a page as Word text boxes, one per block of lines,
// placed over the page picture so that the text covers the words it replaces.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/block_layout.h"
#include "engine/docx.h"
#include "engine/office_fonts.h"
#include "engine/page_model.h"

namespace qd::engine::detail {

// The text box runs for a page, in block order, each drawing its shape id from
// ids; scale shrinks pages larger than Word allows, like their pictures.
std::vector<std::string> block_frames(const PageModel& page, double scale, IdCounter& ids);

// One run holding one floating text box. x, y, w and h are points on the
// written page, rotation degrees clockwise, paragraphs the box's paragraph XML.
std::string frame_xml(int shape_id, std::string_view name, double x, double y, double w, double h,
                      double rotation, const std::vector<std::string>& paragraphs);

// One paragraph for one line; align is "l", "r" or "ctr", leading and
// space_before in points (no leading: single spacing), indent in points from
// the aligned edge of the box (its left for "l", its right for "r"); fit the
// line's spacing when the caller has measured it, else it is measured here.
std::string paragraph_xml(const Line& line, const IdentifiedFaces* identified, double scale, std::string_view align,
                          std::optional<double> leading, double space_before, double indent = 0.0,
                          const LineFit* fit = nullptr);

// One run for one span: face is the font triple Word matches, size the run
// size in points after scaling, tracking thousandths of an em.
std::string run_xml(const Span& span, const FontTriple& face, double size, double tracking);

// One run of the span's properties holding `text`, its characters spaced by
// `spacing` twentieths of a point and set at `width` percent of their width.
std::string run_xml(const Span& span, std::string_view text, const FontTriple& face, double size, long spacing,
                    int width = 100);

}  // namespace qd::engine::detail
