#include "pdfbackend/parser_pages.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdfbackend/document.h"

namespace qd::pdf {

namespace {

// Replaces by empty dictionaries, before anything reads them, the objects of
// every object stream that inflates past MAX_OBJECT_STREAM_BYTES, and returns
// them. Not by null: a key whose value is null reads as absent, and the load
// check must still see which pages refer to them.
std::set<QPDFObjGen> withhold_inflating_objects(QPDF& qpdf) {
  std::map<int, std::vector<QPDFObjGen>> by_stream;
  for (const auto& [id, entry] : qpdf.getXRefTable()) {
    if (entry.getType() == 2) by_stream[entry.getObjStreamNumber()].push_back(id);
  }
  std::set<QPDFObjGen> withheld;
  for (const auto& [number, objects] : by_stream) {
    QPDFObjectHandle stream = qpdf.getObjectByID(number, 0);
    if (!stream.isStream()) continue;
    if (detail::decoded_size(stream, MAX_OBJECT_STREAM_BYTES)) continue;
    for (const QPDFObjGen& id : objects) {
      qpdf.replaceObject(id, QPDFObjectHandle::newDictionary());
      withheld.insert(id);
    }
  }
  return withheld;
}

// Deeper trees are not followed; real ones are a few levels deep.
constexpr int MAX_TREE_DEPTH = 256;

// The page tree's leaves in order, each node visited once. qpdf refuses a
// whole tree that leads back to one of its nodes, where the rendering library
// still reads the pages it reaches.
void walk_tree(QPDFObjectHandle node, int depth, std::set<QPDFObjGen>& seen, std::vector<QPDFObjectHandle>& pages) {
  if (depth > MAX_TREE_DEPTH || !node.isDictionary()) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) {
    pages.push_back(node);
    return;
  }
  for (int i = 0; i < kids.getArrayNItems(); ++i) walk_tree(kids.getArrayItem(i), depth + 1, seen, pages);
}

std::vector<QPDFObjectHandle> page_objects(QPDF& qpdf) {
  std::vector<QPDFObjectHandle> pages;
  try {
    for (QPDFPageObjectHelper& helper : QPDFPageDocumentHelper(qpdf).getAllPages()) {
      pages.push_back(helper.getObjectHandle());
    }
  } catch (const std::exception&) {
    // The parser's own page list refuses some damaged trees; walking the
    // tree by hand finds the pages it still has.
    pages.clear();
    std::set<QPDFObjGen> seen;
    walk_tree(qpdf.getRoot().getKey("/Pages"), 0, seen, pages);
  }
  return pages;
}

}  // namespace

std::shared_ptr<ParserState> open_parser(const std::vector<std::uint8_t>* bytes, const std::string& path,
                                         InstalledFaceLookup installed) {
  auto state = std::make_shared<ParserState>();
  state->fonts = FontLoader(std::move(installed));
  try {
    auto qpdf = std::make_shared<QPDF>();
    qpdf->setSuppressWarnings(true);
    if (bytes) {
      qpdf->processMemoryFile(path.empty() ? "memory" : path.c_str(),
                              reinterpret_cast<const char*>(bytes->data()), bytes->size(), "");
    } else {
      qpdf->processFile(path.c_str(), "");
    }
    state->qpdf = qpdf;
    state->withheld = withhold_inflating_objects(*qpdf);
    for (QPDFObjectHandle object : page_objects(*qpdf)) {
      ParserPage page{object, QPDFObjectHandle::newNull()};
      try {
        page.resources = QPDFPageObjectHelper(object).getAttribute("/Resources", false);
      } catch (const std::exception&) {
        page.resources = QPDFObjectHandle::newNull();
        page.resources_unreadable = true;  // told with the page's parse
      }
      state->pages.push_back(std::move(page));
    }
  } catch (const std::exception&) {
    // No page list: each page's parse then tells that the parser could not find it.
    state->pages.clear();
  }
  return state;
}

