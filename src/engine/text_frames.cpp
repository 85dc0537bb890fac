#include "engine/text_frames.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "engine/block_layout.h"
#include "engine/docx_template.h"
#include "engine/reading_order.h"
#include "text/text.h"

namespace qd::engine::detail {
namespace {

constexpr double UPRIGHT = 0.5;              // degrees
constexpr double QUARTER_TURN_SLACK = 0.5;   // degrees from a quarter turn written as vertical text
constexpr double TILTED = 45.0;              // degrees: less is read as lying on the page
constexpr double PAD = 0.6;                  // × size, each side
constexpr double EXACT_LINE_ASCENT = 0.8;    // × an exact line height, above the baseline
constexpr double LEAST_HEIGHT = 1.8;         // × size
constexpr double STEP_THAT_COUNTS = 0.5;     // points
constexpr double DEFAULT_LEADING = 1.22;     // × size
constexpr double EXTRA_HEIGHT = 0.5;         // × size, blocks of several lines
constexpr double LEAST_INDENT = 1.0;         // points: a line set in less than this is on the edge
constexpr double SAME_SIZE = 0.1;            // × size: spans this close in size are of one size
constexpr double SAME_HEIGHT = 0.2;          // × size: span centres this close stand on one baseline
constexpr long LEAST_LINE_TWIPS = 20;        // one point
constexpr double DEGREES_60000 = 60000.0;

// Converting a value outside long's range is undefined, and a span of the
// text layer can carry any size or position the file's matrices multiply out
// to: NaN gives 0, and anything past 2^62 is held there.
long rounded(double v) {
  const double value = std::nearbyint(v);
  if (std::isnan(value)) return 0;
  constexpr double LIMIT = 0x1p62;
  return static_cast<long>(std::clamp(value, -LIMIT, LIMIT));
}

// Letter spacing of `tracking` thousandths of an em at `size` points, in the
// twentieths of a point a run's spacing is written in.
long tracking_twips(double tracking, double size) { return tracking != 0 ? rounded(tracking * size / 50) : 0; }

bool is_blank(const std::string& text) {
  const std::u32string u = qd::text::utf8_to_u32(text);
  return std::all_of(u.begin(), u.end(), [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
}

std::string hex_colour(std::uint32_t colour) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out(6, '0');
  for (int i = 5; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = DIGITS[colour & 0xF];
    colour >>= 4;
  }
  return out;
}

// Word reads left and right in a right-to-left paragraph as its start and end.
std::string_view justification(std::string_view align, bool rtl) {
  if (align == "ctr") return "center";
  if (align == "l") return rtl ? "right" : "";
  if (align == "r") return rtl ? "" : "right";
  return "";
}

struct BlockBox {
  double x0, y0, x1, y1;
};

BlockBox union_box(const std::vector<LinePtr>& block) {
  BlockBox b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& line : block) {
    b.x0 = std::min(b.x0, line->bbox[0]);
    b.y0 = std::min(b.y0, line->bbox[1]);
    b.x1 = std::max(b.x1, line->bbox[2]);
    b.y1 = std::max(b.y1, line->bbox[3]);
  }
  return b;
}

// A line's width in the fonts Word will use, at the unscaled size, with the
// spaces its fit widens; letter spacing that narrows the line is left out, as
// erring wide never breaks a line.
double line_width(const Line& line, const IdentifiedFaces& identified, const LineFit& fit) {
  double width = 0;
  for (const auto& span : line.spans) {
    if (span.text.empty()) continue;
    width += span_advance(span, &identified, std::max(1.0, span.size));
    if (fit.tracking > 0) {
      width += fit.tracking / 1000.0 * span.size * static_cast<double>(qd::text::utf8_to_u32(span.text).size());
    }
  }
  for (const auto& span : fit.spaces) {
    for (const double d : span) width += d;
  }
  return width * fit.width;
}

// Word's character scale: a whole percentage.
int width_percent(double width) {
  return static_cast<int>(std::clamp(std::lround(width * 100.0), 1L, 600L));
}

// The span as runs split at its spaces, each space widened or narrowed by
// its entry of `change` (points at the unscaled size), the letters spaced by
// `tracking` thousandths of an em.
std::string gap_spaced_runs(const Span& span, const std::vector<double>& change, const FontTriple& face,
                            double size, double scale, double tracking, int width) {
  const long letters = tracking_twips(tracking, size);
  std::string xml;
  std::size_t start = 0, space = 0;
  double carried = 0;
  const std::string& text = span.text;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ') continue;
    if (i > start) xml += run_xml(span, std::string_view(text).substr(start, i - start), face, size, letters, width);
    if (i < text.size()) {
      // Twentieths of a point, the rounding of one space carried to the next
      // so that the line's end stays where its spaces put it.
      const double wanted = change[space++] * scale * 20 + carried;
      const long twips = rounded(wanted);
      carried = wanted - static_cast<double>(twips);
      xml += run_xml(span, " ", face, size, twips, width);
    }
    start = i + 1;
  }
  return xml;
}


// Whether every span of the line is of one size and at one height, as text
// on a single baseline is; fonts of one size still differ a little in how far
// their boxes reach up and down.
bool on_one_baseline(const Line& line) {
  const Span* first = nullptr;
  for (const auto& span : line.spans) {
    if (is_blank(span.text)) continue;
    if (!first) {
      first = &span;
      continue;
    }
    const double size = std::max(first->size, span.size);
    if (std::abs(first->size - span.size) > SAME_SIZE * size) return false;
    const double centre = (span.bbox[1] + span.bbox[3]) / 2, first_centre = (first->bbox[1] + first->bbox[3]) / 2;
    if (std::abs(centre - first_centre) > SAME_HEIGHT * size) return false;
  }
  return true;
}

// How far down the page one line stands below the one before it. Lines of
// exact height stack baseline on baseline, so it is the baselines' step: the
// tops of the lines' boxes step differently wherever a line's fonts reach
// higher (a heading over its body text, a bullet drawn in a symbol font), and
// every line after such a step would stand off by the difference.
double line_step(const Line& above, const Line& below) {
  if (above.baseline && below.baseline) return *below.baseline - *above.baseline;
  return below.bbox[1] - above.bbox[1];
}

std::string block_frame(const PageModel& page, const std::vector<LinePtr>& block, double scale, IdCounter& ids) {
  const BlockBox box = union_box(block);
  double size = 0;
  for (const auto& line : block) size = std::max(size, line->size());
  const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  const double pad = PAD * size;
  const double bw = box.x1 - box.x0, bh = box.y1 - box.y0;
  const double angle = block.size() == 1 ? block.front()->angle() : 0.0;

  // Each line is as high as the tightest real line step, or as its own text
  // where that is larger (a heading over body text, which sets only the
  // heading's height); what a step has beyond the two heights becomes space
  // before. Lines of exact height stand a fixed share of their height below
  // their top, so the step from baseline to baseline is the rest of the
  // upper line's height, the space, and that share of the lower line's.
  std::vector<double> steps(block.size(), 0.0);
  double smallest_step = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < block.size(); ++i) {
    steps[i] = line_step(*block[i - 1], *block[i]);
    if (steps[i] > STEP_THAT_COUNTS) smallest_step = std::min(smallest_step, steps[i]);
  }
  std::vector<double> heights(block.size(), 0.0);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double own = block[i]->size();
    heights[i] = std::isfinite(smallest_step) ? std::max(own, smallest_step) : DEFAULT_LEADING * own;
  }
  std::vector<double> before(block.size(), 0.0);
  for (std::size_t i = 1; i < block.size(); ++i) {
    const double stacked = (1 - EXACT_LINE_ASCENT) * heights[i - 1] + EXACT_LINE_ASCENT * heights[i];
    before[i] = std::max(0.0, steps[i] - stacked);
  }
  double text_height = 0;
  for (std::size_t i = 0; i < block.size(); ++i) text_height += heights[i] + before[i];

  const bool upright = std::abs(angle) < UPRIGHT;
  // How each line is spaced, measured once for its width and its markup.
  std::vector<LineFit> fits;
  fits.reserve(block.size());
  for (const auto& line : block) fits.push_back(line_fit(*line, &page.identified, scale));
  // Each line's width in the font Word will use, at the unscaled size.
  std::vector<double> widths(block.size(), 0.0);
  double w = 0, h = 0;
  if (upright) {
    w = std::max(size, bw) + 2 * pad;
    h = std::max(LEAST_HEIGHT * size, bh);
    if (block.size() > 1) h = std::max(h, text_height + EXTRA_HEIGHT * size);
    // Wide enough for the text in the font Word will use, so no line wraps.
    for (std::size_t i = 0; i < block.size(); ++i) widths[i] = line_width(*block[i], page.identified, fits[i]);
    const double widest = *std::max_element(widths.begin(), widths.end());
    if (widest > 0) w = std::max(w, widest + 2 * pad);
  } else {
    const double radians = angle * std::numbers::pi / 180.0;
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    w = bw * c + bh * s + 2 * pad;
    h = std::max(LEAST_HEIGHT * size, std::min(bw, bh));
  }

  const bool any_rtl = std::any_of(block.begin(), block.end(), [](const LinePtr& l) { return l->rtl(); });
  const std::string align = block_alignment(block, any_rtl);
  // The box has no insets, so an aligned edge of the box is where its text
  // starts or ends: it must be the block's own edge, or every line moves by
  // the pad. The pad stays on the far side, where a wider face needs room.
  // A line set in from the block's aligned edge (an item under a paragraph,
  // a quoted line) keeps its place: aligned to the edge, it would move by its
  // indent, and the box is made wide enough to hold it there.
  std::vector<double> indents(block.size(), 0.0);
  if (block.size() > 1 && upright && (align == "l" || align == "r")) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      const double in = align == "l" ? block[i]->bbox[0] - box.x0 : box.x1 - block[i]->bbox[2];
      if (in > LEAST_INDENT) {
        indents[i] = in;
        w = std::max(w, in + widths[i] + 2 * pad);
      }
    }
  }
  double left = cx - w / 2;
  if (align == "l") left = box.x0;
  if (align == "r") left = box.x1 - w;
  double top = cy - h / 2;
  // Lines of exact height put their baseline at a fixed share of the height,
  // whatever the font: the box goes where that puts the first baseline on the
  // PDF's. Centring the boxes instead misses by the difference between the
  // font's own depth below the baseline and that share (4 pt on 13 pt Amiri).
  // A line alone is placed the same way when all its text sits on one
  // baseline: centred on its box, it stands where the PDF font's ascent and
  // descent put it, which the face Word uses does not share. A line with raised
  // or lowered text (a formula, an index) keeps its centre: its first glyph's
  // baseline need not be the one the rest of it sits on.
  const bool by_baseline =
      upright && block.front()->baseline.has_value() && (block.size() > 1 || on_one_baseline(*block.front()));
  if (by_baseline) top = *block.front()->baseline - EXACT_LINE_ASCENT * heights.front() - (h - text_height) / 2;

  std::vector<std::string> paragraphs;
  paragraphs.reserve(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block.size() > 1 || by_baseline) {
      paragraphs.push_back(
          paragraph_xml(*block[i], &page.identified, scale, align, heights[i], before[i], indents[i], &fits[i]));
    } else {
      paragraphs.push_back(
          paragraph_xml(*block[i], &page.identified, scale, align, std::nullopt, 0.0, 0.0, &fits[i]));
    }
  }
  const int id = ids.next_id();
  const double rotation = upright ? 0.0 : -angle;
  return frame_xml(id, "Text " + std::to_string(id), left * scale, top * scale, w * scale, h * scale, rotation,
                   paragraphs);
}

