// Where the installed faces and their files come from: fontconfig's font list,
// the font folders when fontconfig does not know a name, and the naming table
// and character map of a face's file.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <list>
#include <set>
#include <system_error>
#include <tuple>

#include "fonts/faces.h"
#include "pdfbackend/font.h"
#include "text/text.h"

namespace qd::fonts {
namespace {

namespace fs = std::filesystem;

struct FcDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
  void operator()(FcObjectSet* objects) const { FcObjectSetDestroy(objects); }
  void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};
template <class T>
using FcPtr = std::unique_ptr<T, FcDeleter>;

// One configuration for the process: loading it reads every font cache, and
// fonts installed later are not wanted before a restart anyway.
FcConfig* fontconfig() {
  static const FcPtr<FcConfig> config(FcInitLoadConfigAndFonts());
  return config.get();
}

// The fonts fontconfig lists with outlines (bitmap fonts cannot be measured
// or named in a Word file), with the given properties.
template <class... Objects>
FcPtr<FcFontSet> list_outline_fonts(FcPtr<FcPattern> pattern, Objects... objects) {
  FcConfig* config = fontconfig();
  if (!config || !pattern) return nullptr;
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  const FcPtr<FcObjectSet> wanted(FcObjectSetBuild(objects..., static_cast<const char*>(nullptr)));
  if (!wanted) return nullptr;
  return FcPtr<FcFontSet>(FcFontList(config, pattern.get(), wanted.get()));
}

std::span<FcPattern* const> fonts_of(const FcPtr<FcFontSet>& set) {
  if (!set) return {};
  return {set->fonts, static_cast<std::size_t>(set->nfont)};
}

std::optional<std::string> text(const FcPattern* font, const char* object, int n = 0) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(font, object, n, &value) != FcResultMatch || !value) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value));
}

// A family or style is listed once per language the font names it in; PDFs and
// Word go by the English name, and the first one serves when none is English.
std::optional<std::string> english_text(const FcPattern* font, const char* object, const char* lang_object) {
  std::optional<std::string> first = text(font, object);
  for (int n = 0;; ++n) {
    std::optional<std::string> value = text(font, object, n);
    if (!value) break;
    if (text(font, lang_object, n) == "en") return value;
  }
  return first;
}

// Fontconfig's weight on the 100 to 900 scale; none for a variable font's
// weight range or a weight outside fontconfig's scale.
std::optional<int> opentype_weight(const FcPattern* font) {
  double weight = 0;
  if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) != FcResultMatch) return std::nullopt;
  const double converted = FcWeightToOpenTypeDouble(weight);
  if (converted < 0) return std::nullopt;
  return std::clamp(static_cast<int>(std::nearbyint(converted)), 100, 900);
}

bool has_sfnt_extension(const fs::path& path) {
  const std::string ext = qd::text::ascii_lower(path.extension().string());
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

// The file fontconfig lists for exactly this PostScript name (its match is
// blind to letter case). The same face often ships as Type 1 and as OpenType;
// only the OpenType file has a naming table to take Word's names from.
std::optional<std::string> fontconfig_file(const std::string& ps) {
  FcPtr<FcPattern> pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(ps.c_str()));
  const FcPtr<FcFontSet> set = list_outline_fonts(std::move(pattern), FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX);
  std::optional<std::tuple<bool, std::string, int>> best;  // (not sfnt, file, index)
  for (const FcPattern* font : fonts_of(set)) {
    std::optional<std::string> file = text(font, FC_FILE);
    if (!file || text(font, FC_POSTSCRIPT_NAME) != ps) continue;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    std::tuple<bool, std::string, int> candidate{!has_sfnt_extension(*file), std::move(*file), index};
    if (!best || candidate < *best) best = std::move(candidate);
  }
  if (!best) return std::nullopt;
  return std::get<1>(*best);
}

// The font folders' PostScript names, scanned at the first name fontconfig
// does not know.
const std::unordered_map<std::string, std::string>& scanned_paths() {
  static const std::unordered_map<std::string, std::string> paths = detail::scan_folders(detail::font_folders());
  return paths;
}

