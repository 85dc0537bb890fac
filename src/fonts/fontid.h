#pragma once
// Recognising the typeface of a font that has no usable name from the glyphs
// it paints: single glyphs cut from renders of the page are compared with the
// installed faces' own glyphs drawn at the same em.
//
// Whole words are never compared, since custom letter spacing would distort
// them; single glyphs still show both the proportions and the stroke weight.
// Installed faces are first ranked by cheap shape measures kept in a file
// cache, so that only the leading few are drawn and compared.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fonts/faces.h"
#include "pdfbackend/text_model.h"

namespace qd::pdf {
class Page;
}

namespace qd::fonts {

// The common em, in pixels, at which glyphs are compared.
inline constexpr int EM = 100;
// The characters whose shapes make up a face's features.
inline constexpr std::string_view FEATURE_CHARS = "noaeHOgdxbpRS";
// Only Latin letters and digits are sampled from a page.
inline constexpr std::string_view SAMPLE_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Characters whose height sets the scale between a sample and a face.
inline constexpr std::string_view CAP_REF = "HEFIKLMNTUVWXYZ";
inline constexpr std::string_view X_REF = "xnmuvwz";  // when no capital of CAP_REF was sampled
// How many faces, ranked by features, are drawn and compared glyph by glyph.
inline constexpr std::size_t TOP_K = 60;
// Faces made for another script, and look-alike faces outside the system
// folders that carry Arabic, lose near-ties to the ordinary Latin face.
inline constexpr double SCRIPT_PENALTY = 0.05;
inline constexpr double ARABIC_CLONE_PENALTY = 0.015;
inline constexpr double SYSTEM_BONUS = 0.004;
// Math and symbol faces draw Latin letters too, yet laid out as text they
// misbehave (LibreOffice sets a math face's lines as rows of dots): a text face
// scoring nearly as well is the one to name.
inline constexpr double SYMBOL_PENALTY = 0.01;
inline constexpr std::array<std::string_view, 4> SYMBOL_WORDS = {"math", "symbol", "dingbat", "music"};
// CJK, Hiragana, Devanagari, Thai, Tamil, Telugu: a face mapping any of these
// was made for another script.
inline constexpr std::array<char32_t, 6> SCRIPT_PROBES = {U'\u4E00', U'\u3042', U'\u0915',
                                                          U'\u0E01', U'\u0B95', U'\u0C15'};
// Texts of a lower-cased family name that mark a face made for another script.
inline constexpr std::array<std::string_view, 49> SCRIPT_WORDS = {
    "devanagari", "mongolian", "hiragino",  "pingfang", "heiti",     "lantinghei",    "songti",
    "kaiti",      "yuanti",    "baiti",     "kohinoor", "sangam",    "mukta",         "tamil",
    "telugu",     "kannada",   "malayalam", "gujarati", "gurmukhi",  "bangla",        "bengali",
    "oriya",      "sinhala",   "khmer",     "lao ",     "myanmar",   "tibetan",       "ethiopic",
    "thonburi",   "ayuthaya",  "silom",     "sathu",    "krungthep", "unicode",       "apple sd",
    "noto sans cjk", "source han", "yu gothic", "yu mincho", "meiryo", "simsun", "simhei",
    "mingliu",    "batang",    "gulim",     "dotum",    "malgun",    "nanum",         "shree",
};
// A face whose file lies under one of these came with the system.
inline constexpr std::array<std::string_view, 3> SYSTEM_FOLDERS = {"/System/Library/Fonts", "/Library/Fonts",
                                                                   "/usr/share/fonts"};
// The feature cache, under $XDG_CACHE_HOME (else ~/.cache). The "_v2" is its
// only version mark: a record once stored is never recomputed.
inline constexpr std::string_view CACHE_FILE = "QuirelleDavoz/fontid_features_v2.json";
// A grey value above this counts as ink, when a face's glyph is drawn and after every resize.
inline constexpr int INK_LEVEL = 110;

// Where the feature cache lives on this machine.
std::filesystem::path cache_path();

// A glyph's ink, row by row (true = ink). Glyphs are cropped tight to their
// ink when made; a mask scaled afterwards is not cropped again.
struct Mask {
  int height = 0;  // rows
  int width = 0;   // columns
  std::vector<std::uint8_t> cells;  // height × width, 1 for ink

  bool ink(int row, int col) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)] != 0;
  }
};

// Feature name to value: "a_"/"d_" + character (aspect, ink density), "xh", "asc".
using Features = std::map<std::string, double>;

// Sampled character to its masks at the common em, in the order they were cut.
using Sample = std::map<char, std::vector<Mask>>;

struct ScoredFace {
  const Face* face = nullptr;
  double score = 0;
};

