// The installed face behind a span's font, and the Word name written for it.
#include "engine/office_fonts.h"

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "fonts/fontid.h"
#include "fonts/lru_memo.h"
#include "pdfbackend/font_info.h"
#include "text/text.h"

namespace qd::engine {
namespace {

using qd::fonts::Face;

constexpr std::size_t RESOLVED_FACES = 4096;
constexpr int REGULAR_WEIGHT = 400;
constexpr int BOLD_WEIGHT = 700;
// How far from regular a face may be before a name that states no weight must
// not stand for it: a light or medium cut passes, a thin or bold one does not.
constexpr int UNSTATED_WEIGHT_SPREAD = 150;
// Words of a font name that say its glyphs are narrower than the family's regular cut.
constexpr std::array<std::string_view, 3> NARROW_WORDS = {"condensed", "narrow", "compressed"};
// Words of a family name that say its letters are fixed-pitch, have serifs, or
// have none (which outweighs the serif words: "Century Gothic", "PT Sans").
constexpr auto MONO_WORDS = std::to_array<std::string_view>({"mono",   "courier", "consol", "typewriter", "menlo",
                                                         "monaco", "fixed",   "code",   "inconsolata"});
constexpr auto SANS_WORDS = std::to_array<std::string_view>({"sans", "gothic", "grotesk", "grotesque", "helvet", "arial"});
constexpr auto SERIF_WORDS = std::to_array<std::string_view>({
    "serif",    "roman",    "times",      "georgia",  "garamond", "minion",    "palatino", "palladio", "baskerville",
    "bodoni",   "caslon",   "century",    "cambria",  "antiqua",  "gentium",   "charter",  "utopia",   "bookman",
    "schoolbook", "cochin", "didot",      "hoefler",  "plantin",  "sabon",     "perpetua", "constantia",
    "libertine", "termes",  "pagella",    "merriweather", "crimson", "mincho", "stix"});
// TeX's own fonts name their cut in a short prefix: Computer Modern, the EC
// and Latin Modern fonts (cmr10, ecrm1000, lmroman10).
constexpr auto TEX_MONO = std::to_array<std::string_view>({"cmtt", "ectt", "lmmono", "lmtt"});
constexpr auto TEX_SANS = std::to_array<std::string_view>({"cmss", "ecss", "lmsans"});
constexpr auto TEX_SERIF = std::to_array<std::string_view>({"cmr",  "cmbx", "cmti", "cmsl", "cmmi",
                                                        "ecrm", "ecbx", "ecti", "ecsl", "lmr",  "lmroman"});

// The face identified for an unnamed font at this size, if any.
const Face* identified_face(const IdentifiedFaces& identified, const std::string& font, double size) {
  // Sizes come from the page; one that is no number cannot have been identified.
  if (!std::isfinite(size) || std::abs(size) > 1e6) return nullptr;
  const auto it = identified.find({font, static_cast<int>(std::nearbyint(size))});
  return it == identified.end() ? nullptr : it->second;
}

// Fontconfig's answers do not change while the program runs; asked once per question.
std::vector<std::string> machine_aliases(std::string_view family) {
  static qd::fonts::LruMemo<std::string, std::vector<std::string>> memo(RESOLVED_FACES);
  return memo.get(std::string(family), [&] { return qd::fonts::metric_aliases(family); });
}

std::vector<std::string> machine_covering(std::string_view lang, std::u32string_view chars) {
  static qd::fonts::LruMemo<std::string, std::vector<std::string>> memo(RESOLVED_FACES);
  std::string key(lang);
  key += '|';
  key += qd::text::u32_to_utf8(std::u32string(chars));
  return memo.get(key, [&] { return qd::fonts::covering_families(lang, chars); });
}

const detail::InstalledFaces& machine_faces() {
  static const detail::InstalledFaces faces{
      qd::fonts::table(), qd::fonts::families(), {machine_aliases, machine_covering}};
  return faces;
}

constexpr std::array<char32_t, 5> HEBREW_PROBE = {U'\u05D0', U'\u05D1', U'\u05DC', U'\u05DE', U'\u05E9'};

// The characters of a face's file; none for a face without one, whose
// coverage is then not held against it.
std::shared_ptr<const std::unordered_set<char32_t>> mapped(const Face& face) {
  const std::optional<std::string>& path = face.path();
  if (!path) return nullptr;
  return qd::fonts::cmap(*path, qd::fonts::face_index(*path, face.ps));
}

bool covers_script(const Face& face, detail::Script script) {
  switch (script) {
    case detail::Script::latin:
      return true;
    case detail::Script::arabic:
      return face.arabic();
    case detail::Script::hebrew: {
      const auto chars = mapped(face);
      return chars &&
             std::all_of(HEBREW_PROBE.begin(), HEBREW_PROBE.end(), [&](char32_t c) { return chars->contains(c); });
    }
  }
  return false;
}

// The letters and digits of the text, each once: a face lacking one of them
// leaves LibreOffice and Word to draw it in some other face, or as a box.
std::u32string letters_of(std::string_view text) {
  std::u32string letters;
  for (const char32_t c : qd::text::utf8_to_u32(text)) {
    if (u_isalnum(static_cast<UChar32>(c)) && letters.find(c) == std::u32string::npos) letters += c;
  }
  return letters;
}

bool covers_letters(const Face& face, std::u32string_view letters) {
  const auto chars = mapped(face);
  return !chars || std::all_of(letters.begin(), letters.end(), [&](char32_t c) { return chars->contains(c); });
}

// A name that states no weight (nor asks for bold) was found by its family
// alone; a thin or heavy cut then is a guess that would change the text's look.
bool unstated_weight_mismatch(std::string_view raw_name, bool bold, const Face& face) {
  if (bold || std::abs(face.weight - REGULAR_WEIGHT) <= UNSTATED_WEIGHT_SPREAD) return false;
  const std::string style = qd::fonts::split_name(qd::pdf::strip_subset_prefix(raw_name)).second;
  return !qd::fonts::style_weight(style).has_value();
}

// The members of a metric twin's own family: not those of the wider family a
// narrow twin's name starts with ("Liberation Sans" for "Liberation Sans Narrow").
std::vector<const Face*> twin_members(const detail::InstalledFaces& faces, std::string_view twin) {
  std::vector<const Face*> members;
  const std::string key = qd::fonts::norm(twin);
  for (const Face* face : qd::fonts::members_in(faces.families, twin)) {
    if (qd::fonts::norm(face->family) == key) members.push_back(face);
  }
  return members;
}

bool holds_any(std::string_view key, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return key.find(word) != std::string::npos; });
}

