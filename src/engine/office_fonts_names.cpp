// Font names as a PDF gives them, and the family names Word is given for them
// when no installed face answers: the index of installed families and font
// files, the Arabic coverage of a named font, and the chain of fallbacks.
#include <algorithm>
#include <array>
#include <span>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/office_fonts.h"
#include "fonts/installed_files.h"
#include "fonts/lru_memo.h"
#include "pdfbackend/font_info.h"
#include "text/text.h"

namespace qd::engine {
namespace {

// Words of a style suffix that clean_font_name removes; "Extra" is not one, so
// Montserrat-ExtraBold keeps its cut.
constexpr std::array<std::string_view, 9> SUFFIX_WORDS = {
    "bold", "italic", "oblique", "regular", "light", "heavy", "medium", "black", "semibold",
};

constexpr std::array<std::string_view, 24> ARABIC_NAME_HINTS = {
    "arabic", "naskh", "kufi",   "thuluth", "diwan",  "farsi",   "urdu",  "dubai",
    "geeza",  "bayan", "damascus", "baghdad", "cairo", "tajawal", "almarai", "amiri",
    "lateef", "scheherazade", "jali", "dinar", "khebrat", "sakkal", "mada", "changa",
};

// PostScript names whose family Word knows under a name the PDF does not spell out.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> EXPLICIT_MAP = {{
    {"arialmt", "Arial"},
    {"arialnarrow", "Arial Narrow"},
    {"helveticaneue", "Helvetica Neue"},
    {"timesnewromanpsmt", "Times New Roman"},
}};

// Family keys, without style words and vendor tags, of the standard families
// Word machines have, by Word's name for them; fontconfig's metric twins are
// listed under that name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> WORD_FAMILIES = {{
    {"times", "Times New Roman"},
    {"arial", "Arial"},
    {"arialnarrow", "Arial Narrow"},
    {"calibri", "Calibri"},
    {"cambria", "Cambria"},
    {"georgia", "Georgia"},
    {"symbol", "Symbol"},
    {"timesroman", "Times New Roman"},
    {"timesnewroman", "Times New Roman"},
    {"helvetica", "Arial"},
    {"courier", "Courier New"},
    {"couriernew", "Courier New"},
    {"helveticanarrow", "Arial Narrow"},
    {"zapfdingbats", "Zapf Dingbats"},
}};

constexpr std::size_t COVERAGE_NAMES = 2048;

// True when the lower-case text is one or more suffix words run together.
bool suffix_words_only(std::string_view text) {
  std::vector<bool> reachable(text.size() + 1, false);
  reachable[0] = true;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!reachable[at]) continue;
    for (std::string_view word : SUFFIX_WORDS) {
      if (text.substr(at).starts_with(word)) reachable[at + word.size()] = true;
    }
  }
  return !text.empty() && reachable[text.size()];
}

bool is_style_suffix(std::string_view tail) {
  const std::string lowered = qd::text::ascii_lower(tail);
  const std::string_view text = lowered;
  if (suffix_words_only(text)) return true;
  for (std::string_view vendor : {std::string_view("mt"), std::string_view("ps")}) {
    if (text.ends_with(vendor) && suffix_words_only(text.substr(0, text.size() - vendor.size()))) return true;
  }
  return false;
}

