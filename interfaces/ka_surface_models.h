// The library's own interfaces of the search radius, semivariogram and time
// configuration parameters. Their identifiers are fixed once written: hosts
// and saved documents rely on them.
#pragma once

#include "framework/search_services.h"
#include "framework/time_services.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/variant.h"

// ---- Search radius --------------------------------------------------------------

enum GPKaRadiusKind : LONG {
  GPKaRadiusFixed = 1,
  GPKaRadiusVariable = 2,
};

// Marks the radius data type; no operations of its own.
struct IGPKaRadiusType : IUnknown {
  KA_IID("BD2E7DEC-B9AA-48F9-A3B1-1A76E89A41D5");
};

struct IGPKaRadius : IUnknown {
  KA_IID("72116737-7519-4BB8-AC13-646B1FC4509F");
  virtual HRESULT get_RadiusType(LONG* type) = 0;
  // A fixed search: the distance and a minimum count of points, converted
  // to a whole number (a variant that holds no number counts as 0).
  virtual HRESULT SetFixed(double distance, const VARIANT* minimumCount) = 0;
  // A variable search: the count of points and a maximum distance (a
  // variant that holds no number counts as 0).
  virtual HRESULT SetVariable(LONG count, const VARIANT* maximumDistance) = 0;
};

// What the interpolation tools ask of a search radius when they run.
struct IGPKaRadiusPS : IUnknown {
  KA_IID("71B6381C-5D7C-4197-9F2A-FB0675914A62");
  // A new host radius object configured from the current search.
  virtual HRESULT get_HostRadius(IRasterRadius** radius) = 0;
  // The parameters last given to a kind (1 fixed, 2 variable); 0 and 0 for
  // any other kind.
  virtual HRESULT QueryRadius(LONG kind, double* distance, LONG* count) = 0;
  // SetFixed for kind 1, SetVariable for any other kind.
  virtual HRESULT SetRadius(LONG kind, double distance, LONG count) = 0;
};

// ---- Semivariogram --------------------------------------------------------------

// Marks the semivariogram data type; no operations of its own.
struct IGPKaSemiVariogramType : IUnknown {
  KA_IID("849B5B35-83BE-4C64-99BD-35C2B91F32EB");
};

// Every operation but the last makes the host semivariogram object first
// when there is none (E_FAIL when it cannot) and answers the host's status.
struct IGPKaSemiVariogram : IUnknown {
  KA_IID("73E00A60-8526-4F77-BD22-2BA77F2DECE4");
  virtual HRESULT DefineVariogram(LONG type, double majorRange, double partialSill, double nugget) = 0;
  virtual HRESULT put_VariogramType(LONG type) = 0;
  virtual HRESULT get_VariogramType(LONG* type) = 0;
  virtual HRESULT get_MajorRange(double* range) = 0;
  virtual HRESULT get_Nugget(double* nugget) = 0;
  virtual HRESULT get_PartialSill(double* sill) = 0;
  // Giving a lag ends the lag default (the text form's "#").
  virtual HRESULT put_Lag(double lag) = 0;
  virtual HRESULT get_Lag(double* lag) = 0;
  // The host object, or none before it is made; always S_OK.
  virtual HRESULT get_HostVariogram(IRasterSemiVariogram** host) = 0;
};

// What the kriging tools ask of a semivariogram; both do nothing before the
// host object exists.
struct IGPKaSemiVariogramPS : IUnknown {
  KA_IID("EFB5A43E-DD66-4B68-8975-1DAFF7501C3F");
  virtual HRESULT QueryLag(double* lag) = 0;
  // Sets the host's lag when it holds none (NaN); the lag default stays.
  virtual HRESULT SetDefaultLag(double lag) = 0;
};

// ---- Time configuration -----------------------------------------------------------

// Marks the time configuration data type; no operations of its own.
struct IGPKaTimeConfigurationType : IUnknown {
  KA_IID("D6977247-6D0D-4E65-A82A-EF1CD96B3263");
};

// The setters give their parameters to the kind's memory and to the current
// configuration, and answer the current configuration's status.
struct IGPKaTimeConfiguration : IUnknown {
  KA_IID("2C77A924-19BF-4AB0-BA61-B2BC20C5BC88");
  virtual HRESULT SetDefault() = 0;
  virtual HRESULT SetWithinDay(LONG day, double startTime, double endTime) = 0;
  virtual HRESULT SetKind1() = 0;
  virtual HRESULT SetMultiDay(LONG year, LONG startDay, LONG endDay) = 0;
  virtual HRESULT SetWholeYear(LONG year) = 0;
  virtual HRESULT get_ConfigurationKind(LONG* kind) = 0;
};

// What the solar tools ask of a time configuration.
struct IGPKaTimeConfigurationPS : IUnknown {
  KA_IID("1E3D062B-7D9D-467A-9A5C-7367AC223EC6");
  virtual HRESULT get_HostConfiguration(ITimeConfiguration** host) = 0;
  // The kind's memory when there is one, else the current configuration.
  virtual HRESULT QueryWithinDay(LONG* day, double* startTime, double* endTime) = 0;
  virtual HRESULT QueryMultiDay(LONG* year, LONG* startDay, LONG* endDay) = 0;
  virtual HRESULT QueryWholeYear(LONG* year) = 0;
  virtual HRESULT QueryHostConfiguration(ITimeConfiguration** host) = 0;
  // A number from -180 to 180 (-120 in a new value) kept for the tools.
  virtual HRESULT get_BoundedNumber(double* number) = 0;
  virtual HRESULT put_BoundedNumber(double number) = 0;
  // The current configuration's detail: the days it covers.
  virtual HRESULT QueryHostDetail(LONG* days) = 0;
};