bool starts_with_any(std::string_view key, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return key.starts_with(p); });
}

std::span<const std::string_view> cut_fallbacks(detail::LatinCut cut) {
  switch (cut) {
    case detail::LatinCut::narrow: return detail::NARROW_FALLBACKS;
    case detail::LatinCut::serif: return detail::SERIF_FALLBACKS;
    case detail::LatinCut::mono: return detail::MONO_FALLBACKS;
    case detail::LatinCut::sans: break;
  }
  return {};
}

detail::NamedFace fallback_face(const detail::InstalledFaces& faces, detail::Script script, bool bold, bool italic,
                                std::u32string_view letters = {}, detail::LatinCut cut = detail::LatinCut::sans) {
  std::vector<std::string> families = detail::fallback_families(faces, script);
  if (script == detail::Script::latin) {
    const std::span<const std::string_view> first = cut_fallbacks(cut);
    families.insert(families.begin(), first.begin(), first.end());
  }
  for (const std::string& family : families) {
    std::vector<const Face*> members = qd::fonts::members_in(faces.families, family);
    std::string word;
    // A Latin fallback Word knows by name may be here only as its metric twin.
    if (members.empty() && script == detail::Script::latin && faces.fontconfig.metric_aliases) {
      for (const std::string& alias : faces.fontconfig.metric_aliases(family)) {
        members = twin_members(faces, alias);
        if (!members.empty()) break;
      }
      word = detail::word_family(family).value_or(family);
    }
    std::vector<const Face*> candidates;
    for (const Face* face : members) {
      if (covers_script(*face, script) && covers_letters(*face, letters)) candidates.push_back(face);
    }
    if (const Face* face = qd::fonts::pick(candidates, bold ? BOLD_WEIGHT : REGULAR_WEIGHT, italic, false)) {
      return {face, word};
    }
  }
  return {};
}

