// Reads arbitrary bytes as a ToUnicode or embedded CMap stream, then uses the
// result the way text extraction does: split the same bytes into codes and
// ask each code for its CID and its text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "sanitizer_defaults.h"
#include "pdfbackend/cmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qd::pdf::CMap cmap = qd::pdf::CMap::parse(bytes);
  // A CMap using another: the parent answers for what the child leaves out.
  auto parent = std::make_shared<const qd::pdf::CMap>(qd::pdf::CMap::parse(bytes.substr(size / 2)));
  cmap.set_parent(parent);
  volatile std::size_t sink = cmap.multibyte() + cmap.vertical() + cmap.collection().size();
  std::size_t seen = 0;
  for (const qd::pdf::CharCode& code : cmap.decode(bytes.substr(0, 4096))) {
    sink = sink + cmap.cid(code.code);
    if (auto text = cmap.unicode(code.code)) sink = sink + text->size();
    if (++seen > 1024) break;
  }
  return 0;
}
