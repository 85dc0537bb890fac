#include "engine/slice_file.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "fonts/faces.h"

namespace qd::engine {
namespace {

namespace fs = std::filesystem;

// Written and read by the same program on the same machine: numbers go in
// their native form, doubles to the last bit.
constexpr std::string_view MAGIC = "QDSLICE7";
constexpr std::uint64_t MAX_COUNT = 1ULL << 32;

class Writer {
 public:
  template <class T>
    requires std::is_arithmetic_v<T>
  void put(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out_.append(bytes, sizeof(T));
  }
  void put(std::string_view text) {
    put<std::uint64_t>(text.size());
    out_.append(text);
  }
  void put_box(const Box& box) {
    for (const double v : box) put(v);
  }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}
  template <class T>
    requires std::is_arithmetic_v<T>
  T get() {
    need(sizeof(T));
    T value{};
    std::memcpy(&value, in_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::uint64_t count() {
    const auto n = get<std::uint64_t>();
    if (n > MAX_COUNT) throw std::runtime_error("a page slice file holds an impossible count");
    return n;
  }
  std::string text() {
    const std::uint64_t n = count();
    need(n);
    std::string value(in_.substr(at_, n));
    at_ += n;
    return value;
  }
  Box box() {
    Box b{};
    for (double& v : b) v = get<double>();
    return b;
  }
  bool at_end() const { return at_ == in_.size(); }

 private:
  void need(std::uint64_t n) const {
    if (n > in_.size() - at_) throw std::runtime_error("a page slice file ends early");
  }
  std::string_view in_;  // borrowed
  std::size_t at_ = 0;
};

void put_lines(Writer& w, const std::vector<LinePtr>& lines) {
  w.put<std::uint64_t>(lines.size());
  for (const LinePtr& line : lines) {
    w.put<std::uint64_t>(line->spans.size());
    for (const Span& span : line->spans) {
      w.put(span.text);
      w.put_box(span.bbox);
      w.put(span.font);
      w.put(span.size);
      w.put(span.color);
      w.put<std::uint8_t>(span.bold);
      w.put<std::uint8_t>(span.italic);
      w.put<std::uint64_t>(span.space_widths.size());
      for (const double width : span.space_widths) w.put(width);
      w.put(span.rise);
    }
    w.put_box(line->bbox);
    w.put(line->direction.dx);
    w.put(line->direction.dy);
    w.put<std::uint8_t>(line->base_rtl ? (*line->base_rtl ? 2 : 1) : 0);
    w.put<std::uint8_t>(line->baseline.has_value());
    w.put(line->baseline.value_or(0.0));
  }
}

std::vector<LinePtr> get_lines(Reader& r) {
  std::vector<LinePtr> lines(r.count());
  for (LinePtr& line : lines) {
    line = std::make_shared<Line>();
    line->spans.resize(r.count());
    for (Span& span : line->spans) {
      span.text = r.text();
      span.bbox = r.box();
      span.font = r.text();
      span.size = r.get<double>();
      span.color = r.get<std::uint32_t>();
      span.bold = r.get<std::uint8_t>() != 0;
      span.italic = r.get<std::uint8_t>() != 0;
      span.space_widths.resize(r.count());
      for (double& width : span.space_widths) width = r.get<double>();
      span.rise = r.get<double>();
    }
    line->bbox = r.box();
    line->direction.dx = r.get<double>();
    line->direction.dy = r.get<double>();
    const auto rtl = r.get<std::uint8_t>();
    if (rtl != 0) line->base_rtl = rtl == 2;
    const bool has_baseline = r.get<std::uint8_t>() != 0;
    const double baseline = r.get<double>();
    if (has_baseline) line->baseline = baseline;
  }
  return lines;
}

std::uint64_t face_place(const qd::fonts::Face* face) {
  const auto& faces = qd::fonts::table().faces;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (faces[i].get() == face) return i;
  }
  throw std::runtime_error("an identified face is not in the face table");
}

const qd::fonts::Face* face_at(std::uint64_t place, const std::string& ps) {
  const auto& faces = qd::fonts::table().faces;
  if (place >= faces.size() || faces[place]->ps != ps) {
    throw std::runtime_error("the installed faces changed while the file was converted (" + ps + ")");
  }
  return faces[place].get();
}

void put_page(Writer& w, const PageModel& page) {
  w.put(page.number);
  w.put(page.width);
  w.put(page.height);
  put_lines(w, page.lines);
  w.put(page.n_vector);
  w.put(page.n_images);
  w.put(page.n_chars);
  w.put<std::uint8_t>(page.background.has_value());
  if (page.background) {
    w.put(std::string_view(reinterpret_cast<const char*>(page.background->data()), page.background->size()));
  }
  w.put<std::uint8_t>(page.picture_only);
  w.put<std::uint64_t>(page.rules.size());
  for (const Rule& rule : page.rules) {
    w.put(rule.y);
    w.put(rule.x0);
    w.put(rule.x1);
    w.put<std::uint8_t>(rule.spanning);
  }
  put_lines(w, page.scan_lines);
  w.put<std::uint64_t>(page.identified.size());
  for (const auto& [key, face] : page.identified) {
    w.put(key.first);
    w.put(key.second);
    w.put<std::uint8_t>(face != nullptr);
    if (face) {
      w.put(face_place(face));
      w.put(face->ps);
    }
  }
}

PageModel get_page(Reader& r) {
  PageModel page;
  page.number = r.get<int>();
  page.width = r.get<double>();
  page.height = r.get<double>();
  page.lines = get_lines(r);
  page.n_vector = r.get<int>();
  page.n_images = r.get<int>();
  page.n_chars = r.get<int>();
  if (r.get<std::uint8_t>() != 0) {
    const std::string png = r.text();
    page.background.emplace(png.begin(), png.end());
  }
  page.picture_only = r.get<std::uint8_t>() != 0;
  page.rules.resize(r.count());
  for (Rule& rule : page.rules) {
    rule.y = r.get<double>();
    rule.x0 = r.get<double>();
    rule.x1 = r.get<double>();
    rule.spanning = r.get<std::uint8_t>() != 0;
  }
  page.scan_lines = get_lines(r);
  for (std::uint64_t n = r.count(); n > 0; --n) {
    std::string font = r.text();
    const int size = r.get<int>();
    const qd::fonts::Face* face = nullptr;
    if (r.get<std::uint8_t>() != 0) {
      const auto place = r.get<std::uint64_t>();
      face = face_at(place, r.text());
    }
    page.identified[{std::move(font), size}] = face;
  }
  return page;
}

}  // namespace

void save_sliced_pages(const SlicedPages& sliced, const fs::path& file) {
  Writer w;
  w.put(MAGIC);
  w.put<std::uint64_t>(sliced.slice.pages.size());
  for (std::size_t i = 0; i < sliced.slice.pages.size(); ++i) {
    put_page(w, sliced.slice.pages[i]);
    w.put<std::uint8_t>(i < sliced.slice.unreadable.size() && sliced.slice.unreadable[i]);
  }
  w.put(sliced.slice.first_error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(w.bytes().data(), static_cast<std::streamsize>(w.bytes().size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write the page slice file " + file.string());
}

SlicedPages load_sliced_pages(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the page slice file " + file.string());
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string bytes = std::move(whole).str();
  Reader r(bytes);
  if (r.text() != MAGIC) throw std::runtime_error(file.string() + " is not a page slice file");
  SlicedPages sliced;
  const std::uint64_t pages = r.count();
  for (std::uint64_t i = 0; i < pages; ++i) {
    sliced.slice.pages.push_back(get_page(r));
    sliced.slice.unreadable.push_back(r.get<std::uint8_t>() != 0);
  }
  sliced.slice.first_error = r.text();
  if (!r.at_end()) throw std::runtime_error(file.string() + " holds more than a page slice");
  return sliced;
}

}  // namespace qd::engine
