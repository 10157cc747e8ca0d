// Legacy model documents from any bytes: the importer answers a model or a
// failure status, never both and never a crash; the documentation import
// of the same bytes into a new documentation document does the same.
#include "framework/host_model_clsids.h"
#include "framework/legacy_documents.h"
#include "framework/model_services.h"
#include "fuzz_support.h"
#include "interfaces/ka_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  const std::string file = ka::fuzz::WriteScratch("legacy.xml", data, size);
  auto importer = ka::fuzz::NewObject<IPexImport>(CLSID_PexImport);
  ka::Bstr path = ka::Bstr::FromUtf8(file);
  ka::ComPtr<IUnknown> model;
  HRESULT hr = importer->ImportModel(path.Get(), model.Put());
  ka::fuzz::Expect(SUCCEEDED(hr) == static_cast<bool>(model), "a model exactly when the import succeeds");
  if (model) {
    ka::fuzz::Expect(static_cast<bool>(model.As<IGPModel>()), "the model answers its building interface");
    ka::ComPtr<IPersistStreamInit> target;
    if (SUCCEEDED(ka::CreateAndRun(CLSID_ToolDocumentation, &target)) && target) {
      target->InitNew();
      importer->ImportDocumentation(path.Get(), model.Get(), target.Get());
    }
  }
  return 0;
}
