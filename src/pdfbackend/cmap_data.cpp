/*
 * Finds predefined CMaps and CID-to-Unicode tables by file name under a fixed data directory,
 * reads them, and keeps each loaded result in a process-wide cache behind a mutex. The directory
 * is scanned once into name-to-path maps, and every name from a PDF is resolved only through them.
 * Loading a CMap parses it, sets how its codes are text from its name, then loads the CMap it uses
 * the same way, with a chain of names bounding depth and breaking cycles. A collection's text
 * comes from its table file, or from its "-UCS2" CMap when the table is absent or empty.
 */
#include "pdfbackend/cmap_data.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace qd::pdf {

namespace {

namespace fs = std::filesystem;

// Far beyond the largest file of the package; a file this size is not one of its tables.
constexpr std::uintmax_t MAX_DATA_FILE_BYTES = 16u << 20;

// The files of the package by name. Names found in a PDF are only ever looked
// up here, never joined to a path, so no name can reach outside the package.
struct DataIndex {
  // Files of the cMap folder and of each direct subfolder share this one map; emplace keeps the
  // first path seen, so a name found in two folders resolves to whichever the listing reached
  // first.
  std::unordered_map<std::string, fs::path> cmaps;           // every collection's folder, and the top level
  std::unordered_map<std::string, fs::path> cid_to_unicode;  // by collection
};

// Goes at most one level down, because the call for a subfolder passes descend as false. Any
// filesystem error ends the listing of that folder quietly, keeping what was indexed so far; a
// missing folder yields nothing.
void index_files(const fs::path& dir, std::unordered_map<std::string, fs::path>& files, bool descend) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) {
      files.emplace(it->path().filename().string(), it->path());
    } else if (descend && it->is_directory(error)) {
      index_files(it->path(), files, false);
    }
  }
}

// call_once makes concurrent first callers wait for a single scan; afterwards the index is only
// read, so returning it without a lock is fine.
const DataIndex& data_index() {
  static std::once_flag once;
  static DataIndex index;
  std::call_once(once, [] {
    const fs::path root(detail::POPPLER_DATA_DIR);
    index_files(root / "cMap", index.cmaps, true);
    index_files(root / "cidToUnicode", index.cid_to_unicode, false);
  });
  return index;
}

std::optional<std::string> read_data_file(const fs::path& file) {
  std::error_code error;
  // The size is checked before opening, so an oversized file is never read; an unreadable size and
  // a failed open both give nullopt.
  const auto size = fs::file_size(file, error);
  if (error || size > MAX_DATA_FILE_BYTES) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class Value>
struct SharedCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const Value>> entries;

  std::shared_ptr<const Value> find(const std::string& key) {
    std::lock_guard lock(mutex);
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : it->second;
  }
  // Two threads may load the same entry; the first one stored is kept.
  std::shared_ptr<const Value> store(const std::string& key, std::shared_ptr<const Value> value) {
    std::lock_guard lock(mutex);
    // emplace leaves an existing entry untouched, so this returns the value stored first, and
    // callers must use the returned pointer rather than the one they built.
    return entries.emplace(key, std::move(value)).first->second;
  }
};

SharedCache<CMap>& cmap_cache() {
  static SharedCache<CMap> cache;
  return cache;
}

// `chain` holds the names being loaded, outermost first: the guard against
// CMaps that use each other and against chains without end. The cache lock
// is not held while a file is read, since reading it loads its parent.
std::shared_ptr<const CMap> load_predefined(const std::string& name, std::vector<std::string>& chain) {
  // The Identity CMaps are built once in statics and never pass through the index or the cache.
  if (name == "Identity-H" || name == "Identity-V") {
    static const auto horizontal = std::make_shared<const CMap>(CMap::identity(false));
    static const auto vertical = std::make_shared<const CMap>(CMap::identity(true));
    return name == "Identity-H" ? horizontal : vertical;
  }
  // The cache is checked before the chain limits, so a CMap already loaded is returned whatever
  // the current depth.
  if (auto cached = cmap_cache().find(name)) return cached;
  const auto& files = data_index().cmaps;
  const auto file = files.find(name);
  if (file == files.end()) return nullptr;
  // chain holds this CMap's users; once it has MAX_USECMAP_DEPTH names, this CMap is not loaded
  // and the user below keeps no parent.
  if (chain.size() >= static_cast<std::size_t>(MAX_USECMAP_DEPTH)) return nullptr;
  // Breaks cycles: if A uses B and B uses A, loading B finds A in the chain, so B gets no parent
  // and is cached as it stands.
  if (std::find(chain.begin(), chain.end(), name) != chain.end()) return nullptr;
  const auto data = read_data_file(file->second);
  if (!data) return nullptr;

  CMap cmap = CMap::parse(*data);
  cmap.set_code_text(detail::code_text_of(name));
  if (!cmap.usecmap_name().empty()) {
    // The name is pushed only around the recursive load, so the parent sees it in the chain and
    // the chain is back to its old contents afterwards.
    chain.push_back(name);
    auto parent = load_predefined(cmap.usecmap_name(), chain);
    chain.pop_back();
    if (parent) cmap.set_parent(std::move(parent));
  }
  // If another thread stored this name first, its CMap is returned and the one built here is
  // dropped.
  return cmap_cache().store(name, std::make_shared<const CMap>(std::move(cmap)));
}

}  // namespace

