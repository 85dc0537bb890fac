#pragma once
// The installed font faces, keyed by PostScript name, with the name and
// four-style flags Word knows each face by.
//
// A PDF names its fonts by PostScript name; Word matches a run by the legacy
// family name plus bold and italic flags. Resolving to the exact installed face
// keeps medium, semibold and condensed cuts apart, and the face's own naming
// table says which family name and flags make Word pick that cut.
#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdfbackend/glyph_shapes.h"

namespace qd::fonts {

// What a run names so that Word picks a face: the family for every font slot,
// then whether to set bold, then whether to set italic.
struct OfficeName {
  std::string family;
  bool bold = false;
  bool italic = false;

  friend bool operator==(const OfficeName&, const OfficeName&) = default;
};

// One installed face. The file, the Word name and the Arabic coverage are
// worked out on first use and then kept; a face whose file cannot be found
// keeps that answer too.
class Face {
 public:
  Face(std::string family, std::string style, std::string ps, int weight, bool italic);
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  const std::string family;  // as the font list reports it
  const std::string style;   // the member's style name, e.g. "Medium Italic"
  const std::string ps;      // PostScript name, the table's key
  const int weight;          // 100 to 900
  const bool italic;

  // The font file; none when it cannot be found.
  const std::optional<std::string>& path() const;
  const OfficeName& office() const;
  // True when the file maps all of ARABIC_PROBE to glyphs.
  bool arabic() const;

 private:
  mutable std::once_flag path_once_;
  mutable std::once_flag office_once_;
  mutable std::once_flag arabic_once_;
  mutable std::optional<std::string> path_;
  mutable OfficeName office_;
  mutable bool arabic_ = false;
};

// Faces in table order (the font list's family order, then its member order),
// which decides ties between equally good members.
struct FaceTable {
  std::vector<std::unique_ptr<const Face>> faces;
  std::unordered_map<std::string, const Face*> by_ps;

  const Face* find(const std::string& ps) const;
};

// Every installed face, listed once per process; empty without fontconfig.
const FaceTable& table();

// The faces of a family (also those of its style-named offshoots such as
// "Arial Black" under "Arial"), in table order; empty when none match.
const std::vector<const Face*>& members(std::string_view family);

// The face closest to the wanted weight and slant; a width cut (condensed,
// narrow...) costs extra unless `widths` allows it. Nullptr for an empty list.
const Face* pick(std::span<const Face* const> faces, int weight = 400, bool italic = false, bool widths = false);

// The installed face a PDF font name stands for, or nullptr. An exact
// PostScript name wins; otherwise the name's family and style words decide,
// the flags standing in for a weight or slant the name does not state.
const Face* resolve(std::string_view name, bool bold = false, bool italic = false);

// One face of a font file: the file and the face's index in it.
struct FaceFile {
  std::string path;
  int index = 0;

