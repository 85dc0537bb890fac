// The installed face behind a span's font, and the Word name written for it.
#include "engine/office_fonts.h"

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "fonts/lru_memo.h"

namespace qd::engine {
namespace {

using qd::fonts::Face;

constexpr std::size_t RESOLVED_FACES = 4096;
constexpr int REGULAR_WEIGHT = 400;
constexpr int BOLD_WEIGHT = 700;
// How far from regular a face may be before a name that states no weight must
// not stand for it: a light or medium cut passes, a thin or bold one does not.
constexpr int UNSTATED_WEIGHT_SPREAD = 150;

struct Identified {
  std::mutex mutex;
  std::map<std::tuple<int, std::string, int>, const Face*> faces;
};

Identified& identified() {
  static Identified table;
  return table;
}

// The face identified for an unnamed font at this size on this page, if any.
const Face* identified_face(int page, const std::string& font, double size) {
  // Sizes come from the page; one that is no number cannot have been identified.
  if (!std::isfinite(size) || std::abs(size) > 1e6) return nullptr;
  const int rounded = static_cast<int>(std::nearbyint(size));
  Identified& table = identified();
  std::lock_guard guard(table.mutex);
  const auto it = table.faces.find({page, font, rounded});
  return it == table.faces.end() ? nullptr : it->second;
}

detail::InstalledFaces machine_faces() { return {qd::fonts::table(), qd::fonts::detail::families()}; }

// A name that states no weight (nor asks for bold) was found by its family
// alone; a thin or heavy cut then is a guess that would change the text's look.
bool unstated_weight_mismatch(std::string_view raw_name, bool bold, const Face& face) {
  if (bold || std::abs(face.weight - REGULAR_WEIGHT) <= UNSTATED_WEIGHT_SPREAD) return false;
  const std::string style = qd::fonts::detail::split_name(qd::fonts::strip_subset_prefix(raw_name)).second;
  return !qd::fonts::style_weight(style).has_value();
}

const Face* fallback_face(const detail::InstalledFaces& faces, bool arabic, bool bold, bool italic) {
  for (std::string_view family : detail::fallbacks(arabic)) {
    const std::vector<const Face*>& members = qd::fonts::detail::members_in(faces.families, family);
    std::vector<const Face*> candidates;
    for (const Face* face : members) {
      if (!arabic || face->arabic()) candidates.push_back(face);
    }
    if (const Face* face = qd::fonts::pick(candidates, bold ? BOLD_WEIGHT : REGULAR_WEIGHT, italic, false)) {
      return face;
    }
  }
  return nullptr;
}

template <class Resolve>
const Face* face_for_with(const qd::fonts::FaceTable& table, const Span& span, std::optional<int> page_no,
                          const Resolve& resolve) {
  if (table.faces.empty()) return nullptr;
  const bool rtl = span.rtl();
  if (page_no && detail::unnamed_font(span.font)) {
    const Face* face = identified_face(*page_no, span.font, span.size);
    if (face && (!rtl || face->arabic())) return face;
  }
  return resolve(span.font, rtl, span.bold, span.italic);
}

FontTriple triple_for(const Face* face, const Span& span) {
  if (face) {
    const qd::fonts::OfficeName& office = face->office();
    return {office.family, office.bold, office.italic};
  }
  return {resolve_font(span.font, span.rtl()), span.bold, span.italic};
}

}  // namespace

FontTriple office_font(const Span& span, std::optional<int> page_no) { return triple_for(face_for(span, page_no), span); }

const Face* face_for(const Span& span, std::optional<int> page_no) {
  return face_for_with(qd::fonts::table(), span, page_no, detail::resolve_face);
}

void clear_identified() {
  Identified& table = identified();
  std::lock_guard guard(table.mutex);
  table.faces.clear();
}

void set_identified(int page, const std::string& font, int size, const Face* face) {
  Identified& table = identified();
  std::lock_guard guard(table.mutex);
  table.faces[{page, font, size}] = face;
}

std::map<std::tuple<int, std::string, int>, const Face*> identified_faces() {
  Identified& table = identified();
  std::lock_guard guard(table.mutex);
  return table.faces;
}

namespace detail {

const Face* resolve_face_in(const InstalledFaces& faces, std::string_view raw_name, bool rtl, bool bold,
                            bool italic) {
  if (faces.table.faces.empty()) return nullptr;
  const bool arabic = rtl || looks_arabic_font(raw_name);
  const Face* face = nullptr;
  if (!unnamed_font(raw_name)) {
    face = qd::fonts::detail::resolve_in(faces.table, faces.families, raw_name, bold, italic);
    if (face && unstated_weight_mismatch(raw_name, bold, *face)) face = nullptr;
  }
  if (face && arabic && !face->arabic()) face = nullptr;
  return face ? face : fallback_face(faces, arabic, bold, italic);
}

const Face* resolve_face(std::string_view raw_name, bool rtl, bool bold, bool italic) {
  static qd::fonts::LruMemo<std::string, const Face*> memo(RESOLVED_FACES);
  std::string key{rtl ? 'r' : '-', bold ? 'b' : '-', italic ? 'i' : '-'};
  key += raw_name;
  return memo.get(key, [&] { return resolve_face_in(machine_faces(), raw_name, rtl, bold, italic); });
}

const Face* face_for_in(const InstalledFaces& faces, const Span& span, std::optional<int> page_no) {
  return face_for_with(faces.table, span, page_no, [&](std::string_view raw_name, bool rtl, bool bold, bool italic) {
    return resolve_face_in(faces, raw_name, rtl, bold, italic);
  });
}

FontTriple office_font_in(const InstalledFaces& faces, const Span& span, std::optional<int> page_no) {
  return triple_for(face_for_in(faces, span, page_no), span);
}

}  // namespace detail

}  // namespace qd::engine
