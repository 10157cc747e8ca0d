// Helpers of the model-building tests: host objects by class identifier,
// texts, and small model pieces.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "framework/host_clsids.h"
#include "framework/host_model_clsids.h"
#include "framework/model_services.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::modeltest {

// A failed creation is only an EXPECT, because ASSERT needs a function returning void. The test
// therefore runs on, and callers that use the result at once count on the class being registered.
template <class T>
ComPtr<T> New(REFCLSID clsid) {
  ComPtr<T> p;
  HRESULT hr = CreateAndRun(clsid, &p);
  EXPECT_EQ(hr, S_OK) << "class " << GuidToString(clsid);
  return p;
}

inline Bstr B(const char* s) { return Bstr::FromUtf8(s); }

inline std::string TextOf(IGPValue* v) {
  Bstr t;
  if (!v) return "<none>";
  EXPECT_EQ(v->GetAsText(t.Out()), S_OK);
  return t.Utf8();
}

// An object that is not a model element gives an empty name instead of failing the test.
inline std::string NameOf(IUnknown* element) {
  auto e = QueryAs<IGPModelElement>(element);
  Bstr n;
  if (e) e->ElementName(n.Out());
  return n.Utf8();
}

inline ComPtr<IGPModelVariable> NewVariable(const char* name) {
  auto v = New<IGPModelVariable>(CLSID_GPModelVariable);
  // The temporary from B lives until the end of the full statement, so the raw pointer stays valid
  // for the whole call.
  QueryAs<IGPModelElement>(v.Get())->SetElementName(B(name).Get());
  return v;
}

inline ComPtr<IGPTool> FindTool(const char* name) {
  auto provider = New<IGPToolLookupProvider>(CLSID_GPToolLookupProvider);
  ComPtr<IGPToolLookup> lookup;
  EXPECT_EQ(provider->get_ToolLookup(lookup.Put()), S_OK);
  ComPtr<IGPTool> tool;
  EXPECT_EQ(lookup->FindTool(B(name).Get(), tool.Put()), S_OK) << name;
  return tool;
}

// A process bound to a tool of the catalogue.
inline ComPtr<IGPModelProcess> NewProcess(const char* tool) {
  auto p = New<IGPModelProcess>(CLSID_GPModelProcess);
  EXPECT_EQ(p->SetProcessTool(FindTool(tool).Get()), S_OK);
  return p;
}

inline ComPtr<IGPProcessParameter> ParameterOf(IGPModelProcess* p, LONG index) {
  ComPtr<IGPProcessParameters> params;
  EXPECT_EQ(p->ProcessParameters(params.Put()), S_OK);
  ComPtr<IGPProcessParameter> param;
  EXPECT_EQ(params->ParameterAt(index, param.Put()), S_OK) << "parameter " << index;
  return param;
}

inline ComPtr<IGPValue> ValueOf(IGPModelProcess* p, LONG index) {
  ComPtr<IGPValue> v;
  ParameterOf(p, index)->ParameterValue(v.Put());
  return v;
}

}  // namespace ka::modeltest

namespace ka::modeltest {
// Two interface pointers to one COM object may differ, and only its IUnknown is the same each
// time, so both sides are queried for that before comparing. Two nulls do not count as the same
// object.
inline bool SameIdentity(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> ia, ib;
  if (a) a->QueryInterface(IUnknown::iid, ia.PutVoid());
  if (b) b->QueryInterface(IUnknown::iid, ib.PutVoid());
  return ia && ia == ib;
}
}  // namespace ka::modeltest
