#pragma once
// The font a Word run names for a span: the installed face the PDF font stands
// for when there is one, else a family name matched against what is installed.
//
// Word matches a run by legacy family name plus bold and italic flags and looks
// Arabic up in the complex-script slot, so a name it cannot match, or a face
// without Arabic glyphs under Arabic text, shows the wrong face or empty boxes.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/page_model.h"
#include "fonts/faces.h"
#include "fonts/installed_files.h"

namespace qd::engine {

// What a run writes: the name for all four font slots, then bold, then italic.
struct FontTriple {
  std::string name;
  bool bold = false;
  bool italic = false;

  friend bool operator==(const FontTriple&, const FontTriple&) = default;
};

// The triple for a span's run. From an installed face it is the face's own Word
// name and flags (the span's flags only helped choose the face); otherwise the
// resolved family with the span's flags. `identified` are the faces found for
// the span's page (PageModel::identified), if any.
FontTriple office_font(const Span& span, const IdentifiedFaces* identified = nullptr);

// The installed face that will render the span, or nullptr (also when no face
// table could be listed).
const qd::fonts::Face* face_for(const Span& span, const IdentifiedFaces* identified = nullptr);

// A family name for a raw PDF font name, never empty; with `rtl` (or an
// Arabic-looking name) only families whose font covers Arabic qualify.
std::string resolve_font(std::string_view raw_name, bool rtl);

// The name without subset prefix and style suffix; "Arial" when nothing is left.
std::string clean_font_name(std::string_view raw_name);

// True when the name hints at a font meant for Arabic.
bool looks_arabic_font(std::string_view raw_name);

// True when a font file found for the family or font name covers Arabic; a font
// that cannot be found or read does not.
bool font_covers_arabic(std::string_view name);

namespace detail {

// Families tried, in order, when the named font is missing or cannot render the
// text. They are names written into Word files, chosen for the machines that
// open those files, so they stay the same whatever this machine has installed.
inline constexpr std::array<std::string_view, 7> ARABIC_FALLBACKS = {
    "Dubai", "Geeza Pro", "Al Bayan", "Damascus", "Baghdad", "Tahoma", "Arial",
};
inline constexpr std::array<std::string_view, 4> LATIN_FALLBACKS = {"Arial", "Helvetica Neue", "Helvetica",
                                                                     "Calibri"};
// Tried first for a condensed or narrow font that is not installed, through
// their metric-compatible twins (Liberation Sans Narrow, Nimbus Sans Narrow),
// and written as Word's name for them, Arial Narrow.
inline constexpr std::array<std::string_view, 2> NARROW_FALLBACKS = {"Arial Narrow", "Helvetica Narrow"};
// Likewise for a font whose name says it has serifs, or that it is fixed-pitch:
// such text set in Arial would change its look and, for code, its columns.
inline constexpr std::array<std::string_view, 2> SERIF_FALLBACKS = {"Times New Roman", "Times"};
inline constexpr std::array<std::string_view, 2> MONO_FALLBACKS = {"Courier New", "Courier"};

// What a Latin font's name says of its letters, for a fallback of that kind
// when the font itself is not installed.
enum class LatinCut { sans, narrow, serif, mono };
LatinCut latin_cut(std::string_view raw_name);
inline std::span<const std::string_view> fallbacks(bool arabic) {
  if (arabic) return ARABIC_FALLBACKS;
  return LATIN_FALLBACKS;
}
// After those, the free text faces this machine may have, best first: written
// only when installed, so that the file names a face that really was measured.
inline constexpr std::array<std::string_view, 4> ARABIC_TEXT_FACES = {"Noto Naskh Arabic", "Amiri",
                                                                       "Noto Sans Arabic", "Noto Kufi Arabic"};
inline constexpr std::array<std::string_view, 3> HEBREW_TEXT_FACES = {"Noto Sans Hebrew", "Noto Serif Hebrew",
                                                                       "DejaVu Sans"};

// The script a run's fallback must cover: Hebrew or Arabic by the first such
// letter of its text, Arabic for other right-to-left runs.
enum class Script { latin, arabic, hebrew };
Script span_script(const Span& span);

// The standard family Word knows a PDF font family by ("Times" and
// "TimesNewRomanPS" are Word's "Times New Roman"); none for other families,
// which a file names only when installed.
std::optional<std::string> word_family(std::string_view family);

// Type 3 fonts and resource-style names such as F1, TT0 or C2_0.
bool unnamed_font(std::string_view raw_name);

// Lower case, a-z and 0-9 only.
std::string norm(std::string_view name);

// The installed face for a raw name, falling back through common families; nullptr
// when none fits.
const qd::fonts::Face* resolve_face(std::string_view raw_name, bool rtl, bool bold, bool italic);

// Everything below takes its installed fonts as arguments, so that the rules can
// be exercised on a made-up set of fonts; the functions above use the machine's.

std::string resolve_font_in(const qd::fonts::NameIndex& index, const std::function<bool(std::string_view)>& covers_arabic,
                            std::string_view raw_name, bool rtl);

// What fontconfig answers about families (qd::fonts::metric_aliases and
// covering_families on this machine).
struct FontconfigAnswers {
  std::function<std::vector<std::string>(std::string_view)> metric_aliases;
  std::function<std::vector<std::string>(std::string_view, std::u32string_view)> covering_families;
};

struct InstalledFaces {
  const qd::fonts::FaceTable& table;
  const qd::fonts::FamilyIndex& families;
  FontconfigAnswers fontconfig;
};

// A face and the family Word is given for it: empty for the face's own, else
// the standard family the face is metric-compatible with ("Times New Roman"
// written, Liberation Serif measured).
struct NamedFace {
  const qd::fonts::Face* face = nullptr;
  std::string word_family;
};

// The installed face fontconfig declares metric-compatible with the font the
// name stands for, none when there is no such face.
std::optional<NamedFace> metric_face_in(const InstalledFaces& faces, std::string_view raw_name, bool bold,
                                        bool italic);
// The families tried for a run of the script whose own font is missing or
// cannot show it, in order; families not installed are left to the caller.
std::vector<std::string> fallback_families(const InstalledFaces& faces, Script script);
NamedFace resolve_named_in(const InstalledFaces& faces, std::string_view raw_name, Script script, bool bold,
                           bool italic);

const qd::fonts::Face* resolve_face_in(const InstalledFaces& faces, std::string_view raw_name, bool rtl, bool bold,
                                       bool italic);
// Like face_for and office_font on the given faces, resolving names without the memo.
const qd::fonts::Face* face_for_in(const InstalledFaces& faces, const Span& span,
                                   const IdentifiedFaces* identified);
FontTriple office_font_in(const InstalledFaces& faces, const Span& span, const IdentifiedFaces* identified);

}  // namespace detail

}  // namespace qd::engine