// The answers of `locate`, most recently used first.
class LocatedFiles {
 public:
  std::optional<std::optional<std::string>> get(const std::string& ps) {
    std::lock_guard guard(mutex_);
    const auto it = index_.find(ps);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  void put(const std::string& ps, const std::optional<std::string>& file) {
    std::lock_guard guard(mutex_);
    if (index_.contains(ps)) return;  // another thread located it meanwhile
    order_.emplace_front(ps, file);
    index_.emplace(ps, order_.begin());
    if (order_.size() > detail::LOCATED_NAMES) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  using Entry = std::pair<std::string, std::optional<std::string>>;
  std::mutex mutex_;
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The pattern of `family` after fontconfig's configured substitutions and
// its defaults: what a match for that family is made from.
FcPtr<FcPattern> substituted(FcConfig* config, std::string_view family) {
  FcPtr<FcPattern> pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return nullptr;
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

// Each generic family's substitutes begin with its preferred face; once that
// face turns up among a family's weakly bound names, the rest are stand-ins
// of any shape.
const std::set<std::string>& generic_heads(FcConfig* config) {
  static const std::set<std::string> heads = [config] {
    std::set<std::string> keys;
    for (const char* generic : {"sans-serif", "serif", "monospace"}) {
      const FcPtr<FcPattern> pattern = substituted(config, generic);
      FcChar8* first = nullptr;
      if (pattern && FcPatternGetString(pattern.get(), FC_FAMILY, 0, &first) == FcResultMatch && first) {
        keys.insert(norm(reinterpret_cast<const char*>(first)));
      }
    }
    return keys;
  }();
  return heads;
}

// The Word name from the naming table of the member of `path` whose
// PostScript name is the face's; none when the file holds no such member.
std::optional<OfficeName> office_from_file(const Face& face, const std::string& path) {
  const pdf::Font first(path, 0, false);
  const int count = first.face_count();
  for (int index = 0; index < count; ++index) {
    const std::unique_ptr<pdf::Font> other = index == 0 ? nullptr : std::make_unique<pdf::Font>(path, index, false);
    const pdf::Font& font = other ? *other : first;
    if (font.name() != face.ps) continue;
    // Windows US English, else Macintosh English: the records Word reads.
    auto legacy = [&](unsigned id) {
      std::optional<std::string> value = font.name_record(id, 3, 1, 1033);
      if (!value || value->empty()) value = font.name_record(id, 1, 0, 0);
      if (value && value->empty()) value.reset();
      return value;
    };
    const std::optional<std::string> family = legacy(1);
    const std::string subfamily = norm(legacy(2).value_or("Regular"));
    return OfficeName{family.value_or(face.family), subfamily.find("bold") != std::string::npos,
                      subfamily.find("italic") != std::string::npos || subfamily.find("oblique") != std::string::npos};
  }
  return std::nullopt;
}

}  // namespace

std::optional<FaceFile> metric_match(std::string_view family) {
  FcConfig* config = fontconfig();
  if (!config) return std::nullopt;
  // Every thread shares the configuration; matches are made one at a time.
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  const std::set<std::string>& generics = generic_heads(config);
  const FcPtr<FcPattern> pattern = substituted(config, family);
  if (!pattern) return std::nullopt;
  std::set<std::string> compatible;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) continue;
    const std::string key = norm(reinterpret_cast<const char*>(value.u.s));
    if (i > 0 && binding == FcValueBindingWeak && generics.contains(key)) break;
    compatible.insert(key);
  }
  FcResult result = FcResultNoMatch;
  const FcPtr<FcPattern> match(FcFontMatch(config, pattern.get(), &result));
  if (!match) return std::nullopt;
  bool found = false;
  FcChar8* name = nullptr;
  for (int i = 0; !found && FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    found = name && compatible.contains(norm(reinterpret_cast<const char*>(name)));
  }
  FcChar8* path = nullptr;
  if (!found || FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  return FaceFile{reinterpret_cast<const char*>(path), index};
}

namespace detail {

std::vector<InstalledMember> installed_members() {
  struct Listed {
    InstalledMember member;
    std::string file;
    int index = 0;
  };
  std::vector<Listed> listed;
  const FcPtr<FcFontSet> set = list_outline_fonts(FcPtr<FcPattern>(FcPatternCreate()), FC_FAMILY, FC_FAMILYLANG,
                                                  FC_STYLE, FC_STYLELANG, FC_POSTSCRIPT_NAME, FC_WEIGHT,
                                                  FC_SLANT, FC_FILE, FC_INDEX);
  for (const FcPattern* font : fonts_of(set)) {
    std::optional<std::string> family = english_text(font, FC_FAMILY, FC_FAMILYLANG);
    std::optional<std::string> style = english_text(font, FC_STYLE, FC_STYLELANG);
    std::optional<std::string> ps = text(font, FC_POSTSCRIPT_NAME);
    const std::optional<int> weight = opentype_weight(font);
    int slant = 0;
    if (!family || !style || !ps || ps->empty() || !weight ||
        FcPatternGetInteger(font, FC_SLANT, 0, &slant) != FcResultMatch) {
      continue;
    }
    Listed entry{{std::move(*family), std::move(*style), std::move(*ps), *weight, slant != FC_SLANT_ROMAN},
                 text(font, FC_FILE).value_or(""), 0};
    FcPatternGetInteger(font, FC_INDEX, 0, &entry.index);
    listed.push_back(std::move(entry));
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return std::tie(a.member.family, a.file, a.index) < std::tie(b.member.family, b.file, b.index);
  });
  std::vector<InstalledMember> members;
  members.reserve(listed.size());
  for (Listed& entry : listed) members.push_back(std::move(entry.member));
  return members;
}

std::optional<std::string> locate(const std::string& ps) {
  static LocatedFiles located;
  if (std::optional<std::optional<std::string>> known = located.get(ps)) return *known;
  std::optional<std::string> file = fontconfig_file(ps);
  if (!file) {
    const auto& scanned = scanned_paths();
    if (const auto it = scanned.find(ps); it != scanned.end()) file = it->second;
  }
  located.put(ps, file);
  return file;
}

std::vector<fs::path> font_folders() {
  const char* home = std::getenv("HOME");
  const fs::path user = home && *home ? fs::path(home) : fs::path();
  std::vector<fs::path> candidates = {"/System/Library/Fonts", "/System/Library/Fonts/Supplemental", "/Library/Fonts"};
  if (!user.empty()) candidates.push_back(user / "Library/Fonts");
  candidates.insert(candidates.end(), {"/usr/share/fonts", "/usr/local/share/fonts"});
  if (!user.empty()) candidates.insert(candidates.end(), {user / ".local/share/fonts", user / ".fonts"});
  std::vector<fs::path> folders;
  for (fs::path& folder : candidates) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) folders.push_back(std::move(folder));
  }
  return folders;
}

