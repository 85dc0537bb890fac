#include "engine/docx.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/docx_package.h"
#include "engine/font_embedding.h"
#include "engine/office_fonts.h"
#include "engine/text_frames.h"
#include "fonts/fontid.h"
#include "text/text.h"

namespace qd::engine {
namespace detail {

bool is_xml_illegal(char32_t c) {
  return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0xD800 && c <= 0xDFFF) ||
         c == 0xFFFE || c == 0xFFFF;
}

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Malformed UTF-8 (lone surrogates included) would make the part unreadable, like illegal code points.
    if (c < 0 || is_xml_illegal(static_cast<char32_t>(c))) continue;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

double page_scale(double width, double height) {
  // A side that is no number must not hide the other from the bound.
  const auto side = [](double v) { return std::isfinite(v) ? v : 0.0; };
  return std::min(1.0, WORD_MAX_PAGE_PT / std::max({side(width), side(height), 1.0}));
}

std::int64_t emu(double points) {
  // Converting a value outside int64's range is undefined; no length Word
  // takes comes near the bounds, and a NaN has no length at all.
  const double value = std::nearbyint(points * EMU_PER_PT);
  if (std::isnan(value)) return 0;
  constexpr double LIMIT = 0x1p62;
  return static_cast<std::int64_t>(std::clamp(value, -LIMIT, LIMIT));
}

std::string anchor_head(const std::string& id, bool behind, std::int64_t x, std::int64_t y, const std::string& cx,
                        const std::string& cy) {
  std::string xml;
  xml += R"(<wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight=")" + id +
         R"(" behindDoc=")" + (behind ? "1" : "0") + R"(" locked="0" layoutInCell="1" allowOverlap="1">)";
  xml += R"(<wp:simplePos x="0" y="0"/>)";
  xml += R"(<wp:positionH relativeFrom="page"><wp:posOffset>)" + std::to_string(x) + "</wp:posOffset></wp:positionH>";
  xml += R"(<wp:positionV relativeFrom="page"><wp:posOffset>)" + std::to_string(y) + "</wp:posOffset></wp:positionV>";
  xml += R"(<wp:extent cx=")" + cx + R"(" cy=")" + cy + R"("/>)";
  xml += R"(<wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/>)";
  return xml;
}

std::string picture_xml(int shape_id, std::string_view name, std::string_view descr, std::string_view rid, double w,
                        double h) {
  const std::string id = std::to_string(shape_id);
  const std::string safe_name = esc(name);
  const std::string cx = std::to_string(emu(w));
  const std::string cy = std::to_string(emu(h));
  std::string xml;
  xml.reserve(1400 + descr.size());
  xml += "<w:r ";
  xml += NS;
  xml += "><w:drawing>";
  xml += anchor_head(id, true, 0, 0, cx, cy);
  xml += R"(<wp:docPr id=")" + id + R"(" name=")" + safe_name + R"(" descr=")" + esc(descr) + R"("/>)";
  xml += R"(<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>)";
  xml += R"(<a:graphic><a:graphicData uri=")";
  xml += docx_template::PICTURE_NAMESPACE;
  xml += R"(">)";
  xml += R"(<pic:pic><pic:nvPicPr><pic:cNvPr id=")" + id + R"(" name=")" + safe_name +
         R"("/><pic:cNvPicPr/></pic:nvPicPr>)";
  xml += R"(<pic:blipFill><a:blip r:embed=")" + std::string(rid) +
         R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)";
  xml += R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx=")" + cx + R"(" cy=")" + cy +
         R"("/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>)";
  xml += "</pic:pic></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  return xml;
}

}  // namespace detail

