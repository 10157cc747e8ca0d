// The replaceable global allocation functions of every test program; see
// support/counted_new.h.
#include "support/counted_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/com.h"

namespace {

std::atomic<bool> g_counted{false};

#if !defined(__SANITIZE_ADDRESS__)
void* Allocate(std::size_t n) {
  if (n == 0) n = 1;
  if (g_counted.load(std::memory_order_relaxed) && ka::AllocationRefused()) return nullptr;
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) {
      ka::NoteAllocationFailure();
      return nullptr;
    }
    handler();
  }
}
#endif

}  // namespace

namespace ka::test {

CountedNewAllocations::CountedNewAllocations() : was_(g_counted.exchange(true)) {}
CountedNewAllocations::~CountedNewAllocations() { g_counted.store(was_); }

}  // namespace ka::test

// Under the address sanitizer its own allocation functions stay: the
// scopes then count nothing more than the runtime's own.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
