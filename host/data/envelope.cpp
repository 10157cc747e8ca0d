// Rectangles in a spatial reference: the extents of datasets. Projection
// goes through OGR's coordinate transformations, that is through PROJ.
#include "host/data/envelope.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "host/data/spatial_reference.h"
#include "host/data_support.h"
#include "host/host_class.h"

namespace ka::host {
namespace {

using data::Guarded;

// Points per edge when an envelope is projected: enough to follow the
// curvature of the usual projections within a fraction of a cell.
constexpr int kDensifyPoints = 21;

// Four plain corners with no notion of emptiness. Envelope keeps that in a separate flag, so the
// zeros here are only a starting value and not a real rectangle.
struct Box {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// An axis-parallel rectangle with an optional spatial reference. box_ has meaning only while
// empty_ is false, so anything that reports a corner or a size asks the flag first. The mutating
// methods work on locals and store the result last, which leaves the envelope as it was when a
// step fails.
class Envelope : public IEnvelope, public IClone {
 public:
  using Interfaces = InterfaceList<IEnvelope, IClone>;
  virtual ~Envelope() = default;

  // An empty envelope answers NaN for its corners and 0 for its sizes.
  HRESULT get_XMin(double* v) override { return Corner(box_.xmin, v); }
  HRESULT get_YMin(double* v) override { return Corner(box_.ymin, v); }
  HRESULT get_XMax(double* v) override { return Corner(box_.xmax, v); }
  HRESULT get_YMax(double* v) override { return Corner(box_.ymax, v); }

  // Accepts opposite corners in either order: PutCoords(10, 5, 0, 20) stores 0, 5, 10, 20. NaN is
  // refused before anything changes, because NaN is how an empty envelope answers its corners.
  // Infinite values are accepted here, but Project refuses them.
  HRESULT PutCoords(double xmin, double ymin, double xmax, double ymax) override {
    if (std::isnan(xmin) || std::isnan(ymin) || std::isnan(xmax) || std::isnan(ymax)) return E_INVALIDARG;
    box_ = {std::min(xmin, xmax), std::min(ymin, ymax), std::max(xmin, xmax), std::max(ymin, ymax)};
    empty_ = false;
    return S_OK;
  }

  // The flag decides rather than the corners, because Intersect can leave old corners in box_ when
  // it empties the envelope.
  HRESULT get_Width(double* v) override {
    if (!v) return E_POINTER;
    *v = empty_ ? 0.0 : box_.xmax - box_.xmin;
    return S_OK;
  }
  HRESULT get_Height(double* v) override {
    if (!v) return E_POINTER;
    *v = empty_ ? 0.0 : box_.ymax - box_.ymin;
    return S_OK;
  }
  HRESULT get_IsEmpty(VARIANT_BOOL* empty) override {
    if (!empty) return E_POINTER;
    *empty = empty_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return sr_.CopyTo(sr); }
  // Only relabels the rectangle. The corners keep their numbers; Project is the method that
  // converts them.
  HRESULT putref_SpatialReference(ISpatialReference* sr) override {
    sr_ = sr;
    return S_OK;
  }

