// What every fuzz target shares: the library loaded once through the
// platform loader, as a host keeps it; new objects from its factories; and
// the properties every parser keeps on any input (text, stream record, XML).
//
// The targets load libkalmeno.so from the build's bin folder, as the tests
// do, so that they reach the classes exactly as a host does. With the
// sanitizers the shared runtime must come first:
//   LD_PRELOAD=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so) \
//     build-fuzz/bin/fuzz_remap_stream -max_total_time=60 corpus/
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/gp_xml.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/stream.h"

namespace ka::fuzz {

// The library's module, loaded once.
inline HMODULE Library() {
  static HMODULE module = [] {
    HMODULE m = nullptr;
    if (FAILED(LoadComponentModule(KA_BIN_DIR "/libkalmeno.so", &m))) {
      std::fprintf(stderr, "cannot load the library\n");
      std::abort();
    }
    return m;
  }();
  return module;
}

inline DllGetClassObjectFn ClassObjects() {
  static DllGetClassObjectFn get = reinterpret_cast<DllGetClassObjectFn>(GetModuleProc(Library(), "DllGetClassObject"));
  return get;
}

// A folder of this process's own for targets whose input is a file, in
// memory (/dev/shm) where the system has it: a file rewritten for every
// input on a disk spends most of a run in the kernel (truncation, block
// discard, the registry's fsync). Removed when the process ends.
inline const std::string& ScratchFolder() {
  static const std::string dir = [] {
    char inMemory[] = "/dev/shm/kalmeno-fuzz-XXXXXX";
    char onDisk[] = "/tmp/kalmeno-fuzz-XXXXXX";
    const char* made = ::mkdtemp(inMemory);
    if (!made) made = ::mkdtemp(onDisk);
    if (!made) std::abort();
    static std::string removed;
    removed = made;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return std::string(made);
  }();
  return dir;
}

// Writes the input to one path of the scratch folder, the same path for
// every input of a name.
inline std::string WriteScratch(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::string path = ScratchFolder();
  path += '/';
  path += name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

template <class T>
ComPtr<T> NewObject(REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<T> object;
  if (SUCCEEDED(ClassObjects()(clsid, IClassFactory::iid, factory.PutVoid())) && factory)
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
  // A value renders; one that refused its text may answer the failure of
  // the rendering instead (a neighborhood whose kernel the host refused
  // keeps it, and shows the last text with the host's status).
  Bstr shown;
  const HRESULT rendered = p.value->GetAsText(shown.Out());
  Expect(rendered == S_OK || (p.code != 0 && FAILED(rendered)), "the value renders");
  p.shown.assign(shown.View());
  return p;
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

// A value's own record loads into a new value that saves the same bytes.
// (For records of the library's own making: half the work of LoadAnyRecord,
// which first has to find out whether its input loads at all.)
inline void ExpectRecordReadsBack(REFCLSID clsid, IUnknown* value) {
  auto persist = QueryAs<IPersistStream>(value);
  Expect(static_cast<bool>(persist), "the value persists");
  std::vector<std::uint8_t> record = SavedRecord(persist.Get());
  ComPtr<IStream> input;
  Expect(SUCCEEDED(CreateMemoryStream(record.data(), record.size(), input.Put())), "a memory stream");
  auto reloaded = NewObject<IPersistStream>(clsid);
  Expect(reloaded->Load(input.Get()) == S_OK, "a saved record loads");
  Expect(SavedRecord(reloaded.Get()) == record, "a saved record saves to the same bytes");
}

// Reading any document answers S_OK or E_FAIL; a document read writes one
// that reads back and writes the same.
inline void ReadAnyXml(REFCLSID clsid, std::string_view xml) {
  auto value = NewObject<IUnknown>(clsid);
  HRESULT hr = gp::ReadXmlString(std::string(xml), value.Get());
  Expect(hr == S_OK || hr == E_FAIL, "reading answers S_OK or E_FAIL");
  if (hr != S_OK) return;
  std::string written;
  Expect(gp::WriteXmlString(value.Get(), &written) == S_OK, "a value read writes");
  auto again = NewObject<IUnknown>(clsid);
  Expect(gp::ReadXmlString(written, again.Get()) == S_OK, "a written document reads");
  std::string rewritten;
  Expect(gp::WriteXmlString(again.Get(), &rewritten) == S_OK, "a value read again writes");
  Expect(rewritten == written, "a written document reads back to itself");
}

// A value's own document reads into a new value that writes the same.
inline void ExpectXmlReadsBack(REFCLSID clsid, IUnknown* value) {
  std::string written;
  Expect(gp::WriteXmlString(value, &written) == S_OK, "the value writes");
  auto again = NewObject<IUnknown>(clsid);
  Expect(gp::ReadXmlString(written, again.Get()) == S_OK, "a written document reads");
  std::string rewritten;
  Expect(gp::WriteXmlString(again.Get(), &rewritten) == S_OK, "a value read again writes");
  Expect(rewritten == written, "a written document reads back to itself");
}

}  // namespace ka::fuzz
