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
#include "fonts/lru_memo.h"

namespace qd::engine {
namespace {

namespace fs = std::filesystem;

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

// A name cut this short matches too many families by prefix.
constexpr std::size_t MIN_PREFIX = 8;
constexpr std::size_t LOOKUP_NAMES = 4096;
constexpr std::size_t COVERAGE_NAMES = 2048;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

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
  const std::string lowered = ascii_lower(tail);
  const std::string_view text = lowered;
  if (suffix_words_only(text)) return true;
  for (std::string_view vendor : {std::string_view("mt"), std::string_view("ps")}) {
    if (text.ends_with(vendor) && suffix_words_only(text.substr(0, text.size() - vendor.size()))) return true;
  }
  return false;
}

bool is_font_file(const fs::path& path) {
  const std::string ext = ascii_lower(path.extension().string());
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc" || ext == ".dfont";
}

// "Noto_Sans--Arabic" gives "Noto Sans Arabic".
std::string display_name(const std::string& stem) {
  std::string out;
  for (char c : stem) {
    const bool joiner = c == '-' || c == '_';
    if (!joiner) {
      out += c;
    } else if (out.empty() || out.back() != ' ') {
      out += ' ';
    }
  }
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  const auto first = std::find_if_not(out.begin(), out.end(), space);
  const auto last = std::find_if_not(out.rbegin(), out.rend(), space).base();
  return first < last ? std::string(first, last) : std::string();
}

struct InstalledNames {
  detail::NameIndex index;
  std::unordered_map<std::string, std::string> paths;
};

// Built on first use and kept: the installed fonts are taken not to change
// while the program runs. Without fontconfig the families are missing and the
// files alone make the index.
const InstalledNames& installed_names() {
  static const InstalledNames names = [] {
    const std::vector<fs::path> files = detail::font_files(qd::fonts::detail::font_folders());
    std::vector<std::string> families;
    std::unordered_set<std::string> seen;
    for (const auto& face : qd::fonts::table().faces) {
      if (seen.insert(face->family).second) families.push_back(face->family);
    }
    return InstalledNames{detail::build_name_index(families, files), detail::build_font_paths(files)};
  }();
  return names;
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
  std::string_view name = qd::fonts::strip_subset_prefix(raw_name);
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
    const auto& paths = detail::FONT_PATHS();
    const std::string key = detail::norm(name);
    auto it = key.empty() ? paths.end() : paths.find(key);
    if (it == paths.end()) it = paths.find(qd::fonts::detail::strip_style_words(key));
    // A font that cannot be found counts as lacking Arabic, so that a fallback
    // known to work is chosen over one that may show empty boxes.
    if (it == paths.end()) return false;
    return qd::fonts::detail::covers(it->second);
  });
}

std::string resolve_font(std::string_view raw_name, bool rtl) {
  return resolve_with(detail::lookup, font_covers_arabic, raw_name, rtl);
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
  for (const std::string& candidate : {key, untagged, qd::fonts::detail::strip_style_words(key)}) {
    for (const auto& [spelling, word] : WORD_FAMILIES) {
      if (candidate == spelling) return std::string(word);
    }
  }
  return std::nullopt;
}

bool unnamed_font(std::string_view raw_name) {
  const std::string_view name = qd::fonts::strip_subset_prefix(raw_name);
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

std::optional<std::string> lookup_in(const NameIndex& index, std::string_view name) {
  const std::string key = norm(name);
  const std::string stripped = qd::fonts::detail::strip_style_words(key);
  for (const std::string& candidate : {key, stripped}) {
    if (const auto it = index.names.find(candidate); it != index.names.end()) return it->second;
  }
  if (stripped.size() < MIN_PREFIX) return std::nullopt;
  const std::string* longest = nullptr;
  for (const std::string& other : index.keys) {
    if (other.size() < MIN_PREFIX || !(other.starts_with(stripped) || stripped.starts_with(other))) continue;
    if (!longest || other.size() > longest->size()) longest = &other;
  }
  if (!longest) return std::nullopt;
  return index.names.at(*longest);
}

std::optional<std::string> lookup(std::string_view name) {
  static qd::fonts::LruMemo<std::string, std::optional<std::string>> memo(LOOKUP_NAMES);
  return memo.get(std::string(name), [&] { return lookup_in(installed_names().index, name); });
}

std::string resolve_font_in(const NameIndex& index, const std::function<bool(std::string_view)>& covers_arabic,
                            std::string_view raw_name, bool rtl) {
  return resolve_with([&](std::string_view name) { return lookup_in(index, name); }, covers_arabic, raw_name, rtl);
}

NameIndex build_name_index(const std::vector<std::string>& families, const std::vector<fs::path>& files) {
  NameIndex index;
  // A name in other scripts has no key; an empty key would answer every
  // name that has none, such as an empty font name.
  auto add = [&](const std::string& key, const std::string& name) {
    if (!key.empty() && index.names.try_emplace(key, name).second) index.keys.push_back(key);
  };
  for (const std::string& family : families) {
    const std::string key = norm(family);
    add(key, family);
    add(qd::fonts::detail::strip_style_words(key), family);
  }
  for (const fs::path& file : files) {
    const std::string stem = file.stem().string();
    const std::string key = norm(stem);
    const std::string name = display_name(stem);
    add(key, name);
    add(qd::fonts::detail::strip_style_words(key), name);
  }
  return index;
}

std::unordered_map<std::string, std::string> build_font_paths(const std::vector<fs::path>& files) {
  std::unordered_map<std::string, std::string> paths;
  // A file's own name first: "DejaVuSans-Bold.ttf" walks before
  // "DejaVuSans.ttf", and its weight-stripped key would otherwise take the
  // plain family's key, so regular text would be measured in the bold cut.
  for (const fs::path& file : files) {
    const std::string key = norm(file.stem().string());
    if (!key.empty()) paths.try_emplace(key, file.string());
  }
  for (const fs::path& file : files) {
    const std::string key = norm(file.stem().string());
    if (!key.empty()) paths.try_emplace(qd::fonts::detail::strip_style_words(key), file.string());
  }
  return paths;
}

std::vector<fs::path> font_files(const std::vector<fs::path>& folders) {
  return qd::fonts::detail::files_in(folders, is_font_file);
}

const std::unordered_map<std::string, std::string>& FONT_PATHS() { return installed_names().paths; }
const std::unordered_map<std::string, std::string>& FONT_INDEX() { return installed_names().index.names; }

}  // namespace detail

}  // namespace qd::engine
