// Identifying a typeface from page glyphs: ranking the installed faces by
// their features, scoring the leading ones glyph by glyph, and settling one
// family for a whole document.
#include "fonts/fontid.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "pdfbackend/document.h"
#include "text/text.h"

namespace qd::fonts {
namespace {

// Counted over the sample's keys, so a character cut several times counts once; identify and
// score_family give up below four.
constexpr std::size_t MIN_SAMPLED = 4;  // distinct characters; fewer say too little about a face
// glyph_score needs at least this many compared characters and at least half of those sampled:
// with 12 sampled characters a face must draw 6, with 4 sampled it must draw 3.
constexpr std::size_t MIN_COMPARED = 3;
constexpr double FAMILY_FLOOR_GAP = 0.05;  // a family missing from a result counts as this below its worst
constexpr double ARABIC_FAMILY_WEIGHT = 0.95;
// A face whose character map covers this letter gets ARABIC_CLONE_PENALTY, unless it is
// another-script or system face.
constexpr char32_t ALEF = U'\u0627';

// The sampled characters whose height sets the scale: capitals when any was
// sampled, else x-height letters.
std::vector<char> reference_chars(const Sample& sample) {
  // Capitals are tried before x-height letters, and only characters with at least one mask
  // qualify, so glyph_score can read the first mask's height of each one.
  for (const std::string_view set : {CAP_REF, X_REF}) {
    std::vector<char> refs;
    for (const auto& [c, masks] : sample) {
      if (!masks.empty() && set.find(c) != std::string_view::npos) refs.push_back(c);
    }
    if (!refs.empty()) return refs;
  }
  return {};
}

// Borrowed pointers into the table's faces, in table order; nothing here owns them.
std::vector<const Face*> table_faces() {
  std::vector<const Face*> faces;
  for (const auto& face : table().faces) faces.push_back(face.get());
  return faces;
}

}  // namespace

namespace detail {

// The scale factor k is the ratio of median heights, and the face may lack some reference
// characters. With sample capitals 70, 68, 70 (median 70) and face glyphs 72 and 70 (median 71), k
// is about 0.986.
std::optional<double> glyph_score(const Sample& sample, const std::function<const Mask*(char)>& glyph_of) {
  const std::vector<char> refs = reference_chars(sample);
  if (refs.empty()) return std::nullopt;
  std::vector<double> sample_heights, face_heights;
  for (const char c : refs) {
    sample_heights.push_back(sample.at(c).front().height);
    if (const Mask* g = glyph_of(c)) face_heights.push_back(g->height);
  }
  if (face_heights.empty()) return std::nullopt;
  const double k = qd::text::median(sample_heights) / qd::text::median(face_heights);

  double total = 0;
  std::size_t compared = 0;
  std::size_t sampled = 0;
  // Each sampled character scores its best overlap over all its masks. Characters the face lacks
  // still count as sampled, but they are left out of the mean and only weigh through the threshold
  // below.
  for (const auto& [c, masks] : sample) {
    if (masks.empty()) continue;
    ++sampled;
    const Mask* g = glyph_of(c);
    if (!g) continue;
    const Mask scaled = scale(*g, k);
    double best = 0;
    for (const Mask& m : masks) best = std::max(best, iou(scaled, m));
    total += best;
    ++compared;
  }
  if (compared < std::max(MIN_COMPARED, sampled / 2)) return std::nullopt;
  return total / static_cast<double>(compared);
}

bool system_face(const std::string& path) {
  return std::any_of(SYSTEM_FOLDERS.begin(), SYSTEM_FOLDERS.end(),
                     [&](std::string_view folder) { return path.starts_with(folder); });
}

bool symbol_family(std::string_view family) {
  const std::string key = qd::text::ascii_lower(family);
  return std::any_of(SYMBOL_WORDS.begin(), SYMBOL_WORDS.end(),
                     [&](std::string_view word) { return key.find(word) != std::string::npos; });
}

// The terms add up, and the clone penalty applies only to a Latin face outside the system folders.
// A system face mapping alef ends at +0.004. A non-system symbol face mapping alef ends at −0.01 −
// 0.015 = −0.025.
double score_adjustment(const std::string& path, bool other_script, bool maps_alef, bool symbol) {
  const bool system = system_face(path);
  double adjustment = symbol ? -SYMBOL_PENALTY : 0;
  if (other_script) {
    adjustment -= SCRIPT_PENALTY;
  } else if (maps_alef && !system) {
    adjustment -= ARABIC_CLONE_PENALTY;
  }
  if (system) adjustment += SYSTEM_BONUS;
  return adjustment;
}

std::vector<ScoredFace> score_faces(const Sample& sample, std::span<const Face* const> faces) {
  std::vector<ScoredFace> scored;
  // Without a reference character no face could be scored, so the loop is skipped.
  if (reference_chars(sample).empty()) return scored;
  for (const Face* face : faces) {
    if (!face) continue;
    const std::optional<std::string>& path = face->path();
    if (!path) continue;
    // Caches this face's glyphs, a null result included, so each reference character is drawn once
    // though glyph_score asks for it twice. The shared pointers also keep alive the raw pointers
    // handed out.
    std::map<char, std::shared_ptr<const Mask>> held;
    const auto glyph_of = [&](char c) -> const Mask* {
      auto [it, added] = held.try_emplace(c);
      if (added) it->second = glyph(*face, c);
      return it->second.get();
    };
    const std::optional<double> score = glyph_score(sample, glyph_of);
    if (!score) continue;
    const bool alef = cmap(*path, face_index(*path, face->ps))->contains(ALEF);
    scored.push_back({face, *score + score_adjustment(*path, other_script(*face), alef, symbol_family(face->family))});
  }
  // Stable, so equal scores keep the order of `faces`, which in identify is the feature ranking.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const ScoredFace& a, const ScoredFace& b) { return a.score > b.score; });
  return scored;
}

}  // namespace detail

// Name words are checked before the character map, so a matching family needs no map. A face
// without a file is never counted as another script.
bool other_script(const Face& face) {
  const std::optional<std::string>& path = face.path();
  if (!path) return false;
  const std::string family = qd::text::ascii_lower(face.family);
  if (std::any_of(SCRIPT_WORDS.begin(), SCRIPT_WORDS.end(),
                  [&](std::string_view word) { return family.find(word) != std::string::npos; })) {
    return true;
  }
  const auto mapped = cmap(*path, face_index(*path, face.ps));
  return std::any_of(SCRIPT_PROBES.begin(), SCRIPT_PROBES.end(), [&](char32_t c) { return mapped->contains(c); });
}

// Control passes through two stages. Faces are first ranked by feature distance from the page's
// glyphs (smallest first), using cached records. Only the first TOP_K of them are drawn and scored
// glyph by glyph.
std::optional<Identification> identify(pdf::Page& page, Spans spans) {
  const std::vector<const Face*> faces = table_faces();
  if (faces.empty()) return std::nullopt;
  const Sample sample = page_glyphs(page, spans);
  if (sample.size() < MIN_SAMPLED) return std::nullopt;
  // Features come from the first mask cut for each character; characters absent or without masks
  // give nullptr.
  const Features wanted = detail::features([&](char c) -> const Mask* {
    const auto it = sample.find(c);
    return it == sample.end() || it->second.empty() ? nullptr : &it->second.front();
  });

  const std::vector<std::pair<const Face*, Features>> candidates = detail::candidate_features(faces, cache_path());
  if (candidates.empty()) return std::nullopt;
  std::vector<std::pair<double, const Face*>> ranked;
  ranked.reserve(candidates.size());
  for (const auto& [face, features] : candidates) ranked.emplace_back(detail::feature_distance(wanted, features), face);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Face*> leading;
  for (std::size_t i = 0; i < ranked.size() && i < TOP_K; ++i) leading.push_back(ranked[i].second);

  std::vector<ScoredFace> scored = detail::score_faces(sample, leading);
  if (scored.empty()) return std::nullopt;
  const ScoredFace& best = scored.front();
  Identification result;
  result.face = best.face;
  result.family = best.face->family;
  result.style = best.face->style;
  result.ps = best.face->ps;
  result.score = round_to(best.score, 4);
  // With a single scored face the margin equals its own score. With 0.8123 and 0.7901 it is
  // 0.0222.
  result.margin = round_to(best.score - (scored.size() > 1 ? scored[1].score : 0.0), 4);
  if (scored.size() > 1) result.runner_up = scored[1].face->ps;
  result.glyphs = static_cast<int>(sample.size());
  result.top = std::move(scored);
  return result;
}

// Compares every face whose family matches exactly, skipping the feature ranking.
std::optional<ScoredFace> score_family(pdf::Page& page, Spans spans, std::string_view family) {
  const std::vector<const Face*> faces = table_faces();
  if (faces.empty()) return std::nullopt;
  const Sample sample = page_glyphs(page, spans);
  if (sample.size() < MIN_SAMPLED) return std::nullopt;
  std::vector<const Face*> members;
  for (const Face* face : faces) {
    if (face->family == family) members.push_back(face);
  }
  const std::vector<ScoredFace> scored = detail::score_faces(sample, members);
  if (scored.empty()) return std::nullopt;
  return scored.front();
}

std::optional<std::string> choose_family(std::span<const std::optional<Identification>> results) {
  // Families in the order first met, so that equal totals go to the earliest.
  std::vector<std::pair<std::string, double>> totals;
  for (const std::optional<Identification>& result : results) {
    if (!result) continue;
    // A family's best score in this result, over its members; faces made for another script are
    // ignored.
    std::vector<std::pair<std::string, double>> best;  // per family, in order of appearance
    for (const ScoredFace& entry : result->top) {
      if (!entry.face || other_script(*entry.face)) continue;
      const auto it =
          std::find_if(best.begin(), best.end(), [&](const auto& b) { return b.first == entry.face->family; });
      if (it == best.end()) {
        best.emplace_back(entry.face->family, entry.score);
      } else {
        it->second = std::max(it->second, entry.score);
      }
    }
    if (best.empty()) continue;
    // Families already totalled but absent from this result are credited with this result's worst
    // family score minus FAMILY_FLOOR_GAP. Example: result A has 10 glyphs with X 0.9 and Y 0.8,
    // giving totals 9 and 8. Result B has 5 glyphs and only X at 0.85, so its floor is 0.80. The
    // totals become X 13.25 and Y 12.
    const double floor =
        std::min_element(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->second -
        FAMILY_FLOOR_GAP;
    const auto best_of = [&](const std::string& family) -> std::optional<double> {
      const auto it = std::find_if(best.begin(), best.end(), [&](const auto& b) { return b.first == family; });
      return it == best.end() ? std::nullopt : std::optional(it->second);
    };
    for (auto& [family, total] : totals) total += result->glyphs * best_of(family).value_or(floor);
    // Named members, not a structured binding: clang before 16 cannot capture one.
    for (const auto& entry : best) {
      const auto& family = entry.first;
      // A family first met in a later result starts from that result's share alone; earlier
      // results add nothing for it.
      if (std::none_of(totals.begin(), totals.end(), [&](const auto& t) { return t.first == family; })) {
        totals.emplace_back(family, result->glyphs * entry.second);
      }
    }
  }
  if (totals.empty()) return std::nullopt;
  // Arabic families also draw Latin letters, often borrowed; a Latin family
  // must lose clearly before one of them is taken for the whole document.
  for (auto& [family, total] : totals) {
    // Applied to the summed total, case-insensitively, to any family whose name contains "arabic".
    if (qd::text::ascii_lower(family).find("arabic") != std::string::npos) total *= ARABIC_FAMILY_WEIGHT;
  }
  const auto winner =
      std::max_element(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return winner->first;
}

}  // namespace qd::fonts
