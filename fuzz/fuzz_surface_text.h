// The text forms of the search radius, semivariogram and time configuration
// on any input: SetAsText never fails as a call, and every text it accepts
// renders as a text that is accepted again and renders the same. (Numbers
// are written to 15 digits or six decimals, so the second value may differ
// from the first in digits the text did not keep; its rendering may not.)
#pragma once

#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "platform/bstr.h"

namespace ka::fuzz {

inline void RenderingReadsBack(REFCLSID clsid, const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) return;
  Parsed first = ParseText(clsid, Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (first.code != 0) return;
  Parsed second = ParseText(clsid, first.shown);
  Expect(second.code == 0, "the rendering of an accepted text is accepted");
  Expect(second.shown == first.shown, "the rendering reads back to itself");
}

}  // namespace ka::fuzz
