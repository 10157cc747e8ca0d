// Small helpers the value tests share: text, stream and XML round trips
// through the interfaces a host uses, each releasing what it receives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "framework/host_framework.h"
#include "platform/bstr.h"
#include "platform/stream.h"
#include "platform/variant.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"

namespace ka::test {

using Bytes = std::vector<std::uint8_t>;

inline std::string TextOf(IUnknown* object) {
  auto value = QueryAs<IGPValue>(object);
  if (!value) return "<no IGPValue>";
  Bstr text;
  if (FAILED(value->GetAsText(text.Out()))) return "<GetAsText failed>";
  return text.Utf8();
}

inline bool IsEmptyValue(IUnknown* object) {
  auto value = QueryAs<IGPValue>(object);
  VARIANT_BOOL empty = VARIANT_FALSE;
  if (!value || FAILED(value->IsEmpty(&empty))) ADD_FAILURE() << "IsEmpty failed";
  return empty != VARIANT_FALSE;
}

// What SetAsText answered.
struct TextAnswer {
  HRESULT status = E_FAIL;
  bool message = false;  // a message came back
  bool error = false;    // and it is an error
  LONG code = -1;        // its code (0 for success)
};

inline TextAnswer SetText(IUnknown* object, std::string_view text) {
  TextAnswer a;
  auto value = QueryAs<IGPValue>(object);
  if (!value) return a;
  Bstr t = Bstr::FromUtf8(text);
  ComPtr<IGPMessage> message;
  a.status = value->SetAsText(t.Get(), message.Put());
  if (message) {
    a.message = true;
    VARIANT_BOOL error = VARIANT_FALSE;
    message->IsError(&error);
    a.error = error != VARIANT_FALSE;
    message->get_ErrorCode(&a.code);
  }
  return a;
}

inline Bytes SaveRecord(IUnknown* object, BOOL clearDirty = 1) {
  Bytes bytes;
  auto persist = QueryAs<IPersistStream>(object);
  ComPtr<IStream> stream;
  if (!persist || FAILED(CreateMemoryStream(stream.Put()))) {
    ADD_FAILURE() << "cannot save";
    return bytes;
  }
  HRESULT hr = persist->Save(stream.Get(), clearDirty);
  EXPECT_EQ(hr, S_OK) << "Save: " << HrText(hr);
  StreamContent(stream.Get(), &bytes);
  return bytes;
}

inline HRESULT LoadRecord(IUnknown* object, const Bytes& bytes) {
  auto persist = QueryAs<IPersistStream>(object);
  ComPtr<IStream> stream;
  if (!persist || FAILED(CreateMemoryStream(bytes.data(), bytes.size(), stream.Put()))) return E_UNEXPECTED;
  return persist->Load(stream.Get());
}

inline std::string ToXml(IUnknown* object, HRESULT* status = nullptr) {
  std::string xml;
  HRESULT hr = gp::WriteXmlString(object, &xml);
  if (status)
    *status = hr;
  else
    EXPECT_EQ(hr, S_OK) << "WriteXmlString: " << HrText(hr);
  return xml;
}

inline bool Equal(IUnknown* a, IUnknown* b) {
  auto clone = QueryAs<IClone>(a);
  auto other = QueryAs<IClone>(b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  if (!clone || !other || FAILED(clone->IsEqual(other.Get(), &equal))) ADD_FAILURE() << "IsEqual failed";
  return equal != VARIANT_FALSE;
}

// Every item of an indexed list as its interface answers it: the count,
// then each item by index, every call checked.
template <class I, class Item>
std::vector<Item> ItemsOf(I* list, HRESULT (I::*count)(LONG*), HRESULT (I::*item)(LONG, Item*)) {
  std::vector<Item> items;
  LONG n = 0;
  EXPECT_EQ((list->*count)(&n), S_OK);
  for (LONG i = 0; i < n; ++i) {
    Item x{};
    EXPECT_EQ((list->*item)(i, &x), S_OK);
    items.push_back(x);
  }
  return items;
}

// Little-endian 16-bit record version at the start of a record.
inline std::uint16_t RecordVersion(const Bytes& b) {
  return b.size() < 2 ? 0 : static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline void SetRecordVersion(Bytes* b, std::uint16_t v) {
  (*b)[0] = static_cast<std::uint8_t>(v & 0xFF);
  (*b)[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace ka::test
