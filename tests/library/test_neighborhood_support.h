// What the neighborhood tests share: values made from text, the stored
// parameters read through the tool-support interface, and matrices as
// variants. Kernel files go into a TempFolder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/ka_surface.h"
#include "interfaces/kalmeno_ids.h"
#include "support/temp_folder.h"
#include "test_skeleton_support.h"

namespace ka::test {

inline constexpr LONG kMalformedCode = 10146;  // malformed neighborhood parameters
inline constexpr LONG kInvalidCode = 10001;    // the builder's invalid-value message

// Everything a neighborhood stores, as its interfaces answer it.
struct NbrState {
  LONG shape = 0;
  double rect[2] = {0, 0};
  LONG rectUnits = 0;
  double circle = 0;
  LONG circleUnits = 0;
  double annulus[2] = {0, 0};
  LONG annulusUnits = 0;
  double wedge[3] = {0, 0, 0};
  LONG wedgeUnits = 0;
  friend bool operator==(const NbrState&, const NbrState&) = default;
};

inline NbrState StateOf(IUnknown* value) {
  NbrState s;
  auto nbr = QueryAs<IGPKaNeighborhood>(value);
  auto ps = QueryAs<IGPKaNeighborhoodPS>(value);
  if (!nbr || !ps) {
    ADD_FAILURE() << "not a neighborhood";
    return s;
  }
  EXPECT_EQ(nbr->get_NeighborhoodType(&s.shape), S_OK);
  EXPECT_EQ(ps->QueryRectangle(&s.rect[0], &s.rect[1], &s.rectUnits), S_OK);
  EXPECT_EQ(ps->QueryCircle(&s.circle, &s.circleUnits), S_OK);
  EXPECT_EQ(ps->QueryAnnulus(&s.annulus[0], &s.annulus[1], &s.annulusUnits), S_OK);
  EXPECT_EQ(ps->QueryWedge(&s.wedge[0], &s.wedge[1], &s.wedge[2], &s.wedgeUnits), S_OK);
  return s;
}

inline LONG ShapeOf(IUnknown* value) {
  LONG shape = 0;
  auto nbr = QueryAs<IGPKaNeighborhood>(value);
  if (!nbr || FAILED(nbr->get_NeighborhoodType(&shape))) ADD_FAILURE() << "no shape";
  return shape;
}

// A one-dimensional array of doubles in a variant.
inline Variant Matrix(const std::vector<double>& values) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<std::uint32_t>(values.size()));
  if (!a) throw std::bad_alloc();
  void* data = nullptr;
  SafeArrayAccessData(a, &data);
  std::copy(values.begin(), values.end(), static_cast<double*>(data));
  SafeArrayUnaccessData(a);
  return Variant::Array(a, VT_R8);
}

inline std::vector<double> DoublesOf(const VARIANT& v) {
  std::vector<double> out;
  if (v.vt != (VT_ARRAY | VT_R8) || !v.parray) {
    ADD_FAILURE() << "not an array of doubles (vt " << v.vt << ")";
    return out;
  }
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  auto* d = static_cast<const double*>(data);
  out.assign(d, d + v.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(v.parray);
  return out;
}

}  // namespace ka::test
