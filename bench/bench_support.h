// The library as every benchmark reaches it: loaded once for the program
// through the platform's loader, the way a host keeps it, and never linked.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string_view>

#include "framework/host_framework.h"
#include "platform/com.h"
#include "platform/creation.h"

namespace ka::bench {

class Library {
 public:
  // A benchmark without the library has nothing to measure: when the module
  // cannot be loaded the program says why and stops.
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The class's factory; null when the module does not serve the class.
  ComPtr<IClassFactory> Factory(REFCLSID clsid) const;

  // A new object asked for T; null when it cannot be made.
  template <class T>
  ComPtr<T> Create(REFCLSID clsid) const {
    ComPtr<T> p;
    if (auto f = Factory(clsid)) f->CreateInstance(nullptr, T::iid, p.PutVoid());
    return p;
  }

  // As Create, for the objects a whole program stands on: without one the
  // program stops rather than time nothing.
  template <class T>
  ComPtr<T> Need(REFCLSID clsid) const {
    ComPtr<T> p = Create<T>(clsid);
    if (!p) Stop(clsid);
    return p;
  }

  // One object of each class, so that the host's one-time set-up (data
  // drivers, message catalogue) is paid before any case is timed.
  void WarmUp(std::initializer_list<CLSID> classes) const;

 private:
  [[noreturn]] static void Stop(REFCLSID clsid);

  HMODULE module_ = nullptr;
  DllGetClassObjectFn getClassObject_ = nullptr;
};

// The program's one load of the library, freed when the program ends.
const Library& Lib();

// A new value of the class given the text; null when it cannot be made. A
// refused text is left for the case that uses the value to find.
ComPtr<IGPValue> Filled(const Library& lib, REFCLSID clsid, std::string_view text);

// The case of reading a value's text: the same text given again and again to
// one value of the class. The case stops with noValue when the value cannot
// be made, and with an error when the value refuses the text.
void TimeSetAsText(benchmark::State& state, const Library& lib, REFCLSID clsid, std::string_view text,
                   const char* noValue = "no value");

}  // namespace ka::bench
