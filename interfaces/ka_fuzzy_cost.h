// The library's own interfaces of the fuzzy function and of the horizontal
// and vertical cost factors. Their identifiers are fixed once written:
// hosts and saved documents rely on them.
#pragma once

#include "framework/cost_factor_services.h"
#include "framework/host_framework.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/variant.h"

// ---- Fuzzy function --------------------------------------------------------------

// Marks the fuzzy function data type; no operations of its own.
struct IGPKaFuzzyFunctionType : IUnknown {
  KA_IID("C9B7A9D0-5BCC-481B-AC49-4B131F4F34A1");
};

// Codes 1 to 7 as GPKaFuzzyFunctionCode (interfaces/ka_utility.h); the
// setters answer SetFunction's status.
struct IGPKaFuzzyFunction : IUnknown {
  KA_IID("64E73F70-0D40-47FC-8BFA-38FD52CA5EA3");
  virtual HRESULT get_FunctionCode(LONG* code) = 0;
  // MSSmall 1 1 with both numbers open for update.
  virtual HRESULT SetDefault() = 0;
  // A negative spread becomes 0.
  virtual HRESULT SetGaussian(double midpoint, double spread) = 0;
  virtual HRESULT SetSmall(double midpoint, double spread) = 0;
  virtual HRESULT SetLarge(double midpoint, double spread) = 0;
  virtual HRESULT SetNear(double midpoint, double spread) = 0;
  // E_FAIL when either multiple is negative.
  virtual HRESULT SetMSSmall(LONG meanMultiple, LONG deviationMultiple) = 0;
  virtual HRESULT SetMSLarge(LONG meanMultiple, LONG deviationMultiple) = 0;
  virtual HRESULT SetLinear(double minimum, double maximum) = 0;
  // Defaults of a function for a raster (a raster value, data element,
  // layer or a text naming a raster; or none). Number 1 is the largest
  // finite double and number 2 the smallest positive normal double where
  // there is no default.
  virtual HRESULT GetDefaultParameters(LONG code, IUnknown* raster, double* number1, double* number2) = 0;
};

// What the fuzzy membership tool asks of the value when it runs.
struct IGPKaFuzzyFunctionPS : IUnknown {
  KA_IID("4B1187B0-F011-4263-8C98-EE8F25ACC23E");
  // The three host values (a text and two doubles), shared, not copied.
  virtual HRESULT GetValues(IGPValue** type, IGPValue** number1, IGPValue** number2) = 0;
  // Stores the three references themselves; the code follows the text.
  virtual HRESULT SetValues(IGPValue* type, IGPValue* number1, IGPValue* number2) = 0;
  virtual HRESULT QueryFunction(LONG* code, double* number1, double* number2) = 0;
  virtual HRESULT SetFunction(LONG code, double number1, double number2) = 0;
  // GetDefaultParameters as two new host double values, each empty where
  // there is no default.
  virtual HRESULT GetDefaultValues(LONG code, IUnknown* raster, IGPValue** number1, IGPValue** number2) = 0;
  virtual HRESULT put_UpdateFlags(VARIANT_BOOL number1, VARIANT_BOOL number2) = 0;
  virtual HRESULT get_UpdateFlags(VARIANT_BOOL* number1, VARIANT_BOOL* number2) = 0;
};

// ---- Horizontal factor -------------------------------------------------------------
//
// Kinds 1 to 5 as RasterHorizontalFactorKind (framework/cost_factor_services.h).
// Numbers travel as variants holding doubles (or anything that converts to
// one); the setters answer the current host factor's status.

struct IGPKaHorizontalFactorType : IUnknown {
  KA_IID("AE9C24FD-1A51-4435-AE3C-3C5BB8B475CB");
};

struct IGPKaHorizontalFactor : IUnknown {
  KA_IID("6ACEA19F-ABED-4A2E-9EE3-FD778CC36F65");
  virtual HRESULT SetDefault() = 0;
  virtual HRESULT SetKind1(const VARIANT* zeroFactor, const VARIANT* cutAngle) = 0;
  virtual HRESULT SetKind2(const VARIANT* zeroFactor, const VARIANT* sideValue) = 0;
  virtual HRESULT SetKind3(const VARIANT* zeroFactor, const VARIANT* cutAngle, const VARIANT* slope) = 0;
  virtual HRESULT SetKind4(const VARIANT* zeroFactor, const VARIANT* cutAngle, const VARIANT* slope) = 0;
  virtual HRESULT SetTable(BSTR tableFile) = 0;
  virtual HRESULT get_FactorKind(LONG* kind) = 0;
};

