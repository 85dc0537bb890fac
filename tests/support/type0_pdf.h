#pragma once
// One glyph shown in a Type 0 font that embeds a TrueType program, and the
// characters the text model reads back: for tests of what a font program
// says its glyphs are.
#include <string>
#include <vector>

namespace qd::test {

// A page showing the two-byte `code` in a Type 0 font named `name` whose
// descendant embeds `program`; /CIDToGIDMap is Identity, or a stream of the
// `cid_to_gid` bytes when given; a ToUnicode CMap of the `to_unicode`
// sections (bfchar, bfrange) when given.
std::string type0_glyph_pdf(const std::string& program, const std::string& name, unsigned code,
                            const std::string& cid_to_gid = {}, const std::string& to_unicode = {});

struct ReadChar {
  std::u32string c;
  bool bare = false;
};

// Every character the text model reads off the first page, the spaces it put
// into gaps left out.
std::vector<ReadChar> first_page_chars(const std::string& pdf);

}  // namespace qd::test
