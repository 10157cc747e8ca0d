// The kalmeno program's own allocation functions, which the libraries it
// loads share: a failure is counted with the runtime's own (see
// cli/memory_guard.h), so that a result some step made short of memory is
// never answered as done. Part of the program only (not of the Python
// module, whose host owns its allocation functions).
#include <cstdlib>
#include <new>

#include "platform/com.h"

// Under the address sanitizer its own functions stay.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

void* Allocate(std::size_t n) noexcept {
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) {
      ka::NoteAllocationFailure();
      return nullptr;
    }
    try {
      handler();
    } catch (...) {
      ka::NoteAllocationFailure();
      return nullptr;
    }
  }
}

}  // namespace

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