  friend bool operator==(const FaceFile&, const FaceFile&) = default;
};

// The file and index of an installed face; none when its file cannot be found.
std::optional<FaceFile> face_file(const Face& face);

// The installed face whose very outlines a PDF font of this name (subset
// prefix and all) has: the face of its exact PostScript name, else the member
// of its family with the weight, slant and width its style states. None when
// the style holds a word this table does not read (a near member draws other
// shapes) and when nothing installed matches. The PDF layer compares unnamed
// glyphs with this face.
std::optional<qd::pdf::InstalledFace> same_outline_face(std::string_view name);

// The face fontconfig matches for `family` when it reached that face through
// the family's metric aliases (the names bound as strongly as the family, and
// those listed before the generic fallbacks begin): Liberation Sans for Arial.
// None otherwise, as another face would measure no better than an estimate,
// and none without fontconfig.
std::optional<FaceFile> metric_match(std::string_view family);

// Lower case with everything but a-z and 0-9 removed: "DIN Next LT Arabic"
// and "DINNextLTArabic" both give "dinnextltarabic".
std::string norm(std::string_view text);

// The weight the first weight word of WEIGHT_WORDS in the style states.
std::optional<int> style_weight(std::string_view style);
bool style_italic(std::string_view style);


// Probe letters of Arabic coverage: alef, lam, meem, yeh, teh marbuta.
inline constexpr std::array<char32_t, 5> ARABIC_PROBE = {U'\u0627', U'\u0644', U'\u0645', U'\u064A', U'\u0629'};

// The name pieces and indexes below are the ones the engine's choice of Word
// fonts builds on; they stay here so that both read font names alike.

// True when the normalised style holds a width word.
bool has_width_word(std::string_view style);

// (family part, style part) of a font name: around its last comma, else its
// last hyphen, else a trailing weight word, else (name, "").
std::pair<std::string, std::string> split_name(std::string_view name);

// A normalised family key with trailing style words cut off ("arialblack" gives "arial").
std::string strip_style_words(std::string key);

// Normalised family keys to faces, keys in the order first met.
struct FamilyIndex {
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::vector<const Face*>> lists;
};
const FamilyIndex& families();  // of table()

// members() and resolve() over a given table and index, so that a caller can
// resolve against faces other than the machine's.
const std::vector<const Face*>& members_in(const FamilyIndex& index, std::string_view family);
const Face* resolve_in(const FaceTable& table, const FamilyIndex& index, std::string_view name, bool bold,
                       bool italic);

// The families fontconfig substitutes for `family` as equals: those bound as
// strongly as the name itself, which its configuration reserves for faces of
// the same metrics (Liberation Serif for Times New Roman, Carlito for
// Calibri). In fontconfig's order, without the name; empty without fontconfig.
std::vector<std::string> metric_aliases(std::string_view family);

// The families of installed outline faces that support the language (a
// fontconfig language tag such as "ar" or "he") and map every character of
// `chars`, in family name order; empty without fontconfig.
std::vector<std::string> covering_families(std::string_view lang, std::u32string_view chars);

// True when the font in `path` (the first face of a collection) covers ARABIC_PROBE.
bool covers(const std::optional<std::string>& path);

namespace detail {

struct WeightWord {
  std::string_view word;
  int weight;
};

// In order of precedence: the first that occurs anywhere in a normalised style decides.
inline constexpr std::array<WeightWord, 18> WEIGHT_WORDS = {{
    {"extralight", 200}, {"ultralight", 200}, {"semibold", 600}, {"demibold", 600}, {"extrabold", 800},
    {"ultrabold", 800},  {"hairline", 100},   {"thin", 100},     {"light", 300},    {"regular", 400},
    {"normal", 400},     {"roman", 400},      {"book", 400},     {"medium", 500},   {"demi", 600},
    {"bold", 700},       {"heavy", 900},      {"black", 900},
}};
inline constexpr std::array<std::string_view, 3> ITALIC_WORDS = {"italic", "oblique", "slanted"};
inline constexpr std::array<std::string_view, 6> WIDTH_WORDS = {"condensed", "narrow",   "compressed",
                                                                 "extended",  "expanded", "wide"};
// Normalised styles of the four-style model Word builds families from.
inline constexpr std::array<std::string_view, 4> RIBBI = {"bold", "italic", "regular", "bolditalic"};

// True when the style is nothing but style words ("BoldItalic", "" too).
bool only_style_words(std::string_view style);

// One member as the font list reports it; the weight is already on the 100 to
// 900 scale, `italic_trait` is the list's own slant.
struct InstalledMember {
  std::string family;
  std::string style;
  std::string ps;
  int weight = 400;
  bool italic_trait = false;
};

// The face table from the listed members in order; a PostScript name listed
// twice keeps the member whose weight is nearer the one the name implies.
FaceTable build_table(const std::vector<InstalledMember>& listed);

FamilyIndex build_families(const FaceTable& table);

// The installed outline faces fontconfig lists, grouped by family name and
// within a family ordered by file and face index, so that ties break the same
// way on every run. Empty when fontconfig cannot be started.
std::vector<InstalledMember> installed_members();

// The file of a PostScript name: fontconfig's, else the font folders' scan;
// remembered for the most recent LOCATED_NAMES names.
inline constexpr std::size_t LOCATED_NAMES = 4096;
std::optional<std::string> locate(const std::string& ps);

// Where fonts are searched when fontconfig does not know a name, in order;
// only the folders that exist.
std::vector<std::filesystem::path> font_folders();

// PostScript name to file for every font (each member of a collection) under
// the folders, walked recursively in order; the first file found keeps a name.
std::unordered_map<std::string, std::string> scan_folders(const std::vector<std::filesystem::path>& folders);

// The regular files below each folder that `keep` accepts, folder by folder
// in the order given and sorted within each, so that which file keeps a name
// does not depend on the order the file system lists a folder in.
std::vector<std::filesystem::path> files_in(const std::vector<std::filesystem::path>& folders,
                                            bool (*keep)(const std::filesystem::path&));

// The Word name from the face's family and style alone: the family with the
// flags of a four-style member, else the family and style without slant words.
OfficeName office_from_style(const Face& face);

// The Word name of `face` read from the naming table of its font in `path`
// (the member whose PostScript name is the face's), else derived from the
// face's family and style. Never throws.
OfficeName office_names(const Face& face, const std::optional<std::string>& path);

}  // namespace detail

}  // namespace qd::fonts
