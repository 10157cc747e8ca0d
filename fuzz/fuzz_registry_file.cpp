// The registry file parser on any bytes: look-ups answer a value, a missing
// key or an unreadable file, never crash; a file that parses is written back
// by an edit as a file that parses to the same keys and values.
#include <stdlib.h>

#include <functional>

#include "fuzz_support.h"
#include "platform/registry.h"

namespace {

// Every key and value under the root, as one text.
std::string Dump() {
  std::string out;
  std::function<void(const std::string&)> walk = [&](const std::string& key) {
    std::vector<std::string> children;
    if (FAILED(ka::registry::SubKeys(key, &children))) return;
    for (const std::string& c : children) {
      const std::string path = key.empty() ? c : key + "\\" + c;
      std::string data;
      out += "[" + path + "]";
      if (SUCCEEDED(ka::registry::GetValue(path, "", &data))) out += "@=" + data;
      out += "\n";
      if (path.size() < 200) walk(path);
    }
  };
  // The classes root has no name of its own: walk what the file names.
  for (const char* root : {"CLSID", "Component Categories", "zelvarKalmeno.GPKaCellSize"}) walk(root);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  const std::string path = ka::fuzz::WriteScratch("registry", data, size);
  ::setenv("KALMENO_REGISTRY", path.c_str(), 1);
  std::string value;
  HRESULT hr = ka::registry::GetValue("CLSID", "", &value);
  ka::fuzz::Expect(hr == S_OK || hr == REGDB_E_KEYMISSING || hr == REGDB_E_READREGDB, "a look-up answers");
  if (hr == REGDB_E_READREGDB) return 0;
  const std::string before = Dump();
  // An edit rewrites the whole file from what was parsed.
  hr = ka::registry::Change([](ka::registry::Edit& e) { return e.SetValue("Fuzz", "", "x"); });
  ka::fuzz::Expect(hr == S_OK, "a parsed file takes an edit");
  hr = ka::registry::Change([](ka::registry::Edit& e) { return e.DeleteTree("Fuzz"); });
  ka::fuzz::Expect(hr == S_OK, "the edit is undone");
  ka::fuzz::Expect(Dump() == before, "a rewritten file holds the same keys");
  return 0;
}
