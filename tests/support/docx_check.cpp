/*
 * Checks and inspects Word packages for tests. read_zip loads every ZIP entry into a map from
 * entry name to bytes, and each check below reads only that map. docx_problems runs the
 * content-type, relationship and main-document checks in turn; each appends readable problem
 * strings to one shared list instead of stopping at the first. docx_layout parses the main part
 * again to report section page sizes and, per page, how many behind-text pictures and text boxes
 * appear. write_zip and make_png let tests build or alter packages and the images inside them.
 */
#include "support/docx_check.h"

#include <spng.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>

namespace qd::test {
namespace {

namespace fs = std::filesystem;

// Largest accepted page side: 22 inches at 1440 twips per inch gives 31680.
constexpr long long WORD_MAX_TWIPS = 31680;  // 22 inches
constexpr std::string_view MAIN_PART = "word/document.xml";

// Deleters for unique_ptr; discarding an archive closes it without writing, so an archive dropped
// on an error path leaves no file behind.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Counts non-overlapping matches, because each search resumes after the previous match: "aaaa"
// holds "aa" twice, not three times.
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Casting each byte through unsigned char keeps bytes above 127 valid input for std::tolower; only
// ASCII letters change.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Resolves a relationship target against the folder of its source part.
std::string resolve(const std::string& source_folder, const std::string& target) {
  // A leading slash makes the target relative to the package root; otherwise it is appended to the
  // folder, which is empty or ends in a slash. For example, folder "word/" and target
  // "../media/a.png" join to "word/../media/a.png", and the pieces word, .., media, a.png reduce
  // to "media/a.png".
  const std::string joined = target.starts_with('/') ? target.substr(1) : source_folder + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Using <= with the slash position clamped to the length makes the piece after the last slash
  // count too. Empty pieces from doubled or trailing slashes and "." are dropped, and a ".." at
  // the root is ignored.
  while (start <= joined.size()) {
    const auto slash = std::min(joined.find('/', start), joined.size());
    const std::string piece = joined.substr(start, slash - start);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = slash + 1;
  }
  std::string resolved;
  for (const auto& piece : parts) resolved += (resolved.empty() ? "" : "/") + piece;
  return resolved;
}

// Returns the text before the first colon, or an empty string for an unprefixed name.
std::string prefix_of(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(qualified.substr(0, colon));
}

// Prefixes used by an element or its attributes that no element in scope declares.
void undeclared_prefixes(pugi::xml_node element, std::vector<std::string> scope, std::set<std::string>& missing) {
  // scope is taken by value, so a prefix declared here is visible only to this element and its
  // descendants, never to siblings. Declarations are collected before any name is checked, so an
  // element may use a prefix it declares itself.
  for (auto attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    if (name.starts_with("xmlns:")) scope.emplace_back(name.substr(6));
  }
  auto check = [&](std::string_view qualified) {
    const std::string prefix = prefix_of(qualified);
    // xml and xmlns are exempt because they never need a declaration; each undeclared prefix is
    // reported once, since missing is a set.
    if (!prefix.empty() && prefix != "xml" && prefix != "xmlns" && std::ranges::find(scope, prefix) == scope.end()) {
      missing.insert(prefix);
    }
  };
  check(element.name());
  for (auto attribute : element.attributes()) check(attribute.name());
  for (auto child : element.children()) {
    if (child.type() == pugi::node_element) undeclared_prefixes(child, scope, missing);
  }
}

// ok is true only when the whole value is a base-10 integer: a missing attribute (empty value),
// "12pt" or " 12" all leave ok false.
long long int_attribute(pugi::xml_node node, const char* name, bool& ok) {
  const std::string_view text = node.attribute(name).value();
  long long value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  ok = !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
  return value;
}

// Section properties in body order: those closing sections, then the final one.
std::vector<pugi::xml_node> section_properties(pugi::xml_node body) {
  // Only direct children of the body are scanned, so a w:sectPr inside a table or another nested
  // element is not found. The order of the result matches section numbering, which both
  // check_document and docx_layout rely on.
  std::vector<pugi::xml_node> found;
  for (auto child : body.children()) {
    if (std::string_view(child.name()) == "w:p") {
      if (auto sect_pr = child.child("w:pPr").child("w:sectPr")) found.push_back(sect_pr);
    } else if (std::string_view(child.name()) == "w:sectPr") {
      found.push_back(child);
    }
  }
  return found;
}

// True when any ancestor is mc:Fallback; docx_layout uses this to leave fallback content out of
// its text-box count.
bool inside_fallback(pugi::xml_node node) {
  for (auto up = node.parent(); up; up = up.parent()) {
    if (std::string_view(up.name()) == "mc:Fallback") return true;
  }
  return false;
}

// Pre-order depth-first walk over elements only; text, comment and other node kinds are skipped,
// along with nothing beneath them.
void for_each_element(pugi::xml_node node, const std::function<void(pugi::xml_node)>& visit) {
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    visit(child);
    for_each_element(child, visit);
  }
}

// keep is a plain function pointer, so only lambdas without captures can be passed.
int count_descendants(pugi::xml_node node, std::string_view name, bool (*keep)(pugi::xml_node)) {
  int n = 0;
  for_each_element(node, [&](pugi::xml_node element) {
    if (name == element.name() && keep(element)) ++n;
  });
  return n;
}

void check_content_types(const std::map<std::string, std::string>& parts, std::vector<std::string>& problems) {
  const auto found = parts.find("[Content_Types].xml");
  pugi::xml_document types;
  // A missing or unparsable [Content_Types].xml ends this check alone; the other checks still run.
  if (found == parts.end() || !types.load_string(found->second.c_str())) {
    problems.push_back("[Content_Types].xml is missing or malformed");
    return;
  }
  std::set<std::string> defaults;
  std::set<std::string> overrides;
  for (auto node : types.child("Types").children("Default"))
    defaults.insert(lower(node.attribute("Extension").value()));
  for (auto node : types.child("Types").children("Override")) {
    const std::string part = node.attribute("PartName").value();
    overrides.insert(lower(part));
    // Override part names begin with a slash while map keys do not, so the slash is stripped
    // before the lookup, which is case-sensitive.
    if (!parts.contains(part.substr(part.starts_with('/') ? 1 : 0))) {
      problems.push_back("content type override for a missing part " + part);
    }
  }
  for (const auto& [name, bytes] : parts) {
    // Names ending in a slash are directory entries and need no content type.
    if (name == "[Content_Types].xml" || name.ends_with('/')) continue;
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : lower(name.substr(dot + 1));
    // A part passes if an Override names it, compared case-insensitively with a slash added, or if
    // a Default covers its lowercased extension. A name without a dot uses the empty extension.
    if (!overrides.contains(lower("/" + name)) && !defaults.contains(extension)) {
      problems.push_back("part " + name + " has no content type");
    }
  }
}

void check_relationships(const std::map<std::string, std::string>& parts, std::vector<std::string>& problems) {
  for (const auto& [name, xml] : parts) {
    // The folder is the text before "_rels/": "word/_rels/document.xml.rels" gives "word/", and
    // the root "_rels/.rels" gives "", so targets resolve from the package root.
    const auto rels_at = name.rfind("_rels/");
    if (!name.ends_with(".rels") || rels_at == std::string::npos) continue;
    const std::string folder = name.substr(0, rels_at);
    pugi::xml_document rels;
    if (!rels.load_string(xml.c_str())) {
      problems.push_back(name + " is malformed");
      continue;
    }
    std::set<std::string> ids;
    for (auto rel : rels.child("Relationships").children("Relationship")) {
      // A repeated Id is reported, but its target is still checked.
      if (!ids.insert(rel.attribute("Id").value()).second) {
        problems.push_back(name + " repeats the relationship id " + rel.attribute("Id").value());
      }
      // External targets such as web links are not parts, so they are not looked up.
      if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
      const std::string target = resolve(folder, rel.attribute("Target").value());
      if (!parts.contains(target)) problems.push_back(name + " points at a missing part " + target);
    }
  }
}

void check_document(const std::map<std::string, std::string>& parts, std::vector<std::string>& problems) {
  const auto found = parts.find(std::string(MAIN_PART));
  pugi::xml_document document;
  // Each failure up to finding the body returns early, because every later step needs the parsed
  // tree.
  if (found == parts.end()) {
    problems.push_back("word/document.xml is missing");
    return;
  }
  if (const auto parsed = document.load_string(found->second.c_str()); !parsed) {
    problems.push_back(std::string("word/document.xml does not parse: ") + parsed.description());
    return;
  }
  const auto body = document.child("w:document").child("w:body");
  if (!body) {
    problems.push_back("word/document.xml has no w:document/w:body");
    return;
  }
  if (std::string_view(body.last_child().name()) != "w:sectPr")
    problems.push_back("the body does not end with w:sectPr");

  std::set<std::string> missing;
  // The walk starts with an empty scope at the root, so only declarations inside the document
  // count.
  undeclared_prefixes(document.document_element(), {}, missing);
  for (const auto& prefix : missing) problems.push_back("prefix " + prefix + " is used but not declared");

  // Sections are numbered from 1 in messages, in the order section_properties returns them.
  std::size_t index = 0;
  for (auto sect_pr : section_properties(body)) {
    ++index;
    const auto size = sect_pr.child("w:pgSz");
    bool ok_w = false;
    bool ok_h = false;
    const long long w = int_attribute(size, "w:w", ok_w);
    const long long h = int_attribute(size, "w:h", ok_h);
    const std::string where = "section " + std::to_string(index);
    // A missing or non-numeric size fails through the ok flags; the accepted range is 1 to
    // WORD_MAX_TWIPS on each side.
    if (!ok_w || !ok_h || w <= 0 || h <= 0 || w > WORD_MAX_TWIPS || h > WORD_MAX_TWIPS) {
      problems.push_back(where + " has an unusable page size");
    }
    const bool landscape = std::string_view(size.attribute("w:orient").value()) == "landscape";
    // Landscape must be set exactly when the width exceeds the height, so a square page must not
    // be marked landscape.
    if (landscape != (w > h)) problems.push_back(where + " has an orientation that contradicts its page size");
  }

  // Every r:embed in the main document must name one of these ids, taken from relationships whose
  // Type ends in "/image".
  std::set<std::string> image_ids;
  if (const auto rels = parts.find("word/_rels/document.xml.rels"); rels != parts.end()) {
    pugi::xml_document xml;
    xml.load_string(rels->second.c_str());
    for (auto rel : xml.child("Relationships").children("Relationship")) {
      if (std::string_view(rel.attribute("Type").value()).ends_with("/image"))
        image_ids.insert(rel.attribute("Id").value());
    }
  }
  std::set<std::string> shape_ids;
  for_each_element(document, [&](pugi::xml_node node) {
    if (auto embed = node.attribute("r:embed"); embed && !image_ids.contains(embed.value())) {
      problems.push_back(std::string("picture refers to ") + embed.value() + ", which is not an image relationship");
    }
    // wp:docPr ids must be unique across the whole document; the set records each id the first
    // time it is seen.
    if (std::string_view(node.name()) == "wp:docPr" && !shape_ids.insert(node.attribute("id").value()).second) {
      problems.push_back(std::string("drawing id ") + node.attribute("id").value() + " is used twice");
    }
  });
}

}  // namespace

