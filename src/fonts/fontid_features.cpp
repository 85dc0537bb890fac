// Cheap shape measures of a face (aspect ratios, ink density, x-height and
// ascender against the capital height) and the file that keeps them, so that
// all installed faces can be ranked without drawing their glyphs again.
#include <unistd.h>
#include <pwd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "fonts/fontid.h"

namespace qd::fonts {
namespace {

namespace fs = std::filesystem;

constexpr int MIN_FEATURE_ROWS = 3;
constexpr double ASPECT_SPREAD = 0.25;  // an aspect difference worth one unit of distance
constexpr double OTHER_SPREAD = 0.1;    // likewise for densities and height ratios
constexpr double UNRELATED = 9.0;       // the distance when too few features are shared
// The file holds a few hundred bytes per installed face; anything this large
// is not ours and is not read.
constexpr std::uintmax_t MAX_CACHE_BYTES = 64u << 20;

fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // A service account may run without HOME; its entry in the user database still has one.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

std::optional<Features> record_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  Features record;
  for (const auto& [key, number] : value.items()) {
    if (!number.is_number()) return std::nullopt;
    const double x = number.get<double>();
    if (!std::isfinite(x)) return std::nullopt;
    record.emplace(key, x);
  }
  return record;
}

}  // namespace

fs::path cache_path() {
  // Only an absolute XDG_CACHE_HOME counts; a relative one is to be ignored.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / CACHE_FILE;
  }
  const fs::path home = home_folder();
  if (home.empty()) return {};
  return home / ".cache" / CACHE_FILE;
}

namespace detail {

Features features(const std::function<const Mask*(char)>& mask_of) {
  Features out;
  std::map<char, int> heights;
  for (const char c : FEATURE_CHARS) {
    const Mask* mask = mask_of(c);
    if (!mask || mask->height < MIN_FEATURE_ROWS || mask->width <= 0) continue;
    const auto ink = std::count(mask->cells.begin(), mask->cells.end(), std::uint8_t{1});
    out["a_" + std::string(1, c)] = static_cast<double>(mask->width) / mask->height;
    out["d_" + std::string(1, c)] = static_cast<double>(ink) / static_cast<double>(mask->cells.size());
    heights[c] = mask->height;
  }
  const auto cap = heights.find('H');
  if (cap == heights.end()) return out;
  const double h = cap->second;
  if (const auto x = heights.find('x'); x != heights.end()) {
    out["xh"] = x->second / h;
  } else if (const auto n = heights.find('n'); n != heights.end()) {
    out["xh"] = n->second / h;
  }
  if (const auto d = heights.find('d'); d != heights.end()) out["asc"] = d->second / h;
  return out;
}

double feature_distance(const Features& sample, const Features& candidate) {
  double total = 0;
  int shared = 0;
  for (const auto& [key, value] : sample) {
    const auto it = candidate.find(key);
    if (it == candidate.end()) continue;
    const double spread = key.starts_with("a_") ? ASPECT_SPREAD : OTHER_SPREAD;
    total += std::abs(value - it->second) / spread;
    ++shared;
  }
  return shared < 2 ? UNRELATED : total / shared;
}

std::map<std::string, Features> read_cache(const fs::path& file) {
  std::map<std::string, Features> records;
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(file, ec);
  if (ec || bytes > MAX_CACHE_BYTES) return records;
  std::ifstream in(file, std::ios::binary);
  if (!in) return records;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return records;
  for (const auto& [ps, value] : root.items()) {
    if (std::optional<Features> record = record_from_json(value)) records.emplace(ps, std::move(*record));
  }
  return records;
}

bool write_cache(const fs::path& file, const std::map<std::string, Features>& records) {
  nlohmann::json root = nlohmann::json::object();
  for (const auto& [ps, record] : records) {
    nlohmann::json entry = nlohmann::json::object();
    for (const auto& [key, value] : record) entry[key] = value;
    root[ps] = std::move(entry);
  }
  std::string text;
  try {
    text = root.dump();
  } catch (const nlohmann::json::exception&) {
    return false;  // a PostScript name that is not UTF-8
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return false;
  // A name of its own per writer: two conversions building the cache at once
  // each rename a complete file into place.
  std::random_device random;
  const fs::path temporary = file.parent_path() / (file.filename().string() + ".tmp-" + std::to_string(getpid()) +
                                                   "-" + std::to_string(random()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

std::vector<std::pair<const Face*, Features>> candidate_features(std::span<const Face* const> faces,
                                                                 const fs::path& cache_file) {
  std::map<std::string, Features> records;
  if (!cache_file.empty()) records = read_cache(cache_file);
  bool added = false;
  std::vector<std::pair<const Face*, Features>> usable;
  for (const Face* face : faces) {
    if (!face) continue;
    auto it = records.find(face->ps);
    if (it == records.end()) {
      Features record;
      if (const std::optional<std::string>& path = face->path()) {
        record = file_features(*path, face_index(*path, face->ps));
      }
      it = records.emplace(face->ps, std::move(record)).first;
      added = true;
    }
    if (!it->second.empty()) usable.emplace_back(face, it->second);
  }
  // Failing to write only costs the same work at the next identification.
  if (added && !cache_file.empty()) write_cache(cache_file, records);
  return usable;
}

}  // namespace detail

}  // namespace qd::fonts
