// Elements of an XML text counted from its bytes, before it is parsed: a
// parsed element costs a node of the tree, many times the bytes of its tag,
// so a reader bounds the count as well as the size.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ka::host {

// A "<" that opens a tag (not an end tag, comment, declaration or
// instruction) counts. Texts and attribute values cannot hold a raw "<", so
// the count is exact for well-formed UTF-8 documents and an upper bound
// otherwise (a "<" inside a comment or a CDATA section counts; a UTF-16
// document counts each of its "<").
// Counting stops once it passes `stopAbove`.
inline std::size_t XmlElementCount(std::string_view xml, std::size_t stopAbove = static_cast<std::size_t>(-1)) {
  std::size_t n = 0;
  const char* p = xml.data();
  const char* end = p + xml.size();
  while (p < end && n <= stopAbove) {
    const void* found = std::memchr(p, '<', static_cast<std::size_t>(end - p));
    if (!found) break;
    p = static_cast<const char*>(found) + 1;
    if (p == end) break;
    if (*p != '/' && *p != '!' && *p != '?') ++n;
  }
  return n;
}

}  // namespace ka::host