std::vector<Block> in_reading_order(std::vector<Block> blocks, const std::vector<LinePtr>& lines) {
  std::vector<BlockBounds> bounds;
  bounds.reserve(blocks.size());
  for (const auto& block : blocks) {
    const BlockBox box = union_box(block);
    double size = 0;
    for (const auto& line : block) size = std::max(size, line->size());
    bounds.push_back({box.x0, box.y0, box.x1, box.y1, size});
  }
  std::vector<Block> ordered;
  ordered.reserve(blocks.size());
  for (const std::size_t i : reading_order(bounds, mostly_right_to_left(lines))) {
    ordered.push_back(std::move(blocks[i]));
  }
  return ordered;
}

}  // namespace

std::vector<std::string> block_frames(const PageModel& page, double scale, IdCounter& ids) {
  std::vector<LinePtr> upright;
  std::vector<LinePtr> rotated;
  for (const auto& line : page.lines) {
    if (is_blank(line->text())) continue;
    (std::abs(line->angle()) < UPRIGHT ? upright : rotated).push_back(line);
  }
  std::vector<Block> blocks;
  if (!upright.empty()) blocks = group_text_blocks(upright, page.rules);
  // A tilted stamp or badge reads where it stands; a line turned on its side
  // reads along its own axis, which the page's bands and columns say nothing
  // about. Turned in the margin beside all the upright text, it is the
  // running title of the page, and comes first.
  std::vector<Block> margin;
  std::vector<Block> turned;
  const BlockBox text = union_box(upright);
  for (const auto& line : rotated) {
    if (std::abs(line->angle()) < TILTED) {
      blocks.push_back({line});
    } else if (!upright.empty() && (line->bbox[2] <= text.x0 || line->bbox[0] >= text.x1)) {
      margin.push_back({line});
    } else {
      turned.push_back({line});
    }
  }
  blocks = in_reading_order(std::move(blocks), page.lines);
  blocks.insert(blocks.begin(), std::make_move_iterator(margin.begin()), std::make_move_iterator(margin.end()));
  blocks.insert(blocks.end(), std::make_move_iterator(turned.begin()), std::make_move_iterator(turned.end()));

  std::vector<std::string> frames;
  frames.reserve(blocks.size());
  for (const auto& block : blocks) frames.push_back(block_frame(page, block, scale, ids));
  return frames;
}