// The best face for a sample and how clearly it won.
struct Identification {
  const Face* face = nullptr;
  std::string family;
  std::string style;
  std::string ps;
  double score = 0;   // rounded to 4 decimals
  double margin = 0;  // over the runner-up, its own score without one; 4 decimals
  std::optional<std::string> runner_up;  // PostScript name
  int glyphs = 0;                        // distinct characters sampled
  std::vector<ScoredFace> top;           // every scored face, best first, not rounded
};

using Spans = std::span<const qd::pdf::TextSpan* const>;

// The installed face the glyphs of `spans` (of the page's "rawdict" text) show,
// or none when too few glyphs could be cut or no face could be compared.
std::optional<Identification> identify(qd::pdf::Page& page, Spans spans);

// The member of `family` that fits the glyphs best, with its score; none when
// fewer than four characters are sampled or no member can be compared.
std::optional<ScoredFace> score_family(qd::pdf::Page& page, Spans spans, std::string_view family);

// The one family that best explains all results together, each result
// weighted by its number of sampled characters; none without any result.
std::optional<std::string> choose_family(std::span<const std::optional<Identification>> results);

// Whether the face was made for another script than Latin.
bool other_script(const Face& face);

// Per sampled character, up to `max_per_char` masks cut from renders of the
// page, the largest sizes first, each scaled to the common em.
Sample page_glyphs(qd::pdf::Page& page, Spans spans, int max_per_char = 3, int min_px = 48);

// The face's index in its file: the position of the member named `ps` in a
// collection (.ttc, .otc), else 0; also 0 when the file cannot be read.
int face_index(const std::string& path, const std::string& ps);

// The code points the face's Unicode character map covers; empty when the
// file cannot be read.
std::shared_ptr<const std::unordered_set<char32_t>> cmap(const std::string& path, int index);

// `value` rounded to `decimals` decimals from its exact binary value, halves
// to even: the engine rounds font sizes as identification reports scores.
double round_to(double value, int decimals);

namespace detail {

// The face's glyph for `c` drawn at EM pixels, cropped; nullptr when the face
// has no file, lacks the character or cannot draw it.
std::shared_ptr<const Mask> glyph(const Face& face, char c);

// Draws `c` in white on a black 300 × 300 canvas at `size` pixels, the
// ascender line at row 50 and the left edge at column 100; binarised and
// cropped, none when the face cannot draw it or nothing shows.
std::optional<Mask> draw_glyph(const std::string& path, int index, char32_t c, int size = EM);

// The features of a face's own glyphs; empty when its file cannot be read
// or lacks any of "a", "e", "n", "o", "H", "O".
Features file_features(const std::string& path, int index);

// The mask cut to its inked rows and columns; empty (0 × 0) without ink.
Mask crop(const Mask& mask);

// The mask resized to rows × columns (each at least 1) by bilinear
// interpolation of its 0/255 image, then binarised.
Mask resize(const Mask& mask, int rows, int cols);
// Resized by the factor k, rows and columns rounded (halves to even).
Mask scale(const Mask& mask, double k);

// Intersection over union of two masks centred on a common canvas; 0 when
// neither has ink.
double iou(const Mask& a, const Mask& b);

// The features of the masks `mask_of` gives (nullptr for a missing one).
Features features(const std::function<const Mask*(char)>& mask_of);

// How far a candidate's features lie from a sample's: the mean scaled
// difference over the keys both have, 9.0 when fewer than two are shared.
double feature_distance(const Features& sample, const Features& candidate);

// The resolution a glyph of `size` points is cut at: about `min_px` pixels to
// 0.7 em, between 144 and 900 dpi.
int render_dpi(double size, int min_px = 48);

// The cached feature records by PostScript name. A missing, unreadable or
// corrupt file gives none; a record that is not an object of numbers is left
// out, so that it is computed again.
std::map<std::string, Features> read_cache(const std::filesystem::path& file);
// Writes the records through a temporary file renamed over `file`, so that a
// reader never sees half a file; false when that fails.
bool write_cache(const std::filesystem::path& file, const std::map<std::string, Features>& records);

// The features of every usable face of `faces`, in their order, from the
// cache file, computing and storing what it lacks.
std::vector<std::pair<const Face*, Features>> candidate_features(std::span<const Face* const> faces,
                                                                 const std::filesystem::path& cache_file);

// The mean best overlap of the sample's characters with a face's glyphs
// (nullptr for a glyph the face lacks), the face's glyphs scaled to the
// sample's reference height; none when the face cannot be compared.
std::optional<double> glyph_score(const Sample& sample, const std::function<const Mask*(char)>& glyph_of);

// What is added to a face's score for where its file lies and what it covers.
double score_adjustment(const std::string& path, bool other_script, bool maps_alef, bool symbol = false);
// Whether the family's name marks a math or symbol face.
bool symbol_family(std::string_view family);
bool system_face(const std::string& path);

// The faces that can be compared with the sample, best first; equal scores
// keep the order of `faces`.
std::vector<ScoredFace> score_faces(const Sample& sample, std::span<const Face* const> faces);

}  // namespace detail

}  // namespace qd::fonts
