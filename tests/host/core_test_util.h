// Helpers of the host core tests: object creation, texts, stream bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/stream.h"
#include "support/leak_check.h"

namespace ka::coretest {

// A host object by class identifier; fails the test when it cannot be made.
template <class T>
ComPtr<T> New(REFCLSID clsid) {
  ComPtr<T> p;
  HRESULT hr = CreateAndRun(clsid, &p);
  EXPECT_EQ(hr, S_OK) << "class " << GuidToString(clsid);
  return p;
}

inline std::string Utf8(BSTR b) { return ToUtf8(b); }

inline std::string TextOf(IGPValue* v) {
  Bstr t;
  EXPECT_EQ(v->GetAsText(t.Out()), S_OK);
  return t.Utf8();
}

inline bool IsEmptyValue(IGPValue* v) {
  VARIANT_BOOL e = VARIANT_FALSE;
  EXPECT_EQ(v->IsEmpty(&e), S_OK);
  return e != VARIANT_FALSE;
}

// SetAsText answering the message's error code (0 for success).
inline LONG SetText(IGPValue* v, const std::string& text, HRESULT* status = nullptr) {
  Bstr b = Bstr::FromUtf8(text);
  ComPtr<IGPMessage> m;
  HRESULT hr = v->SetAsText(b.Get(), m.Put());
  if (status) *status = hr;
  LONG code = -1;
  if (m) m->get_ErrorCode(&code);
  return code;
}

inline bool Equal(IUnknown* a, IUnknown* b) {
  auto ca = QueryAs<IClone>(a);
  auto cb = QueryAs<IClone>(b);
  if (!ca || !cb) return false;
  VARIANT_BOOL eq = VARIANT_FALSE;
  EXPECT_EQ(ca->IsEqual(cb.Get(), &eq), S_OK);
  return eq != VARIANT_FALSE;
}

inline std::vector<std::uint8_t> Bytes(IStream* s) {
  std::vector<std::uint8_t> out;
  EXPECT_EQ(StreamContent(s, &out), S_OK);
  return out;
}

inline ComPtr<IStream> StreamOf(const std::vector<std::uint8_t>& bytes) {
  ComPtr<IStream> s;
  EXPECT_EQ(CreateMemoryStream(bytes.data(), bytes.size(), s.Put()), S_OK);
  return s;
}

inline ComPtr<IStream> EmptyStream() {
  ComPtr<IStream> s;
  EXPECT_EQ(CreateMemoryStream(s.Put()), S_OK);
  return s;
}

inline void Rewind(IStream* s) { ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK); }

// A host value of the plain kinds, set from a text.
inline ComPtr<IGPValue> PlainValue(REFCLSID clsid, const std::string& text) {
  auto v = New<IGPValue>(clsid);
  if (v) {
    EXPECT_EQ(SetText(v.Get(), text), 0) << text;
  }
  return v;
}

using Checked = ka::test::LeakChecked<>;

}  // namespace ka::coretest
