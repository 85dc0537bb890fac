#include "engine/font_embedding.h"

#include <hb-subset.h>
#include <hb.h>
#include <openssl/evp.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include "engine/log.h"
#include "text/text.h"

namespace qd::engine {
namespace {

// Deleters that let unique_ptr release HarfBuzz objects on every exit path, including the
// exceptions thrown below.
struct BlobDestroy {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceDestroy {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct InputDestroy {
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDestroy>;
using HbFace = std::unique_ptr<hb_face_t, FaceDestroy>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, InputDestroy>;

// Bits of the OS/2 fsType word, read by embedding_right.
constexpr std::uint16_t FS_RESTRICTED = 0x0002;
constexpr std::uint16_t FS_PREVIEW_AND_PRINT = 0x0004;
constexpr std::uint16_t FS_EDITABLE = 0x0008;
constexpr std::uint16_t FS_NO_SUBSETTING = 0x0100;
constexpr std::uint16_t FS_BITMAP_ONLY = 0x0200;
constexpr unsigned FS_TYPE_OFFSET = 8;  // in the OS/2 table
constexpr std::size_t OBFUSCATED_BYTES = 32;

// The file's bytes stay owned by the caller; HarfBuzz only reads them while the blob lives.
Blob borrow(std::span<const std::uint8_t> bytes) {
  return Blob(hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                             HB_MEMORY_MODE_READONLY, nullptr, nullptr));
}

HbFace open_face(hb_blob_t* file, int index) {
  // The index is checked against the face count first, so a negative or too-large index throws
  // instead of yielding an empty face.
  if (index < 0 || static_cast<unsigned>(index) >= hb_face_count(file)) {
    throw std::runtime_error("the bytes hold no font face " + std::to_string(index));
  }
  HbFace face(hb_face_create(file, static_cast<unsigned>(index)));
  // A zero glyph count is treated as bytes that hold no usable font.
  if (hb_face_get_glyph_count(face.get()) == 0) throw std::runtime_error("the font face has no glyphs");
  return face;
}

std::vector<std::uint8_t> copy_of(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  // The data is copied because the blob is released when the caller's unique_ptr goes out of
  // scope.
  return {reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length};
}

// A missing table comes back as an empty blob, so this returns 0 for it.
unsigned table_length(hb_face_t* face, hb_tag_t tag) {
  const Blob table(hb_face_reference_table(face, tag));
  return hb_blob_get_length(table.get());
}

// Rebuilding from the tables also takes one face out of a collection.
std::vector<std::uint8_t> all_tables(hb_face_t* face) {
  const HbFace builder(hb_face_builder_create());
  std::array<hb_tag_t, 64> tags{};
  unsigned start = 0;
  for (;;) {
    // count is reset to the buffer size on each pass; HarfBuzz lowers it to the number of tags
    // written from start on. With 70 tables, the first pass gives 64, the second 6 and the third
    // 0, which ends the loop.
    unsigned count = tags.size();
    hb_face_get_table_tags(face, start, &count, tags.data());
    if (count == 0) break;
    for (unsigned i = 0; i < count; ++i) {
      const Blob table(hb_face_reference_table(face, tags[i]));
      hb_face_builder_add_table(builder.get(), tags[i], table.get());
    }
    start += count;
  }
  const Blob font(hb_face_reference_blob(builder.get()));
  return copy_of(font.get());
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  // Reads the whole file as raw bytes; the binary mode keeps line endings unchanged.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives -1 for anything that is not a hex digit; font_key_bytes rejects the key on that value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool same_family(std::string_view a, std::string_view b) {
  // std::ranges::equal also compares lengths, so "Arial" does not match "Arial Black".
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

FontStyle font_style(bool bold, bool italic) {
  if (bold) return italic ? FontStyle::bold_italic : FontStyle::bold;
  return italic ? FontStyle::italic : FontStyle::regular;
}

bool everyone_has(std::string_view family) {
  return std::ranges::any_of(FAMILIES_EVERYONE_HAS, [&](std::string_view known) { return same_family(known, family); });
}

EmbeddingRight embedding_right(std::uint16_t fs_type) {
  // Bitmap-only faces are never embedded, whatever the other bits say.
  if ((fs_type & FS_BITMAP_ONLY) != 0) return EmbeddingRight::none;
  // Old fonts may set several usage bits; the least restrictive one counts.
  // Preview-and-print faces may only be shown read-only, which a document
  // made to be edited cannot promise.
  const bool installable = (fs_type & (FS_RESTRICTED | FS_PREVIEW_AND_PRINT | FS_EDITABLE)) == 0;
  // With no usage bit set, the face is installable. Otherwise only the editable bit allows
  // embedding, so fsType 0x0002 or 0x0004 alone gives none, while 0x000C still gives subset.
  if (!installable && (fs_type & FS_EDITABLE) == 0) return EmbeddingRight::none;
  // The no-subsetting bit only decides how much of an allowed face is embedded.
  return (fs_type & FS_NO_SUBSETTING) != 0 ? EmbeddingRight::whole : EmbeddingRight::subset;
}

void note_run(std::vector<FaceUse>& uses, const std::string& family, FontStyle style, const std::string& path,
              int index, std::string_view utf8_text) {
  // Uses are matched on family and style only, so the path and index of the first run stay, and
  // later runs only add characters.
  auto use = std::ranges::find_if(uses, [&](const FaceUse& u) { return u.family == family && u.style == style; });
  if (use == uses.end()) {
    uses.push_back({family, style, path, index, {}});
    use = std::prev(uses.end());
  }
  // chars is a set, so repeated characters across runs are stored once.
  for (const char32_t c : qd::text::utf8_to_u32(utf8_text)) use->chars.insert(c);
}

std::set<char32_t> characters_to_keep(const std::set<char32_t>& chars) {
  std::set<char32_t> keep = chars;
  // u_charMirror returns a character without a mirror unchanged, so only pairs such as '(' and ')'
  // add anything.
  for (const char32_t c : chars) keep.insert(static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c))));
  return keep;
}

std::optional<EmbeddedFace> embed_face(const FaceUse& use, const std::string& key, const LogSink& log) {
  try {
    const std::vector<std::uint8_t> file = read_file(use.path);
    // fs_type opens the face, so a bad index or non-font file throws here and is turned into a
    // warning below.
    const std::optional<std::uint16_t> fs_type = detail::fs_type(file, use.index);
    // Without an OS/2 table a face states no rights at all, and Word wants one.
    if (!fs_type) return std::nullopt;
    const EmbeddingRight right = embedding_right(*fs_type);
    if (right == EmbeddingRight::none) return std::nullopt;
    {
      // This scope ends the borrowed blob and face before face_bytes opens the file again.
      const Blob blob = borrow(file);
      const HbFace face = open_face(blob.get(), use.index);
      // No glyf table means the face has no TrueType outlines, so nothing is embedded.
      if (table_length(face.get(), HB_TAG('g', 'l', 'y', 'f')) == 0) return std::nullopt;
    }
    const bool whole = right == EmbeddingRight::whole;
    // A whole face ignores the character set; a subset keeps the used characters plus their
    // mirrors.
    std::vector<std::uint8_t> bytes = detail::face_bytes(file, use.index, characters_to_keep(use.chars), whole);
    obfuscate(bytes, key);
    // The subset flag is the opposite of whole, so it is false only when fsType forbids
    // subsetting.
    return EmbeddedFace{use.family, use.style, key, std::move(bytes), !whole};
  } catch (const std::exception& e) {
    // A face that cannot be read or cut down is left out; the file is still written.
    log.warning("    ! font " + use.family + " could not be embedded (" + e.what() +
                ") - Word shows its text in a face of its own");
    return std::nullopt;
  }
}

std::string new_font_key() {
  static constexpr std::string_view DIGITS = "0123456789ABCDEF";
  std::random_device random;
  std::uniform_int_distribution<int> nibble(0, 15);
  std::string key = "{";
  // Builds 32 hex digits in 8-4-4-4-12 groups. The dash is added only once key holds more than the
  // opening brace, so it never follows "{".
  for (const int group : {8, 4, 4, 4, 12}) {
    if (key.size() > 1) key += '-';
    for (int i = 0; i < group; ++i) key += DIGITS[static_cast<std::size_t>(nibble(random))];
  }
  key += '}';
  return key;
}

std::string font_key_for(const FaceUse& use) {
  std::string seed = use.family + '\n' + std::to_string(static_cast<int>(use.style)) + '\n' + use.path + '\n' +
                     std::to_string(use.index) + '\n';
  // The characters go in as decimal code points separated by commas. Since a set is ordered, the
  // same use always gives the same seed.
  for (const char32_t c : use.chars) seed += std::to_string(static_cast<std::uint32_t>(c)) + ',';
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Only 16 digest bytes are used (32 nibbles), so a shorter digest is refused.
  if (EVP_Digest(seed.data(), seed.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length < 16) {
    throw std::runtime_error("cannot derive a font key");
  }
  static constexpr std::string_view DIGITS = "0123456789ABCDEF";
  std::string key = "{";
  std::size_t nibble = 0;
  for (const int group : {8, 4, 4, 4, 12}) {
    if (key.size() > 1) key += '-';
    for (int i = 0; i < group; ++i, ++nibble) {
      // Nibble n comes from byte n/2: the high half first, then the low half. A first byte of 0xA7
      // starts the key with "{A7".
      const unsigned char byte = digest[nibble / 2];
      key += DIGITS[nibble % 2 == 0 ? byte >> 4 : byte & 0x0F];
    }
  }
  key += '}';
  return key;
}

std::array<std::uint8_t, 16> font_key_bytes(std::string_view key) {
  const auto bad = [&] { return std::invalid_argument("not a braced GUID font key: \"" + std::string(key) + "\""); };
  // 38 characters are 32 hex digits, 4 dashes and 2 braces.
  if (key.size() != 38 || key.front() != '{' || key.back() != '}') throw bad();
  std::array<std::uint8_t, 16> in_order{};
  std::size_t digits = 0;
  for (std::size_t i = 1; i + 1 < key.size(); ++i) {
    // These are the dash positions of the 8-4-4-4-12 layout, counted from the brace at 0.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (key[i] != '-') throw bad();
      continue;
    }
    const int value = hex_value(key[i]);
    if (value < 0) throw bad();
    // Each pair of digits fills one byte, the first digit as the high nibble.
    in_order[digits / 2] = static_cast<std::uint8_t>(in_order[digits / 2] << 4 | value);
    ++digits;
  }
  std::array<std::uint8_t, 16> applied{};
  // Reversing puts the key's last byte first, so "...EF}" gives applied[0] = 0xEF.
  std::reverse_copy(in_order.begin(), in_order.end(), applied.begin());
  return applied;
}

void obfuscate(std::span<std::uint8_t> font, std::string_view key) {
  // The key is parsed before the length check, so a bad key throws even for a short font.
  const std::array<std::uint8_t, 16> bytes = font_key_bytes(key);
  if (font.size() < OBFUSCATED_BYTES) {
    throw std::invalid_argument("a font of " + std::to_string(font.size()) + " bytes is too short to obfuscate");
  }
  // The 16 key bytes are used twice: font byte 16 is XORed with bytes[0] again.
  for (std::size_t i = 0; i < OBFUSCATED_BYTES; ++i) font[i] ^= bytes[i % bytes.size()];
}

namespace detail {

std::optional<std::uint16_t> fs_type(std::span<const std::uint8_t> file, int index) {
  const Blob blob = borrow(file);
  const HbFace face = open_face(blob.get(), index);
  const Blob os2(hb_face_reference_table(face.get(), HB_TAG('O', 'S', '/', '2')));
  unsigned length = 0;
  const char* data = hb_blob_get_data(os2.get(), &length);
  // A missing OS/2 table gives length 0. A table too short to hold fsType is also treated as
  // absent.
  if (length < FS_TYPE_OFFSET + 2) return std::nullopt;
  // fsType is stored big-endian: for example bytes 0x01 0x08 give 0x0108.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[FS_TYPE_OFFSET]) << 8 |
                                    static_cast<std::uint8_t>(data[FS_TYPE_OFFSET + 1]));
}

std::vector<std::uint8_t> face_bytes(std::span<const std::uint8_t> file, int index, const std::set<char32_t>& chars,
                                     bool whole) {
  const Blob blob = borrow(file);
  const HbFace face = open_face(blob.get(), index);
  // Rebuilding a face from its tables leaves out the other faces of a collection file.
  if (whole) return all_tables(face.get());
  const SubsetInput input(hb_subset_input_create_or_fail());
  if (!input) throw std::runtime_error("the subsetter cannot start");
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  // The set belongs to the input object, so adding to it fills the subset request.
  for (const char32_t c : chars) hb_set_add(unicodes, c);
  // Characters the face lacks still show its box rather than nothing.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  // The _or_fail variant returns null rather than an empty face, which the next line turns into an
  // exception.
  const HbFace subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) throw std::runtime_error("the subsetter failed on the face");
  const Blob out(hb_face_reference_blob(subset.get()));
  std::vector<std::uint8_t> bytes = copy_of(out.get());
  if (bytes.empty()) throw std::runtime_error("the subsetter gave an empty face");
  return bytes;
}

}  // namespace detail
}  // namespace qd::engine