// The queries answer the kind's remembered parameters, then the current
// host factor's, whose answer wins when it gives one.
struct IGPKaHorizontalFactorPS : IUnknown {
  KA_IID("152D5F8D-A151-413B-A4AC-D6155A764E59");
  virtual HRESULT get_HostFactor(IRasterHorizontalFactor** factor) = 0;
  virtual HRESULT QueryKind1(double* zeroFactor, double* cutAngle) = 0;
  virtual HRESULT QueryKind2(double* zeroFactor, double* sideValue) = 0;
  virtual HRESULT QueryKind3(double* zeroFactor, double* cutAngle, double* slope) = 0;
  virtual HRESULT QueryKind4(double* zeroFactor, double* cutAngle, double* slope) = 0;
  virtual HRESULT QueryTable(BSTR* tableFile) = 0;
};

// ---- Vertical factor -----------------------------------------------------------------
//
// Kinds 1 to 10 as RasterVerticalFactorKind.

struct IGPKaVerticalFactorType : IUnknown {
  KA_IID("C5171DC7-FBF9-46F5-85EA-EAB37D24B937");
};

struct IGPKaVerticalFactor : IUnknown {
  KA_IID("E80242D2-8107-427D-B0D0-9E57434A6AC2");
  virtual HRESULT SetDefault() = 0;
  virtual HRESULT SetKind1(const VARIANT* zeroFactor, const VARIANT* lowCutAngle, const VARIANT* highCutAngle) = 0;
  virtual HRESULT SetKind2(const VARIANT* zeroFactor, const VARIANT* lowCutAngle, const VARIANT* highCutAngle,
                           const VARIANT* slope) = 0;
  virtual HRESULT SetKind3(const VARIANT* zeroFactor, const VARIANT* lowCutAngle, const VARIANT* highCutAngle,
                           const VARIANT* slope) = 0;
  virtual HRESULT SetTable(BSTR tableFile) = 0;
  virtual HRESULT SetKind5(const VARIANT* zeroFactor, const VARIANT* lowCutAngle, const VARIANT* highCutAngle,
                           const VARIANT* slope) = 0;
  virtual HRESULT SetKind6(const VARIANT* zeroFactor, const VARIANT* lowCutAngle, const VARIANT* highCutAngle,
                           const VARIANT* slope) = 0;
  virtual HRESULT SetKind7(const VARIANT* lowCutAngle, const VARIANT* highCutAngle, const VARIANT* power) = 0;
  virtual HRESULT SetKind8(const VARIANT* lowCutAngle, const VARIANT* highCutAngle, const VARIANT* power) = 0;
  virtual HRESULT SetKind9(const VARIANT* lowCutAngle, const VARIANT* highCutAngle, const VARIANT* cosPower,
                           const VARIANT* secPower) = 0;
  virtual HRESULT SetKind10(const VARIANT* lowCutAngle, const VARIANT* highCutAngle, const VARIANT* secPower,
                            const VARIANT* cosPower) = 0;
  virtual HRESULT get_FactorKind(LONG* kind) = 0;
};

struct IGPKaVerticalFactorPS : IUnknown {
  KA_IID("2DEDC89A-9ABB-4A82-A7B0-3FFB0F3BC817");
  virtual HRESULT get_HostFactor(IRasterVerticalFactor** factor) = 0;
  virtual HRESULT QueryKind1(double* zeroFactor, double* lowCutAngle, double* highCutAngle) = 0;
  virtual HRESULT QueryKind2(double* zeroFactor, double* lowCutAngle, double* highCutAngle, double* slope) = 0;
  virtual HRESULT QueryKind3(double* zeroFactor, double* lowCutAngle, double* highCutAngle, double* slope) = 0;
  virtual HRESULT QueryKind5(double* zeroFactor, double* lowCutAngle, double* highCutAngle, double* slope) = 0;
  virtual HRESULT QueryKind6(double* zeroFactor, double* lowCutAngle, double* highCutAngle, double* slope) = 0;
  virtual HRESULT QueryKind7(double* lowCutAngle, double* highCutAngle, double* power) = 0;
  virtual HRESULT QueryKind8(double* lowCutAngle, double* highCutAngle, double* power) = 0;
  virtual HRESULT QueryKind9(double* lowCutAngle, double* highCutAngle, double* cosPower, double* secPower) = 0;
  virtual HRESULT QueryKind10(double* lowCutAngle, double* highCutAngle, double* secPower, double* cosPower) = 0;
  virtual HRESULT QueryTable(BSTR* tableFile) = 0;
};