template <class Resolve>
detail::NamedFace face_for_with(const detail::InstalledFaces& faces, const Span& span,
                                const IdentifiedFaces* identified, const Resolve& resolve) {
  if (faces.table.faces.empty()) return {};
  const detail::Script script = detail::span_script(span);
  detail::NamedFace named;
  bool from_page = false;
  if (identified && detail::unnamed_font(span.font)) {
    const Face* face = identified_face(*identified, span.font, span.size);
    if (face && covers_script(*face, script)) {
      named.face = face;
      from_page = true;
    }
  }
  if (!from_page) named = resolve(span.font, script, span.bold, span.italic);
  // The face must also show the run's own letters; when no fallback shows
  // them all, the face found by name or shape still comes closest.
  const std::u32string letters = letters_of(span.text);
  if (named.face && !covers_letters(*named.face, letters)) {
    detail::NamedFace other = fallback_face(faces, script, span.bold, span.italic, letters, detail::latin_cut(span.font));
    if (other.face) named = std::move(other);
  }
  return named;
}

FontTriple triple_for(const detail::NamedFace& named, const Span& span) {
  if (named.face) {
    const qd::fonts::OfficeName& office = named.face->office();
    // A face with no italic of its own is slanted by the word processor, as
    // the PDF's producer slanted it (a synthetic oblique).
    return {named.word_family.empty() ? office.family : named.word_family, office.bold, office.italic || span.italic};
  }
  return {resolve_font(span.font, span.rtl()), span.bold, span.italic};
}

detail::NamedFace machine_face_for(const Span& span, const IdentifiedFaces* identified) {
  return face_for_with(machine_faces(), span, identified,
                       [](std::string_view raw_name, detail::Script script, bool bold, bool italic) {
                         static qd::fonts::LruMemo<std::string, detail::NamedFace> memo(RESOLVED_FACES);
                         std::string key{static_cast<char>('0' + static_cast<int>(script)), bold ? 'b' : '-',
                                         italic ? 'i' : '-'};
                         key += raw_name;
                         return memo.get(key, [&] {
                           return detail::resolve_named_in(machine_faces(), raw_name, script, bold, italic);
                         });
                       });
}

}  // namespace

FontTriple office_font(const Span& span, const IdentifiedFaces* identified) {
  return triple_for(machine_face_for(span, identified), span);
}

const Face* face_for(const Span& span, const IdentifiedFaces* identified) {
  return machine_face_for(span, identified).face;
}

namespace detail {

Script span_script(const Span& span) {
  for (const char32_t c : qd::text::utf8_to_u32(span.text)) {
    if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F)) return Script::hebrew;
    if ((c >= 0x0600 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) {
      return Script::arabic;
    }
  }
  return span.rtl() ? Script::arabic : Script::latin;
}

LatinCut latin_cut(std::string_view raw_name) {
  const std::string name(qd::pdf::strip_subset_prefix(qd::text::trim_space(raw_name)));
  // A condensed face set in a regular-width fallback needs letter spacing that
  // crowds its glyphs together; a narrow family keeps their shapes apart.
  if (holds_any(qd::fonts::norm(name), NARROW_WORDS)) return LatinCut::narrow;
  // The family alone: "Roman" after it is a style ("Univers-Roman" is upright Univers).
  const std::string family = qd::fonts::norm(qd::fonts::split_name(name).first);
  if (starts_with_any(family, TEX_MONO)) return LatinCut::mono;
  if (starts_with_any(family, TEX_SANS)) return LatinCut::sans;
  if (starts_with_any(family, TEX_SERIF)) return LatinCut::serif;
  if (holds_any(family, MONO_WORDS)) return LatinCut::mono;
  if (holds_any(family, SANS_WORDS)) return LatinCut::sans;
  if (holds_any(family, SERIF_WORDS)) return LatinCut::serif;
  return LatinCut::sans;
}

std::vector<std::string> fallback_families(const InstalledFaces& faces, Script script) {
  std::vector<std::string> families;
  const auto add = [&](std::string_view family) {
    if (std::find(families.begin(), families.end(), family) == families.end()) families.emplace_back(family);
  };
  for (std::string_view family : fallbacks(script != Script::latin)) add(family);
  if (script == Script::latin) return families;
  for (std::string_view family : script == Script::hebrew ? std::span<const std::string_view>(HEBREW_TEXT_FACES)
                                                          : std::span<const std::string_view>(ARABIC_TEXT_FACES)) {
    add(family);
  }
  if (faces.fontconfig.covering_families) {
    const std::u32string probe = script == Script::hebrew
                                     ? std::u32string(HEBREW_PROBE.begin(), HEBREW_PROBE.end())
                                     : std::u32string(qd::fonts::ARABIC_PROBE.begin(), qd::fonts::ARABIC_PROBE.end());
    for (const std::string& family :
         faces.fontconfig.covering_families(script == Script::hebrew ? "he" : "ar", probe)) {
      add(family);
    }
  }
  return families;
}

