// The library's own interface of the legacy model importer (CLSID_PexImport).
// Its identifier is fixed once written: hosts rely on it.
#pragma once

#include "platform/bstr.h"
#include "platform/com.h"

struct IPexImport : IUnknown {
  KA_IID("A2C6E0B4-7F19-4D38-B5E1-9C3D0F8A6B27");
  // Reads the legacy model document at `path` and hands back a new host
  // model through its model-building interface (IGPModel). E_POINTER for a
  // null out; E_FAIL for a path that names no file, a document that is not
  // a legacy model, or a host object that cannot be made.
  virtual HRESULT ImportModel(BSTR path, IUnknown** model) = 0;
  // Copies the documentation of the legacy document at `path` into the tool
  // documentation document `target` (an object answering the document
  // reader interface), finding the documented processes in `model`.
  // S_FALSE for a null target; E_FAIL for a target without a document
  // reader, a null model, or a document that cannot be opened.
  virtual HRESULT ImportDocumentation(BSTR path, IUnknown* model, IUnknown* target) = 0;
};
