#pragma once
// CMaps: how a composite font's byte strings split into character codes and
// which CID each code selects, and how a ToUnicode map gives each code its text.
//
// One type serves both kinds, since both are the same PostScript-like file
// with different sections. A CMap that uses another (usecmap) keeps a pointer
// to it and asks it for whatever it does not map itself.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdfbackend/range_map.h"

namespace qd::pdf {

struct CharCode {
  std::uint32_t code;
  int nbytes;  // 1 to 4
  friend bool operator==(const CharCode&, const CharCode&) = default;
};

// Codes of `nbytes` bytes, each byte within its own bounds: <8140> <9FFC>
// covers first bytes 0x81 to 0x9F with second bytes 0x40 to 0xFC.
struct Codespace {
  int nbytes;
  std::array<std::uint8_t, 4> low, high;
};

// A chain of CMaps using one another longer than this is cut: the further
// ones are left out.
inline constexpr int MAX_USECMAP_DEPTH = 8;

// Codes of the Unicode-based predefined CMaps (UniJIS-UCS2-H and the like)
// are themselves the text, in this form.
enum class CodeText : std::uint8_t { none, utf16, utf32, utf8 };

class CMap {
 public:
  // More ranges than any real CMap declares; beyond it each code would be
  // matched against a list a hostile file made arbitrarily long.
  static constexpr std::size_t MAX_CODESPACES = 256;

  // Reads a CMap's bytes. Never fails: what cannot be read is left out.
  static CMap parse(std::string_view data);
  // Identity-H (or -V): two-byte codes, each its own CID.
  static CMap identity(bool vertical);

  // The name the CMap's usecmap operator gave, "" when none.
  const std::string& usecmap_name() const { return usecmap_name_; }
  // Puts `parent` under this CMap, as its usecmap does; call before sharing.
  void set_parent(std::shared_ptr<const CMap> parent);
  // The writing mode the CMap's stream dictionary gives; the CMap's own
  // /WMode, when it has one, still wins.
  void set_dict_wmode(int wmode) { dict_wmode_ = wmode; }
  void set_code_text(CodeText form) { code_text_ = form; }

  // Splits bytes into codes by the codespace ranges, shortest match first. A
  // sequence matching no range takes the length of the shortest range whose
  // first byte it matches, else of the shortest range (the rest of the bytes
  // when fewer remain). A CMap that declares no ranges is read with the code
  // lengths its mappings use, else as two-byte codes.
  std::vector<CharCode> decode(std::string_view bytes) const;
  // True when a code may be longer than one byte.
  bool multibyte() const;
  bool vertical() const;
  // The CID of a code; 0 (.notdef) when nothing maps it.
  std::uint32_t cid(std::uint32_t code) const;
  // The text bfchar or bfrange give a code.
  std::optional<std::u32string> unicode(std::uint32_t code) const;
  // The text a Unicode-based CMap's code itself is.
  std::optional<std::u32string> code_unicode(std::uint32_t code) const;
  // "Registry-Ordering" of the CMap's CIDSystemInfo, "" when it has none.
  std::string collection() const;

 private:
  enum class Step : std::uint8_t { none, next_string, next_char };
  struct TextRun {
    std::uint32_t index;  // into strings_
    Step step;
  };
  friend class CMapParser;

  void settle();  // works out the codespace ranges decode uses

  std::vector<Codespace> own_spaces_;
  // The ranges decode reads with: this CMap's and its parents', or inferred;
  // sorted by length.
  std::vector<Codespace> spaces_;
  RangeMap<std::uint32_t> cids_;     // the CID of the run's origin; later codes step from it
  RangeMap<std::uint32_t> notdefs_;  // one CID for the whole run
  RangeMap<TextRun> texts_;
  std::vector<std::u32string> strings_;
  std::optional<int> wmode_;
  std::optional<int> dict_wmode_;
  CodeText code_text_ = CodeText::none;
  std::string registry_, ordering_;
  std::uint8_t source_lengths_ = 0;  // bit n−1 set when a mapping's source code has n bytes
  std::string usecmap_name_;
  std::shared_ptr<const CMap> parent_;
};

namespace detail {

// UTF-16BE bytes as text; a lone surrogate becomes U+FFFD, and one byte alone
// is read as one code unit.
std::u32string utf16be_text(std::string_view bytes);

}  // namespace detail

}  // namespace qd::pdf
