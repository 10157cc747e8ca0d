// A host of the library in a few lines: the module is loaded through the
// platform loader, its data type factory makes a cell size type by name, and
// a value of it is filled from text and shown as text and XML.
//
//   kalmeno_consumer [TEXT] [MODULE]      (defaults: "30", the installed module)
#include <kalmeno/version.h>

#include <cstdio>
#include <string>

#include "framework/gp_xml.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace {

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "kalmeno_consumer: %s (status 0x%08X)\n", what, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = argc > 1 ? argv[1] : "30";
  const std::string modulePath = argc > 2 ? argv[2] : KALMENO_MODULE_PATH;

  HMODULE module = nullptr;
  HRESULT hr = ka::LoadComponentModule(modulePath, &module);
  if (FAILED(hr)) return Fail(("cannot load " + modulePath).c_str(), hr);
  int status = 0;
  {
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(ka::GetModuleProc(module, "DllGetClassObject"));
    ka::ComPtr<IClassFactory> classFactory;
    ka::ComPtr<IGPDataTypeFactory> types;
    ka::ComPtr<IGPDataType> type;
    ka::ComPtr<IGPValue> value;
    ka::ComPtr<IGPMessage> message;
    ka::Bstr shown;
    std::string xml;
    if (!getClassObject) return Fail("the module exports no DllGetClassObject", E_FAIL);
    if (FAILED(hr = getClassObject(CLSID_GPKaDataTypeFactory, IClassFactory::iid, classFactory.PutVoid())))
      status = Fail("no data type factory", hr);
    else if (FAILED(hr = classFactory->CreateInstance(nullptr, IGPDataTypeFactory::iid, types.PutVoid())))
      status = Fail("cannot make the data type factory", hr);
    else if (FAILED(hr = types->GetDataType(ka::Bstr::FromUtf8("GPKaCellSize").Get(), type.Put())) || !type)
      status = Fail("no GPKaCellSize type", hr);
    else if (FAILED(hr = type->CreateValue(value.Put())) || !value)
      status = Fail("no value", hr);
    else if (FAILED(hr = value->SetAsText(ka::Bstr::FromUtf8(text).Get(), message.Put())))
      status = Fail("cannot set the text", hr);
    else if (FAILED(hr = value->GetAsText(shown.Out())) || FAILED(hr = ka::gp::WriteXmlString(value.Get(), &xml)))
      status = Fail("cannot show the value", hr);
    else
      std::printf("kalmeno %s: GPKaCellSize %s\n%s\n", KALMENO_VERSION, shown.Utf8().c_str(), xml.c_str());
  }
  ka::FreeComponentModule(module);
  return status;
}