  // Moves the rectangle into the target reference. Both references are resolved first, so even an
  // empty envelope fails when either is unknown. box_ and sr_ change together at the end, never
  // one without the other on a failure.
  HRESULT Project(ISpatialReference* target) override {
    if (!target) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      OGRSpatialReference from, to;
      // Nothing can be projected from or to a coordinate system nobody
      // knows.
      if (!ToOgr(sr_.Get(), &from) || !ToOgr(target, &to)) return E_FAIL;
      // There are no corners to convert, so only the reference changes and the envelope stays
      // empty.
      if (empty_) {
        sr_ = target;
        return S_OK;
      }
      if (!std::isfinite(box_.xmin) || !std::isfinite(box_.ymin) || !std::isfinite(box_.xmax) ||
          !std::isfinite(box_.ymax))
        return E_FAIL;
      // Skipping the transformation for equal systems keeps the corners exactly, without rounding
      // from a round trip through PROJ.
      if (from.IsSame(&to)) {
        sr_ = target;
        return S_OK;
      }
      // The deleter frees the transformation on each of the returns below. The pointer is null
      // when OGR finds no way between the two systems.
      std::unique_ptr<OGRCoordinateTransformation, decltype(&OGRCoordinateTransformation::DestroyCT)> ct(
          OGRCreateCoordinateTransformation(&from, &to), &OGRCoordinateTransformation::DestroyCT);
      if (!ct) return E_FAIL;
      Box out;
      // A straight edge can bow outwards in the target system, so four transformed corners alone
      // could give a box that is too small. The extra points along each edge catch that.
      if (!ct->TransformBounds(box_.xmin, box_.ymin, box_.xmax, box_.ymax, &out.xmin, &out.ymin, &out.xmax, &out.ymax,
                               kDensifyPoints))
        return E_FAIL;
      // Across the antimeridian the bounds come back with xmin > xmax; the
      // one rectangle that holds both parts spans every longitude.
      if (to.IsGeographic() && out.xmin > out.xmax) {
        // Bounds of 170 to -170, for example, become -180 to 180. The latitudes stay as computed.
        out.xmin = -180.0;
        out.xmax = 180.0;
      }
      // Geographic bounds with swapped longitudes are already widened by now, so an inverted box
      // at this point is a failed projection.
      if (!std::isfinite(out.xmin) || !std::isfinite(out.ymin) || !std::isfinite(out.xmax) ||
          !std::isfinite(out.ymax) || out.xmin > out.xmax || out.ymin > out.ymax)
        return E_FAIL;
      box_ = out;
      sr_ = target;
      return S_OK;
    });
  }

  // Grows this envelope to cover the other as well: 0 to 10 and 5 to 20 give 0 to 20. The corners
  // are compared as plain numbers and neither reference is consulted, so both envelopes need to be
  // in the same one beforehand.
  HRESULT Union(IEnvelope* other) override {
    if (!other) return E_POINTER;
    Box b;
    bool otherEmpty = false;
    HRESULT hr = Read(other, &b, &otherEmpty);
    if (FAILED(hr)) return hr;
    // Empty envelopes add nothing.
    if (otherEmpty) return S_OK;
    // The other's corners are taken outright. A min and max against box_ would pull in its initial
    // zeros or corners left over from an earlier Intersect.
    if (empty_) {
      box_ = b;
      empty_ = false;
      // A reference set on this envelope beforehand wins; the other's is adopted only when there
      // is none.
      if (!sr_) other->get_SpatialReference(sr_.Put());
      return S_OK;
    }
    box_ = {std::min(box_.xmin, b.xmin), std::min(box_.ymin, b.ymin), std::max(box_.xmax, b.xmax),
            std::max(box_.ymax, b.ymax)};
    return S_OK;
  }

  // Shrinks this envelope to the part shared with the other, again comparing plain numbers. The
  // other is read first, so an unreadable one fails even when this envelope is already empty.
  HRESULT Intersect(IEnvelope* other) override {
    if (!other) return E_POINTER;
    Box b;
    bool otherEmpty = false;
    HRESULT hr = Read(other, &b, &otherEmpty);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    if (otherEmpty) {
      empty_ = true;
      return S_OK;
    }
    // The larger minimum and the smaller maximum: 0 to 10 with 10 to 20 gives 10 to 10, a kept
    // edge, while 0 to 10 with 12 to 20 gives 12 to 10, which is inverted and so empty.
    Box r{std::max(box_.xmin, b.xmin), std::max(box_.ymin, b.ymin), std::min(box_.xmax, b.xmax),
          std::min(box_.ymax, b.ymax)};
    // Envelopes that only touch keep the shared edge (width or height 0);
    // apart, nothing is left.
    if (r.xmin > r.xmax || r.ymin > r.ymax) {
      empty_ = true;
      return S_OK;
    }
    box_ = r;
    return S_OK;
  }

