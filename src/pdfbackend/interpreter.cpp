/*
 * Runs a page's content streams. render_contents resets the graphics state and loads the resource
 * dictionary. execute decodes and joins the streams, tokenizes them once and keeps operands on a
 * stack until an operator arrives. dispatch maps each operator to a Code and an operand count, and
 * call updates the graphics and text state or hands paths, clips, text, images and tags to the
 * Collector. A form XObject is drawn by a sub-interpreter that shares the parser, the collector
 * and the page budget. Failures become problems on the collector and cost only the stream,
 * resource entry or operator involved.
 */
#include "pdfbackend/interpreter.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "pdfbackend/read_problems.h"

namespace qd::pdf {

// Several PDF operators share one code (F with f, W* with W, SCN with SC, scn with sc). unseen
// marks dispatch cache slots not looked up yet; ignored operators have their operands consumed and
// do nothing else.
enum class Interpreter::Code : std::uint8_t {
  unseen,  // not looked up yet
  none,    // no handler: the operands stay
  ignored, // handled by doing nothing the collector depends on
  q, Q, cm, m, l, c, v, y, h, re,
  S, s, f, fstar, B, Bstar, b, bstar, n, W,
  CS, cs, SC, sc, G, g, RG, rg, K, k,
  BT, ET, Tc, Tw, Tz, TL, Tf, Tr, Ts, Td, TD, Tm, Tstar,
  Tj, TJ, quote, dquote, Do, EI, sh, BDC, BMC, EMC, tag,
};

namespace {

// More saved states than any real page needs; beyond it q and Q only count,
// so that a stream of millions of q cannot exhaust memory.
constexpr std::size_t MAX_SAVED_STATES = 4096;
// Operands no operator takes pile up only in broken content; the oldest go.
constexpr std::size_t MAX_OPERANDS = 8192;
// No colour space has more components (DeviceN allows 32 colorants); a larger
// count read from a file would make every colour value that large.
constexpr int MAX_COMPONENTS = 32;

// Integer and real operands both become double; any other operand throws invalid_argument, which
// execute records as that operator being skipped.
double number(const Operand& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  throw std::invalid_argument("operand is not a number");
}

// Returns the name's text as the tokenizer stored it; fonts_, xobjects_ and spaces_ are keyed the
// same way, without a leading slash.
const std::string& name_of(const Operand& v) {
  if (const auto* n = std::get_if<Name>(&v)) return n->text;
  throw std::invalid_argument("operand is not a name");
}

const std::string& bytes_of(const Operand& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  throw std::invalid_argument("operand is not a string");
}

// Reads args[0] to args[5] in operand order; cm and Tm dispatch with six operands, so execute has
// already ensured all six are present.
Matrix matrix_of(const std::vector<Operand>& args) {
  return {number(args[0]), number(args[1]), number(args[2]),
          number(args[3]), number(args[4]), number(args[5])};
}

// Built once on first use. Separation, Indexed and Pattern take one operand, so scn in a Pattern
// space consumes exactly the pattern name.
const std::map<std::string, ColorSpace>& predefined_spaces() {
  static const std::map<std::string, ColorSpace> spaces = [] {
    std::map<std::string, ColorSpace> m;
    for (const char* n : {"DeviceGray", "CalGray", "Separation", "Indexed", "Pattern"}) m[n] = {n, 1};
    for (const char* n : {"DeviceRGB", "CalRGB", "Lab"}) m[n] = {n, 3};
    m["DeviceCMYK"] = {"DeviceCMYK", 4};
    return m;
  }();
  return spaces;
}

// Non-numeric values give nullopt, so callers treat a malformed entry as absent rather than
// failing.
std::optional<double> num(QPDFObjectHandle v) {
  if (v.isInteger() || v.isReal()) return v.getNumericValue();
  return std::nullopt;
}

// Exactly four numbers or nothing; a shorter array or one holding a non-number gives nullopt, and
// /BBox is then treated as unreadable.
std::optional<std::array<double, 4>> four_numbers(QPDFObjectHandle v) {
  if (!v.isArray() || v.getArrayNItems() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (int i = 0; i < 4; ++i) {
    const auto x = num(v.getArrayItem(i));
    if (!x) return std::nullopt;
    out[static_cast<std::size_t>(i)] = *x;
  }
  return out;
}

// Same rule with six numbers; draw_xobject uses IDENTITY when /Matrix is missing or malformed.
std::optional<Matrix> six_numbers(QPDFObjectHandle v) {
  if (!v.isArray() || v.getArrayNItems() != 6) return std::nullopt;
  Matrix out{};
  for (int i = 0; i < 6; ++i) {
    const auto x = num(v.getArrayItem(i));
    if (!x) return std::nullopt;
    out[static_cast<std::size_t>(i)] = *x;
  }
  return out;
}

// Direct objects have no object number, so they give nullopt.
std::optional<int> object_number(QPDFObjectHandle v) {
  if (!v.isIndirect()) return std::nullopt;
  return v.getObjectID();
}

// The family is the first array element, or the definition itself when it is a bare name;
// substr(1) drops the slash qpdf keeps. ICCBased takes /N from its stream, defaulting to 3 and
// capped, e.g. /N 40 gives 32, /N 0 keeps 3, /N 2.7 truncates to 2. DeviceN counts its colorant
// names, clamped to 1..32. Any other family must be predefined, otherwise it throws.
ColorSpace color_space_of(QPDFObjectHandle definition) {
  QPDFObjectHandle family = definition.isArray() && definition.getArrayNItems() > 0 ? definition.getArrayItem(0) : definition;
  if (!family.isName()) throw std::invalid_argument("colour space without a family name");
  const std::string name = family.getName().substr(1);
  if (name == "ICCBased" && definition.isArray() && definition.getArrayNItems() >= 2) {
    QPDFObjectHandle stream = definition.getArrayItem(1);
    int n = 3;
    if (stream.isStream()) {
      const auto given = num(stream.getDict().getKey("/N"));
      if (given && *given >= 1) n = static_cast<int>(std::min(*given, double{MAX_COMPONENTS}));
    }
    return {"ICCBased", n};
  }
  if (name == "DeviceN" && definition.isArray() && definition.getArrayNItems() >= 2) {
    QPDFObjectHandle names = definition.getArrayItem(1);
    return {"DeviceN", names.isArray() ? std::clamp(names.getArrayNItems(), 1, MAX_COMPONENTS) : 1};
  }
  const auto& predefined = predefined_spaces();
  const auto it = predefined.find(name);
  if (it == predefined.end()) throw std::invalid_argument("unknown colour space family");
  return it->second;
}

// Why a content stream gave no data: past what the page may still decode,
// or undecodable.
std::string lost_stream(QPDFObjectHandle stream, std::size_t budget) {
  std::string problem = "content stream";
  // Only indirect streams have an object number worth naming; a direct stream is reported just as
  // "content stream".
  if (stream.isIndirect()) {
    problem += " ";
    problem += std::to_string(stream.getObjectID());
  }
  if (!detail::decoded_size(stream, budget)) {
    problem += " is larger than a page may decode - what it draws is lost";
  } else {
    problem += " could not be decoded - what it draws is lost";
  }
  return problem;
}

// A content stream decoded only up to damage in its data.
std::string cut_stream(QPDFObjectHandle stream) {
  std::string problem = "content stream";
  if (stream.isIndirect()) {
    problem += " ";
    problem += std::to_string(stream.getObjectID());
  }
  problem += " is damaged part-way - what it draws after the damage is lost";
  return problem;
}

// qpdf's UTF-8 result is widened to UTF-32 code points for the collector.
std::u32string text_string(QPDFObjectHandle value) {
  // qpdf reads UTF-16 with a byte order mark and PDFDocEncoding otherwise.
  return qd::text::utf8_to_u32(value.getUTF8Value());
}

// Only a string /ActualText counts; a missing key or another type gives no replacement.
std::optional<std::u32string> actual_text(QPDFObjectHandle props) {
  if (!props.isDictionary()) return std::nullopt;
  QPDFObjectHandle text = props.getKey("/ActualText");
  if (!text.isString()) return std::nullopt;
  return text_string(text);
}

// Inline property lists arrive as tokenized bytes; wrapping them in a qpdf string applies the same
// byte order mark and PDFDocEncoding decoding as the resource form.
std::optional<std::u32string> actual_text(const Dict& props) {
  const Operand* text = props.find("ActualText");
  if (!text) return std::nullopt;
  if (const auto* bytes = std::get_if<std::string>(text)) {
    return text_string(QPDFObjectHandle::newString(*bytes));
  }
  return std::nullopt;
}

}  // namespace

// Depth 0 and a fresh PageBudget: every top-level interpreter starts its own page allowance.
Interpreter::Interpreter(ParserState& parser, Collector& collector)
    : Interpreter(parser, collector, 0, std::make_shared<PageBudget>()) {}

// The budget is shared by pointer, so decoded content bytes and form draws are counted across the
// page and all forms it draws.
Interpreter::Interpreter(ParserState& parser, Collector& collector, int depth, std::shared_ptr<PageBudget> budget)
    : parser_(parser), collector_(collector), depth_(depth), budget_(std::move(budget)) {}

// The child's ancestor list is this interpreter's ancestors plus every stream it has executed;
// execute skips any stream on that list, so a form that draws itself, directly or through other
// forms, stops there.
Interpreter Interpreter::subinterp() const {
  Interpreter sub(parser_, collector_, depth_ + 1, budget_);
  sub.parent_stream_ids_ = parent_stream_ids_;
  sub.parent_stream_ids_.insert(sub.parent_stream_ids_.end(), stream_ids_.begin(), stream_ids_.end());
  return sub;
}

// Resources are loaded before execution so that Tf, Do, cs and BDC see this content's names;
// collector_.ctm is kept equal to gs_.ctm from the start.
void Interpreter::render_contents(QPDFObjectHandle resources, const std::vector<QPDFObjectHandle>& streams,
                                  const Matrix& ctm) {
  init_resources(resources);
  gs_ = GraphicsState{};
  gs_.ctm = ctm;
  collector_.ctm = ctm;
  saved_.clear();
  unsaved_q_ = 0;
  path_.clear();
  execute(streams);
}

// spaces_ restarts from the predefined families so that named spaces from a previously loaded
// dictionary do not carry over.
void Interpreter::init_resources(QPDFObjectHandle resources) {
  resources_ = resources;
  fonts_.clear();
  xobjects_.clear();
  spaces_ = predefined_spaces();
  try {
    // Resources that are not a dictionary leave no fonts or XObjects and only predefined colour
    // spaces.
    if (!resources.isDictionary()) return;
  } catch (const std::exception&) {
    add_problem(collector_.problems, "resources could not be read - the fonts, images and colours they name are lost");
    return;
  }
  // Each top-level entry has its own try, so a failing /ColorSpace still leaves /Font and /XObject
  // loaded.
  for (auto [key, value] : resources.ditems()) {
    try {
      if (key == "/Font" && value.isDictionary()) {
        for (auto [fkey, fref] : value.ditems()) {
          // Each font has its own try, so one unreadable font drops only its own name.
          try {
            const auto objid = object_number(fref);
            auto font = parser_.fonts.font(objid, fref);
            if (!font) continue;
            fonts_[fkey.substr(1)] = font;
            // FontInfo is built once per loaded font per parser, keyed by its pointer; the entry
            // also holds the font, which keeps the object behind that key alive.
            if (!parser_.fontinfo.count(font.get())) {
              std::shared_ptr<const FontInfo> info;
              try {
                info = std::make_shared<const FontInfo>(make_font_info(objid, fref));
              } catch (const std::exception&) {
                // The fallback is a copy of FALLBACK with a note added, so the shared default
                // itself stays without problems.
                FontInfo fallback = detail::FALLBACK;
                fallback.problems.emplace_back("name and metrics could not be read - defaults used");
                info = std::make_shared<const FontInfo>(std::move(fallback));
              }
              parser_.fontinfo[font.get()] = FontInfoEntry{font, info};
            }
          } catch (const std::exception&) {
            // The font stays out of fonts_: Tf tells of it when text is shown in it.
          }
        }
      } else if (key == "/ColorSpace" && value.isDictionary()) {
        for (auto [ckey, definition] : value.ditems()) {
          // color_space_of throws for an unknown family; that ends this loop, so spaces listed
          // after the bad one are lost and earlier ones are kept.
          spaces_[ckey.substr(1)] = color_space_of(definition);
        }
      } else if (key == "/XObject" && value.isDictionary()) {
        // XObjects are stored unchecked; draw_xobject checks the type when Do uses them.
        for (auto [xkey, xobj] : value.ditems()) xobjects_[xkey.substr(1)] = xobj;
      }
    } catch (const std::exception&) {
      // The rest of this entry is lost; the other entries still count.
      std::string problem = "resources ";
      problem += key;
      problem += " could not be read in full - some of what they name is lost";
      add_problem(collector_.problems, std::move(problem));
    }
  }
}

// All streams are decoded first and joined with a newline so that a token ending one stream cannot
// merge with the next stream's first token; one tokenizer pass then lets operands and operators
// span stream boundaries.
void Interpreter::execute(const std::vector<QPDFObjectHandle>& streams) {
  std::string data;
  bool any = false;
  for (QPDFObjectHandle stream : streams) {
    try {
      if (!stream.isStream()) continue;
      const QPDFObjGen id = stream.getObjGen();
      // Object number 0 marks a direct stream, which cannot recur through a form and is not
      // tracked.
      if (id.getObj() != 0) {
        // A stream an ancestor is already executing is skipped without a problem.
        if (std::find(parent_stream_ids_.begin(), parent_stream_ids_.end(), id) != parent_stream_ids_.end()) {
          continue;
        }
        stream_ids_.push_back(id);
      }
      // A filter that breaks part-way gives what it decoded before the break,
      // and tells it only as a warning of the parser's.
      QPDF* owner = stream.getOwningQPDF();
      // Comparing the parser's warning count before and after decoding is how a partial decode is
      // detected.
      const std::size_t warnings_before = owner ? owner->numWarnings() : 0;
      // Decoding is bounded by what the page still has left; nullopt means the stream is over that
      // budget or undecodable.
      auto bytes = detail::stream_bytes(stream, budget_->content_bytes);
      if (!bytes) {
        add_problem(collector_.problems, lost_stream(stream, budget_->content_bytes));
        continue;
      }
      if (owner && owner->numWarnings() > warnings_before) add_problem(collector_.problems, cut_stream(stream));
      // Later streams and forms on the same page decode against what remains.
      budget_->content_bytes -= bytes->size();
      if (any) data += '\n';
      data += *bytes;
      any = true;
    } catch (const std::exception&) {
      add_problem(collector_.problems, "a content stream could not be read - what it draws is lost");
    }
  }
  if (!any) return;

  Tokenizer tokenizer(data);
  Token token;
  std::vector<Operand> args;
  while (tokenizer.next(token)) {
    const Op* op = std::get_if<Op>(&token);
    if (!op) {
      // At the cap, the oldest half is dropped before the push, e.g. 8192 stacked operands become
      // 4096, then 4097.
      if (operands_.size() >= MAX_OPERANDS) {
        operands_.erase(operands_.begin(), operands_.begin() + static_cast<std::ptrdiff_t>(MAX_OPERANDS / 2));
      }
      operands_.push_back(std::move(token));
      continue;
    }
    const Dispatch& d = dispatch(*op);
    // An unhandled operator consumes nothing; its operands stay under whatever the next operator
    // pushes.
    if (d.code == Code::none) continue;
    args.clear();
    // The last nargs operands are moved out in order. With too few, those present are still
    // removed and the operator is skipped, e.g. three numbers before re are discarded and nothing
    // is drawn. Operators with nargs 0, such as SC and sc, leave the stack for their handler.
    if (d.nargs > 0) {
      const std::size_t want = static_cast<std::size_t>(d.nargs);
      const std::size_t take = std::min(want, operands_.size());
      auto first = operands_.end() - static_cast<std::ptrdiff_t>(take);
      std::move(first, operands_.end(), std::back_inserter(args));
      operands_.erase(first, operands_.end());
      if (take != want) continue;
    }
    try {
      call(d.code, args);
    } catch (const std::exception&) {
      // One broken operator costs only itself.
      std::string problem = "operator ";
      problem += op->name();
      problem += " could not be applied - skipped";
      add_problem(collector_.problems, std::move(problem));
    }
  }
}

// The cache is indexed by operator id and grows with unseen slots; each id is resolved through the
// name table once and afterwards served from its slot.
const Interpreter::Dispatch& Interpreter::dispatch(Op op) {
  if (op.id() >= dispatch_cache_.size()) dispatch_cache_.resize(op.id() + 1, Dispatch{Code::unseen, 0});
  Dispatch& entry = dispatch_cache_[op.id()];
  if (entry.code != Code::unseen) return entry;
  static const std::unordered_map<std::string, Dispatch> table = {
      {"q", {Code::q, 0}},       {"Q", {Code::Q, 0}},         {"cm", {Code::cm, 6}},
      {"m", {Code::m, 2}},       {"l", {Code::l, 2}},         {"c", {Code::c, 6}},
      {"v", {Code::v, 4}},       {"y", {Code::y, 4}},         {"h", {Code::h, 0}},
      {"re", {Code::re, 4}},     {"S", {Code::S, 0}},         {"s", {Code::s, 0}},
      {"f", {Code::f, 0}},       {"F", {Code::f, 0}},         {"f*", {Code::fstar, 0}},
      {"B", {Code::B, 0}},       {"B*", {Code::Bstar, 0}},    {"b", {Code::b, 0}},
      {"b*", {Code::bstar, 0}},  {"n", {Code::n, 0}},         {"W", {Code::W, 0}},
      {"W*", {Code::W, 0}},      {"CS", {Code::CS, 1}},       {"cs", {Code::cs, 1}},
      {"SC", {Code::SC, 0}},     {"SCN", {Code::SC, 0}},      {"sc", {Code::sc, 0}},
      {"scn", {Code::sc, 0}},    {"G", {Code::G, 1}},         {"g", {Code::g, 1}},
      {"RG", {Code::RG, 3}},     {"rg", {Code::rg, 3}},       {"K", {Code::K, 4}},
      {"k", {Code::k, 4}},       {"BT", {Code::BT, 0}},       {"ET", {Code::ET, 0}},
      {"Tc", {Code::Tc, 1}},     {"Tw", {Code::Tw, 1}},       {"Tz", {Code::Tz, 1}},
      {"TL", {Code::TL, 1}},     {"Tf", {Code::Tf, 2}},       {"Tr", {Code::Tr, 1}},
      {"Ts", {Code::Ts, 1}},     {"Td", {Code::Td, 2}},       {"TD", {Code::TD, 2}},
      {"Tm", {Code::Tm, 6}},     {"T*", {Code::Tstar, 0}},    {"Tj", {Code::Tj, 1}},
      {"TJ", {Code::TJ, 1}},     {"'", {Code::quote, 1}},     {"\"", {Code::dquote, 3}},
      {"Do", {Code::Do, 1}},     {"EI", {Code::EI, 1}},       {"sh", {Code::sh, 1}},
      {"BDC", {Code::BDC, 2}},   {"BMC", {Code::BMC, 1}},     {"EMC", {Code::EMC, 0}},
      {"MP", {Code::tag, 1}},    {"DP", {Code::tag, 2}},      {"gs", {Code::ignored, 1}},
      {"w", {Code::ignored, 1}}, {"J", {Code::ignored, 1}},   {"j", {Code::ignored, 1}},
      {"M", {Code::ignored, 1}}, {"d", {Code::ignored, 2}},   {"ri", {Code::ignored, 1}},
      {"i", {Code::ignored, 1}}, {"d0", {Code::ignored, 2}},  {"d1", {Code::ignored, 6}},
      {"BX", {Code::ignored, 0}}, {"EX", {Code::ignored, 0}},
  };
  const auto it = table.find(op.name());
  // Unknown names are cached as none, so repeated unknown operators skip the table lookup too.
  entry = it == table.end() ? Dispatch{Code::none, 0} : it->second;
  return entry;
}

// W and W* only mark the clip; it takes effect at the next painting operator or n, as the path's
// bounding box intersected with the current clip. When path_box yields nothing, the clip is
// unchanged.
void Interpreter::apply_pending_clip() {
  if (!clip_pending_) return;
  clip_pending_ = false;
  if (const auto box = collector_.path_box(path_)) collector_.intersect_clip(*box);
}

// The clip is applied before painting, and the path is cleared after it, so each painting operator
// consumes the current path exactly once.
void Interpreter::paint(bool stroke, bool fill, bool even_odd) {
  apply_pending_clip();
  collector_.paint_path(gs_.colors, stroke, fill, even_odd, path_);
  path_.clear();
}

// Moves to the next line as if by Td with (0, -leading) in line-matrix space, e.g. an identity
// line matrix and leading 12 lower m[5] by 12; the pen restarts at the line origin.
void Interpreter::next_line() {
  TextState& t = gs_.text;
  auto& m = t.line_matrix;
  m[4] += -t.leading * m[2];
  m[5] += -t.leading * m[3];
  t.pen_x = t.pen_y = 0;
}

// Text is dropped only before any Tf, since Tf always sets a font, falling back to the default
// one.
void Interpreter::show(const std::vector<TextElement>& seq) {
  if (!gs_.text.font) return;
  collector_.render_string(gs_.text, seq, gs_.colors);
}

// Reads as many stacked operands as the current space has components: names set the pattern,
// numbers become values, and other operand types are consumed without effect. In a one-component
// Pattern space, "1 0 0 /P scn" takes only /P, and the three numbers remain stacked.
void Interpreter::set_color(bool stroking) {
  const ColorSpace& space = stroking ? gs_.colors.scs : gs_.colors.ncs;
  // A negative component count is treated as zero, so nothing is consumed and an empty value is
  // set.
  const std::size_t n = static_cast<std::size_t>(std::max(0, space.ncomponents));
  const std::size_t take = std::min(n, operands_.size());
  const bool complete = take == n;  // too few: consumed but not applied, as for any operator
  ColorValue value;
  value.values.clear();
  value.scalar = false;
  for (auto it = operands_.end() - static_cast<std::ptrdiff_t>(take); it != operands_.end(); ++it) {
    if (const auto* nm = std::get_if<Name>(&*it)) {
      value.pattern = nm->text;
    } else if (std::holds_alternative<std::int64_t>(*it) || std::holds_alternative<double>(*it)) {
      value.values.push_back(number(*it));
    }
  }
  operands_.erase(operands_.end() - static_cast<std::ptrdiff_t>(take), operands_.end());
  if (complete) (stroking ? gs_.colors.scolor : gs_.colors.ncolor) = std::move(value);
}

// An unknown name or a non-stream XObject draws nothing and records no problem.
void Interpreter::draw_xobject(const std::string& name) {
  const auto it = xobjects_.find(name);
  if (it == xobjects_.end()) return;
  QPDFObjectHandle xobj = it->second;
  if (!xobj.isStream()) return;
  QPDFObjectHandle dict = xobj.getDict();
  QPDFObjectHandle subtype = dict.getKey("/Subtype");
  if (subtype.isNameAndEquals("/Form") && dict.hasKey("/BBox")) {
    // Forms past the depth limit, or beyond the page's shared form allowance, are skipped
    // silently; each form drawn spends one from that allowance.
    if (depth_ + 1 >= MAX_FORM_DEPTH || budget_->form_draws == 0) return;
    --budget_->form_draws;
    const Matrix matrix = six_numbers(dict.getKey("/Matrix")).value_or(IDENTITY);
    const auto bbox = four_numbers(dict.getKey("/BBox"));
    // An unreadable box clips nothing, but the figure is still one level.
    collector_.begin_figure(bbox.value_or(Box{0, 0, 1, 1}), bbox ? matrix : IDENTITY);
    // A form without its own resources uses those of the content drawing it.
    QPDFObjectHandle resources = dict.getKey("/Resources");
    if (!resources.isDictionary()) resources = resources_;
    try {
      Interpreter sub = subinterp();
      // The form's content runs under its /Matrix applied before the caller's CTM.
      sub.render_contents(resources, {xobj}, detail::mat_mul(matrix, gs_.ctm));
    } catch (const std::exception&) {
      std::string problem = "form ";
      problem += name;
      problem += " could not be drawn in full - the rest of it is lost";
      add_problem(collector_.problems, std::move(problem));
    }
    collector_.end_figure();  // restores the CTM and clip of the caller
  } else if (subtype.isNameAndEquals("/Image") && dict.hasKey("/Width") && dict.hasKey("/Height")) {
    // An image of unreadable size is still rendered; only a problem is added.
    const ImageTraits traits = image_traits(xobj);
    if (!(traits.width > 0 && traits.height > 0)) {
      std::string problem = "image ";
      problem += name;
      problem += ": size could not be read - its box is the only size known";
      add_problem(collector_.problems, std::move(problem));
    }
    // Images occupy the unit square of the current CTM, so they are framed with a unit box and no
    // extra matrix.
    collector_.begin_figure(Box{0, 0, 1, 1}, IDENTITY);
    collector_.render_image(name, traits, object_number(xobj));
    collector_.end_figure();
  }
}

// Inline images need a width and a height, under either the abbreviated or the full key; they get
// a generated name and no object number.
void Interpreter::draw_inline_image(const InlineImage& image) {
  const bool sized = (image.dict.find("W") || image.dict.find("Width")) &&
                     (image.dict.find("H") || image.dict.find("Height"));
  if (!sized) return;
  collector_.begin_figure(Box{0, 0, 1, 1}, IDENTITY);
  collector_.render_image(collector_.next_inline_name(), image_traits(image), std::nullopt);
  collector_.end_figure();
}

// The property operand is either a name looked up in the resources' /Properties, or an inline
// dictionary. A read failure still opens the tag, without replacement text, so the matching EMC
// stays paired.
void Interpreter::begin_marked(const Operand& properties) {
  std::optional<std::u32string> replacement;
  try {
    if (const auto* name = std::get_if<Name>(&properties)) {
      if (resources_.isDictionary()) {
        QPDFObjectHandle props = resources_.getKey("/Properties");
        if (props.isDictionary()) replacement = actual_text(props.getKey("/" + name->text));
      }
    } else if (const auto* dict = std::get_if<Dict>(&properties)) {
      replacement = actual_text(*dict);
    }
  } catch (const std::exception&) {
    add_problem(collector_.problems, "marked content properties could not be read - its replacement text is not used");
    replacement.reset();
  }
  collector_.begin_tag(std::move(replacement));
}

// For operators with a nonzero count, execute passes exactly nargs operands, so every args index
// used below is in range.
void Interpreter::call(Code code, std::vector<Operand>& args) {
  TextState& t = gs_.text;
  auto seg = [&](char op, std::initializer_list<double> v) {
    // Segments past MAX_RECORDS are dropped, keeping the path's start.
    if (path_.size() >= MAX_RECORDS) return;  // a path that never ends keeps its start
    PathSegment s{op, {}};
    std::copy(v.begin(), v.end(), s.v.begin());
    path_.push_back(s);
  };
  // Shadows the file-level num: here it converts args[i] and throws on a non-number.
  auto num = [&](std::size_t i) { return number(args[i]); };
  switch (code) {
    case Code::unseen:
    case Code::none:
    case Code::ignored:
    case Code::tag:
      break;
    // Beyond MAX_SAVED_STATES, q only counts, and the matching Q calls use up that count first, so
    // the deeper pairs cancel without touching saved states or the collector's clip stack.
    case Code::q:
      if (saved_.size() >= MAX_SAVED_STATES) {
        ++unsaved_q_;
        break;
      }
      saved_.push_back(gs_);
      collector_.push_clip();
      break;
    case Code::Q:
      if (unsaved_q_ > 0) {
        --unsaved_q_;
        break;
      }
      if (!saved_.empty()) {
        gs_ = std::move(saved_.back());
        saved_.pop_back();
        // The restored state carries its own CTM, so the collector's copy is resynchronised.
        collector_.ctm = gs_.ctm;
      }
      collector_.pop_clip();
      break;
    case Code::cm:
      // The operand matrix is applied before the current CTM, as PDF concatenation requires.
      gs_.ctm = detail::mat_mul(matrix_of(args), gs_.ctm);
      collector_.ctm = gs_.ctm;
      break;
    case Code::m: seg('m', {num(0), num(1)}); break;
    case Code::l: seg('l', {num(0), num(1)}); break;
    case Code::c: seg('c', {num(0), num(1), num(2), num(3), num(4), num(5)}); break;
    case Code::v: seg('v', {num(0), num(1), num(2), num(3)}); break;
    case Code::y: seg('y', {num(0), num(1), num(2), num(3)}); break;
    case Code::h: seg('h', {}); break;
    // Builds a closed four-corner subpath, e.g. 10 20 30 40 re gives m(10,20) l(40,20) l(40,60)
    // l(10,60) h.
    case Code::re: {
      const double x = num(0), yy = num(1), w = num(2), hh = num(3);
      seg('m', {x, yy});
      seg('l', {x + w, yy});
      seg('l', {x + w, yy + hh});
      seg('l', {x, yy + hh});
      seg('h', {});
      break;
    }
    case Code::S: paint(true, false, false); break;
    // s, b and b* close the current subpath before painting.
    case Code::s: seg('h', {}); paint(true, false, false); break;
    case Code::f: paint(false, true, false); break;
    case Code::fstar: paint(false, true, true); break;
    case Code::B: paint(true, true, false); break;
    case Code::Bstar: paint(true, true, true); break;
    case Code::b: seg('h', {}); paint(true, true, false); break;
    case Code::bstar: seg('h', {}); paint(true, true, true); break;
    // n paints nothing, but it still applies a pending clip and ends the path.
    case Code::n:
      apply_pending_clip();
      path_.clear();
      break;
    case Code::W: clip_pending_ = true; break;
    case Code::CS:
    case Code::cs: {
      // An unknown space name makes spaces_.at throw, so the operator is skipped and the previous
      // space and colour stay. std::tie yields references, so the assignments below reach the
      // graphics state. The new colour is zeros, one per component and at least one, e.g.
      // DeviceCMYK gives {0,0,0,0}; it is scalar only for one component.
      const ColorSpace& space = spaces_.at(name_of(args[0]));
      auto [target_space, target_value] = code == Code::CS
                                               ? std::tie(gs_.colors.scs, gs_.colors.scolor)
                                               : std::tie(gs_.colors.ncs, gs_.colors.ncolor);
      target_space = space;
      target_value = ColorValue{std::vector<double>(static_cast<std::size_t>(std::max(1, space.ncomponents)), 0.0),
                                space.ncomponents == 1, {}};
      break;
    }
    case Code::SC: set_color(true); break;
    case Code::sc: set_color(false); break;
    // Sets the grey value and switches the space to DeviceGray; G targets the stroking side and g
    // the non-stroking side. RG/rg and K/k follow the same pattern.
    case Code::G:
    case Code::g: {
      auto [space, value] = code == Code::G ? std::tie(gs_.colors.scs, gs_.colors.scolor)
                                             : std::tie(gs_.colors.ncs, gs_.colors.ncolor);
      value = ColorValue{{num(0)}, true, {}};
      space = predefined_spaces().at("DeviceGray");
      break;
    }
    case Code::RG:
    case Code::rg: {
      auto [space, value] = code == Code::RG ? std::tie(gs_.colors.scs, gs_.colors.scolor)
                                              : std::tie(gs_.colors.ncs, gs_.colors.ncolor);
      value = ColorValue{{num(0), num(1), num(2)}, false, {}};
      space = predefined_spaces().at("DeviceRGB");
      break;
    }
    case Code::K:
    case Code::k: {
      auto [space, value] = code == Code::K ? std::tie(gs_.colors.scs, gs_.colors.scolor)
                                             : std::tie(gs_.colors.ncs, gs_.colors.ncolor);
      value = ColorValue{{num(0), num(1), num(2), num(3)}, false, {}};
      space = predefined_spaces().at("DeviceCMYK");
      break;
    }
    // Each BT restarts the line matrix and pen at the identity origin.
    case Code::BT:
      t.line_matrix = IDENTITY;
      t.pen_x = t.pen_y = 0;
      collector_.count_bt();
      break;
    case Code::ET: break;
    case Code::Tc: t.char_spacing = num(0); break;
    case Code::Tw: t.word_spacing = num(0); break;
    case Code::Tz: t.scaling = num(0); break;
    case Code::TL: t.leading = num(0); break;
    case Code::Tr: {
      const double mode = num(0);
      // Modes outside 0..7 throw, so the operator is skipped and the old mode stays; a fractional
      // mode such as 2.5 truncates to 2.
      if (!(mode >= 0 && mode <= 7)) throw std::invalid_argument("no such render mode");
      t.render_mode = static_cast<int>(mode);
      break;
    }
    case Code::Ts: t.rise = num(0); break;
    case Code::Tf: {
      // The size and the name are both read before any state changes, so a malformed operand
      // leaves the font and size as they were.
      const double size = num(1);
      const std::string& resource_name = name_of(args[0]);
      const auto it = fonts_.find(resource_name);
      if (it != fonts_.end()) {
        t.font = it->second;
        collector_.note_font_use(resource_name, t.font);
      } else {
        // Text under a font the resources lack still shows; its codes decode
        // as a plain single-byte font would.
        if (!default_font_) default_font_ = PdfFont::load(QPDFObjectHandle::newDictionary());
        t.font = default_font_;
        std::string problem = "font ";
        problem += resource_name;
        problem += " could not be found or read - its text decoded as plain single-byte codes";
        add_problem(collector_.problems, std::move(problem));
      }
      t.size = size;
      break;
    }
    case Code::Td:
    case Code::TD: {
      const double tx = num(0), ty = num(1);
      auto& m = t.line_matrix;
      // Translates by (tx, ty) in the line matrix's own axes. TD also sets the leading to -ty,
      // e.g. 0 -14 TD from identity lowers m[5] by 14 and sets the leading to 14.
      m[4] += tx * m[0] + ty * m[2];
      m[5] += tx * m[1] + ty * m[3];
      t.pen_x = t.pen_y = 0;
      if (code == Code::TD) t.leading = -ty;
      break;
    }
    case Code::Tm:
      // Tm replaces the line matrix outright rather than concatenating with it.
      t.line_matrix = matrix_of(args);
      t.pen_x = t.pen_y = 0;
      break;
    case Code::Tstar: next_line(); break;
    case Code::Tj: show({bytes_of(args[0])}); break;
    case Code::TJ: {
      const auto* array = std::get_if<Array>(&args[0]);
      if (!array) throw std::invalid_argument("TJ without an array");
      std::vector<TextElement> seq;
      seq.reserve(array->size());
      // Strings and numeric adjustments are kept in order; elements of any other type are dropped.
      for (const Operand& e : *array) {
        if (const auto* s = std::get_if<std::string>(&e)) {
          seq.emplace_back(*s);
        } else if (std::holds_alternative<std::int64_t>(e) || std::holds_alternative<double>(e)) {
          seq.emplace_back(number(e));
        }
      }
      show(seq);
      break;
    }
    case Code::quote:
      next_line();
      show({bytes_of(args[0])});
      break;
    case Code::dquote:
      // The first operand sets word spacing and the second character spacing; both apply before
      // the move and the show.
      t.word_spacing = num(0);
      t.char_spacing = num(1);
      next_line();
      show({bytes_of(args[2])});
      break;
    case Code::Do: draw_xobject(name_of(args[0])); break;
    case Code::EI:
      // The tokenizer delivers the parsed inline image as the EI operand; any other operand, or a
      // null pointer, draws nothing.
      if (const auto* image = std::get_if<std::shared_ptr<const InlineImage>>(&args[0]); image && *image) {
        draw_inline_image(**image);
      }
      break;
    // The shading name operand is consumed but not passed to the collector.
    case Code::sh: collector_.shade(); break;
    // args[0], the tag name, is unused; only the property list can give replacement text.
    case Code::BDC: begin_marked(args[1]); break;
    case Code::BMC: collector_.begin_tag(std::nullopt); break;
    case Code::EMC: collector_.end_tag(); break;
  }
}

}  // namespace qd::pdf