namespace {

using detail::emu;

// A page size rounded to one decimal from its exact binary value, so that two
// sizes fall into one section exactly when their printed tenths agree.
using SizeKey = std::pair<std::string, std::string>;

std::string one_decimal(double points) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, points, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

std::string first_code_points(const std::string& text, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t end = 0;
  for (std::size_t n = 0; n < count && end < length; ++n) U8_FWD_1(bytes, end, length);
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string anchor_paragraph_xml(bool page_break_before) {
  std::string xml = "<w:p ";
  xml += detail::NS;
  xml += "><w:pPr>";
  if (page_break_before) xml += "<w:pageBreakBefore/>";
  // One point of height: the paragraph only carries the page's floating shapes.
  xml += R"(<w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/>)";
  xml += "</w:pPr></w:p>";
  return xml;
}

// A page smaller than a point (a box of a few millionths rounds to no twip at
// all), or of no size the reader could tell, is still a page of the file:
// Word is given a point, not a section it refuses.
double page_side(double points) {
  constexpr double LEAST_PAGE_PT = 1.0;
  if (points > detail::WORD_MAX_PAGE_PT) return detail::WORD_MAX_PAGE_PT;  // an infinite side
  return points >= LEAST_PAGE_PT ? points : LEAST_PAGE_PT;                 // NaN included
}

// The installed faces behind the runs whose family the reader may lack, each
// with the characters its runs use, ready to embed; faces that may not or
// cannot be embedded are left out.
std::vector<EmbeddedFace> faces_to_embed(const std::vector<PageModel>& pages, const LogSink& log) {
  std::vector<FaceUse> uses;
  // Runs in a family everyone has, by the face they were measured in. A reader
  // without that family gets the same stand-in (Times New Roman is shown in
  // Liberation Serif), and when the file embeds a subset of that stand-in for
  // other runs, the word processor takes the subset: it must hold these
  // characters too, or their text vanishes.
  std::map<std::pair<std::string, int>, std::set<char32_t>> standing_in;
  for (const PageModel& page : pages) {
    if (page.picture_only) continue;
    for (const auto& line : page.lines) {
      for (const auto& span : line->spans) {
        if (span.text.empty()) continue;
        const qd::fonts::Face* face = face_for(span, &page.identified);
        if (face == nullptr || !face->path()) continue;
        const FontTriple written = office_font(span, &page.identified);
        const std::string& path = *face->path();
        const int index = qd::fonts::face_index(path, face->ps);
        if (everyone_has(written.name)) {
          std::set<char32_t>& chars = standing_in[{path, index}];
          for (const char32_t c : qd::text::utf8_to_u32(span.text)) chars.insert(c);
          continue;
        }
        note_run(uses, written.name, font_style(written.bold, written.italic), path, index, span.text);
      }
    }
  }
  for (FaceUse& use : uses) {
    const auto also = standing_in.find({use.path, use.index});
    if (also == standing_in.end()) continue;
    use.chars.insert(also->second.begin(), also->second.end());
  }
  std::vector<EmbeddedFace> faces;
  for (const FaceUse& use : uses) {
    if (auto face = embed_face(use, font_key_for(use), log)) faces.push_back(std::move(*face));
  }
  return faces;
}

}  // namespace

void write_docx(const std::vector<PageModel>& pages, const std::filesystem::path& out, const LogSink& log,
                std::optional<std::time_t> date) {
  DocxPackage package;
  if (date) package.set_date(*date);
  const std::int64_t margin = emu(detail::PAGE_MARGIN_PT);
  package.first_section().set_margins(
      {.left = margin, .right = margin, .top = margin, .bottom = margin, .header = 0, .footer = 0});
  detail::IdCounter ids;
  std::optional<SizeKey> current_size;

  for (std::size_t idx = 0; idx < pages.size(); ++idx) {
    const PageModel& page = pages[idx];
    const double scale = detail::page_scale(page.width, page.height);
    const double pw = page_side(page.width * scale);
    const double ph = page_side(page.height * scale);
    SizeKey size{one_decimal(pw), one_decimal(ph)};
    const bool new_section = idx > 0 && size != current_size;
    if (idx == 0 || new_section) {
      Section section = new_section ? package.add_section() : package.final_section();
      // Judged on the twips Word reads: 612.01 x 612 pt is a square page there.
      const bool landscape = emu_to_twips(emu(pw)) > emu_to_twips(emu(ph));
      section.set_orientation(landscape ? Orientation::landscape : Orientation::portrait);
      section.set_page_size(emu(pw), emu(ph));
      current_size = std::move(size);
    }

    auto paragraph = package.parse_fragment(anchor_paragraph_xml(idx > 0 && !new_section));
    if (page.background && !page.background->empty()) {
      // Borrowed: the page models outlive the package, which is saved below.
      const std::string rid = package.add_image_view(*page.background);
      const int id = ids.next_id();
      const std::string name = "Page " + std::to_string(page.number) + " artwork";
      const std::string descr = first_code_points(page.scan_text(), detail::DESCRIPTION_LIMIT);
      DocxPackage::append(paragraph, package.parse_fragment(detail::picture_xml(id, name, descr, rid, pw, ph)));
    }
    if (!page.picture_only) {
      for (const auto& frame : detail::block_frames(page, scale, ids)) {
        DocxPackage::append(paragraph, package.parse_fragment(frame));
      }
    }
    package.insert_before_final_section(paragraph);
  }
  for (auto& face : faces_to_embed(pages, log)) package.embed_font(std::move(face));
  package.save(out);
}

}  // namespace qd::engine