std::optional<NamedFace> metric_face_in(const InstalledFaces& faces, std::string_view raw_name, bool bold,
                                        bool italic) {
  if (!faces.fontconfig.metric_aliases) return std::nullopt;
  const std::string name(qd::pdf::strip_subset_prefix(qd::text::trim_space(raw_name)));
  if (name.empty()) return std::nullopt;
  auto [family, style] = qd::fonts::split_name(name);
  // "Roman" ends Times New Roman's name as a word, not as its style.
  if (!word_family(family) && word_family(name)) {
    family = name;
    style.clear();
  }
  const int weight = qd::fonts::style_weight(style).value_or(bold ? BOLD_WEIGHT : REGULAR_WEIGHT);
  const bool slanted = qd::fonts::style_italic(style) || italic;
  const bool widths = qd::fonts::has_width_word(style);
  // A family outside the standard ones is written as its installed twin.
  const std::optional<std::string> word = word_family(family);
  std::vector<std::string> asked;
  // Word's own family first: its twins are the ones measured to match Word.
  if (word) asked.push_back(*word);
  asked.push_back(family);
  for (const std::string& name_asked : asked) {
    for (const std::string& alias : faces.fontconfig.metric_aliases(name_asked)) {
      const std::vector<const Face*> members = twin_members(faces, alias);
      if (const Face* face = qd::fonts::pick(members, weight, slanted, widths)) {
        return NamedFace{face, word.value_or(std::string())};
      }
    }
  }
  return std::nullopt;
}

NamedFace resolve_named_in(const InstalledFaces& faces, std::string_view raw_name, Script script, bool bold,
                           bool italic) {
  if (faces.table.faces.empty()) return {};
  if (looks_arabic_font(raw_name) && script == Script::latin) script = Script::arabic;
  NamedFace named;
  if (!unnamed_font(raw_name)) {
    named.face = qd::fonts::resolve_in(faces.table, faces.families, raw_name, bold, italic);
    if (named.face && unstated_weight_mismatch(raw_name, bold, *named.face)) named.face = nullptr;
    if (!named.face) {
      if (std::optional<NamedFace> twin = metric_face_in(faces, raw_name, bold, italic)) named = std::move(*twin);
    }
  }
  if (named.face && !covers_script(*named.face, script)) named = {};
  if (named.face) return named;
  // The fallback keeps the weight and slant the name states, as the missing face had them.
  const std::string style =
      qd::fonts::split_name(qd::pdf::strip_subset_prefix(qd::text::trim_space(raw_name))).second;
  const bool heavy = bold || qd::fonts::style_weight(style).value_or(REGULAR_WEIGHT) >= BOLD_WEIGHT - 100;
  return fallback_face(faces, script, heavy, italic || qd::fonts::style_italic(style), {}, latin_cut(raw_name));
}

const Face* resolve_face_in(const InstalledFaces& faces, std::string_view raw_name, bool rtl, bool bold,
                            bool italic) {
  return resolve_named_in(faces, raw_name, rtl ? Script::arabic : Script::latin, bold, italic).face;
}

const Face* resolve_face(std::string_view raw_name, bool rtl, bool bold, bool italic) {
  static qd::fonts::LruMemo<std::string, const Face*> memo(RESOLVED_FACES);
  std::string key{rtl ? 'r' : '-', bold ? 'b' : '-', italic ? 'i' : '-'};
  key += raw_name;
  return memo.get(key, [&] { return resolve_face_in(machine_faces(), raw_name, rtl, bold, italic); });
}

const Face* face_for_in(const InstalledFaces& faces, const Span& span, const IdentifiedFaces* identified) {
  return face_for_with(faces, span, identified,
                       [&](std::string_view raw_name, Script script, bool bold, bool italic) {
                         return resolve_named_in(faces, raw_name, script, bold, italic);
                       })
      .face;
}

FontTriple office_font_in(const InstalledFaces& faces, const Span& span, const IdentifiedFaces* identified) {
  return triple_for(face_for_with(faces, span, identified,
                                  [&](std::string_view raw_name, Script script, bool bold, bool italic) {
                                    return resolve_named_in(faces, raw_name, script, bold, italic);
                                  }),
                    span);
}

}  // namespace detail

}  // namespace qd::engine
