/*
 * Wraps plain C++ values as host value objects: each function names the class and interface, and
 * one shared template makes the object, puts the value in and returns it as IGPValue, or empty
 * when making or filling fails.
 */
#include "library/import/host_objects.h"

namespace ka::import {

namespace {

template <class I, class V>
ComPtr<IGPValue> PlainValue(REFCLSID clsid, V value) {
  auto holder = MakeHost<I>(clsid);
  if (!holder || FAILED(holder->put_Value(value))) return {};
  return holder.template As<IGPValue>();
}

}  // namespace

ComPtr<IGPValue> TextValue(std::u16string_view text) {
  Bstr b(text);
  return PlainValue<IGPString>(CLSID_GPString, b.Get());
}

ComPtr<IGPValue> RealValue(double value) { return PlainValue<IGPDouble>(CLSID_GPDouble, value); }

ComPtr<IGPValue> IntegerValue(LONG value) { return PlainValue<IGPLong>(CLSID_GPLong, value); }

ComPtr<IGPValue> BooleanValue(bool value) {
  return PlainValue<IGPBoolean>(CLSID_GPBoolean, value ? VARIANT_TRUE : VARIANT_FALSE);
}

}  // namespace ka::import