std::string frame_xml(int shape_id, std::string_view name, double x, double y, double w, double h,
                      double rotation, const std::vector<std::string>& paragraphs) {
  double turned = std::fmod(rotation, 360.0);
  if (turned < 0) turned += 360.0;
  if (turned >= 360.0) turned = 0.0;
  // A quarter turn is written as vertical text in an upright box of the
  // turned size: both word processors honour the body's direction, while one
  // of them draws a turned box's text upright.
  std::string_view vert = "horz";
  if (std::abs(turned - 90.0) < QUARTER_TURN_SLACK || std::abs(turned - 270.0) < QUARTER_TURN_SLACK) {
    vert = std::abs(turned - 90.0) < QUARTER_TURN_SLACK ? "vert" : "vert270";
    x += (w - h) / 2;
    y += (h - w) / 2;
    std::swap(w, h);
    turned = 0.0;
  }
  const std::string id = std::to_string(shape_id);
  const std::string cx = std::to_string(emu(w));
  const std::string cy = std::to_string(emu(h));
  std::string xml;
  std::size_t body = 0;
  for (const auto& p : paragraphs) body += p.size();
  xml.reserve(1800 + body);
  xml += "<w:r ";
  xml += NS;
  xml += "><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>";
  xml += anchor_head(id, false, emu(x), emu(y), cx, cy);
  xml += R"(<wp:docPr id=")" + id + R"(" name=")" + esc(name) + R"("/>)";
  xml += R"(<wp:cNvGraphicFramePr/><a:graphic><a:graphicData uri=")";
  xml += docx_template::SHAPE_NAMESPACE;
  xml += R"("><wps:wsp><wps:cNvSpPr txBox="1"/>)";
  xml += R"(<wps:spPr><a:xfrm rot=")" + std::to_string(rounded(turned * DEGREES_60000)) +
         R"("><a:off x="0" y="0"/><a:ext cx=")" + cx + R"(" cy=")" + cy + R"("/></a:xfrm>)";
  xml += R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></wps:spPr>)";
  xml += "<wps:txbx><w:txbxContent>";
  for (const auto& p : paragraphs) xml += p;
  xml += "</w:txbxContent></wps:txbx>";
  xml += R"(<wps:bodyPr rot="0" vert=")" + std::string(vert) +
         R"(" wrap="none" lIns="0" tIns="0" rIns="0" bIns="0" anchor="ctr" )"
         R"(anchorCtr="0"><a:noAutofit/></wps:bodyPr>)";
  xml += "</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice></mc:AlternateContent></w:r>";
  return xml;
}

