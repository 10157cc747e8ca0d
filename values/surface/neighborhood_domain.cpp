#include "values/surface/neighborhood_domain.h"

#include <algorithm>

#include "frame/class_table.h"
#include "values/surface/neighborhood.h"

namespace ka::values {

namespace {
constexpr LONG kNotANeighborhood = 10384;
constexpr LONG kShapeNotAllowed = 10385;
}  // namespace

GPKaNeighborhoodDomain::GPKaNeighborhoodDomain() {
  SetClassId(CLSID_GPKaNeighborhoodDomain);
  // Every shape, the two filters last with high pass first.
  shapes_ = {GPKaNbrRectangle, GPKaNbrCircle, GPKaNbrAnnulus,  GPKaNbrWedge,
             GPKaNbrIrregular, GPKaNbrWeight, GPKaNbrHighPass, GPKaNbrLowPass};
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

bool GPKaNeighborhoodDomain::Has(LONG shape) const {
  return std::find(shapes_.begin(), shapes_.end(), shape) != shapes_.end();
}

HRESULT GPKaNeighborhoodDomain::get_TypeCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(shapes_.size());
  return S_OK;
}

HRESULT GPKaNeighborhoodDomain::get_Type(LONG index, LONG* shape) {
  if (!shape) return E_POINTER;
  // Callers are meant to stay within the count; one that does not gets a
  // status rather than someone else's memory.
  if (index < 0 || static_cast<std::size_t>(index) >= shapes_.size()) return E_INVALIDARG;
  *shape = shapes_[static_cast<std::size_t>(index)];
  return S_OK;
}

HRESULT GPKaNeighborhoodDomain::AddType(LONG shape) {
  return skel::Guarded([&]() -> HRESULT {
    if (!Has(shape)) {
      shapes_.push_back(shape);
      dirty_ = true;
    }
    return S_OK;
  });
}

HRESULT GPKaNeighborhoodDomain::RemoveType(LONG shape) {
  auto at = std::find(shapes_.begin(), shapes_.end(), shape);
  if (at != shapes_.end()) {
    shapes_.erase(at);
    dirty_ = true;
  }
  return S_OK;
}

HRESULT GPKaNeighborhoodDomain::HasType(LONG shape, VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  *has = Has(shape) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPKaNeighborhoodDomain::CheckMembership(IGPValue* value, IGPMessage** message) {
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPValue> unpacked;
    bool done = true;
    HRESULT hr = skel::BeginMembership(builder_.Get(), value, message, &unpacked, &done);
    if (done) return hr;
    // Without the host's message objects no answer can be given at all.
    if (!skel::MakeHostObject<IGPMessage>(CLSID_GPMessage)) return S_FALSE;
    auto neighborhood = QueryAs<IGPKaNeighborhood>(unpacked.Get());
    if (!neighborhood) return skel::BuildMessage(builder_.Get(), E_FAIL, kNotANeighborhood, message);
    LONG shape = GPKaNbrNone;
    hr = neighborhood->get_NeighborhoodType(&shape);
    if (FAILED(hr)) return hr;
    if (!Has(shape)) return skel::BuildMessage(builder_.Get(), E_FAIL, kShapeNotAllowed, message);
    return skel::BuildSuccess(builder_.Get(), message);
  });
}

HRESULT GPKaNeighborhoodDomain::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaNeighborhoodDomain>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    // Read first: a domain may be assigned to itself.
    LONG count = 0;
    HRESULT hr = source->get_TypeCount(&count);
    if (FAILED(hr)) return hr;
    std::vector<LONG> codes;
    for (LONG i = 0; i < count; ++i) {
      LONG code = 0;
      hr = source->get_Type(i, &code);
      if (FAILED(hr)) return hr;
      codes.push_back(code);
    }
    shapes_.clear();
    for (LONG code : codes) AddType(code);
    dirty_ = true;
    return S_OK;
  });
}

HRESULT GPKaNeighborhoodDomain::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto source = QueryAs<IGPKaNeighborhoodDomain>(other);
    if (!source) return S_OK;
    LONG count = 0;
    HRESULT hr = source->get_TypeCount(&count);
    if (FAILED(hr)) return hr;
    if (count != static_cast<LONG>(shapes_.size())) return S_OK;
    // The order does not matter.
    for (LONG i = 0; i < count; ++i) {
      LONG code = 0;
      hr = source->get_Type(i, &code);
      if (FAILED(hr)) return hr;
      if (!Has(code)) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT GPKaNeighborhoodDomain::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = gp::WriteU16(stream, kRecordVersion);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, static_cast<std::int32_t>(shapes_.size()));
    for (std::size_t i = 0; SUCCEEDED(hr) && i < shapes_.size(); ++i) hr = gp::WriteI32(stream, shapes_[i]);
    if (FAILED(hr)) return E_FAIL;
    if (clearDirty) dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaNeighborhoodDomain::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    std::uint16_t version = 0;
    if (FAILED(gp::ReadU16(stream, &version)) || version > kRecordVersion) return E_FAIL;
    shapes_.clear();
    std::int32_t count = 0;
    if (FAILED(gp::ReadI32(stream, &count))) return E_FAIL;
    // Codes are appended as they are read, so a count larger than the
    // record stops at the record's end; nothing is reserved for it.
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t code = 0;
      if (FAILED(gp::ReadI32(stream, &code))) return E_FAIL;
      shapes_.push_back(code);
    }
    dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaNeighborhoodDomain::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (FAILED(hr)) return hr;
    if (shapes_.empty()) return S_OK;
    auto names = skel::MakeHostObject<IStringArray>(CLSID_StrArray);
    if (!names) return E_FAIL;
    for (LONG code : shapes_) {
      const char16_t* keyword = NeighborhoodKeyword(code);
      hr = names->Add(Bstr(keyword ? keyword : u"RECTANGLE").Get());
      if (FAILED(hr)) return hr;
    }
    hr = skel::AddXmlObject(data, u"NbdTypeArray", names.Get());
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT GPKaNeighborhoodDomain::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    shapes_.clear();
    ComPtr<IUnknown> object;
    HRESULT hr = skel::ReadXmlObject(data, u"NbdTypeArray", u"ArrayOfString", object.Put());
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return E_FAIL;
    auto names = object.As<IStringArray>();
    if (!names) return S_OK;
    LONG count = 0;
    if (FAILED(names->get_Count(&count))) return E_FAIL;
    for (LONG i = 0; i < count; ++i) {
      Bstr name;
      if (FAILED(names->get_Element(i, name.Out()))) return E_FAIL;
      // A word that is no shape keyword reads as the rectangle.
      LONG code = NeighborhoodCode(name.View());
      shapes_.push_back(code ? code : GPKaNbrRectangle);
    }
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaNeighborhoodDomain, ::ka::values::GPKaNeighborhoodDomain)
