// Fails one chosen allocation of a program, for the command sweep
// (tests/faults/test_command_sweep.cpp), loaded with LD_PRELOAD.
//
// KA_FAIL_AT=N: the N-th counted allocation through malloc, calloc,
// realloc, posix_memalign, aligned_alloc or memalign answers no memory
// (once). Counting starts when the library module (libkalmeno.so) is
// loaded, so that the program's own start is not swept. Allocations made
// while a module is being loaded (the static initializers of the libraries
// it brings, GDAL's and PROJ's among them, which end the process when they
// find no memory: docs/limits.md) are not counted unless
// KA_FAIL_IN_DLOPEN=1; KA_FAIL_FROM_MAIN=1 counts from the program's main
// function on (its static initializers and its libraries' are not swept).
// KA_COUNT_FILE=PATH: the number of counted
// allocations is written there at exit. KA_FAIL_REPORT=PATH: the file name
// of the object whose code asked for the failed allocation (the first
// caller outside the C and C++ runtimes and operator new) is written there
// when it fails, so that whoever sees the process end can tell the
// project's code from a library's. KA_FAIL_ONLY_IN=NAME: only the
// allocations asked for by an object whose file name holds NAME (that
// caller, as above: "libtiff" for libtiff's own) are counted, so that N
// names the same allocation of that library however the rest of the
// process changes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static void (*real_free)(void*);
static int (*real_posix_memalign)(void**, size_t, size_t);
static void* (*real_aligned_alloc)(size_t, size_t);
static void* (*real_memalign)(size_t, size_t);

static atomic_long counted;
static atomic_int armed;
static __thread int loading;  // inside dlopen on this thread
static int fail_in_dlopen;
static long fail_at = -1;
static const char* only_in;  // KA_FAIL_ONLY_IN, or null
static int ready, resolving;

// dlsym itself may allocate: those first requests are served from here.
static char early[1 << 16];
static size_t early_used;

static void* early_alloc(size_t n) {
  size_t at = early_used;
  early_used += (n + 15) & ~(size_t)15;
  if (early_used > sizeof early) return NULL;
  return early + at;
}
static int is_early(void* p) { return (char*)p >= early && (char*)p < early + sizeof early; }

static void resolve(void) {
  if (ready || resolving) return;
  resolving = 1;
  real_malloc = dlsym(RTLD_NEXT, "malloc");
  real_calloc = dlsym(RTLD_NEXT, "calloc");
  real_realloc = dlsym(RTLD_NEXT, "realloc");
  real_free = dlsym(RTLD_NEXT, "free");
  real_posix_memalign = dlsym(RTLD_NEXT, "posix_memalign");
  real_aligned_alloc = dlsym(RTLD_NEXT, "aligned_alloc");
  real_memalign = dlsym(RTLD_NEXT, "memalign");
  const char* at = getenv("KA_FAIL_AT");
  if (at && *at) fail_at = atol(at);
  const char* in = getenv("KA_FAIL_IN_DLOPEN");
  fail_in_dlopen = in && *in == '1';
  const char* only = getenv("KA_FAIL_ONLY_IN");
  only_in = only && *only ? only : NULL;

  ready = 1;
  resolving = 0;
}

static __thread int reporting;

// Whether a frame is of the runtimes, this shim or operator new, which
// stand between an allocation and the code that asked for it.
static int passes_through(void* frame, void* self) {
  Dl_info info;
  if (!dladdr(frame, &info) || !info.dli_fname) return 1;
  if (info.dli_fbase == self) return 1;
  // operator new, and the standard library's templates (a library may
  // call the program's copy of them).
  if (info.dli_sname && (strncmp(info.dli_sname, "_Zn", 3) == 0 || strncmp(info.dli_sname, "_ZNSt", 5) == 0 ||
                         strncmp(info.dli_sname, "_ZNKSt", 6) == 0 || strncmp(info.dli_sname, "_ZSt", 4) == 0 ||
                         strncmp(info.dli_sname, "_ZN9__gnu_cxx", 13) == 0))
    return 1;
  const char* base = strrchr(info.dli_fname, '/');
  base = base ? base + 1 : info.dli_fname;
  return strstr(base, "libc.so") || strstr(base, "libstdc++") || strstr(base, "libgcc_s") || strstr(base, "ld-linux");
}

// The file name of the object that asked for the allocation under way.
static const char* caller_name(void) {
  Dl_info me;
  void* self = dladdr((void*)&caller_name, &me) ? me.dli_fbase : NULL;
  void* frames[48];
  int n = backtrace(frames, 48);
  const char* name = "unknown";
  for (int i = 1; i < n; ++i) {
    if (passes_through(frames[i], self)) continue;
    Dl_info info;
    if (dladdr(frames[i], &info) && info.dli_fname) {
      const char* base = strrchr(info.dli_fname, '/');
      name = base ? base + 1 : info.dli_fname;
    }
    break;
  }
  return name;
}

static void report_caller(void) {
  const char* where = getenv("KA_FAIL_REPORT");
  if (!where || !*where) return;
  reporting = 1;
  const char* name = caller_name();
  int fd = open(where, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!write(fd, name, strlen(name));
    // Whether a module was being loaded: its static initializers can only
    // end the process when they find no memory.
    if (loading) (void)!write(fd, " while a module loads", 21);
    close(fd);
  }
  reporting = 0;
}

// What a frame is to KA_FAIL_ONLY_IN, remembered by its address (dladdr
// walks every loaded object, GDAL brings hundreds): 1 of the runtimes or
// operator new, 2 of the chosen object, 3 of another.
enum { kFrameCache = 1 << 14 };
static struct {
  void* at;
  int kind;
} frame_kinds[kFrameCache];