std::string paragraph_xml(const Line& line, const IdentifiedFaces* identified, double scale, std::string_view align,
                          std::optional<double> leading, double space_before, double indent, const LineFit* fitted) {
  const bool rtl = line.rtl();
  std::string xml = "<w:p><w:pPr>";
  if (rtl) xml += "<w:bidi/>";
  if (leading) {
    const long b = rounded(space_before * scale * 20);
    const long l = std::max(LEAST_LINE_TWIPS, rounded(*leading * scale * 20));
    xml += R"(<w:spacing w:before=")" + std::to_string(b) + R"(" w:after="0" w:line=")" + std::to_string(l) +
           R"(" w:lineRule="exact"/>)";
  } else {
    xml += R"(<w:spacing w:before="0" w:after="0" w:line="240" w:lineRule="auto"/>)";
  }
  // The aligned edge is the paragraph's start when the line reads from it.
  const long ind = rounded(indent * scale * 20);
  if (ind > 0 && (align == "l" || align == "r")) {
    const bool from_start = (align == "r") == rtl;
    xml += std::string(R"(<w:ind w:)") + (from_start ? "start" : "end") + R"(=")" + std::to_string(ind) + R"("/>)";
  }
  const std::string_view jc = justification(align, rtl);
  if (!jc.empty()) xml += R"(<w:jc w:val=")" + std::string(jc) + R"("/>)";
  xml += "</w:pPr>";
  const LineFit fit = fitted ? *fitted : line_fit(line, identified, scale);
  const int width = width_percent(fit.width);
  for (std::size_t i = 0; i < line.spans.size(); ++i) {
    const Span& span = line.spans[i];
    if (span.text.empty()) continue;
    const FontTriple face = office_font(span, identified);
    const double size = std::max(LEAST_WRITTEN_SIZE, span.size * scale);
    xml += fit.spaces.empty() || fit.spaces[i].empty()
               ? run_xml(span, span.text, face, size, tracking_twips(fit.tracking, size), width)
               : gap_spaced_runs(span, fit.spaces[i], face, size, scale, fit.tracking, width);
  }
  xml += "</w:p>";
  return xml;
}

