#include "library/values/surface/neighborhood_domain.h"

#include "library/frame/class_table.h"
#include "library/values/surface/neighborhood.h"

namespace ka::values {

namespace {
constexpr LONG kNotANeighborhood = 10384;
constexpr LONG kShapeNotAllowed = 10385;
}  // namespace

const char16_t* NeighborhoodShapeList::Keyword(LONG shape) {
  const char16_t* keyword = NeighborhoodKeyword(shape);
  return keyword ? keyword : u"RECTANGLE";
}

LONG NeighborhoodShapeList::CodeOf(std::u16string_view keyword) {
  // A word that is no shape keyword reads as the rectangle.
  LONG code = NeighborhoodCode(keyword);
  return code ? code : GPKaNbrRectangle;
}

GPKaNeighborhoodDomain::GPKaNeighborhoodDomain() {
  SetClassId(CLSID_GPKaNeighborhoodDomain);
  // Every shape, the two filters last with high pass first.
  codes_ = {GPKaNbrRectangle, GPKaNbrCircle, GPKaNbrAnnulus,  GPKaNbrWedge,
            GPKaNbrIrregular, GPKaNbrWeight, GPKaNbrHighPass, GPKaNbrLowPass};
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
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

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaNeighborhoodDomain, ::ka::values::GPKaNeighborhoodDomain)
