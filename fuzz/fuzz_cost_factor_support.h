// What the cost factor and fuzzy function targets share: a text form whose
// accepted texts render as texts that read back to themselves (and, where
// the value renders exact numbers, to an equal value).
#pragma once

#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

namespace ka::fuzz {

inline void TextReadsBack(REFCLSID clsid, const std::uint8_t* data, std::size_t size, bool exactNumbers) {
  // An empty fuzzy function text is the default function, answered without
  // a message; the text form's promises hold for the rest.
  if (size == 0 || size > kMaxText) return;
  Parsed first = ParseText(clsid, Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  if (first.code != 0) return;
  Parsed again = ParseText(clsid, first.shown);
  Expect(again.code == 0, "the rendering is accepted");
  Expect(again.shown == first.shown, "the rendering reads back to itself");
  if (!exactNumbers) return;
  VARIANT_BOOL equal = VARIANT_FALSE;
  again.value.As<IClone>()->IsEqual(first.value.As<IClone>().Get(), &equal);
  Expect(equal != VARIANT_FALSE, "the reread value is equal");
}

}  // namespace ka::fuzz