std::string run_xml(const Span& span, const FontTriple& face, double size, double tracking) {
  return run_xml(span, span.text, face, size, tracking_twips(tracking, size));
}

std::string run_xml(const Span& span, std::string_view text, const FontTriple& face, double size, long spacing,
                    int width) {
  const std::string hp = std::to_string(std::clamp(rounded(size * 2), 2L, static_cast<long>(2 * MOST_WRITTEN_SIZE)));
  const std::string f = esc(face.name);
  std::string xml = "<w:r><w:rPr>";
  xml += R"(<w:rFonts w:ascii=")" + f + R"(" w:hAnsi=")" + f + R"(" w:eastAsia=")" + f + R"(" w:cs=")" + f +
         R"("/>)";
  if (face.bold) xml += "<w:b/><w:bCs/>";
  if (face.italic) xml += "<w:i/><w:iCs/>";
  xml += R"(<w:color w:val=")" + hex_colour(span.color & 0xFFFFFFu) + R"("/>)";
  if (spacing != 0) xml += R"(<w:spacing w:val=")" + std::to_string(spacing) + R"("/>)";
  if (width != 100) xml += R"(<w:w w:val=")" + std::to_string(width) + R"("/>)";
  // Kerned at every size, as the PDF's producer set the text and as it is
  // measured; a run without it is set unkerned, its words wider or narrower.
  xml += R"(<w:kern w:val="2"/>)";
  // Raised as far as on the page, in the size the run is set in.
  if (const long rise = span.size > 0 ? rounded(2 * span.rise * size / span.size) : 0L; rise != 0) {
    xml += R"(<w:position w:val=")" + std::to_string(rise) + R"("/>)";
  }
  xml += R"(<w:sz w:val=")" + hp + R"("/><w:szCs w:val=")" + hp + R"("/>)";
  if (span.rtl()) xml += "<w:rtl/>";
  xml += R"(</w:rPr><w:t xml:space="preserve">)" + esc(text) + "</w:t></w:r>";
  return xml;
}

}  // namespace qd::engine::detail
