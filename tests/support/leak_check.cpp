/*
 * Takes the snapshot of live objects, strings and arrays that the leak check compares, and prints
 * it for failure messages.
 */
#include "support/leak_check.h"

#include "platform/bstr.h"
#include "platform/object.h"
#include "platform/variant.h"

namespace ka::test {

LiveCounts CurrentLiveCounts() { return {LiveObjectCount(), LiveStringCount(), LiveArrayCount()}; }

std::ostream& operator<<(std::ostream& os, const LiveCounts& c) {
  return os << "{objects " << c.objects << ", strings " << c.strings << ", arrays " << c.arrays << "}";
}

}  // namespace ka::test
