/*
 * Turns PDF string bytes into character codes by codespace ranges, and codes into CIDs and Unicode
 * text, searching this CMap and then each parent in turn. settle() must run after the codespaces
 * or parent change, since decode() and multibyte() read only the flattened, length-sorted list it
 * makes. CIDs come from cid ranges over the whole chain before any notdef range, and Unicode from
 * the text runs, or failing those, through code_unicode() from the code's bytes in the encoding
 * the chain declares.
 */
#include "pdfbackend/cmap.h"

#include <algorithm>

namespace qd::pdf {

namespace {

bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// A code's bytes, big-endian, without leading zero bytes (at least one).
std::string code_bytes(std::uint32_t code) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto b = static_cast<char>((code >> shift) & 0xFF);
    // Leading zero bytes are skipped but the last byte is always kept: 0x00001234 gives bytes 12
    // 34 and 0 gives one zero byte.
    if (!bytes.empty() || b != 0 || shift == 0) bytes.push_back(b);
  }
  return bytes;
}

std::optional<char32_t> utf8_char(const std::string& bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  }
  // A length that disagrees with the byte count fails: bytes C3 A9 give U+00E9, but C3 alone or C3
  // A9 41 give none.
  if (length == 0 || length != bytes.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (b & 0x3F);
  }
  const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms are refused: E0 80 80 decodes to 0, below the three-byte minimum 0x800.
  if (value < shortest[length] || !is_scalar(value)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

CMap CMap::identity(bool vertical) {
  CMap cmap;
  cmap.own_spaces_.push_back(Codespace{2, {0x00, 0x00}, {0xFF, 0xFF}});
  // The single run maps codes 0 to 0xFFFF onto CIDs from 0, so every code is its own CID.
  cmap.cids_.assign(0, 0xFFFF, 0);
  cmap.wmode_ = vertical ? 1 : 0;
  cmap.registry_ = "Adobe";
  cmap.ordering_ = "Identity";
  cmap.settle();
  return cmap;
}

void CMap::set_parent(std::shared_ptr<const CMap> parent) {
  parent_ = std::move(parent);
  settle();
}

void CMap::settle() {
  spaces_.clear();
  std::uint8_t lengths = 0;
  // Each map's own ranges are added from child to parent, and the stable sort below keeps that
  // order among ranges of equal length.
  for (const CMap* m = this; m; m = m->parent_.get()) {
    spaces_.insert(spaces_.end(), m->own_spaces_.begin(), m->own_spaces_.end());
    lengths |= m->source_lengths_;
  }
  if (spaces_.empty()) {
    // A CMap without ranges (a careless embedded one) is read with the code
    // lengths its own entries use; with none, as two-byte codes like Identity-H.
    if (lengths == 0) lengths = 0b10;
    for (int n = 1; n <= 4; ++n) {
      if (lengths & (1u << (n - 1))) spaces_.push_back(Codespace{n, {}, {0xFF, 0xFF, 0xFF, 0xFF}});
    }
  }
  if (spaces_.size() > MAX_CODESPACES) spaces_.resize(MAX_CODESPACES);
  std::stable_sort(spaces_.begin(), spaces_.end(),
                   [](const Codespace& a, const Codespace& b) { return a.nbytes < b.nbytes; });
}

std::vector<CharCode> CMap::decode(std::string_view bytes) const {
  std::vector<CharCode> codes;
  const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const auto matches = [&](const Codespace& space, std::size_t at, int count) {
    for (int k = 0; k < count; ++k) {
      const std::uint8_t b = byte_at(at + static_cast<std::size_t>(k));
      if (b < space.low[static_cast<std::size_t>(k)] || b > space.high[static_cast<std::size_t>(k)]) return false;
    }
    return true;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t remaining = bytes.size() - i;
    int length = 0;
    // The shortest space matching all its bytes wins.
    for (const Codespace& space : spaces_) {
      if (static_cast<std::size_t>(space.nbytes) <= remaining && matches(space, i, space.nbytes)) {
        length = space.nbytes;
        break;
      }
    }
    if (length == 0) {
      // When no space matches fully, the first space whose first byte matches sets the length:
      // with spaces <00>-<80> and <8140>-<9FFC>, bytes 81 20 match neither, but 81 fits the
      // two-byte space's first byte, so 8120 is read as one two-byte code.
      for (const Codespace& space : spaces_) {
        if (matches(space, i, 1)) {
          length = space.nbytes;
          break;
        }
      }
      if (length == 0) length = spaces_.empty() ? 1 : spaces_.front().nbytes;
      // Near the end the code is shortened to the bytes left, so decoding always moves on and
      // never reads past the string.
      length = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(length), remaining));
    }
    std::uint32_t code = 0;
    for (int k = 0; k < length; ++k) code = (code << 8) | byte_at(i + static_cast<std::size_t>(k));
    codes.push_back(CharCode{code, length});
    i += static_cast<std::size_t>(length);
  }
  return codes;
}

