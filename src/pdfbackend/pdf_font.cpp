/*
 * Turns a PDF font dictionary into a PdfFont through FontReader. It reads the kind and base name
 * first, then either the simple path (descriptor, encoding, widths, program handle) or the
 * composite path (CMap, descendant font, CID metrics, program handle, character collection), and
 * finally the ToUnicode map for either kind. Each step runs inside guarded, so a throw records one
 * problem line and leaves that part at its default while later steps still run. Stream data is
 * decoded through the capped sinks, so an oversized stream is refused rather than inflated. The
 * embedded program is only located at load time; it is read once, at the first program_unicode
 * call, and the installed face is opened only when the program names no text for a glyph.
 */
#include "pdfbackend/pdf_font.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "pdfbackend/builtin_encoding.h"
#include "pdfbackend/glyph_names.h"
#include "pdfbackend/glyph_shapes.h"
#include "pdfbackend/program_glyphs.h"
#include "pdfbackend/read_problems.h"
#include "pdfbackend/std_metrics.h"

namespace qd::pdf {

namespace {

// The largest embedded CMap or ToUnicode stream read; real ones stay far below.
constexpr std::size_t MAX_CMAP_STREAM_BYTES = 16u << 20;

// Marks a code with no known width; advance() tests for NaN to answer none, so a real width of 0
// stays distinct from an unknown one.
constexpr double NO_WIDTH = std::numeric_limits<double>::quiet_NaN();

// Runs one step of loading; a damaged object costs that step only, and the
// font keeps `problem` to say what its text lost.
template <class Step>
void guarded(std::vector<std::string>& problems, const char* problem, Step&& step) {
  // Only std::exception is caught, and whatever the step changed before throwing stays in place,
  // which is why callers re-establish sizes after some steps.
  try {
    step();
  } catch (const std::exception&) {
    add_problem(problems, problem);
  }
}

// A non-dictionary yields null instead of throwing, so lookups can be chained, as in
// entry(entry(d, "/CIDSystemInfo"), "/Registry"), without type checks between them.
QPDFObjectHandle entry(QPDFObjectHandle dict, const char* key) {
  return dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

// Infinite or NaN reals are rejected here, so every number passed on is finite.
std::optional<double> number_of(QPDFObjectHandle h) {
  if (!h.isNumber()) return std::nullopt;
  const double value = h.getNumericValue();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A number as an integer, held within ±2^53 so that a huge real stays defined.
std::optional<std::int64_t> integer_of(QPDFObjectHandle h) {
  const auto value = number_of(h);
  if (!value) return std::nullopt;
  // Doubles hold every integer up to 2^53 exactly; clamping first keeps the cast defined, so a
  // value of 1e300 becomes 9007199254740992 instead of an out-of-range conversion.
  constexpr double limit = 9007199254740992.0;
  return static_cast<std::int64_t>(std::clamp(*value, -limit, limit));
}

std::optional<std::string> name_of(QPDFObjectHandle h) {
  if (!h.isName()) return std::nullopt;
  std::string name = h.getName();
  // Callers compare against bare names such as "Type0", so any leading slash is dropped.
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  return name;
}

// Collects decoded stream data, giving up once it exceeds its limit.
class CappedSink final : public Pipeline {
 public:
  struct Overflow : std::exception {};

  CappedSink(std::string& out, std::size_t max_bytes) : Pipeline("font data", nullptr), out_(out), max_(max_bytes) {}
  using Pipeline::write;
  void write(unsigned char const* data, size_t len) override {
    // The test is written as a subtraction so it cannot overflow; out_ never grows past max_, so
    // max_ - out_.size() never wraps. With 10 bytes of room left, a 20-byte chunk throws and
    // nothing of it is appended.
    if (len > max_ - out_.size()) {
      overflowed_ = true;
      throw Overflow();  // stops the decoding rather than decompressing the rest
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool overflowed() const { return overflowed_; }

 private:
  std::string& out_;
  std::size_t max_;
  bool overflowed_ = false;
};

// Counts decoded bytes, giving up once they exceed the limit.
class CountingSink final : public Pipeline {
 public:
  struct Full : std::exception {};

  explicit CountingSink(std::size_t limit) : Pipeline("size check", nullptr), limit_(limit) {}
  using Pipeline::write;
  void write(unsigned char const*, size_t len) override {
    // Nothing is stored; the count may pass the limit by part of the last chunk before the throw.
    count_ += len;
    if (count_ > limit_) {
      full_ = true;
      throw Full();  // stops the decoding rather than decompressing the rest
    }
  }
  void finish() override {}
  std::size_t count() const { return count_; }
  bool full() const { return full_; }

 private:
  std::size_t limit_;
  std::size_t count_ = 0;
  bool full_ = false;
};

// A missing subtype, an unknown name and "Type1" all give type1.
FontKind kind_named(const std::optional<std::string>& subtype) {
  if (subtype == "Type0") return FontKind::type0;
  if (subtype == "Type3") return FontKind::type3;
  if (subtype == "TrueType") return FontKind::truetype;
  if (subtype == "MMType1") return FontKind::mmtype1;
  return FontKind::type1;
}

}  // namespace

namespace detail {

// The stream is decoded at the generalized level, and the result is used only when every filter
// was applied (`filtered`), so raw still-encoded bytes are never returned as data.
std::optional<std::string> stream_bytes(QPDFObjectHandle stream, std::size_t max_bytes) {
  if (!stream.isStream()) return std::nullopt;
  std::string data;
  CappedSink sink(data, max_bytes);
  bool filtered = false;
  try {
    const bool ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
    // Overflow is tested alongside `ok`, so a capped read gives none whether or not the exception
    // reached this frame.
    if (!ok || !filtered || sink.overflowed()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // each caller tells what the missing data costs
  }
  return data;
}

std::optional<std::size_t> decoded_size(QPDFObjectHandle stream, std::size_t max_bytes) {
  // A non-stream has nothing to decode and counts as 0 bytes, not as oversized.
  if (!stream.isStream()) return 0;
  CountingSink sink(max_bytes);
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true, false);
  } catch (const std::exception&) {
    // past the bound, or damaged data: the sink tells which
  }
  // Being past the bound wins over any other outcome, so an oversized stream reads as none even
  // when the decoder threw.
  if (sink.full()) return std::nullopt;
  // Damaged data reports 0, so a caller cannot tell an undecodable stream from an empty one.
  return ok ? sink.count() : 0;
}

}  // namespace detail

// The embedded program, kept unread until a code needs it.
struct PdfFont::Program {
  QPDFObjectHandle file;
  // Type 0 with a TrueType program: /CIDToGIDMap, Identity when not a stream.
  QPDFObjectHandle cid_to_gid;
  std::string name;  // the descriptor's /FontName
  // Guards read(), so the program is decoded at most once, however many codes ask for it.
  std::once_flag once;
  ProgramGlyphs glyphs;
  // Moved into the ShapeReader when shape_reader() opens one, so it is empty afterwards.
  std::string bytes;  // the program, until the shapes need it
  // Big-endian glyph numbers: the entry for CID n is at bytes 2n and 2n+1.
  std::optional<std::string> gid_map;  // two bytes per CID
  // Opened only for a glyph the program leaves unnamed, since it renders the
  // whole installed face; null unless `installed` finds the face the program
  // was cut from.
  InstalledFaceLookup installed;
  std::once_flag shapes_once;
  std::unique_ptr<ShapeReader> shapes;
  // Set by read() when the program or its glyph map could not be read.
  std::string problem;

  // The glyphs are taken from the program before its bytes are moved into `bytes`. When both the
  // program and the glyph map fail, the glyph map's message replaces the program's, so `problem`
  // keeps a single line.
  void read() {
    try {
      if (auto program = detail::stream_bytes(file, MAX_FONT_PROGRAM_BYTES)) {
        glyphs = ProgramGlyphs::read(*program);
        bytes = std::move(*program);
      } else {
        problem = "embedded font program could not be read - its glyph names are not used";
      }
      if (cid_to_gid.isStream()) {
        gid_map = detail::stream_bytes(cid_to_gid, MAX_FONT_PROGRAM_BYTES);
        if (!gid_map) problem = "glyph map could not be read - CIDs taken for glyph numbers";
      }
    } catch (const std::exception&) {
      problem = "embedded font program could not be read - its glyph names are not used";
    }
  }

  // Runs at most once: with no lookup, no matching face, or a throw, `shapes` stays null and every
  // later call returns null without trying again.
  const ShapeReader* shape_reader() {
    std::call_once(shapes_once, [&] {
      try {
        if (!installed) return;
        if (const auto face = installed(name)) shapes = ShapeReader::open(std::move(bytes), *face);
      } catch (const std::exception&) {
      }
    });
    return shapes.get();
  }
};

// Fills a PdfFont from its dictionary, one guarded step at a time.
struct FontReader {
  // What a map read from a stream is for, to say what its loss costs.
  struct MapRole {
    const char* undecodable;  // the problem when its stream cannot be decoded
    const char* damaged;      // the problem when a part of its dictionary cannot be read
  };
  // Each map read from a stream pairs the problem for an undecodable stream with the one for a
  // damaged dictionary part.
  static constexpr MapRole TO_UNICODE{"ToUnicode map could not be decoded - text taken from the encoding",
                                      "ToUnicode map is damaged - some of its codes may be missing"};
  static constexpr MapRole ENCODING_CMAP{"CMap could not be decoded - codes read as two-byte identity",
                                         "CMap is damaged - some of its codes may be misread"};

  // `chain` holds the streams being read, against CMap streams using each other.
  static std::shared_ptr<const CMap> cmap_stream(QPDFObjectHandle stream, std::vector<QPDFObjGen>& chain,
                                                 const MapRole& role, std::vector<std::string>& problems) {
    // The depth bound also limits chains of direct streams, which the cycle test below cannot see.
    if (!stream.isStream() || chain.size() >= static_cast<std::size_t>(MAX_USECMAP_DEPTH)) return nullptr;
    const QPDFObjGen id = stream.getObjGen();
    // Object number 0 is a direct object with no identity to compare, so only indirect streams are
    // checked against the ancestors held in `chain`.
    if (id.getObj() != 0 && std::find(chain.begin(), chain.end(), id) != chain.end()) return nullptr;
    const auto data = detail::stream_bytes(stream, MAX_CMAP_STREAM_BYTES);
    if (!data) {
      add_problem(problems, role.undecodable);
      return nullptr;
    }
    CMap cmap = CMap::parse(*data);
    QPDFObjectHandle dict = stream.getDict();
    guarded(problems, role.damaged, [&] {
      // Any /WMode other than 1 counts as horizontal (0).
      if (const auto wmode = number_of(entry(dict, "/WMode"))) cmap.set_dict_wmode(*wmode == 1 ? 1 : 0);
    });
    guarded(problems, role.damaged, [&] {
      QPDFObjectHandle use = entry(dict, "/UseCMap");
      std::shared_ptr<const CMap> parent;
      // The parent comes first from a /UseCMap name, then from a /UseCMap stream, and only then
      // from a usecmap named inside the CMap data; an unknown predefined name leaves the CMap
      // without a parent.
      if (const auto name = name_of(use)) {
        parent = predefined_cmap(*name);
      } else if (use.isStream()) {
        // Pushed only for the recursive call and popped after it, so `chain` holds just the
        // streams on the current path.
        chain.push_back(id);
        parent = cmap_stream(use, chain, role, problems);
        chain.pop_back();
      } else if (!cmap.usecmap_name().empty()) {
        parent = predefined_cmap(cmap.usecmap_name());
      }
      if (parent) cmap.set_parent(std::move(parent));
    });
    return std::make_shared<const CMap>(std::move(cmap));
  }

  static std::shared_ptr<const CMap> cmap_object(QPDFObjectHandle object, const MapRole& role,
                                                 std::vector<std::string>& problems) {
    std::vector<QPDFObjGen> chain;
    return cmap_stream(object, chain, role, problems);
  }

  static std::vector<EncodedGlyph> copy_of(const EncodingTable& table) { return {table.begin(), table.end()}; }

  // The encoding a symbolic font's program carries, by glyph name.
  static std::vector<EncodedGlyph> program_encoding(QPDFObjectHandle descriptor, std::vector<std::string>& problems) {
    // Starts with 256 empty entries; codes the program leaves unnamed stay empty.
    std::vector<EncodedGlyph> encoding(256);
    // Only Type 1 (/FontFile) and compact (/FontFile3) programs are tried, in that order; a
    // TrueType /FontFile2 is not.
    for (const char* key : {"/FontFile", "/FontFile3"}) {
      QPDFObjectHandle file = entry(descriptor, key);
      if (!file.isStream()) continue;
      const auto program = detail::stream_bytes(file, MAX_FONT_PROGRAM_BYTES);
      // A program that cannot be read adds a problem, but the loop still tries the next key.
      if (!program) add_problem(problems, "embedded font program could not be read - its encoding is unknown");
      const auto names = program ? builtin_encoding(*program) : std::nullopt;
      if (!names) continue;
      for (std::size_t code = 0; code < 256; ++code) {
        if (!(*names)[code].empty()) encoding[code] = {(*names)[code], glyph_name_text((*names)[code])};
      }
      // The first program that carries an encoding is used; later keys are skipped.
      break;
    }
    return encoding;
  }

  // The encoding a font has when it names no base encoding.
  static std::vector<EncodedGlyph> built_in_encoding(FontKind kind, std::optional<StandardFont> standard,
                                                     QPDFObjectHandle descriptor, std::vector<std::string>& problems) {
    // The order is Symbol, then ZapfDingbats, then an empty Type 3 encoding, then a non-standard
    // symbolic font's program encoding, and otherwise the standard encoding.
    if (standard == StandardFont::symbol) return copy_of(base_encoding(BaseEncoding::symbol));
    if (standard == StandardFont::zapf_dingbats) return copy_of(base_encoding(BaseEncoding::zapf_dingbats));
    // A Type 3 font has no encoding but its /Differences.
    if (kind == FontKind::type3) return std::vector<EncodedGlyph>(256);
    if (!standard) {
      std::int64_t flags = 0;
      guarded(problems, "descriptor flags could not be read - standard encoding used", [&] {
        flags = integer_of(entry(descriptor, "/Flags")).value_or(0);
      });
      // A symbolic font's codes mean what its program's encoding says; a
      // non-symbolic font's program carries the standard encoding.
      const bool symbolic = (flags & 4) != 0 && (flags & 32) == 0;
      if (symbolic) return program_encoding(descriptor, problems);
    }
    return copy_of(base_encoding(BaseEncoding::standard));
  }

  static void apply_differences(QPDFObjectHandle differences, bool dingbats, std::vector<EncodedGlyph>& encoding) {
    if (!differences.isArray()) return;
    std::int64_t code = -1;  // no code until the first number
    for (QPDFObjectHandle item : differences.aitems()) {
      if (const auto number = number_of(item)) {
        // A number outside 0–255 resets the code to -1, so the names after it are ignored until
        // the next valid number. A fraction truncates, so 65.7 starts at 65.
        code = *number >= 0 && *number < 256 ? static_cast<std::int64_t>(*number) : -1;
      } else if (const auto name = name_of(item); name && code >= 0 && code < 256) {
        encoding[static_cast<std::size_t>(code)] = {*name, glyph_name_text(*name, dingbats)};
        ++code;
      }
    }
  }

  static void simple_encoding(PdfFont& font, QPDFObjectHandle dict, std::optional<StandardFont> standard,
                              QPDFObjectHandle descriptor) {
    // A recognized base encoding name selects its table; anything else, including no name at all,
    // falls to the font's built-in encoding.
    const auto base = [&](std::optional<std::string> name) {
      const auto named = name ? base_encoding_named(*name) : std::nullopt;
      return named ? copy_of(base_encoding(*named)) : built_in_encoding(font.kind_, standard, descriptor, font.problems_);
    };
    QPDFObjectHandle encoding = entry(dict, "/Encoding");
    if (encoding.isDictionary()) {
      font.encoding_ = base(name_of(entry(encoding, "/BaseEncoding")));
      // /Differences overrides entries of the base table. ZapfDingbats glyph names are read with
      // the dingbats name table.
      apply_differences(entry(encoding, "/Differences"), standard == StandardFont::zapf_dingbats, font.encoding_);
    } else {
      font.encoding_ = base(name_of(encoding));
    }
  }

  // Advances in em for the 256 codes of a simple font.
  static void simple_advances(PdfFont& font, QPDFObjectHandle dict, std::optional<StandardFont> standard,
                              QPDFObjectHandle descriptor) {
    font.advances_.assign(256, NO_WIDTH);
    // For a Type 3 font, only element a of a six-element /FontMatrix is used. With a = 0.01, a
    // width of 50 gives 0.5 em.
    double scale = 0.001;  // glyph space is a thousandth of text space, except in a Type 3 font
    if (font.kind_ == FontKind::type3) {
      guarded(font.problems_, "font matrix could not be read - widths scaled by the default", [&] {
        QPDFObjectHandle matrix = entry(dict, "/FontMatrix");
        if (matrix.isArray() && matrix.getArrayNItems() == 6) {
          if (const auto a = number_of(matrix.getArrayItem(0))) scale = *a;
        }
      });
    }
    std::optional<double> missing;
    guarded(font.problems_, "the width of unlisted codes could not be read - 0 used",
            [&] { missing = number_of(entry(descriptor, "/MissingWidth")); });

    QPDFObjectHandle widths = entry(dict, "/Widths");
    if (widths.isArray()) {
      std::int64_t first = 0;
      guarded(font.problems_, "first code of its widths could not be read - 0 used", [&] {
        first = integer_of(entry(dict, "/FirstChar")).value_or(0);
      });
      const std::int64_t count = widths.getArrayNItems();
      for (std::int64_t code = 0; code < 256; ++code) {
        std::optional<double> width;
        // Only codes from FirstChar to FirstChar+count-1 take a width from the array. With
        // FirstChar 32 and 95 entries, that is codes 32 to 126.
        if (code - first >= 0 && code - first < count) {
          guarded(font.problems_, "widths could not be read - default widths used",
                  [&] { width = number_of(widths.getArrayItem(static_cast<int>(code - first))); });
        }
        // With /Widths present, every code gets a number and none stays NaN: its array entry, else
        // /MissingWidth, else 0, a non-number entry counting as absent.
        font.advances_[static_cast<std::size_t>(code)] = width.value_or(missing.value_or(0)) * scale;
      }
      return;
    }
    // Without /Widths, a standard font takes its width by the encoding's glyph name, other fonts
    // take /MissingWidth, and codes with neither stay NaN, so advance() gives none.
    const FontMetrics* metrics = standard ? &standard_metrics(*standard) : nullptr;
    for (std::size_t code = 0; code < 256; ++code) {
      std::optional<double> width = missing;
      if (metrics && code < font.encoding_.size()) {
        const auto it = metrics->widths.find(font.encoding_[code].name);
        if (it != metrics->widths.end()) width = it->second;
      }
      if (width) font.advances_[code] = *width * scale;
    }
  }

  static std::shared_ptr<PdfFont::Program> program_of(QPDFObjectHandle descriptor) {
    // The first stream found wins, in the order TrueType, compact, Type 1. Only the handle and
    // /FontName are kept; the data is read later by Program::read.
    for (const char* key : {"/FontFile2", "/FontFile3", "/FontFile"}) {
      QPDFObjectHandle file = entry(descriptor, key);
      if (!file.isStream()) continue;
      auto program = std::make_shared<PdfFont::Program>();
      program->file = file;
      if (auto name = name_of(entry(descriptor, "/FontName"))) program->name = std::move(*name);
      return program;
    }
    return nullptr;
  }

  // The order of steps matters: the descriptor feeds the encoding (flags and program encoding),
  // and the encoding feeds the widths (standard metrics are looked up by glyph name).
  static void load_simple(PdfFont& font, QPDFObjectHandle dict) {
    const auto standard = standard_font(font.base_font_);
    QPDFObjectHandle descriptor = QPDFObjectHandle::newNull();
    auto& problems = font.problems_;
    guarded(problems, "descriptor could not be read - its metrics and program are not used",
            [&] { descriptor = entry(dict, "/FontDescriptor"); });
    guarded(problems, "encoding could not be read - codes have no meaning but ToUnicode's",
            [&] { simple_encoding(font, dict, standard, descriptor); });
    // Restores 256 entries after a step that threw partway, so encoding_ always covers every
    // one-byte code.
    if (font.encoding_.size() != 256) font.encoding_.assign(256, EncodedGlyph{});
    guarded(problems, "widths could not be read - default widths used",
            [&] { simple_advances(font, dict, standard, descriptor); });
    if (font.advances_.size() != 256) font.advances_.assign(256, NO_WIDTH);
    guarded(problems, "embedded font program could not be found - its glyph names are not used",
            [&] { font.program_ = program_of(descriptor); });
  }

  // For example, Registry "Adobe" and Ordering "Japan1" give "Adobe-Japan1". Either part missing
  // or not a string gives an empty name.
  static std::string collection_of(QPDFObjectHandle cid_font) {
    QPDFObjectHandle info = entry(cid_font, "/CIDSystemInfo");
    QPDFObjectHandle registry = entry(info, "/Registry");
    QPDFObjectHandle ordering = entry(info, "/Ordering");
    if (!registry.isString() || !ordering.isString()) return {};
    return registry.getStringValue() + "-" + ordering.getStringValue();
  }

  static void load_composite(PdfFont& font, QPDFObjectHandle dict) {
    auto& problems = font.problems_;
    guarded(problems, ENCODING_CMAP.undecodable, [&] {
      QPDFObjectHandle encoding = entry(dict, "/Encoding");
      if (const auto name = name_of(encoding)) {
        font.cmap_ = predefined_cmap(*name);
        // An unknown predefined CMap: two-byte identity is the usual guess,
        // vertical when the name says so.
        const bool vertical = name->size() >= 2 && name->compare(name->size() - 2, 2, "-V") == 0;
        if (!font.cmap_) font.cmap_ = predefined_cmap(vertical ? "Identity-V" : "Identity-H");
      } else {
        font.cmap_ = cmap_object(encoding, ENCODING_CMAP, problems);
      }
    });
    // Covers a stream CMap that could not be read and any throw in the step above.
    if (!font.cmap_) font.cmap_ = predefined_cmap("Identity-H");

    QPDFObjectHandle cid_font = QPDFObjectHandle::newNull();
    guarded(problems, "descendant font could not be read - default widths used", [&] {
      QPDFObjectHandle descendants = entry(dict, "/DescendantFonts");
      // Only the first descendant is used; a bare dictionary in place of the array is accepted
      // too.
      if (descendants.isArray() && descendants.getArrayNItems() > 0) {
        cid_font = descendants.getArrayItem(0);
      } else if (descendants.isDictionary()) {
        cid_font = descendants;
      }
    });
    guarded(problems, "widths could not be read - default widths used", [&] {
      font.metrics_ = CidMetrics::read(cid_font, problems);
    });
    guarded(problems, "embedded font program could not be found - its glyph names are not used", [&] {
      font.program_ = program_of(entry(cid_font, "/FontDescriptor"));
      // Only a CIDFontType2 (TrueType) program takes a CID-to-glyph map; others keep a null map,
      // so Program::read skips it.
      if (font.program_ && name_of(entry(cid_font, "/Subtype")) == "CIDFontType2") {
        font.program_->cid_to_gid = entry(cid_font, "/CIDToGIDMap");
      }
    });
    guarded(problems, "character collection could not be read - CIDs have no meaning but ToUnicode's", [&] {
      std::string collection = collection_of(cid_font);
      // When the CID font names no collection, the CMap's collection is used instead.
      if (collection.empty()) collection = font.cmap_->collection();
      // An Identity collection's CIDs are glyph numbers of one font: they stand for nothing.
      if (!collection.empty() && collection.find("Identity") == std::string::npos) {
        font.collection_ = collection_text(collection);
      }
    });
  }

  static std::shared_ptr<const PdfFont> load(QPDFObjectHandle dict, const InstalledFaceLookup& installed) {
    bool is_dict = false;
    try {
      is_dict = dict.isDictionary();
    } catch (const std::exception&) {
      // An unresolvable object is no dictionary either: the throw below tells the caller.
    }
    // The only throw out of loading: anything short of a non-dictionary is recorded as a problem
    // instead.
    if (!is_dict) throw std::invalid_argument("a font resource is not a dictionary");

    auto font = std::make_shared<PdfFont>(PdfFont::Token{});
    auto& problems = font->problems_;
    guarded(problems, "font type could not be read - read as Type 1",
            [&] { font->kind_ = kind_named(name_of(dict.getKey("/Subtype"))); });
    guarded(problems, "font name could not be read",
            [&] { font->base_font_ = name_of(dict.getKey("/BaseFont")).value_or(""); });
    if (font->kind_ == FontKind::type0) {
      load_composite(*font, dict);
    } else {
      load_simple(*font, dict);
    }
    // Read last and for both kinds; unicode() consults it before any other source.
    guarded(problems, TO_UNICODE.undecodable,
            [&] { font->to_unicode_ = cmap_object(dict.getKey("/ToUnicode"), TO_UNICODE, problems); });
    // Attached after loading, since program_of creates the Program without the lookup.
    if (font->program_) font->program_->installed = installed;
    return font;
  }
};

std::shared_ptr<const PdfFont> PdfFont::load(QPDFObjectHandle font_dict, const InstalledFaceLookup& installed) {
  return FontReader::load(font_dict, installed);
}

// A copy, so the program's line can be added without changing the font. That line exists only
// after program_unicode has read the program.
std::vector<std::string> PdfFont::problems() const {
  std::vector<std::string> all = problems_;
  // The program is read when a code first needs it; until then it has no problem to tell.
  if (program_ && !program_->problem.empty()) add_problem(all, program_->problem);
  return all;
}

std::vector<CharCode> PdfFont::decode(std::string_view bytes) const {
  if (cmap_) return cmap_->decode(bytes);
  std::vector<CharCode> codes;
  codes.reserve(bytes.size());
  // Without a CMap, each byte is one code of length 1.
  for (char b : bytes) codes.push_back(CharCode{static_cast<std::uint8_t>(b), 1});
  return codes;
}

bool PdfFont::multibyte() const { return cmap_ && cmap_->multibyte(); }

bool PdfFont::vertical() const { return cmap_ && cmap_->vertical(); }

std::uint32_t PdfFont::cid(std::uint32_t code) const { return cmap_ ? cmap_->cid(code) : code; }

std::optional<std::u32string> PdfFont::unicode(std::uint32_t code) const {
  if (to_unicode_) {
    // An empty ToUnicode entry counts as none and falls through to the other sources.
    if (auto text = to_unicode_->unicode(code); text && !text->empty()) return text;
  }
  if (!cmap_) return encoding_unicode(code);
  // Type 0 order: the CMap's own Unicode meaning (a Unicode CMap), then the CID's character in the
  // collection, else none.
  if (auto text = cmap_->code_unicode(code)) return text;
  if (collection_) return collection_->text(cmap_->cid(code));
  return std::nullopt;
}

std::optional<std::u32string> PdfFont::encoding_unicode(std::uint32_t code) const {
  if (code >= encoding_.size() || encoding_[code].text.empty()) return std::nullopt;
  return encoding_[code].text;
}

std::optional<std::u32string> PdfFont::program_unicode(std::uint32_t code) const {
  if (!program_) return std::nullopt;
  Program& program = *program_;
  std::call_once(program.once, [&] { program.read(); });
  std::uint32_t glyph = 0;
  if (cmap_) {
    // A CID is the glyph number itself unless a map says otherwise; so it is
    // for a CFF program too, which FreeType indexes by CID when CID-keyed.
    glyph = cmap_->cid(code);
    if (program.gid_map) {
      const std::string& map = *program.gid_map;
      // CID 3 reads bytes 6 and 7. A map too short for the CID gives none rather than guessing.
      const std::size_t at = std::size_t{glyph} * 2;
      if (at + 1 >= map.size()) return std::nullopt;
      glyph = static_cast<std::uint32_t>(static_cast<unsigned char>(map[at]) << 8 | static_cast<unsigned char>(map[at + 1]));
    }
  } else {
    if (code >= 256) return std::nullopt;
    // A simple code is looked up by its encoding's glyph name first, then by the program's own
    // code mapping.
    if (code < encoding_.size() && !encoding_[code].name.empty()) glyph = program.glyphs.named_glyph(encoding_[code].name);
    if (glyph == 0) glyph = program.glyphs.code_glyph(static_cast<std::uint8_t>(code));
  }
  // Glyph 0 (.notdef) stands for nothing.
  if (glyph == 0) return std::nullopt;
  std::u32string text = program.glyphs.text(glyph);
  if (text.empty()) {
    // Only when the program names no text for the glyph is the installed face opened to read its
    // shape.
    if (const ShapeReader* shapes = program.shape_reader()) text = shapes->text(glyph);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<double> PdfFont::advance(std::uint32_t code) const {
  // A Type 0 font always gives a width: the CID's width in thousandths, so 500 gives 0.5 em.
  if (cmap_) return metrics_.width(cmap_->cid(code)) / 1000;
  if (code >= advances_.size() || std::isnan(advances_[code])) return std::nullopt;
  return advances_[code];
}

// With the default w1y of -1000, this gives 1 em downwards.
double PdfFont::vertical_advance(std::uint32_t code) const { return -metrics_.vertical(cid(code)).w1y / 1000; }

std::pair<std::optional<double>, double> PdfFont::position_vector(std::uint32_t code) const {
  const VerticalMetric metric = metrics_.vertical(cid(code));
  return {metric.vx, metric.vy};
}

std::shared_ptr<const PdfFont> FontLoader::font(std::optional<int> object_number, QPDFObjectHandle font_dict) {
  // A direct font has no object number to key it by, so it is loaded anew and not cached.
  if (!object_number) return PdfFont::load(font_dict, installed_);
  if (auto it = by_object_.find(*object_number); it != by_object_.end()) return it->second;
  // If loading throws, the exception leaves before emplace, so nothing is cached and the next call
  // tries again.
  auto font = PdfFont::load(font_dict, installed_);
  by_object_.emplace(*object_number, font);
  return font;
}

}  // namespace qd::pdf