  // IClone
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    return Guarded([&] {
      auto obj = data::NewObject<Envelope>();
      // The members are copied directly rather than through PutCoords, which would mark an empty
      // source as set.
      obj->box_ = box_;
      obj->empty_ = empty_;
      obj->sr_ = sr_;  // defined references never change: shared
      return data::HandOut(obj, copy);
    });
  }
  // Takes over any object that offers IEnvelope, not just this class. Everything is read into
  // locals first, so a source that cannot be read leaves this envelope unchanged.
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    auto env = QueryAs<IEnvelope>(other);
    if (!env) return E_INVALIDARG;
    Box b;
    bool e = false;
    HRESULT hr = Read(env.Get(), &b, &e);
    if (FAILED(hr)) return hr;
    ComPtr<ISpatialReference> sr;
    env->get_SpatialReference(sr.Put());
    box_ = e ? Box{} : b;
    empty_ = e;
    sr_ = sr;
    return S_OK;
  }
  // Equal: both empty, or the same corners; and the same spatial reference
  // (both none, or IsSame).
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    // From here on, whatever cannot be compared (null, not an envelope, unreadable) is simply not
    // equal and still answers S_OK.
    if (!other) return S_OK;
    return Guarded([&]() -> HRESULT {
      auto env = QueryAs<IEnvelope>(other);
      if (!env) return S_OK;
      Box b;
      bool e = false;
      if (FAILED(Read(env.Get(), &b, &e))) return S_OK;
      if (e != empty_) return S_OK;
      // An exact comparison without tolerance: corners that went through a projection and back may
      // differ in the last digits and then count as different.
      if (!e && (b.xmin != box_.xmin || b.ymin != box_.ymin || b.xmax != box_.xmax || b.ymax != box_.ymax)) return S_OK;
      ComPtr<ISpatialReference> sr;
      env->get_SpatialReference(sr.Put());
      // One reference present and the other missing means different; both missing falls through to
      // equal.
      if (!sr || !sr_) {
        if (sr || sr_) return S_OK;
      } else if (!SameObject(sr.Get(), sr_.Get())) {
        VARIANT_BOOL same = VARIANT_FALSE;
        if (FAILED(sr_->IsSame(sr.Get(), &same)) || !same) return S_OK;
      }
      *equal = VARIANT_TRUE;
      return S_OK;
    });
  }
  HRESULT IsSameObject(IClone* other, VARIANT_BOOL* same) override {
    if (!same) return E_POINTER;
    *same = (other && SameObject(static_cast<IEnvelope*>(this), other)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  [[nodiscard]] HRESULT Corner(double c, double* v) const {
    if (!v) return E_POINTER;
    *v = empty_ ? std::numeric_limits<double>::quiet_NaN() : c;
    return S_OK;
  }

  // Corners and empty flag of any envelope.
  [[nodiscard]] static HRESULT Read(IEnvelope* e, Box* b, bool* empty) {
    // Works through the interface alone, so Union, Intersect, Assign and IsEqual accept envelopes
    // of other implementations too.
    VARIANT_BOOL ve = VARIANT_FALSE;
    HRESULT hr = e->get_IsEmpty(&ve);
    if (FAILED(hr)) return hr;
    *empty = ve != VARIANT_FALSE;
    // The box is left untouched here, since an empty envelope may answer NaN for its corners;
    // callers look at the flag before using it.
    if (*empty) return S_OK;
    if (FAILED(hr = e->get_XMin(&b->xmin)) || FAILED(hr = e->get_YMin(&b->ymin)) ||
        FAILED(hr = e->get_XMax(&b->xmax)) || FAILED(hr = e->get_YMax(&b->ymax)))
      return hr;
    // NaN compares false with everything, so it would slip through the min, max and order checks
    // of the callers.
    if (std::isnan(b->xmin) || std::isnan(b->ymin) || std::isnan(b->xmax) || std::isnan(b->ymax)) return E_FAIL;
    return S_OK;
  }

  Box box_;
  // A new object is empty until PutCoords, Union or Assign gives it corners.
  bool empty_ = true;
  ComPtr<ISpatialReference> sr_;
};

}  // namespace

// The corners are ignored when `empty` is set. Otherwise they go through PutCoords, so a NaN fails
// with E_INVALIDARG and `out` stays null.
[[nodiscard]] HRESULT NewEnvelope(bool empty, double xmin, double ymin, double xmax, double ymax, ISpatialReference* sr,
                                  IEnvelope** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> HRESULT {
    auto obj = data::NewObject<Envelope>();
    if (!empty) {
      HRESULT hr = obj->PutCoords(xmin, ymin, xmax, ymax);
      if (FAILED(hr)) return hr;
    }
    obj->putref_SpatialReference(sr);
    return data::HandOut(obj, out);
  });
}

KA_HOST_CLASS(CLSID_Envelope, Envelope)

}  // namespace ka::host
