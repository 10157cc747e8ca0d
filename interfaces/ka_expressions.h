// The library's own interfaces of the expression parameters and of the
// name domains. Their identifiers are fixed once written: hosts and saved
// documents rely on them.
#pragma once

#include "platform/bstr.h"
#include "platform/com.h"

// Marks the map algebra expression data type; no operations of its own.
struct IGPKaMapAlgebraExpType : IUnknown {
  KA_IID("21AC58F1-75DA-4F41-8F2D-B772E2BA3F05");
};

struct IGPKaMapAlgebraExp : IUnknown {
  KA_IID("0C7DD646-50B5-43FC-9CAD-6E44DCF47469");
  virtual HRESULT get_Expression(BSTR* expression) = 0;
  // The value is empty exactly when the text is.
  virtual HRESULT put_Expression(BSTR expression) = 0;
};

// What the tool that runs a statement asks of the value.
struct IGPKaMapAlgebraExpPS : IUnknown {
  KA_IID("3E282468-D89D-40D5-8402-FADE20600420");
  // Two numbers kept for the tool; the value gives them no meaning.
  virtual HRESULT SetSupportValues(LONG first, LONG second) = 0;
  virtual HRESULT GetSupportValues(LONG* first, LONG* second) = 0;
  // The statement held by the file the text names (lines trimmed, each
  // ended by a line feed), or the text itself when no such file exists.
  virtual HRESULT ReadExpressionFile(BSTR text, BSTR* expression) = 0;
};

// Restricts a string parameter to names: not too long and, optionally, made
// of letters, digits and "_" only.
struct IGPKaNameDomain : IUnknown {
  KA_IID("6198FDEC-A59A-4FE1-B7A9-68E87B1006D3");
  virtual HRESULT put_MaxLength(LONG length) = 0;
  virtual HRESULT get_MaxLength(LONG* length) = 0;
  // Only VARIANT_TRUE (0xFFFF) counts as true.
  virtual HRESULT put_AlphaNumericOnly(VARIANT_BOOL only) = 0;
  virtual HRESULT get_AlphaNumericOnly(VARIANT_BOOL* only) = 0;
  virtual HRESULT IsValidName(BSTR name, VARIANT_BOOL* valid) = 0;
};

// Restricts a table parameter to paths with a given file extension.
struct IGPKaTextTableNameDomain : IUnknown {
  KA_IID("8C3D53A2-9904-4A80-88A4-099199039D55");
  virtual HRESULT put_Extension(BSTR extension) = 0;
  // No text when the extension is empty.
  virtual HRESULT get_Extension(BSTR* extension) = 0;
};
