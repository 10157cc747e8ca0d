// What only the remap fuzz targets check: accepted remap texts read back.
#pragma once

#include "fuzz_support.h"
#include "interfaces/ka_remap.h"

namespace ka::fuzz {

// An accepted text renders as a text that reads back to an equal value with
// the same rendering. Left out for number remaps: numbers written with an
// exponent or as "inf" ("%.17g" of very large or very small numbers), which
// the number records' character rule refuses, and the empty rendering of an
// empty remap, which is no number remap text.
inline void ExpectRoundTrip(REFCLSID clsid, const Parsed& first, bool numbers) {
  if (first.code != 0) return;
  if (numbers && (first.shown.empty() || first.shown.find_first_of(u"eEin") != std::u16string::npos)) return;
  Parsed again = ParseText(clsid, first.shown);
  Expect(again.code == 0, "the rendering is accepted");
  Expect(again.shown == first.shown, "the rendering reads back to itself");
  VARIANT_BOOL equal = VARIANT_FALSE;
  again.value.As<IClone>()->IsEqual(first.value.As<IClone>().Get(), &equal);
  Expect(equal != VARIANT_FALSE, "the reread value is equal");
}

}  // namespace ka::fuzz
