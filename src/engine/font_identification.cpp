#include "engine/font_identification.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <set>
#include <utility>
#include <variant>

#include "engine/office_fonts.h"
#include "pdfbackend/document.h"

namespace qd::engine {
namespace {

using qd::fonts::Face;
using qd::fonts::ScoredFace;

// Sizes beyond this cannot be a font size worth a key (nor fit one).
constexpr double MAX_GROUP_SIZE = 1e6;

// The first of the group's scored faces, the best its glyphs found on their
// own; nullptr without one.
const ScoredFace* own_best(const detail::FontGroup& group) {
  if (!group.result || group.result->top.empty()) return nullptr;
  return &group.result->top.front();
}

// The face counted most often, the first counted among equals; nullptr for none.
const Face* most_common(const std::vector<const Face*>& faces) {
  std::vector<std::pair<const Face*, int>> counts;  // in order first counted
  for (const Face* face : faces) {
    const auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first->ps == face->ps; });
    if (it == counts.end()) {
      counts.emplace_back(face, 1);
    } else {
      ++it->second;
    }
  }
  const auto best = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  return best == counts.end() ? nullptr : best->first;
}

}  // namespace

namespace detail {

std::optional<int> group_size(double size) {
  if (!std::isfinite(size) || std::abs(size) > MAX_GROUP_SIZE) return std::nullopt;
  // The runs that look their face up carry the size of the page model, which
  // is rounded to one decimal first: a raw 30.500001 must key as its 30.5 does.
  return static_cast<int>(std::nearbyint(qd::fonts::round_to(size, 1)));
}

std::vector<FontGroup> page_groups(const std::shared_ptr<const qd::pdf::TextPage>& text, int page_index) {
  std::vector<FontGroup> groups;
  if (!text) return groups;
  for (const qd::pdf::TextBlock& block : text->blocks) {
    for (const qd::pdf::TextLine& line : block.lines) {
      if (std::abs(line.dir.y) > HORIZONTAL_TOLERANCE) continue;
      for (const qd::pdf::TextSpan& span : line.spans) {
        if (span.chars.empty() || !unnamed_font(span.font)) continue;
        const std::optional<int> size = group_size(span.size);
        if (!size) continue;
        const GroupKey key{page_index + 1, span.font, *size};
        auto it = std::find_if(groups.begin(), groups.end(), [&](const FontGroup& g) { return g.key == key; });
        if (it == groups.end()) {
          groups.push_back({key, page_index, text, {}, std::nullopt});
          it = groups.end() - 1;
        }
        it->spans.push_back(&span);
      }
    }
  }
  return groups;
}

std::vector<const Face*> choose_faces(const std::vector<FontGroup>& groups, const std::optional<std::string>& family,
                                      const FamilyScorer& score_family, std::span<const Face* const> neutral) {
  std::vector<const Face*> chosen(groups.size(), nullptr);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const FontGroup& group = groups[i];
    const ScoredFace* own = own_best(group);
    const ScoredFace* candidate = nullptr;
    std::optional<ScoredFace> scored;  // the family's best member, when the top list lacks the family
    if (family) {
      if (group.result) {
        const auto& top = group.result->top;
        const auto it = std::find_if(top.begin(), top.end(),
                                     [&](const ScoredFace& s) { return s.face && s.face->family == *family; });
        if (it != top.end()) candidate = &*it;
      }
      if (!candidate && score_family && (scored = score_family(group, *family))) candidate = &*scored;
    }
    const ScoredFace* pick = own;
    if (candidate && (!own || candidate->score >= own->score - FAMILY_MARGIN)) pick = candidate;
    if (pick && pick->face && pick->score >= FONTID_MIN_SCORE) chosen[i] = pick->face;
  }

