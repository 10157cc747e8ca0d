// Component categories manager over the registry file.
#pragma once

#include "platform/com.h"

struct CATEGORYINFO {
  CATID catid;
  std::uint32_t lcid;
  OLECHAR szDescription[128];
};

struct ICatRegister : IUnknown {
  KA_IID("0002E012-0000-0000-C000-000000000046");
  virtual HRESULT RegisterCategories(ULONG count, const CATEGORYINFO* infos) = 0;
  virtual HRESULT UnRegisterCategories(ULONG count, const CATID* ids) = 0;
  virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, const CATID* ids) = 0;
  virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, const CATID* ids) = 0;
};

// Read side, for hosts and tests.
struct ICatInformation : IUnknown {
  KA_IID("0002E013-0000-0000-C000-000000000046");
  // S_OK when the class is registered as implementing the category, S_FALSE otherwise.
  virtual HRESULT IsClassOfCategory(REFCLSID clsid, const CATID& catid) = 0;
};

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = ka::MakeGuid("0002E005-0000-0000-C000-000000000046");
inline constexpr CATID CATID_Programmable = ka::MakeGuid("40FC6ED5-2438-11CF-A3DB-080036F12502");
