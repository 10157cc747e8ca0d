// The stored value-count list of a band on any text: it reads or it is
// refused, and what reads writes back to a text that reads as the same
// entries (by value: -0 may come back as 0).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/raster_services.h"
#include "host/data/raster_value_counts.h"
#include "platform/creation.h"
#include "platform/variant.h"

using namespace ka;

namespace {

// An input of exactly 1048576 bytes still runs; one byte more is skipped.
constexpr std::size_t kMaxText = 1 << 20;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

using Entries = std::vector<std::pair<double, std::int64_t>>;

// Writes the list as value:count pairs joined by ";" and collects the same pairs for comparing:
// (3, 5) and (2.5, 1) give "3:5;2.5:1". Integers are collected as doubles, which hold every 32-bit
// value exactly, so an entry that comes back as VT_R8 instead of VT_I4 still compares equal.
std::string Written(IValueCountList* list, Entries* entries) {
  std::string out;
  LONG n = 0;
  list->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    Variant v;
    std::int64_t count = -1;
    Expect(list->GetEntry(i, &v, &count) == S_OK, "every entry reads");
    Expect(count >= 0, "counts are never negative");
    char buf[64];
    char* end = buf;
    if (v.vt == VT_I4) {
      end = std::to_chars(buf, buf + sizeof buf, v.lVal).ptr;
      entries->emplace_back(v.lVal, count);
    } else {
      Expect(v.vt == VT_R8, "stored entries are numbers");
      // Without a precision, to_chars writes the shortest text that parses back to the same
      // double; a fixed number of digits could change the value. That form takes at most 24
      // characters, so the buffer holds it.
      end = std::to_chars(buf, buf + sizeof buf, v.dblVal).ptr;
      entries->emplace_back(v.dblVal, count);
    }
    if (i) out += ';';
    out.append(buf, end);
    out += ':' + std::to_string(count);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ComPtr<IValueCountList> list;
  Expect(SUCCEEDED(host::raster::NewValueCountList(list.Put())), "a list is made");
  // A refusal is a normal outcome here. From the next line on the text comes from Written, so a
  // refusal is a broken promise.
  if (host::raster::ParseStoredValueCounts(text, list.Get()) != S_OK) return 0;
  Entries first, second;
  const std::string again = Written(list.Get(), &first);
  ComPtr<IValueCountList> reread;
  Expect(SUCCEEDED(host::raster::NewValueCountList(reread.Put())), "a list is made");
  Expect(host::raster::ParseStoredValueCounts(again, reread.Get()) == S_OK, "a written list reads");
  Written(reread.Get(), &second);
  Expect(first == second, "a written list reads back the same entries");
  return 0;
}