static int frame_kind(void* frame, void* self) {
  size_t slot = ((size_t)frame >> 2) % kFrameCache;
  if (frame_kinds[slot].at == frame) return frame_kinds[slot].kind;
  int kind = 1;
  if (!passes_through(frame, self)) {
    Dl_info info;
    const char* name = "unknown";
    if (dladdr(frame, &info) && info.dli_fname) {
      const char* base = strrchr(info.dli_fname, '/');
      name = base ? base + 1 : info.dli_fname;
    }
    kind = strstr(name, only_in) ? 2 : 3;
  }
  frame_kinds[slot].at = frame;
  frame_kinds[slot].kind = kind;
  return kind;
}

// Whether the allocation under way, called for from `from`, is one
// KA_FAIL_ONLY_IN counts: the first frame not of the runtimes is the
// caller, as the report names it. (The cache is not shared safely between
// threads: a torn entry only makes a frame looked up again or, rarely,
// misjudged, on a thread that is not the one the test follows.)
static int asked_by_the_chosen(void* from) {
  if (!only_in) return 1;
  reporting = 1;  // dladdr and backtrace are not counted themselves
  Dl_info me;
  void* self = dladdr((void*)&caller_name, &me) ? me.dli_fbase : NULL;
  int kind = frame_kind(from, self);
  if (kind == 1) {
    void* frames[12];  // the runtimes stand a few frames deep at most
    int n = backtrace(frames, 12);
    for (int i = 1; i < n && kind == 1; ++i) kind = frame_kind(frames[i], self);
  }
  reporting = 0;
  return kind == 2;
}

static int refuse(void* from) {
  if (!atomic_load_explicit(&armed, memory_order_relaxed) || reporting) return 0;
  if (loading && !fail_in_dlopen) return 0;
  if (!asked_by_the_chosen(from)) return 0;
  long n = atomic_fetch_add_explicit(&counted, 1, memory_order_relaxed) + 1;
  if (fail_at <= 0 || n != fail_at) return 0;
  report_caller();
  return 1;
}

void* malloc(size_t n) {
  if (!ready) {
    if (resolving) return early_alloc(n);
    resolve();
  }
  if (refuse(__builtin_return_address(0))) {
    errno = ENOMEM;
    return NULL;
  }
  return real_malloc(n);
}

void* calloc(size_t a, size_t b) {
  if (!ready) {
    if (resolving) {
      if (b && a > (size_t)-1 / b) return NULL;
      void* p = early_alloc(a * b);
      if (p) memset(p, 0, a * b);
      return p;
    }
    resolve();
  }
  if (refuse(__builtin_return_address(0))) {
    errno = ENOMEM;
    return NULL;
  }
  return real_calloc(a, b);
}

void* realloc(void* p, size_t n) {
  if (!ready) resolve();
  if (is_early(p)) {
    void* q = real_malloc(n);
    if (q) memcpy(q, p, n);
    return q;
  }
  if (refuse(__builtin_return_address(0))) {
    errno = ENOMEM;
    return NULL;
  }
  return real_realloc(p, n);
}

void free(void* p) {
  if (!p || is_early(p)) return;
  if (!real_free) real_free = dlsym(RTLD_NEXT, "free");
  real_free(p);
}

int posix_memalign(void** out, size_t align, size_t n) {
  if (!ready) resolve();
  if (refuse(__builtin_return_address(0))) return ENOMEM;
  return real_posix_memalign(out, align, n);
}

void* aligned_alloc(size_t align, size_t n) {
  if (!ready) resolve();
  if (refuse(__builtin_return_address(0))) {
    errno = ENOMEM;
    return NULL;
  }
  return real_aligned_alloc(align, n);
}

void* memalign(size_t align, size_t n) {
  if (!ready) resolve();
  if (refuse(__builtin_return_address(0))) {
    errno = ENOMEM;
    return NULL;
  }
  return real_memalign(align, n);
}

// Counting from main on: the program's main is called through this.
typedef int (*main_function)(int, char**, char**);
static main_function real_main;

static int counted_main(int argc, char** argv, char** envp) {
  const char* from = getenv("KA_FAIL_FROM_MAIN");
  if (from && *from == '1') {
    atomic_store(&counted, 0);
    atomic_store(&armed, 1);
  }
  return real_main(argc, argv, envp);
}

int __libc_start_main(main_function main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
  typedef int (*start_function)(main_function, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);
  start_function real_start = (start_function)dlsym(RTLD_NEXT, "__libc_start_main");
  real_main = main;
  return real_start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

// Counting starts once the library module is in.
void* dlopen(const char* file, int flags) {
  static void* (*real_dlopen)(const char*, int);
  if (!real_dlopen) real_dlopen = dlsym(RTLD_NEXT, "dlopen");
  ++loading;
  void* handle = real_dlopen(file, flags);
  --loading;
  if (handle && file && strstr(file, "libkalmeno.so")) {
    atomic_store(&counted, 0);
    atomic_store(&armed, 1);
  }
  return handle;
}

// backtrace loads its unwinder at its first call: done here, before
// anything is counted.
__attribute__((constructor)) static void load_unwinder(void) {
  void* frame[2];
  (void)backtrace(frame, 2);
}

__attribute__((destructor)) static void write_count(void) {
  const char* where = getenv("KA_COUNT_FILE");
  if (!where || !*where) return;
  int fd = open(where, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[32];
  int len = snprintf(text, sizeof text, "%ld\n", (long)atomic_load(&counted));
  if (len > 0) (void)!write(fd, text, (size_t)len);
  close(fd);
}