bool CMap::multibyte() const {
  return std::any_of(spaces_.begin(), spaces_.end(), [](const Codespace& s) { return s.nbytes > 1; });
}

bool CMap::vertical() const {
  for (const CMap* m = this; m; m = m->parent_.get()) {
    if (m->wmode_) return *m->wmode_ == 1;
    if (m->dict_wmode_) return *m->dict_wmode_ == 1;
  }
  return false;
}

std::uint32_t CMap::cid(std::uint32_t code) const {
  for (const CMap* m = this; m; m = m->parent_.get()) {
    // A cid range anywhere in the chain is taken before any notdef range, and a code covered by
    // neither maps to CID 0.
    if (const auto* run = m->cids_.find(code)) return run->value + (code - run->origin);
  }
  for (const CMap* m = this; m; m = m->parent_.get()) {
    if (const auto* run = m->notdefs_.find(code)) return run->value;
  }
  return 0;
}

std::optional<std::u32string> CMap::unicode(std::uint32_t code) const {
  for (const CMap* m = this; m; m = m->parent_.get()) {
    const auto* run = m->texts_.find(code);
    if (!run) continue;
    const std::uint32_t offset = code - run->origin;
    const TextRun& target = run->value;
    switch (target.step) {
      case Step::none:
        // One string serves every code of the run.
        return m->strings_[target.index];
      case Step::next_string: {
        const std::u32string& text = m->strings_[target.index + offset];
        if (text.empty()) return std::nullopt;
        return text;
      }
      case Step::next_char: {
        std::u32string text = m->strings_[target.index];
        // The last character counts up with the code: a run from <20> whose text is "A" gives code
        // 0x22 the text "C".
        const std::uint64_t last = std::uint64_t{text.back()} + offset;
        if (!is_scalar(last)) return std::nullopt;
        text.back() = static_cast<char32_t>(last);
        return text;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::u32string> CMap::code_unicode(std::uint32_t code) const {
  CodeText form = CodeText::none;
  // The first map in the chain that declares a code text form decides it.
  for (const CMap* m = this; m && form == CodeText::none; m = m->parent_.get()) form = m->code_text_;
  switch (form) {
    case CodeText::none:
      return std::nullopt;
    case CodeText::utf32:
      if (!is_scalar(code)) return std::nullopt;
      return std::u32string(1, static_cast<char32_t>(code));
    case CodeText::utf8: {
      const auto c = utf8_char(code_bytes(code));
      if (!c) return std::nullopt;
      return std::u32string(1, *c);
    }
    case CodeText::utf16: {
      const std::string bytes = code_bytes(code);
      // An odd byte count gets a leading zero byte: code 0x41 reads as units 0041, giving "A".
      const std::u32string text = detail::utf16be_text(bytes.size() % 2 ? std::string(1, '\0') + bytes : bytes);
      // Text holding U+FFFD means a lone surrogate was met, so the code gives none.
      if (text.empty() || text.find(U'\uFFFD') != std::u32string::npos) return std::nullopt;
      return text;
    }
  }
  return std::nullopt;
}

std::string CMap::collection() const {
  for (const CMap* m = this; m; m = m->parent_.get()) {
    if (!m->registry_.empty() && !m->ordering_.empty()) return m->registry_ + "-" + m->ordering_;
  }
  return {};
}

namespace detail {

std::u32string utf16be_text(std::string_view bytes) {
  // A single byte stands for the code point of its own value.
  if (bytes.size() == 1) return std::u32string(1, static_cast<char32_t>(static_cast<std::uint8_t>(bytes[0])));
  std::u32string text;
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>((static_cast<std::uint8_t>(bytes[i]) << 8) | static_cast<std::uint8_t>(bytes[i + 1]));
  };
  // A trailing odd byte is not read.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner becomes U+FFFD.
    text.push_back(u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : u);
  }
  return text;
}

}  // namespace detail

}  // namespace qd::pdf
