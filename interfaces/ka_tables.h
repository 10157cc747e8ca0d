// The library's own interfaces of the table-valued parameters. Their
// identifiers are fixed once written: hosts and saved documents rely on them.
#pragma once

#include "platform/com.h"
#include "platform/variant.h"

// Marks the evaluation scale data type; no operations of its own.
struct IGPEvaluationScaleType : IUnknown {
  KA_IID("4B3F3741-95CD-42CE-9DAA-F354EFD5F3EC");
};

// The range of output values of a weighted overlay: minimum, maximum and an
// integer increment, plus the code that "Restricted" stands for.
struct IGPEvaluationScale : IUnknown {
  KA_IID("06FE6737-2EFE-4A89-ACF7-C3CDB78F2BF3");
  virtual HRESULT get_ScaleMin(double* value) = 0;
  // Also moves the restricted value to the new minimum minus the increment.
  virtual HRESULT put_ScaleMin(double value) = 0;
  virtual HRESULT get_ScaleMax(double* value) = 0;
  virtual HRESULT put_ScaleMax(double value) = 0;
  virtual HRESULT get_ScaleIncrement(LONG* value) = 0;
  virtual HRESULT put_ScaleIncrement(LONG value) = 0;
  virtual HRESULT get_RestrictedValue(double* value) = 0;
  // The scale value texts for the given numbers (min, min + inc, ... then
  // "Restricted" and "NODATA") as a VT_ARRAY | VT_BSTR variant written into
  // `values` (raw storage). E_FAIL for an increment of 0.
  virtual HRESULT GetScaleValues(LONG min, LONG max, LONG increment, VARIANT* values) = 0;
  // Whether a list of texts is this scale's value list, ignoring case.
  virtual HRESULT MatchesScaleValues(const VARIANT* values, VARIANT_BOOL* matches) = 0;
};

// Tool-side access: the weighted overlay table copies the restricted value
// of a scale through it.
struct IGPEvaluationScalePS : IUnknown {
  KA_IID("EBC13D70-E815-4D79-BBF6-C6F536B60470");
  virtual HRESULT put_RestrictedValue(double value) = 0;
};
