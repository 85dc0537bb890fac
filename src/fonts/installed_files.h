#pragma once
// The installed fonts by the names people and PDFs give them: family names as
// the font list reports them, and font files by their own names ("ArialMT.ttf",
// "DejaVuSans-Bold.ttf"), which is how many PDFs name a font without a family
// Word would know.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qd::fonts {

// The family name to write for a font name: an installed family's own name, or
// the display name of a font file's stem ("Noto_Sans--Arabic" gives "Noto Sans
// Arabic"); matched on normalised keys, then without style words, then on the
// longest shared prefix of at least MIN_PREFIX characters. None when nothing
// installed answers.
std::optional<std::string> installed_family(std::string_view name);

// The font file named like `name` (normalised), else like its key without
// style words, so that "Foo Medium" is measured in Foo's file. None when no file is.
std::optional<std::string> font_file(std::string_view name);

// Normalised names to written family names, with the keys in the order first
// made (the prefix match prefers the earliest of equally long keys).
struct NameIndex {
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::string> names;
};

// installed_family() over a given index, so that the engine can resolve
// against other names than the machine's.
std::optional<std::string> lookup_in(const NameIndex& index, std::string_view name);

namespace detail {

// A name cut this short matches too many families by prefix.
inline constexpr std::size_t MIN_PREFIX = 8;

// Families first (a real family name wins over one made from a file name), then
// the display names of the files' stems.
NameIndex build_name_index(const std::vector<std::string>& families, const std::vector<std::filesystem::path>& files);

// Normalised stem key and weight-stripped stem key to the file's path; a file's
// own name is indexed before another file's stripped name.
std::unordered_map<std::string, std::string> build_font_paths(const std::vector<std::filesystem::path>& files);

// The font files under the folders, each folder walked recursively in sorted order.
std::vector<std::filesystem::path> font_files(const std::vector<std::filesystem::path>& folders);

// The machine's index, built on first use from the face table's families and
// the font folders' files, and kept: installed fonts are taken not to change
// while the program runs.
const NameIndex& installed_index();
const std::unordered_map<std::string, std::string>& installed_paths();

}  // namespace detail

}  // namespace qd::fonts
