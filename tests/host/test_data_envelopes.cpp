// Envelopes: coordinates, union, intersection, copies and projection.
#include <ogr_spatialref.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/host_spatial.h"
#include "tests/host/test_data_fixture.h"

namespace ka::test {
namespace {

// Checks envelope arithmetic on plain corner values, which go in through Env and come back through
// Corners or ExpectBox. Union, Intersect and Project change the envelope they are called on, so
// cases build fresh ones. An envelope is either empty or a sorted box that may have no width, and
// it carries the spatial reference object it was given. Projected results are compared with bounds
// computed directly with OGR.
struct Box {
  double xmin, ymin, xmax, ymax;
};

ComPtr<IEnvelope> NewEnvelope() { return Make<IEnvelope>(CLSID_Envelope); }

ComPtr<IEnvelope> Env(const Box& b, ISpatialReference* sr = nullptr) {
  auto e = NewEnvelope();
  // The helper returns a value, so it has to use EXPECT: a failing ASSERT returns without one and
  // compiles only in void functions.
  EXPECT_EQ(e->PutCoords(b.xmin, b.ymin, b.xmax, b.ymax), S_OK);
  e->putref_SpatialReference(sr);
  return e;
}

bool IsEmpty(IEnvelope* e) {
  VARIANT_BOOL v = VARIANT_FALSE;
  EXPECT_EQ(e->get_IsEmpty(&v), S_OK);
  // VARIANT_TRUE is -1, not 1, so the flag is compared with VARIANT_FALSE.
  return v != VARIANT_FALSE;
}

// Check for emptiness first where it matters: a new envelope has NaN as its XMin, and NaN compares
// unequal to everything.
Box Corners(IEnvelope* e) {
  Box b{};
  EXPECT_EQ(e->get_XMin(&b.xmin), S_OK);
  EXPECT_EQ(e->get_YMin(&b.ymin), S_OK);
  EXPECT_EQ(e->get_XMax(&b.xmax), S_OK);
  EXPECT_EQ(e->get_YMax(&b.ymax), S_OK);
  return b;
}

void ExpectBox(IEnvelope* e, const Box& want) {
  // Stops this helper before NaN corners are compared. It returns from the helper alone; the
  // calling test runs on.
  ASSERT_FALSE(IsEmpty(e));
  Box b = Corners(e);
  EXPECT_DOUBLE_EQ(b.xmin, want.xmin);
  EXPECT_DOUBLE_EQ(b.ymin, want.ymin);
  EXPECT_DOUBLE_EQ(b.xmax, want.xmax);
  EXPECT_DOUBLE_EQ(b.ymax, want.ymax);
  double w = 0, h = 0;
  e->get_Width(&w);
  e->get_Height(&h);
  EXPECT_DOUBLE_EQ(w, want.xmax - want.xmin);
  EXPECT_DOUBLE_EQ(h, want.ymax - want.ymin);
}

class Envelopes : public DataTest {};

// Each axis is sorted on its own: 10, 8, 2, 4 becomes 2, 4, 10, 8. A NaN is refused as a whole,
// leaving the earlier corners in place.
TEST_F(Envelopes, NewIsEmptyAndPutCoordsNormalises) {
  auto e = NewEnvelope();
  EXPECT_TRUE(IsEmpty(e.Get()));
  double v = 0;
  e->get_XMin(&v);
  EXPECT_TRUE(std::isnan(v));
  // The variable holds NaN from the read above, so a width of 0 has to come from this call.
  e->get_Width(&v);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(e->PutCoords(10, 8, 2, 4), S_OK);
  ExpectBox(e.Get(), {2, 4, 10, 8});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(e->PutCoords(nan, 0, 1, 1), E_INVALIDARG);
  ExpectBox(e.Get(), {2, 4, 10, 8});
  EXPECT_EQ(e->get_Width(nullptr), E_POINTER);
}

// A box is ignored when its empty flag is set: the operand is then a new envelope, and an empty
// intersection is not compared with intersectBox.
struct PairCase {
  const char* label;
  Box a;
  bool aEmpty;
  Box b;
  bool bEmpty;
  Box unionBox;
  bool intersectEmpty;
  Box intersectBox;
};

// A union takes the smaller minimum and larger maximum, an intersection the reverse. For
// "overlapping" that gives 0, -5, 20, 10 and 5, 0, 10, 5. For "apart" the intersection would start
// at 5 and end at 1, so it is empty. For "touching edge" it starts and ends at 1, which is a box
// of zero width and not an empty one.
TEST_F(Envelopes, UnionAndIntersection) {
  const Box none{0, 0, 0, 0};
  const std::vector<PairCase> cases = {
      {"overlapping", {0, 0, 10, 10}, false, {5, -5, 20, 5}, false, {0, -5, 20, 10}, false, {5, 0, 10, 5}},
      {"nested", {0, 0, 10, 10}, false, {2, 3, 4, 5}, false, {0, 0, 10, 10}, false, {2, 3, 4, 5}},
      {"apart", {0, 0, 1, 1}, false, {5, 5, 6, 6}, false, {0, 0, 6, 6}, true, none},
      {"touching edge", {0, 0, 1, 1}, false, {1, 0, 2, 1}, false, {0, 0, 2, 1}, false, {1, 0, 1, 1}},
      {"other empty", {0, 0, 1, 1}, false, none, true, {0, 0, 1, 1}, true, none},
      {"this empty", none, true, {3, 4, 5, 6}, false, {3, 4, 5, 6}, true, none},
      {"negative", {-30, -20, -10, -5}, false, {-15, -8, 0, 0}, false, {-30, -20, 0, 0}, false, {-15, -8, -10, -5}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto make = [](const Box& b, bool empty) { return empty ? NewEnvelope() : Env(b); };
    auto u = make(c.a, c.aEmpty);
    ASSERT_EQ(u->Union(make(c.b, c.bEmpty).Get()), S_OK);
    ExpectBox(u.Get(), c.unionBox);
    // Built anew because the union above has already changed the first operand.
    auto i = make(c.a, c.aEmpty);
    ASSERT_EQ(i->Intersect(make(c.b, c.bEmpty).Get()), S_OK);
    if (c.intersectEmpty)
      EXPECT_TRUE(IsEmpty(i.Get()));
    else
      ExpectBox(i.Get(), c.intersectBox);
  }
  auto e = NewEnvelope();
  EXPECT_EQ(e->Union(nullptr), E_POINTER);
  EXPECT_EQ(e->Intersect(nullptr), E_POINTER);
}

// The empty envelope has no reference of its own, so it takes over the other's very object, not an
// equal one.
TEST_F(Envelopes, UnionOfEmptyTakesTheOtherSpatialReference) {
  auto sr = Srs("EPSG:32633");
  auto e = NewEnvelope();
  ASSERT_EQ(e->Union(Env({1, 2, 3, 4}, sr.Get()).Get()), S_OK);
  ComPtr<ISpatialReference> got;
  e->get_SpatialReference(got.Put());
  EXPECT_TRUE(SameObject(got.Get(), sr.Get()));
}

TEST_F(Envelopes, CloneAssignEqual) {
  auto sr = Srs("EPSG:4326");
  auto a = Env({1, 2, 3, 4}, sr.Get());
  ComPtr<IClone> c;
  ASSERT_EQ(a.As<IClone>()->Clone(c.Put()), S_OK);
  // A second interface on the same clone. Changes made through one are seen through the other,
  // which is why the comparisons below can go on using the IClone pointer.
  auto copy = c.As<IEnvelope>();
  ExpectBox(copy.Get(), {1, 2, 3, 4});
  VARIANT_BOOL v = VARIANT_FALSE;
  a.As<IClone>()->IsEqual(c.Get(), &v);
  EXPECT_EQ(v, VARIANT_TRUE);
  a.As<IClone>()->IsSameObject(c.Get(), &v);
  EXPECT_EQ(v, VARIANT_FALSE);
  // The copy is independent.
  copy->PutCoords(0, 0, 1, 1);
  ExpectBox(a.Get(), {1, 2, 3, 4});
  a.As<IClone>()->IsEqual(c.Get(), &v);
  EXPECT_EQ(v, VARIANT_FALSE);
  // Same corners in another spatial reference are another envelope.
  auto other = Env({1, 2, 3, 4}, Srs("EPSG:32633").Get());
  a.As<IClone>()->IsEqual(other.As<IClone>().Get(), &v);
  EXPECT_EQ(v, VARIANT_FALSE);
  ASSERT_EQ(copy.As<IClone>()->Assign(a.As<IClone>().Get()), S_OK);
  a.As<IClone>()->IsEqual(c.Get(), &v);
  EXPECT_EQ(v, VARIANT_TRUE);
  // Two empty envelopes are equal; assigning an empty one empties.
  auto e1 = NewEnvelope(), e2 = NewEnvelope();
  e1.As<IClone>()->IsEqual(e2.As<IClone>().Get(), &v);
  EXPECT_EQ(v, VARIANT_TRUE);
  ASSERT_EQ(copy.As<IClone>()->Assign(e1.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(IsEmpty(copy.Get()));
  // Offers the right interface on the wrong class, so the refusal must come from a check of what
  // the object is.
  auto notEnvelope = Make<IClone>(CLSID_DEFile);
  EXPECT_EQ(copy.As<IClone>()->Assign(notEnvelope.Get()), E_INVALIDARG);
  EXPECT_EQ(copy.As<IClone>()->Assign(nullptr), E_POINTER);
}

// Bounds of the densified edges of a box, transformed by OGR directly.
Box DirectBounds(const Box& b, const char* from, const char* to) {
  OGRSpatialReference s, t;
  s.SetFromUserInput(from);
  t.SetFromUserInput(to);
  // EPSG:4326 puts latitude first by definition, and GDAL 3 follows that by default. The
  // traditional order keeps x as longitude, so 14, 44 means 14 east and 44 north.
  s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  t.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&s, &t));
  // Starts inside out, so the first transformed point sets all four bounds.
  Box r{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  const int n = 100;
  for (int i = 0; i <= n; ++i) {
    double f = double(i) / n;
    // One point on each of the bottom, top, left and right edges. For the box 14, 44, 16, 46 at
    // half way they are (15, 44), (15, 46), (14, 45) and (16, 45). Corners alone are not enough:
    // in zone 33 the parallel at 44 has its lowest northing at 15 degrees, in the middle of the
    // bottom edge.
    double xs[4] = {b.xmin + f * (b.xmax - b.xmin), b.xmin + f * (b.xmax - b.xmin), b.xmin, b.xmax};
    double ys[4] = {b.ymin, b.ymax, b.ymin + f * (b.ymax - b.ymin), b.ymin + f * (b.ymax - b.ymin)};
    // Transforms in place, so both arrays are filled again for each step.
    EXPECT_TRUE(ct->Transform(4, xs, ys));
    for (int k = 0; k < 4; ++k) {
      r.xmin = std::min(r.xmin, xs[k]);
      r.xmax = std::max(r.xmax, xs[k]);
      r.ymin = std::min(r.ymin, ys[k]);
      r.ymax = std::max(r.ymax, ys[k]);
    }
  }
  return r;
}

TEST_F(Envelopes, ProjectsBetweenGeographicAndUtm) {
  struct Case {
    const char* label;
    const char* from;
    const char* to;
    Box box;
    // In units of the target: one metre for UTM, a millionth of a degree for the way back.
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"degrees to metres", "EPSG:4326", "EPSG:32633", {14, 44, 16, 46}, 1.0},
      {"metres to degrees", "EPSG:32633", "EPSG:4326", {400000, 4800000, 600000, 5000000}, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto target = Srs(c.to);
    auto e = Env(c.box, Srs(c.from).Get());
    ASSERT_EQ(e->Project(target.Get()), S_OK);
    Box want = DirectBounds(c.box, c.from, c.to);
    Box got = Corners(e.Get());
    EXPECT_NEAR(got.xmin, want.xmin, c.tolerance);
    EXPECT_NEAR(got.ymin, want.ymin, c.tolerance);
    EXPECT_NEAR(got.xmax, want.xmax, c.tolerance);
    EXPECT_NEAR(got.ymax, want.ymax, c.tolerance);
    ComPtr<ISpatialReference> sr;
    e->get_SpatialReference(sr.Put());
    EXPECT_TRUE(SameObject(sr.Get(), target.Get()));
  }
}

TEST_F(Envelopes, CentralMeridianOnTheEquatorMapsToTheFalseEasting) {
  // 15 degrees east is the central meridian of zone 33: x is 500000 there,
  // and the equator is northing 0.
  auto e = Env({14.999, -0.001, 15.001, 0.001}, Srs("EPSG:4326").Get());
  ASSERT_EQ(e->Project(Srs("EPSG:32633").Get()), S_OK);
  Box b = Corners(e.Get());
  EXPECT_NEAR((b.xmin + b.xmax) / 2, 500000, 1e-3);
  EXPECT_NEAR((b.ymin + b.ymax) / 2, 0, 1e-3);
  // A box 0.002 degrees wide at 111319.49 metres per degree of the equator, reduced by the UTM
  // scale factor 0.9996, is about 222.55 metres.
  EXPECT_NEAR(b.xmax - b.xmin, 2 * 0.001 * 111319.49 * 0.9996, 1.0);
}

// Each projection takes the bounds of a curved outline, so the box can grow on the way and is not
// expected to return exactly. It must still cover the start, with 1e-9 degrees for rounding, and
// its width may grow from 2 to less than 2.2 degrees.
TEST_F(Envelopes, ProjectingThereAndBackCoversTheStart) {
  const Box start{14, 44, 16, 46};
  auto e = Env(start, Srs("EPSG:4326").Get());
  ASSERT_EQ(e->Project(Srs("EPSG:32633").Get()), S_OK);
  ASSERT_EQ(e->Project(Srs("EPSG:4326").Get()), S_OK);
  Box b = Corners(e.Get());
  EXPECT_LE(b.xmin, start.xmin + 1e-9);
  EXPECT_LE(b.ymin, start.ymin + 1e-9);
  EXPECT_GE(b.xmax, start.xmax - 1e-9);
  EXPECT_GE(b.ymax, start.ymax - 1e-9);
  EXPECT_LT(b.xmax - b.xmin, 2.2);
}

// Projection is all or nothing: corners and reference both stay when it fails. The causes are a
// missing or unusable reference on either side, latitudes above 90 degrees, and an infinite
// corner, which PutCoords accepts although it refuses NaN.
TEST_F(Envelopes, ProjectionFailuresLeaveTheEnvelopeUnchanged) {
  ComPtr<ISpatialReference> unknown;
  ASSERT_EQ(ka::host::MakeUnknownSpatialReference(unknown.Put()), S_OK);
  auto utm = Srs("EPSG:32633");
  auto geo = Srs("EPSG:4326");
  auto undefined = Make<ISpatialReference>(CLSID_SpatialReference);
  struct Case {
    const char* label;
    // Borrowed pointers; the ComPtr variables above own the references and outlive the cases.
    ISpatialReference* from;
    ISpatialReference* to;
    Box box;
  };
  const std::vector<Case> cases = {
      {"from the unknown coordinate system", unknown.Get(), utm.Get(), {0, 0, 1, 1}},
      {"to the unknown coordinate system", geo.Get(), unknown.Get(), {0, 0, 1, 1}},
      {"from no spatial reference", nullptr, utm.Get(), {0, 0, 1, 1}},
      {"to an undefined reference", geo.Get(), undefined.Get(), {0, 0, 1, 1}},
      {"latitudes beyond the pole", geo.Get(), utm.Get(), {10, 95, 20, 120}},
      {"infinite corner", geo.Get(), utm.Get(), {10, 40, HUGE_VAL, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto e = Env(c.box, c.from);
    EXPECT_EQ(e->Project(c.to), E_FAIL);
    Box b = Corners(e.Get());
    // Compared exactly, since an untouched corner has no rounding to allow for, and infinity
    // equals itself.
    EXPECT_EQ(b.xmin, c.box.xmin);
    EXPECT_EQ(b.ymax, c.box.ymax);
    EXPECT_EQ(b.xmax, c.box.xmax);
    ComPtr<ISpatialReference> sr;
    e->get_SpatialReference(sr.Put());
    EXPECT_EQ(sr.Get(), c.from);
  }
  auto e = Env({0, 0, 1, 1}, geo.Get());
  EXPECT_EQ(e->Project(nullptr), E_POINTER);
}

// Equal references must leave the numbers alone: EXPECT_DOUBLE_EQ in ExpectBox allows four units
// in the last place, which leaves little room for a detour through degrees.
TEST_F(Envelopes, ProjectingToTheSameReferenceKeepsTheCorners) {
  auto e = Env({1, 2, 3, 4}, Srs("EPSG:32633").Get());
  ASSERT_EQ(e->Project(Srs("EPSG:32633").Get()), S_OK);
  ExpectBox(e.Get(), {1, 2, 3, 4});
}

}  // namespace
}  // namespace ka::test
