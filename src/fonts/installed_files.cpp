/*
 * Resolves font names to installed families and font files by loose matching. On first use the
 * fonts table's families and the font files found under the font folders are read once into a
 * static pair: a name index (families first, then display names made from file stems) and a map
 * from normalised file-stem keys to paths. `installed_family` asks the index through a memo,
 * trying the exact key, then the style-stripped key, then the longest prefix match. `font_file`
 * uses only the path map, with the exact key and then the style-stripped key.
 */
#include "fonts/installed_files.h"

#include <algorithm>
#include <unordered_set>

#include "fonts/faces.h"
#include "fonts/lru_memo.h"
#include "text/text.h"

namespace qd::fonts {
namespace {

namespace fs = std::filesystem;

// Capacity of the memo that holds answers of `installed_family`.
constexpr std::size_t LOOKUP_NAMES = 4096;

// Only ASCII letters are lowered, so ".TTF" and ".Otf" count but the test stays byte-wise.
bool is_font_file(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc" || ext == ".dfont";
}

// "Noto_Sans--Arabic" gives "Noto Sans Arabic".
std::string display_name(const std::string& stem) {
  // Each run of hyphens and underscores becomes one space, and a run at the start is dropped
  // because `out` is still empty; a space left at the end is trimmed away.
  std::string out;
  for (char c : stem) {
    const bool joiner = c == '-' || c == '_';
    if (!joiner) {
      out += c;
    } else if (out.empty() || out.back() != ' ') {
      out += ' ';
    }
  }
  return std::string(qd::text::trim_space(out));
}

struct InstalledNames {
  NameIndex index;
  std::unordered_map<std::string, std::string> paths;
};

// Without fontconfig the families are missing and the files alone make the index.
const InstalledNames& installed_names() {
  // Built once on first call; the language makes this static's initialisation happen only once
  // even with several threads. Families are deduplicated in the order the table first lists them.
  static const InstalledNames names = [] {
    const std::vector<fs::path> files = detail::font_files(detail::font_folders());
    std::vector<std::string> families;
    std::unordered_set<std::string> seen;
    for (const auto& face : table().faces) {
      if (seen.insert(face->family).second) families.push_back(face->family);
    }
    return InstalledNames{detail::build_name_index(families, files), detail::build_font_paths(files)};
  }();
  return names;
}

}  // namespace

std::optional<std::string> installed_family(std::string_view name) {
  static LruMemo<std::string, std::optional<std::string>> memo(LOOKUP_NAMES);
  // Keyed by the name exactly as asked, so two spellings that normalise alike take two memo
  // entries with the same answer.
  return memo.get(std::string(name), [&] { return lookup_in(installed_names().index, name); });
}

std::optional<std::string> font_file(std::string_view name) {
  const auto& paths = installed_names().paths;
  // A name that normalises to nothing matches no file rather than whichever file got an empty key.
  const std::string key = norm(name);
  if (key.empty()) return std::nullopt;
  if (const auto it = paths.find(key); it != paths.end()) return it->second;
  if (const auto it = paths.find(strip_style_words(key)); it != paths.end()) return it->second;
  return std::nullopt;
}

namespace detail {

NameIndex build_name_index(const std::vector<std::string>& families, const std::vector<fs::path>& files) {
  NameIndex index;
  // A name in other scripts has no key; an empty key would answer every
  // name that has none, such as an empty font name.
  auto add = [&](const std::string& key, const std::string& name) {
    // `try_emplace` keeps the first name given for a key: families are added before file stems, so
    // a family's own spelling wins over a display name made from a file, and `keys` only gains
    // keys that were new.
    if (!key.empty() && index.names.try_emplace(key, name).second) index.keys.push_back(key);
  };
  for (const std::string& family : families) {
    const std::string key = norm(family);
    add(key, family);
    add(strip_style_words(key), family);
  }
  for (const fs::path& file : files) {
    const std::string stem = file.stem().string();
    const std::string key = norm(stem);
    const std::string name = display_name(stem);
    add(key, name);
    add(strip_style_words(key), name);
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
    if (!key.empty()) paths.try_emplace(strip_style_words(key), file.string());
  }
  return paths;
}

std::vector<fs::path> font_files(const std::vector<fs::path>& folders) { return files_in(folders, is_font_file); }

const NameIndex& installed_index() { return installed_names().index; }
const std::unordered_map<std::string, std::string>& installed_paths() { return installed_names().paths; }

}  // namespace detail

// The prefix search runs only when the style-stripped key has at least MIN_PREFIX characters. It
// accepts an index key that extends it or that it extends, and the longest such key wins; among
// keys of equal length, the first in `keys` order stays, since only a strictly longer key replaces
// it.
std::optional<std::string> lookup_in(const NameIndex& index, std::string_view name) {
  const std::string key = norm(name);
  const std::string stripped = strip_style_words(key);
  for (const std::string& candidate : {key, stripped}) {
    if (const auto it = index.names.find(candidate); it != index.names.end()) return it->second;
  }
  if (stripped.size() < detail::MIN_PREFIX) return std::nullopt;
  const std::string* longest = nullptr;
  for (const std::string& other : index.keys) {
    if (other.size() < detail::MIN_PREFIX || !(other.starts_with(stripped) || stripped.starts_with(other))) continue;
    if (!longest || other.size() > longest->size()) longest = &other;
  }
  if (!longest) return std::nullopt;
  // Cannot throw: every entry of `keys` was pushed only after it was inserted into `names`.
  return index.names.at(*longest);
}

}  // namespace qd::fonts
