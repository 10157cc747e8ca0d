// Work that ran short of memory anywhere is not answered as done. Many
// steps of the library and the host go on past a failing part (an import
// goes on past a failing node, a lookup that fails is taken for "none"),
// so a result made while an allocation failed may be partial although
// every step answered success. The runtime counts the allocations that
// failed on the thread (its own texts, arrays and objects, GDAL's, and in
// the command every allocation of the standard library: the program's
// operator new counts too); a command compares that count before and after
// its work, before it replaces a file or prints a result.
#pragma once

#include <string>

namespace ka::cli {

class MemoryGuard {
 public:
  MemoryGuard();
  // Whether an allocation failed on this thread since the guard was made.
  bool RanOut() const;
  // Throws CliError ("WHAT: out of memory ...") when one did.
  void Check(const std::string& what) const;

 private:
  long before_;
};

}  // namespace ka::cli
