#pragma once
// Which installed face each font without a usable name shows, worked out once
// per document from its glyphs before any page is converted, and entered
// where the per-run font resolution finds it.
//
// One such "font" may hold glyphs of several real faces on one page, so the
// unit identified is a group: one font name at one rounded size on one page.
// Where the scores allow, the whole document then takes one family, since a
// document rarely mixes look-alike families and single groups are noisy.
#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page_model.h"
#include "fonts/faces.h"
#include "fonts/fontid.h"
#include "pdfbackend/text_model.h"

namespace qd::pdf {
class Document;
}

namespace qd::engine {

// A group's chosen score must reach this for the group to be identified.
inline constexpr double FONTID_MIN_SCORE = 0.55;
// Below this mean best score the shapes are too unlike any installed face to
// trust the exact design; a neutral face then stands in for every one.
inline constexpr double FONTID_CONFIDENT = 0.78;
inline constexpr std::string_view FALLBACK_FAMILY = "Helvetica Neue";
// The document's family is preferred while its face scores no more than this
// below the group's own best.
inline constexpr double FAMILY_MARGIN = 0.15;
// Lines whose direction has a larger vertical component are not sampled.
inline constexpr double HORIZONTAL_TOLERANCE = 0.01;

// Family name to its identified style names, sorted.
using IdentifiedFamilies = std::map<std::string, std::vector<std::string>>;

// What identification found in one document: the faces of each page it
// sampled, by 1-based page number, and their families for the report.
struct DocumentFaces {
  std::map<int, IdentifiedFaces> pages;
  IdentifiedFamilies families;
};

// Identifies the unnamed fonts on the wanted pages (0-based indexes) of the
// pristine document. Pages whose text cannot be read are skipped; errors
// outside the identification of a single group pass to the caller.
DocumentFaces identify_document_fonts(qd::pdf::Document& doc, const std::vector<int>& pages);

namespace detail {

// The key of a group and of the identified-face table.
struct GroupKey {
  int page = 0;  // 1-based
  std::string font;
  int size = 0;  // rounded, halves to even

  friend auto operator<=>(const GroupKey&, const GroupKey&) = default;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct FontGroup {
  GroupKey key;
  int page_index = 0;  // 0-based
  std::shared_ptr<const qd::pdf::TextPage> text;  // keeps the spans alive
  std::vector<const qd::pdf::TextSpan*> spans;
  std::optional<qd::fonts::Identification> result;
};

// The size a span's group goes by: rounded to one decimal, as the page
// model's spans are, then to a whole number; none for a size that is no
// usable number.
std::optional<int> group_size(double size);

// The groups of unnamed-font spans on one page's "rawdict" text, in order of
// first appearance; their results are not filled in.
std::vector<FontGroup> page_groups(const std::shared_ptr<const qd::pdf::TextPage>& text, int page_index);

// The face the document family's best member gives a group, or none.
using FamilyScorer = std::function<std::optional<qd::fonts::ScoredFace>(const FontGroup&, const std::string&)>;

// The face chosen for each group, nullptr for a group left unidentified:
// the document family's face while it is close enough to the group's own
// best, a score of at least FONTID_MIN_SCORE, and the neutral faces standing
// in when the groups' mean best score shows little confidence.
std::vector<const qd::fonts::Face*> choose_faces(const std::vector<FontGroup>& groups,
                                                 const std::optional<std::string>& family,
                                                 const FamilyScorer& score_family,
                                                 std::span<const qd::fonts::Face* const> neutral);

// For each group not chosen, the most common chosen face of its page, else of
// the document; nullptr for the chosen groups and when nothing was chosen.
std::vector<const qd::fonts::Face*> fill_ins(const std::vector<FontGroup>& groups,
                                             const std::vector<const qd::fonts::Face*>& chosen);

// Each family among the faces, once, with its distinct style names sorted.
IdentifiedFamilies report(const std::vector<const qd::fonts::Face*>& faces);

}  // namespace detail

}  // namespace qd::engine
