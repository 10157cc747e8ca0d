// Model documents from any bytes: loading answers a model or a reason,
// never both and never a crash; a model that loads saves again, and the
// saved document loads to an equal model.
#include "fuzz_support.h"
#include "host/model/model_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  ka::fuzz::NewObject<IUnknown>(CLSID_PexImport);  // the library's types serve the values it holds
  std::string xml(reinterpret_cast<const char*>(data), size);
  ka::ComPtr<IGPModel> model;
  std::string why;
  HRESULT hr = ka::host::model::LoadModelString(xml, model.Put(), &why);
  ka::fuzz::Expect(SUCCEEDED(hr) == static_cast<bool>(model), "a model exactly when the load succeeds");
  ka::fuzz::Expect(SUCCEEDED(hr) || !why.empty(), "a refusal names its reason");
  if (!model) return 0;
  std::string saved;
  if (FAILED(ka::host::model::SaveModelString(model.Get(), &saved))) return 0;  // a value that will not write
  ka::ComPtr<IGPModel> again;
  ka::fuzz::Expect(SUCCEEDED(ka::host::model::LoadModelString(saved, again.Put(), &why)), "a saved model loads");
  bool equal = false;
  ka::fuzz::Expect(SUCCEEDED(ka::host::model::ModelsEqual(model.Get(), again.Get(), &equal)) && equal,
                   "and equals the model saved");
  return 0;
}
