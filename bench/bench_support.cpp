/*
 * Loads the component library at run time and makes its objects through a single looked-up export,
 * DllGetClassObject. The first call of Lib() does the loading, so a case that calls it first
 * inside its timed loop would pay for that.
 */
#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>

namespace ka::bench {

namespace {
constexpr char kLibraryPath[] = KA_BIN_DIR "/libkalmeno.so";
}

Library::Library() {
  if (FAILED(LoadComponentModule(kLibraryPath, &module_))) {
    std::fprintf(stderr, "cannot load %s\n", kLibraryPath);
    std::exit(1);
  }
  getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(GetModuleProc(module_, "DllGetClassObject"));
  if (!getClassObject_) {
    std::fprintf(stderr, "%s exports no DllGetClassObject\n", kLibraryPath);
    std::exit(1);
  }
}

// Runs just for a completed constructor; the exits there leave no object to destroy.
Library::~Library() { FreeComponentModule(module_); }

ComPtr<IClassFactory> Library::Factory(REFCLSID clsid) const {
  ComPtr<IClassFactory> f;
  getClassObject_(clsid, IClassFactory::iid, f.PutVoid());
  return f;
}

void Library::WarmUp(std::initializer_list<CLSID> classes) const {
  for (const CLSID& c : classes) Create<IUnknown>(c);
}

void Library::Stop(REFCLSID clsid) {
  std::fprintf(stderr, "%s cannot make %s\n", kLibraryPath, GuidToString(clsid).c_str());
  std::exit(1);
}

const Library& Lib() {
  static Library library;
  return library;
}

}  // namespace ka::bench
