// The face table, its family index, and the choice of a face for a PDF font name.
#include "fonts/faces.h"

#include "fonts/fontid.h"
#include "pdfbackend/font_info.h"
#include "text/text.h"

#include <algorithm>
#include <cstdlib>

namespace qd::fonts {
namespace {

// Cost is the weight gap, plus 1000 for a slant mismatch and 300 for a width cut that is not
// allowed. Wanting 700 upright, a 400 upright face costs 300 and a 700 italic face costs 1000, so
// slant outweighs any weight gap on its own.
int weight_cost(const Face& face, int weight, bool italic, bool widths) {
  int cost = std::abs(face.weight - weight);
  if (face.italic != italic) cost += 1000;
  if (!widths && has_width_word(face.style)) cost += 300;
  return cost;
}

}  // namespace

Face::Face(std::string family, std::string style, std::string ps, int weight, bool italic)
    : family(std::move(family)), style(std::move(style)), ps(std::move(ps)), weight(weight), italic(italic) {}

const std::optional<std::string>& Face::path() const {
  // The lookup runs once even when threads race, and an empty result is kept as well, so a missing
  // file is never searched for again.
  std::call_once(path_once_, [this] { path_ = detail::locate(ps); });
  return path_;
}

const OfficeName& Face::office() const {
  // This relies on path(), which has its own flag, so the file is located at most once for both
  // answers.
  std::call_once(office_once_, [this] { office_ = detail::office_names(*this, path()); });
  return office_;
}

bool Face::arabic() const {
  std::call_once(arabic_once_, [this] { arabic_ = covers(path()); });
  return arabic_;
}

std::optional<FaceFile> face_file(const Face& face) {
  const std::optional<std::string>& path = face.path();
  if (!path) return std::nullopt;
  return FaceFile{*path, face_index(*path, face.ps)};
}

std::optional<qd::pdf::InstalledFace> same_outline_face(std::string_view name) {
  // Subset tags and surrounding spaces are removed first, so "ABCDEF+Arial-BoldItalic" is looked
  // up as "Arial-BoldItalic".
  const std::string stripped(pdf::strip_subset_prefix(qd::text::trim_space(name)));
  if (stripped.empty()) return std::nullopt;
  const Face* face = table().find(stripped);
  if (!face) {
    const auto [family, style] = split_name(stripped);
    // A style word this table cannot read would leave the member's shapes uncertain, so nothing is
    // offered.
    if (!detail::only_style_words(style)) return std::nullopt;
    const int weight = style_weight(style).value_or(400);
    const bool italic = style_italic(style);
    const bool width = has_width_word(style);
    // Width is filtered here rather than only costed, so a condensed name never falls back to a
    // normal-width member, or the reverse.
    std::vector<const Face*> same_width;
    for (const Face* member : members(family)) {
      if (has_width_word(member->style) == width) same_width.push_back(member);
    }
    face = pick(same_width, weight, italic, width);
    // The nearest member is not enough: its weight and slant must equal what the style states.
    // Otherwise its outlines differ.
    if (!face || face->weight != weight || face->italic != italic) return std::nullopt;
  }
  const auto file = face_file(*face);
  if (!file) return std::nullopt;
  return qd::pdf::InstalledFace{file->path, file->index};
}

const Face* FaceTable::find(const std::string& ps) const {
  const auto it = by_ps.find(ps);
  return it == by_ps.end() ? nullptr : it->second;
}

const FaceTable& table() {
  // The static is built once per process on first call, and every later caller shares it.
  static const FaceTable installed = detail::build_table(detail::installed_members());
  return installed;
}

const std::vector<const Face*>& members(std::string_view family) {
  return members_in(families(), family);
}

const Face* pick(std::span<const Face* const> faces, int weight, bool italic, bool widths) {
  const Face* best = nullptr;
  int best_cost = 0;
  for (const Face* face : faces) {
    if (!face) continue;
    const int cost = weight_cost(*face, weight, italic, widths);
    // The strict less-than keeps the earliest of equally costed faces, so table order breaks ties.
    // Null entries are skipped, and an empty list gives nullptr.
    if (!best || cost < best_cost) {
      best = face;
      best_cost = cost;
    }
  }
  return best;
}

const Face* resolve(std::string_view name, bool bold, bool italic) {
  return resolve_in(table(), families(), name, bold, italic);
}

namespace detail {

FaceTable build_table(const std::vector<InstalledMember>& listed) {
  FaceTable table;
  std::unordered_map<std::string, std::size_t> position;
  for (const InstalledMember& member : listed) {
    const int weight = style_weight(member.style).value_or(member.weight);
    const bool italic = member.italic_trait || style_italic(member.style);
    auto face = std::make_unique<const Face>(member.family, member.style, member.ps, weight, italic);
    // The first listing of a PostScript name fixes its slot in faces. A later duplicate can only
    // replace it in place, so table order is kept.
    const auto [at, added] = position.try_emplace(member.ps, table.faces.size());
    if (added) {
      table.by_ps.emplace(member.ps, face.get());
      table.faces.push_back(std::move(face));
      continue;
    }
    // The same PostScript name from two files: keep the one whose weight the
    // name itself suggests, the first one on a tie.
    const int implied = style_weight(split_name(member.ps).second).value_or(400);
    std::unique_ptr<const Face>& kept = table.faces[at->second];
    if (std::abs(weight - implied) < std::abs(kept->weight - implied)) {
      // by_ps is repointed before the assignment destroys the old face. The new pointer stays
      // valid because moving a unique_ptr does not move the Face.
      table.by_ps[member.ps] = face.get();
      kept = std::move(face);
    }
  }
  return table;
}

FamilyIndex build_families(const FaceTable& table) {
  FamilyIndex index;
  auto list_of = [&](const std::string& key) -> std::vector<const Face*>& {
    const auto [at, added] = index.lists.try_emplace(key);
    if (added) index.keys.push_back(key);
    return at->second;
  };
  for (const auto& face : table.faces) {
    const std::string key = norm(face->family);
    // A family named only in other scripts has no key; it cannot be asked for by name.
    if (key.empty()) continue;
    list_of(key).push_back(face.get());
    // A face is also listed under its key with style words cut off, so "arialblack" faces also
    // appear under "arial", each at most once.
    const std::string stripped = strip_style_words(key);
    if (stripped == key) continue;
    std::vector<const Face*>& base = list_of(stripped);
    if (std::find(base.begin(), base.end(), face.get()) == base.end()) base.push_back(face.get());
  }
  return index;
}

}  // namespace detail

const FamilyIndex& families() {
  // The index is built from table(), so the face table is always built first.
  static const FamilyIndex index = detail::build_families(table());
  return index;
}

const std::vector<const Face*>& members_in(const FamilyIndex& index, std::string_view family) {
  static const std::vector<const Face*> none;
  const std::string key = norm(family);
  if (key.empty()) return none;
  // The exact key is tried before the stripped one. A key whose list is empty counts as no match.
  for (const std::string& candidate : {key, strip_style_words(key)}) {
    const auto it = index.lists.find(candidate);
    if (it != index.lists.end() && !it->second.empty()) return it->second;
  }
  // A family name cut short ("Helvetic") or run on; short keys would match too much.
  constexpr std::size_t MIN_PREFIX = 8;
  if (key.size() < MIN_PREFIX) return none;
  const std::string* longest = nullptr;
  for (const std::string& other : index.keys) {
    // Either name may be the prefix of the other, but both must have at least 8 characters. For
    // example, "helvetic" finds "helvetica".
    if (other.size() < MIN_PREFIX || !(other.starts_with(key) || key.starts_with(other))) continue;
    // The longest matching key wins. On equal lengths the strict greater-than keeps the key met
    // first.
    if (!longest || other.size() > longest->size()) longest = &other;
  }
  return longest ? index.lists.at(*longest) : none;
}

const Face* resolve_in(const FaceTable& table, const FamilyIndex& index, std::string_view raw, bool bold,
                       bool italic) {
  const std::string name(pdf::strip_subset_prefix(qd::text::trim_space(raw)));
  if (name.empty()) return nullptr;

  std::string without_spaces = name;
  std::erase(without_spaces, ' ');
  std::string commas_as_hyphens = name;
  std::replace(commas_as_hyphens.begin(), commas_as_hyphens.end(), ',', '-');
  // Three spellings are tried as exact PostScript names, so "Arial,Bold" also finds "Arial-Bold".
  for (const std::string& candidate : {name, without_spaces, commas_as_hyphens}) {
    if (const Face* face = table.find(candidate)) return face;
  }

  const auto [family, style] = split_name(name);
  // The bold and italic flags only count when the style states no weight or slant.
  const int weight = style_weight(style).value_or(bold ? 700 : 400);
  const bool slanted = style_italic(style) || italic;
  const bool widths = has_width_word(style);
  if (const Face* face = pick(members_in(index, family), weight, slanted, widths)) return face;
  // This is reached only when the family part has no members. The whole name is then tried as a
  // family.
  return pick(members_in(index, name), weight, slanted, widths);
}

}  // namespace qd::fonts
