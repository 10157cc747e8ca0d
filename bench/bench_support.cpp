/*
 * Loads libkalmeno.so at run time and makes its objects through the DllGetClassObject it exports.
 * The constructor looks that entry up once and Factory calls it for each later creation, so the
 * module has to stay loaded while an object or factory from it is alive. Lib() holds the program's
 * shared Library, while Filled and TimeSetAsText work on whichever one the caller passes.
 */
#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>

#include "platform/bstr.h"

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

ComPtr<IGPValue> Filled(const Library& lib, REFCLSID clsid, std::string_view text) {
  auto value = lib.Create<IGPValue>(clsid);
  ComPtr<IGPMessage> message;
  if (value) value->SetAsText(Bstr::FromUtf8(text).Get(), message.Put());
  return value;
}

void TimeSetAsText(benchmark::State& state, const Library& lib, REFCLSID clsid, std::string_view text,
                   const char* noValue) {
  auto value = lib.Create<IGPValue>(clsid);
  if (!value) {
    state.SkipWithError(noValue);
    return;
  }
  // Converted once, ahead of the loop, so the step from UTF-8 is not timed.
  Bstr t = Bstr::FromUtf8(text);
  for (auto _ : state) {
    ComPtr<IGPMessage> message;
    value->SetAsText(t.Get(), message.Put());
    LONG code = -1;
    // SetAsText's own result is not looked at: the text counts as taken only when a message came
    // back and its code reads 0, so a null message ends the case too.
    if (!message || FAILED(message->get_ErrorCode(&code)) || code != 0) {
      state.SkipWithError("the text was refused");
      break;
    }
  }
}

}  // namespace ka::bench