// Any failure throws runtime_error, and the deleters discard the archive and close open entries on
// the way out. If two entries share a name, emplace keeps the first.
std::map<std::string, std::string> read_zip(const fs::path& path) {
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) throw std::runtime_error("cannot open " + path.string() + " as a ZIP file");
  std::map<std::string, std::string> entries;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) throw std::runtime_error("cannot stat an entry");
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive.get(), index, 0));
    if (!file) throw std::runtime_error(std::string("cannot open entry ") + stat.name);
    // The buffer is sized from the entry's uncompressed size, so a short read is an error rather
    // than a truncated part.
    std::string bytes(stat.size, '\0');
    if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
      throw std::runtime_error(std::string("cannot read entry ") + stat.name);
    }
    entries.emplace(stat.name, std::move(bytes));
  }
  return entries;
}

void write_zip(const fs::path& path, const std::map<std::string, std::string>& entries) {
  int error = 0;
  // ZIP_TRUNCATE replaces any existing file at path.
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, bytes] : entries) {
    // The buffer source does not copy the bytes, and libzip reads them only at zip_close, so
    // entries must stay alive until the close below.
    zip_source_t* source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // The source passes to the archive only when zip_file_add succeeds, so it is freed here on
      // failure.
      zip_source_free(source);
      throw std::runtime_error("cannot add " + name);
    }
  }
  // A successful zip_close frees the archive, so ownership is released only then; after a failed
  // close the deleter still discards it.
  if (zip_close(archive.get()) != 0) throw std::runtime_error("cannot write " + path.string());
  archive.release();
}

