// What the search radius, semivariogram and time configuration tests share:
// the values made from text, their state read through their interfaces,
// and stream records built by hand.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/ka_surface_models.h"
#include "interfaces/kalmeno_ids.h"
#include "test_skeleton_support.h"

namespace ka::test {

inline constexpr LONG kInvalidValue = 10001;  // the builder's invalid-value message
inline constexpr LONG kBadSearch = 10146;
inline constexpr LONG kUnknownModel = 10095;
inline constexpr LONG kIncompleteModel = 10378;
inline constexpr LONG kNegativeYear = 10143;

// A record written field by field, for versions and corruptions the values
// never write themselves.
class RecordBuilder {
 public:
  RecordBuilder() { EXPECT_EQ(CreateMemoryStream(s_.Put()), S_OK); }
  RecordBuilder& U16(std::uint16_t v) { return Check(gp::WriteU16(s_.Get(), v)); }
  RecordBuilder& I32(std::int32_t v) { return Check(gp::WriteI32(s_.Get(), v)); }
  RecordBuilder& F64(double v) { return Check(gp::WriteDouble(s_.Get(), v)); }
  RecordBuilder& Raw(const std::string& bytes) {
    return Check(gp::WriteBytes(s_.Get(), bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  }
  // The base record of a value that is not empty.
  RecordBuilder& Base(bool empty = false) {
    U16(1);
    return Check(gp::WriteBool(s_.Get(), empty ? VARIANT_TRUE : VARIANT_FALSE));
  }
  RecordBuilder& Object(IUnknown* o) { return Check(gp::SaveObject(s_.Get(), o)); }
  Bytes Done() const {
    Bytes b;
    StreamContent(s_.Get(), &b);
    return b;
  }

 private:
  RecordBuilder& Check(HRESULT hr) {
    EXPECT_EQ(hr, S_OK);
    return *this;
  }
  ComPtr<IStream> s_;
};

// Every proper prefix of a record fails to load. The value is left as it
// was, or, for a value whose Load empties it first, as `after` says.
inline void ExpectEveryTruncationRefused(REFCLSID clsid, const Bytes& record, const char* before,
                                         const char* after = nullptr) {
  for (std::size_t n = 0; n < record.size(); ++n) {
    SCOPED_TRACE("first " + std::to_string(n) + " bytes");
    ComPtr<IUnknown> value;
    ASSERT_EQ(Kalmeno().Create(clsid, &value), S_OK);
    ASSERT_EQ(SetText(value.Get(), before).code, 0);
    const std::string text = after ? after : TextOf(value.Get());
    Bytes prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(LoadRecord(value.Get(), prefix), E_FAIL);
    EXPECT_EQ(TextOf(value.Get()), text);
  }
}

inline bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// What a semivariogram holds.
struct Variogram {
  LONG type = 0;
  double lag = 0, range = 0, sill = 0, nugget = 0;
};

inline Variogram VariogramOf(IUnknown* value) {
  Variogram v;
  auto sv = QueryAs<IGPKaSemiVariogram>(value);
  if (!sv) {
    ADD_FAILURE() << "not a semivariogram";
    return v;
  }
  EXPECT_EQ(sv->get_VariogramType(&v.type), S_OK);
  EXPECT_EQ(sv->get_Lag(&v.lag), S_OK);
  EXPECT_EQ(sv->get_MajorRange(&v.range), S_OK);
  EXPECT_EQ(sv->get_PartialSill(&v.sill), S_OK);
  EXPECT_EQ(sv->get_Nugget(&v.nugget), S_OK);
  return v;
}

// A radius's searches as its support interface answers them.
struct Searches {
  LONG type = 0;
  double fixedDistance = 0;
  LONG fixedCount = 0;
  double variableDistance = 0;
  LONG variableCount = 0;
  friend bool operator==(const Searches&, const Searches&) = default;
};

inline Searches SearchesOf(IUnknown* value) {
  Searches s;
  auto r = QueryAs<IGPKaRadius>(value);
  auto ps = QueryAs<IGPKaRadiusPS>(value);
  if (!r || !ps) {
    ADD_FAILURE() << "not a radius";
    return s;
  }
  EXPECT_EQ(r->get_RadiusType(&s.type), S_OK);
  EXPECT_EQ(ps->QueryRadius(GPKaRadiusFixed, &s.fixedDistance, &s.fixedCount), S_OK);
  EXPECT_EQ(ps->QueryRadius(GPKaRadiusVariable, &s.variableDistance, &s.variableCount), S_OK);
  return s;
}

}  // namespace ka::test
