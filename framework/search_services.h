// The host's point-search and semivariogram objects, handed to the
// interpolation tools. The search radius value configures a new radius
// object whenever a tool asks for one; the semivariogram value keeps all of
// its model in its semivariogram object. Both persist themselves with their
// class identifiers and compare through IClone. Formats: docs/surface_objects.md.
#pragma once

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/variant.h"

inline constexpr CLSID CLSID_RasterRadius = ka::MakeGuid("E95E1799-18B3-4DCE-9E6E-5EB807D9609B");
inline constexpr CLSID CLSID_RasterSemiVariogram = ka::MakeGuid("E3FFD3D4-C140-494D-BB7C-223DE1D8D32D");

// Kinds of a search.
enum RasterRadiusKind : LONG {
  RasterRadiusNone = 0,      // before either search is set
  RasterRadiusFixed = 1,     // every point within a distance (with a minimum number of points)
  RasterRadiusVariable = 2,  // the nearest points (up to a maximum distance)
};

// A point search. Optional parameters travel as variants: an empty variant
// (VT_EMPTY or VT_NULL) means "not given"; a given one must be a number, a
// boolean or a number text, else E_INVALIDARG and nothing changes.
struct IRasterRadius : IUnknown {
  KA_IID("4A8810AD-69CD-4053-A3E8-B3AF2DF9B3AF");
  // A finite distance (else E_INVALIDARG) and an optional minimum count of
  // points (a whole number, 0 or more).
  virtual HRESULT SetFixed(double distance, const VARIANT* minimumCount) = 0;
  // A count of points (0 or more) and an optional finite maximum distance.
  virtual HRESULT SetVariable(LONG count, const VARIANT* maximumDistance) = 0;
  virtual HRESULT get_Kind(LONG* kind) = 0;
  // The last parameters of each search; an optional one not given comes
  // back as an empty variant, a given one as VT_I4 or VT_R8.
  virtual HRESULT QueryFixed(double* distance, VARIANT* minimumCount) = 0;
  virtual HRESULT QueryVariable(LONG* count, VARIANT* maximumDistance) = 0;
  // The current search as text: "FIXED 500", "FIXED 500 3", "VARIABLE 12",
  // "VARIABLE 8 75.5"; numbers read back exactly. E_FAIL before any search.
  virtual HRESULT AsText(BSTR* text) = 0;
};

// Semivariogram model codes.
enum RasterVariogramModel : LONG {
  RasterVariogramNone = 1,
  RasterVariogramSpherical = 2,
  RasterVariogramCircular = 3,
  RasterVariogramExponential = 4,
  RasterVariogramGaussian = 5,
  RasterVariogramLinear = 6,
  RasterVariogramLinearDrift = 7,
  RasterVariogramQuadraticDrift = 8,
};

// A semivariogram model: its type, the lag size and the major range,
// partial sill and nugget. A parameter never given reads as NaN; any
// double, NaN included, is kept, and any model code (codes outside 1 to 8
// are kept, and evaluate to nothing). A new object is of model 1 (None).
struct IRasterSemiVariogram : IUnknown {
  KA_IID("8D4FE0F4-DFD1-4C55-A771-FA4ED87FABA2");
  virtual HRESULT DefineVariogram(LONG type, double majorRange, double partialSill, double nugget) = 0;
  virtual HRESULT put_VariogramType(LONG type) = 0;
  virtual HRESULT get_VariogramType(LONG* type) = 0;
  virtual HRESULT get_MajorRange(double* range) = 0;
  virtual HRESULT get_PartialSill(double* sill) = 0;
  virtual HRESULT get_Nugget(double* nugget) = 0;
  virtual HRESULT put_Lag(double lag) = 0;
  virtual HRESULT get_Lag(double* lag) = 0;
  // The model's semivariance at a distance (0 or more): the nugget plus the
  // partial sill times the model's shape at distance / range (the practical
  // range for the exponential and Gaussian models; the drift models use the
  // linear shape). 0 at distance 0. E_FAIL for model None or a code outside
  // 1 to 8, for a range that is not positive and finite, or a sill or nugget
  // that is not finite; E_INVALIDARG for a negative or NaN distance.
  virtual HRESULT Evaluate(double distance, double* semivariance) = 0;
};