namespace {

// Files larger than this are not read into memory to be repaired.
constexpr std::uintmax_t MAX_REPAIRED_FILE_BYTES = std::uintmax_t{256} << 20;

// The bytes with a trailer naming the last catalog object among them: a file
// cut short loses its trailer with its end, and neither reader rebuilds the
// cross-reference table without one.
std::optional<std::string> with_trailer(std::string data) {
  static const std::regex catalog(R"((\d{1,10})\s+(\d{1,5})\s+obj\s*<<[^>]{0,200}?/Type\s*/Catalog\b)");
  std::smatch last;
  for (auto it = std::sregex_iterator(data.begin(), data.end(), catalog); it != std::sregex_iterator(); ++it) {
    last = *it;
  }
  if (last.empty()) return std::nullopt;
  data += "\nendstream\nendobj\ntrailer\n<< /Root " + last[1].str() + " " + last[2].str() + " R >>\n";
  return data;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> repaired_copy(const std::vector<std::uint8_t>* bytes,
                                                       const std::string& path) {
  try {
    std::string data;
    if (bytes) {
      data.assign(bytes->begin(), bytes->end());
    } else {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(path, ec);
      if (ec || size > MAX_REPAIRED_FILE_BYTES) return std::nullopt;
      std::ifstream in(path, std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto read = [&data] {
      auto qpdf = std::make_unique<QPDF>();
      qpdf->setSuppressWarnings(true);
      qpdf->processMemoryFile("repair", data.data(), data.size(), "");
      return qpdf;
    };
    std::unique_ptr<QPDF> parsed;
    try {
      parsed = read();
    } catch (const std::exception&) {
      // A missing trailer is the usual cause: read again with one put in.
      auto patched = with_trailer(std::move(data));
      if (!patched) return std::nullopt;
      data = std::move(*patched);
      parsed = read();
    }
    QPDF& qpdf = *parsed;
    withhold_inflating_objects(qpdf);
    if (page_objects(qpdf).empty()) return std::nullopt;
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // Streams go over as they are, undecoded, so the rewrite costs no more
    // than the file; the same file gives the same bytes.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    const auto* written = buffer->getBuffer();
    return std::vector<std::uint8_t>(written, written + buffer->getSize());
  } catch (const std::exception&) {
    // No repaired copy: the caller reports the file as it found it.
    return std::nullopt;
  }
}

ParserState& Document::parser_state() {
  if (!parser_) parser_ = open_parser(stream_ ? &*stream_ : nullptr, name_, installed_faces_);
  return *parser_;
}

std::vector<QPDFObjectHandle> ParserPage::content_streams() const {
  std::vector<QPDFObjectHandle> streams;
  QPDFObjectHandle contents = QPDFObjectHandle(page).getKey("/Contents");
  if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
  } else {
    streams.push_back(contents);
  }
  return streams;
}

const std::vector<ParserPage>& Document::parser_pages() { return parser_state().pages; }

std::optional<std::pair<double, double>> Document::page_size(int index) {
  const std::vector<ParserPage>& pages = parser_pages();
  if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) return std::nullopt;
  try {
    QPDFPageObjectHelper helper(pages[static_cast<std::size_t>(index)].page);
    const QPDFObjectHandle::Rectangle box = helper.getCropBox(false, false).getArrayAsRectangle();
    const double width = std::abs(box.urx - box.llx);
    const double height = std::abs(box.ury - box.lly);
    // A coordinate past a double's range (or two whose difference is) tells no size.
    if (!(width > 0.0 && height > 0.0 && std::isfinite(width) && std::isfinite(height))) return std::nullopt;
    QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
    const long long turns = rotate.isInteger() ? ((rotate.getIntValue() / 90) % 4 + 4) % 4 : 0;
    if (turns % 2) return std::pair<double, double>{height, width};
    return std::pair<double, double>{width, height};
  } catch (const std::exception&) {
    // Untold: the caller takes the size of the page before, as it says.
    return std::nullopt;
  }
}

}  // namespace qd::pdf