// An unreadable package yields a single problem holding the exception text instead of throwing.
// All three checks then run, and an empty result means nothing was found.
std::vector<std::string> docx_problems(const fs::path& docx) {
  std::map<std::string, std::string> parts;
  try {
    parts = read_zip(docx);
  } catch (const std::exception& e) {
    return {e.what()};
  }
  std::vector<std::string> problems;
  check_content_types(parts, problems);
  check_relationships(parts, problems);
  check_document(parts, problems);
  return problems;
}

DocxLayout docx_layout(const fs::path& docx) {
  // Unlike docx_problems, an unreadable or malformed package throws here.
  const auto parts = read_zip(docx);
  const auto found = parts.find(std::string(MAIN_PART));
  if (found == parts.end()) throw std::runtime_error(docx.string() + " has no word/document.xml");
  pugi::xml_document document;
  if (!document.load_string(found->second.c_str()))
    throw std::runtime_error(docx.string() + ": document.xml is malformed");
  const auto body = document.child("w:document").child("w:body");

  DocxLayout layout;
  // These marks are counted in the raw XML text, so they include occurrences inside fallback
  // content, unlike the per-page counts below.
  layout.behind_doc_marks = static_cast<int>(count_of(found->second, R"(behindDoc="1")"));
  layout.text_box_marks = static_cast<int>(count_of(found->second, "<w:txbxContent>"));
  for (auto sect_pr : section_properties(body)) {
    const auto size = sect_pr.child("w:pgSz");
    // as_llong gives 0 for a missing attribute, so a section without w:pgSz is recorded as 0 by 0.
    layout.sections.push_back({size.attribute("w:w").as_llong(), size.attribute("w:h").as_llong(),
                               std::string_view(size.attribute("w:orient").value()) == "landscape"});
  }

  // A page starts at the first paragraph, after a paragraph that closes a section, or at
  // pageBreakBefore. For example, p1, p2 carrying sectPr, and p3 give one page in section 0
  // holding p1 and p2, then one page in section 1 holding p3.
  std::size_t section = 0;
  bool after_section_break = false;
  for (auto paragraph : body.children("w:p")) {
    const auto properties = paragraph.child("w:pPr");
    const bool break_before = static_cast<bool>(properties.child("w:pageBreakBefore"));
    if (layout.pages.empty() || after_section_break || break_before) layout.pages.push_back({section, 0, 0});
    after_section_break = false;
    auto& page = layout.pages.back();
    // Only anchors with behindDoc="1" are counted as pictures.
    page.pictures += count_descendants(paragraph, "wp:anchor", [](pugi::xml_node anchor) {
      return std::string_view(anchor.attribute("behindDoc").value()) == "1";
    });
    page.text_boxes +=
        count_descendants(paragraph, "w:txbxContent", [](pugi::xml_node box) { return !inside_fallback(box); });
    // A paragraph's own sectPr ends its section after that paragraph, so the next paragraph opens
    // a new page in the next section.
    if (properties.child("w:sectPr")) {
      ++section;
      after_section_break = true;
    }
  }
  return layout;
}

// Encodes a solid 8-bit greyscale image of the given size.
std::vector<std::uint8_t> make_png(int width, int height, std::uint8_t grey) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  spng_set_ihdr(ctx.get(), &header);
  // The pixel count is multiplied in size_t so large sizes do not overflow int.
  const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), grey);
  if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    throw std::runtime_error("cannot encode a test PNG");
  }
  std::size_t length = 0;
  int error = 0;
  // spng hands the encoded buffer to the caller, who must release it with free once it has been
  // copied.
  auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx.get(), &length, &error));
  if (buffer == nullptr) throw std::runtime_error("cannot encode a test PNG");
  std::vector<std::uint8_t> png(buffer, buffer + length);
  std::free(buffer);
  return png;
}

}  // namespace qd::test
