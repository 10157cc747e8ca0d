/*
 * Snapshots the thread's count of failed allocations and compares it later, so a guard must be
 * built before the work and asked on the same thread.
 */
#include "cli/memory_guard.h"

#include "cli/cli_error.h"
#include "platform/com.h"

namespace ka::cli {

MemoryGuard::MemoryGuard() : before_(AllocationFailuresOnThread()) {}

bool MemoryGuard::RanOut() const { return AllocationFailuresOnThread() != before_; }

void MemoryGuard::Check(const std::string& what) const {
  if (RanOut())
    throw CliError(what +
                   ": out of memory (an allocation failed on the way, so the result may be incomplete; "
                   "nothing was written)");
}

}  // namespace ka::cli