template <class Lookup, class Covers>
std::string resolve_with(const Lookup& lookup, const Covers& covers_arabic, std::string_view raw_name, bool rtl) {
  const std::string cleaned = clean_font_name(raw_name);
  const bool arabic = rtl || looks_arabic_font(raw_name);
  // A family without Arabic glyphs under Arabic text shows empty boxes in Word.
  auto usable = [&](const std::optional<std::string>& family) {
    return family && (!arabic || covers_arabic(*family));
  };

  for (const std::string& key : {detail::norm(cleaned), detail::norm(raw_name)}) {
    const auto it = std::find_if(EXPLICIT_MAP.begin(), EXPLICIT_MAP.end(), [&](const auto& e) { return e.first == key; });
    if (it == EXPLICIT_MAP.end()) continue;
    if (std::optional<std::string> family = lookup(it->second); usable(family)) return *family;
    break;
  }
  for (std::string_view name : {std::string_view(cleaned), raw_name}) {
    if (std::optional<std::string> family = lookup(name); usable(family)) return *family;
  }
  for (std::string_view fallback : detail::fallbacks(arabic)) {
    if (std::optional<std::string> family = lookup(fallback); usable(family)) return *family;
  }
  if (arabic) {
    for (std::string_view fallback : detail::ARABIC_TEXT_FACES) {
      if (std::optional<std::string> family = lookup(fallback); usable(family)) return *family;
    }
  }
  // Nothing here can show the text: a family every Word installation has.
  return "Arial";
}

}  // namespace

std::string clean_font_name(std::string_view raw_name) {
  std::string_view name = qd::pdf::strip_subset_prefix(raw_name);
  // Suffix words are letters only, so a suffix can only follow the last separator.
  if (const std::size_t at = name.find_last_of("-,"); at != std::string_view::npos) {
    if (is_style_suffix(name.substr(at + 1))) name = name.substr(0, at);
  }
  return name.empty() ? "Arial" : std::string(name);
}

bool looks_arabic_font(std::string_view raw_name) {
  const std::string key = detail::norm(raw_name);
  return std::any_of(ARABIC_NAME_HINTS.begin(), ARABIC_NAME_HINTS.end(),
                     [&](std::string_view hint) { return key.find(hint) != std::string::npos; });
}

bool font_covers_arabic(std::string_view name) {
  static qd::fonts::LruMemo<std::string, bool> memo(COVERAGE_NAMES);
  return memo.get(std::string(name), [&] {
    // A font that cannot be found counts as lacking Arabic, so that a fallback
    // known to work is chosen over one that may show empty boxes.
    const std::optional<std::string> file = qd::fonts::font_file(name);
    return file && qd::fonts::covers(*file);
  });
}

std::string resolve_font(std::string_view raw_name, bool rtl) {
  return resolve_with(qd::fonts::installed_family, font_covers_arabic, raw_name, rtl);
}

namespace detail {

std::optional<std::string> word_family(std::string_view family) {
  // Whole first, so that a narrow cut is not taken for its family's regular width.
  const std::string key = norm(family);
  // Vendor tags next, as "roman" alone would pass for a weight word.
  std::string untagged = key;
  for (std::string_view tag : {"psmt", "mt", "ps"}) {
    if (untagged.size() > tag.size() + 2 && untagged.ends_with(tag)) untagged.resize(untagged.size() - tag.size());
  }
  for (const std::string& candidate : {key, untagged, qd::fonts::strip_style_words(key)}) {
    for (const auto& [spelling, word] : WORD_FAMILIES) {
      if (candidate == spelling) return std::string(word);
    }
  }
  return std::nullopt;
}

bool unnamed_font(std::string_view raw_name) {
  const std::string_view name = qd::pdf::strip_subset_prefix(raw_name);
  if (name.empty() || name.starts_with("Type3")) return true;
  // Resource names a producer made up (F1, TT0, C2_0, Fnt.3) say nothing about the face.
  for (std::string_view prefix : {"F", "T", "TT", "C", "R", "Font", "Fnt"}) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const std::string_view rest = name.substr(prefix.size());
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '_' || c == '.'; })) {
      return true;
    }
  }
  return false;
}

std::string norm(std::string_view name) { return qd::fonts::norm(name); }

std::string resolve_font_in(const qd::fonts::NameIndex& index, const std::function<bool(std::string_view)>& covers_arabic,
                            std::string_view raw_name, bool rtl) {
  return resolve_with([&](std::string_view name) { return qd::fonts::lookup_in(index, name); }, covers_arabic,
                      raw_name, rtl);
}

}  // namespace detail

}  // namespace qd::engine
