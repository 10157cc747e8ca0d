// What the remap fuzz targets share: the library loaded once through the
// platform loader, as a host keeps it; new objects from its factories; and
// the properties every remap parser keeps on any input.
//
// The targets load libkalmeno.so from the build's bin folder through the
// platform loader, as the tests do, so that they reach the classes exactly
// as a host does. With the sanitizers the shared runtime must come first:
//   LD_PRELOAD=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so) \
//     build-fuzz/bin/fuzz_remap_stream -max_total_time=60 corpus/
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/host_framework.h"
#include "framework/ka_remap.h"
#include "framework/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/stream.h"

namespace ka::fuzz {

inline DllGetClassObjectFn RemapClassObjects() {
  static DllGetClassObjectFn get = [] {
    HMODULE module = nullptr;
    if (FAILED(LoadComponentModule(KA_BIN_DIR "/libkalmeno.so", &module))) {
      std::fprintf(stderr, "cannot load the library\n");
      std::abort();
    }
    return reinterpret_cast<DllGetClassObjectFn>(GetModuleProc(module, "DllGetClassObject"));
  }();
  return get;
}

template <class T>
ComPtr<T> NewObject(REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<T> object;
  if (SUCCEEDED(RemapClassObjects()(clsid, IClassFactory::iid, factory.PutVoid())) && factory)
    factory->CreateInstance(nullptr, T::iid, object.PutVoid());
  if (!object) std::abort();
  return object;
}

// A broken promise of the library: stop with a message the fuzzer keeps.
inline void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// Texts are fuzzed up to this size; the tests cover larger ones.
inline constexpr std::size_t kMaxText = 1u << 16;

struct Parsed {
  ComPtr<IGPValue> value;
  LONG code = -1;
  std::u16string shown;
};

// SetAsText always answers S_OK and a message; the value then renders.
inline Parsed ParseText(REFCLSID clsid, std::u16string_view text) {
  Parsed p;
  p.value = NewObject<IGPValue>(clsid);
  ComPtr<IGPMessage> message;
  Bstr t(text);
  Expect(p.value->SetAsText(t.Get(), message.Put()) == S_OK, "SetAsText answers S_OK");
  Expect(static_cast<bool>(message), "SetAsText answers a message");
  message->get_ErrorCode(&p.code);
  Bstr shown;
  Expect(p.value->GetAsText(shown.Out()) == S_OK, "the value renders");
  p.shown.assign(shown.View());
  return p;
}

// An accepted text renders as a text that reads back to an equal value with
// the same rendering. Left out for number remaps: numbers written with an
// exponent or as "inf" ("%.17g" of very large or very small numbers), which
// the number records' character rule refuses, and the empty rendering of an
// empty remap, which is no number remap text.
inline void ExpectRoundTrip(REFCLSID clsid, const Parsed& first, bool numbers) {
  if (first.code != 0) return;
  if (numbers && (first.shown.empty() || first.shown.find_first_of(u"eEin") != std::u16string::npos)) return;
  Parsed again = ParseText(clsid, first.shown);
  Expect(again.code == 0, "the rendering is accepted");
  Expect(again.shown == first.shown, "the rendering reads back to itself");
  VARIANT_BOOL equal = VARIANT_FALSE;
  again.value.As<IClone>()->IsEqual(first.value.As<IClone>().Get(), &equal);
  Expect(equal != VARIANT_FALSE, "the reread value is equal");
}

inline std::vector<std::uint8_t> SavedRecord(IPersistStream* value) {
  ComPtr<IStream> s;
  CreateMemoryStream(s.Put());
  Expect(value->Save(s.Get(), TRUE) == S_OK, "a loaded value saves");
  std::vector<std::uint8_t> bytes;
  StreamContent(s.Get(), &bytes);
  return bytes;
}

// Load of any bytes answers S_OK or E_FAIL; a record it accepts saves to a
// record that loads and saves to the same bytes.
inline void LoadAnyRecord(REFCLSID clsid, const std::uint8_t* data, std::size_t size) {
  ComPtr<IStream> input;
  if (FAILED(CreateMemoryStream(data, size, input.Put()))) return;
  auto value = NewObject<IPersistStream>(clsid);
  HRESULT hr = value->Load(input.Get());
  Expect(hr == S_OK || hr == E_FAIL, "Load answers S_OK or E_FAIL");
  if (hr != S_OK) return;
  std::vector<std::uint8_t> first = SavedRecord(value.Get());
  ComPtr<IStream> again;
  CreateMemoryStream(first.data(), first.size(), again.Put());
  auto reloaded = NewObject<IPersistStream>(clsid);
  Expect(reloaded->Load(again.Get()) == S_OK, "a saved record loads");
  Expect(SavedRecord(reloaded.Get()) == first, "a saved record saves to the same bytes");
}

}  // namespace ka::fuzz
