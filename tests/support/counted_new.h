// The test programs' global operator new, counted by the runtime's
// allocation-failure switch (ka::SetAllocationFailure) while a
// CountedNewAllocations scope is open: the standard library's allocations
// of the library, the host and the runtime (strings, vectors, maps) then
// fail in turn like the runtime's own texts, arrays and objects. Outside a
// scope operator new is the plain one.
#pragma once

namespace ka::test {

class CountedNewAllocations {
 public:
  CountedNewAllocations();
  ~CountedNewAllocations();
  CountedNewAllocations(const CountedNewAllocations&) = delete;
  CountedNewAllocations& operator=(const CountedNewAllocations&) = delete;

 private:
  bool was_;
};

}  // namespace ka::test