  // The groups' own best scores tell how well the installed faces match at
  // all; a poor match would put a wrong design's details on every page.
  std::vector<double> bests;
  for (const FontGroup& group : groups) {
    if (const ScoredFace* own = own_best(group)) bests.push_back(own->score);
  }
  const bool any_chosen = std::any_of(chosen.begin(), chosen.end(), [](const Face* f) { return f != nullptr; });
  if (any_chosen && !bests.empty() && !neutral.empty()) {
    const double mean = std::accumulate(bests.begin(), bests.end(), 0.0) / static_cast<double>(bests.size());
    if (mean < FONTID_CONFIDENT) {
      for (const Face*& face : chosen) {
        if (!face) continue;
        if (const Face* stand_in = qd::fonts::pick(neutral, face->weight, face->italic, false)) face = stand_in;
      }
    }
  }
  return chosen;
}

std::vector<const Face*> fill_ins(const std::vector<FontGroup>& groups, const std::vector<const Face*>& chosen) {
  std::vector<const Face*> all;
  for (const Face* face : chosen) {
    if (face) all.push_back(face);
  }
  const Face* document_face = most_common(all);
  std::vector<const Face*> filled(groups.size(), nullptr);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (chosen[i]) continue;
    std::vector<const Face*> same_page;
    for (std::size_t j = 0; j < groups.size(); ++j) {
      if (chosen[j] && groups[j].key.page == groups[i].key.page) same_page.push_back(chosen[j]);
    }
    const Face* face = most_common(same_page);
    filled[i] = face ? face : document_face;
  }
  return filled;
}

IdentifiedFamilies report(const std::vector<const Face*>& faces) {
  std::map<std::string, std::set<std::string>> styles;
  for (const Face* face : faces) {
    if (face) styles[face->family].insert(face->style);
  }
  IdentifiedFamilies families;
  for (auto& [family, set] : styles) families.emplace(family, std::vector<std::string>(set.begin(), set.end()));
  return families;
}

}  // namespace detail

DocumentFaces identify_document_fonts(qd::pdf::Document& doc, const std::vector<int>& pages) {
  if (qd::fonts::table().faces.empty()) return {};

  std::vector<detail::FontGroup> groups;
  for (const int index : pages) {
    std::shared_ptr<qd::pdf::Page> page;
    std::shared_ptr<const qd::pdf::TextPage> text;
    try {
      page = doc[index];
      text = page->text_page(qd::pdf::TextDetail::characters);
    } catch (const std::exception&) {
      continue;  // an unreadable page has nothing to sample
    }
    for (detail::FontGroup& group : detail::page_groups(text, index)) {
      try {
        group.result = qd::fonts::identify(*page, group.spans);
      } catch (const std::exception&) {
        // Unidentified, as most fonts are: the group keeps its own name and the fallback faces.
        group.result.reset();
      }
      groups.push_back(std::move(group));
    }
  }

  std::vector<std::optional<qd::fonts::Identification>> results;
  results.reserve(groups.size());
  for (const detail::FontGroup& group : groups) results.push_back(group.result);
  const std::optional<std::string> family = qd::fonts::choose_family(results);

  const detail::FamilyScorer score_family = [&](const detail::FontGroup& group,
                                                 const std::string& name) -> std::optional<ScoredFace> {
    try {
      return qd::fonts::score_family(*doc[group.page_index], group.spans, name);
    } catch (const std::exception&) {
      return std::nullopt;  // unscored: the family is judged on the other groups
    }
  };
  const std::vector<const Face*>& neutral = qd::fonts::members(FALLBACK_FAMILY);
  const std::vector<const Face*> chosen = detail::choose_faces(groups, family, score_family, neutral);
  DocumentFaces found;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const detail::GroupKey& key = groups[i].key;
    if (chosen[i]) found.pages[key.page][{key.font, key.size}] = chosen[i];
  }

  const std::vector<const Face*> filled = detail::fill_ins(groups, chosen);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const detail::GroupKey& key = groups[i].key;
    // A group chosen on its own keeps its face; a fill-in only takes an empty place.
    if (filled[i]) found.pages[key.page].try_emplace({key.font, key.size}, filled[i]);
  }

  std::vector<const Face*> faces;
  for (const auto& [page, identified] : found.pages) {
    for (const auto& [key, face] : identified) faces.push_back(face);
  }
  found.families = detail::report(faces);
  return found;
}

}  // namespace qd::engine