std::vector<fs::path> files_in(const std::vector<fs::path>& folders, bool (*keep)(const fs::path&)) {
  std::vector<fs::path> all;
  for (const fs::path& folder : folders) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code type_error;
      if (keep(it->path()) && it->is_regular_file(type_error)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    all.insert(all.end(), files.begin(), files.end());
  }
  return all;
}

std::unordered_map<std::string, std::string> scan_folders(const std::vector<fs::path>& folders) {
  std::unordered_map<std::string, std::string> paths;
  for (const fs::path& file : files_in(folders, has_sfnt_extension)) {
    // A file that is no font, or a damaged member of a collection, names nothing.
    int count = 1;
    for (int index = 0; index < count; ++index) {
      try {
        const pdf::Font font(file.string(), index, false);
        if (index == 0) count = font.face_count();
        if (!font.name().empty()) paths.try_emplace(font.name(), file.string());
      } catch (const std::exception&) {
        // An installed file, not the document: it is simply not offered as a face.
      }
    }
  }
  return paths;
}

OfficeName office_names(const Face& face, const std::optional<std::string>& path) {
  if (path) {
    try {
      if (std::optional<OfficeName> named = office_from_file(face, *path)) return *named;
    } catch (const std::exception&) {
      // An unreadable file says nothing; the style still does.
    }
  }
  return office_from_style(face);
}

}  // namespace detail

std::vector<std::string> metric_aliases(std::string_view family) {
  std::vector<std::string> aliases;
  FcConfig* config = fontconfig();
  const FcPtr<FcPattern> pattern(FcPatternCreate());
  if (!config || !pattern) return aliases;
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return aliases;
  FcValue value;
  FcValueBinding binding = FcValueBindingWeak;
  // Generic stand-ins follow weakly bound; the first of them ends the equals.
  for (int i = 1; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (binding == FcValueBindingWeak) break;
    if (value.type != FcTypeString) continue;
    std::string alias(reinterpret_cast<const char*>(value.u.s));
    if (norm(alias) != norm(name) && std::find(aliases.begin(), aliases.end(), alias) == aliases.end()) {
      aliases.push_back(std::move(alias));
    }
  }
  return aliases;
}

std::vector<std::string> covering_families(std::string_view lang, std::u32string_view chars) {
  std::vector<std::string> families;
  FcPtr<FcPattern> pattern(FcPatternCreate());
  const std::unique_ptr<FcLangSet, decltype(&FcLangSetDestroy)> langs(FcLangSetCreate(), FcLangSetDestroy);
  const std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> wanted(FcCharSetCreate(), FcCharSetDestroy);
  if (!pattern || !langs || !wanted) return families;
  const std::string tag(lang);
  if (!tag.empty()) {
    FcLangSetAdd(langs.get(), reinterpret_cast<const FcChar8*>(tag.c_str()));
    FcPatternAddLangSet(pattern.get(), FC_LANG, langs.get());
  }
  for (const char32_t c : chars) FcCharSetAddChar(wanted.get(), c);
  if (!chars.empty()) FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  const FcPtr<FcFontSet> set = list_outline_fonts(std::move(pattern), FC_FAMILY, FC_FAMILYLANG);
  for (const FcPattern* font : fonts_of(set)) {
    std::optional<std::string> family = english_text(font, FC_FAMILY, FC_FAMILYLANG);
    if (family && std::find(families.begin(), families.end(), *family) == families.end()) {
      families.push_back(std::move(*family));
    }
  }
  std::sort(families.begin(), families.end());
  return families;
}

bool covers(const std::optional<std::string>& path) {
  if (!path) return false;
  try {
    const pdf::Font font(*path, 0, false);
    return std::all_of(ARABIC_PROBE.begin(), ARABIC_PROBE.end(), [&](char32_t c) { return font.has_glyph(c) != 0; });
  } catch (const std::exception&) {
    return false;  // a probe: a face that cannot be opened covers nothing
  }
}

}  // namespace qd::fonts