std::shared_ptr<const CMap> predefined_cmap(std::string_view name) {
  std::vector<std::string> chain;
  return load_predefined(std::string(name), chain);
}

// CIDs inside by_cid use it, 0 meaning no character; only CIDs past its end consult ucs2, which is
// set only when by_cid is empty, so a CID past the end of a table file gives nullopt.
std::optional<std::u32string> CollectionText::text(std::uint32_t cid) const {
  if (cid < by_cid.size()) {
    if (by_cid[cid] == 0) return std::nullopt;
    return std::u32string(1, by_cid[cid]);
  }
  if (ucs2) return ucs2->unicode(cid);
  return std::nullopt;
}

// Only successful lookups are cached; a collection with neither a table nor a UCS2 CMap is
// searched again on each call.
std::shared_ptr<const CollectionText> collection_text(std::string_view collection) {
  static SharedCache<CollectionText> cache;
  const std::string key(collection);
  if (auto cached = cache.find(key)) return cached;
  CollectionText table;
  const auto& files = data_index().cid_to_unicode;
  if (auto file = files.find(key); file != files.end()) table.by_cid = detail::read_cid_to_unicode(file->second);
  // For "Adobe-Japan1" this asks for the CMap "Adobe-Japan1-UCS2".
  if (table.by_cid.empty()) table.ucs2 = predefined_cmap(key + "-UCS2");
  if (table.by_cid.empty() && !table.ucs2) return nullptr;
  return cache.store(key, std::make_shared<const CollectionText>(std::move(table)));
}

namespace detail {

// Each line gives one entry, the last one too when it has no newline, while a final newline adds
// none: "0041\n\n0042" gives {0x41, 0, 0x42}. Trailing spaces and CRs are stripped; anything else
// that is not pure hex, above 0x10FFFF or a surrogate gives 0.
std::vector<char32_t> read_cid_to_unicode(const std::filesystem::path& file) {
  std::vector<char32_t> table;
  const auto data = read_data_file(file);
  if (!data) return table;
  std::string_view rest(*data);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    std::uint32_t value = 0;
    const auto [stop, status] = std::from_chars(line.data(), line.data() + line.size(), value, 16);
    const bool valid = status == std::errc() && stop == line.data() + line.size() && value <= 0x10FFFF &&
                       (value < 0xD800 || value > 0xDFFF);
    table.push_back(valid ? static_cast<char32_t>(value) : 0);
  }
  return table;
}

// Only names starting "Uni" or "Identity-UTF16" count: "UniJIS-UCS2-H" and "Identity-UTF16-H" give
// utf16, "UniGB-UTF8-V" utf8, "UniJIS-UTF32-H" utf32, and "90ms-RKSJ-H" none.
CodeText code_text_of(std::string_view cmap_name) {
  const bool unicode_named = cmap_name.rfind("Uni", 0) == 0 || cmap_name.rfind("Identity-UTF16", 0) == 0;
  if (!unicode_named) return CodeText::none;
  if (cmap_name.find("UCS2") != std::string_view::npos || cmap_name.find("UTF16") != std::string_view::npos) {
    return CodeText::utf16;
  }
  if (cmap_name.find("UTF32") != std::string_view::npos) return CodeText::utf32;
  if (cmap_name.find("UTF8") != std::string_view::npos) return CodeText::utf8;
  return CodeText::none;
}

}  // namespace detail

}  // namespace qd::pdf
