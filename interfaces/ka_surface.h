// The library's own interfaces of the neighborhood and surface-model
// parameters. Their identifiers are fixed once written: hosts and saved
// documents rely on them.
#pragma once

#include "framework/data_services.h"
#include "framework/neighborhood_services.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/variant.h"

// Shape codes of a neighborhood; -1 is no shape.
enum GPKaNeighborhoodShape : LONG {
  GPKaNbrNone = -1,
  GPKaNbrRectangle = 1,
  GPKaNbrCircle = 2,
  GPKaNbrAnnulus = 3,
  GPKaNbrWedge = 4,
  GPKaNbrIrregular = 5,
  GPKaNbrWeight = 6,
  GPKaNbrLowPass = 7,
  GPKaNbrHighPass = 8,
};

// Units of a neighborhood's distances.
enum GPKaNeighborhoodUnits : LONG {
  GPKaNbrMapUnits = 1,
  GPKaNbrCells = 2,
};

// Where an IRREGULAR or WEIGHT kernel comes from.
enum GPKaNeighborhoodKernelSource : LONG {
  GPKaNbrKernelInline = 1,
  GPKaNbrKernelFile = 2,
};

// A parameter equal to this is unset; ApplyDefaults fills it.
inline constexpr double kGPKaNbrUnset = -9999;

// Marks the neighborhood data type; no operations of its own.
struct IGPKaNeighborhoodType : IUnknown {
  KA_IID("5FD186A3-F282-4F97-ABA4-2729C998A6EB");
};

// The shape setters return the host neighborhood object's status.
struct IGPKaNeighborhood : IUnknown {
  KA_IID("9671A52D-44EA-44B3-BE77-F40AE9228690");
  virtual HRESULT get_NeighborhoodType(LONG* shape) = 0;
  virtual HRESULT get_Units(LONG* units) = 0;
  // Relabels the value as a rectangle; nothing else changes.
  virtual HRESULT SetDefault() = 0;
  virtual HRESULT SetAnnulus(double inner, double outer, LONG units) = 0;
  virtual HRESULT SetCircle(double radius, LONG units) = 0;
  // Kernel of rows × columns numbers, row after row.
  virtual HRESULT SetIrregular(LONG rows, LONG columns, const VARIANT* matrix) = 0;
  virtual HRESULT SetRectangle(double width, double height, LONG units) = 0;
  virtual HRESULT SetWedge(double radius, double startAngle, double endAngle, LONG units) = 0;
  virtual HRESULT SetWeight(LONG rows, LONG columns, const VARIANT* matrix) = 0;
  virtual HRESULT SetHighPass() = 0;
  virtual HRESULT SetLowPass() = 0;
};

// The same operations, then the kernels read from files.
struct IGPKaNeighborhood2 : IGPKaNeighborhood {
  KA_IID("54B70D4D-DBD7-4330-B6DA-95537C3774D0");
  virtual HRESULT SetIrregularFile(BSTR path) = 0;
  virtual HRESULT SetWeightFile(BSTR path) = 0;
};

// What the focal and block tools ask of a neighborhood when they run.
struct IGPKaNeighborhoodPS : IUnknown {
  KA_IID("2665A9EF-5F6F-42DA-8D73-D17C59636A40");
  virtual HRESULT get_HostNeighborhood(IRasterNeighborhood** host) = 0;
  // The stored parameters of each shape with that shape's own units.
  virtual HRESULT QueryAnnulus(double* inner, double* outer, LONG* units) = 0;
  virtual HRESULT QueryCircle(double* radius, LONG* units) = 0;
  virtual HRESULT QueryRectangle(double* width, double* height, LONG* units) = 0;
  virtual HRESULT QueryWedge(double* radius, double* startAngle, double* endAngle, LONG* units) = 0;
  virtual HRESULT get_Option(VARIANT_BOOL* option) = 0;
  virtual HRESULT put_Option(VARIANT_BOOL option) = 0;
  // Handed to the host object whenever the value renders its text.
  virtual HRESULT get_TextParameter(double* parameter) = 0;
  virtual HRESULT put_TextParameter(double parameter) = 0;
  // The stored path, or no text when there is none.
  virtual HRESULT get_IrregularKernelFile(BSTR* path) = 0;
  virtual HRESULT get_WeightKernelFile(BSTR* path) = 0;
  // 0 when the stored shape is usable; a negative code (E_FAIL) otherwise.
  virtual HRESULT Validate(LONG* code) = 0;
  // Fills unset (-9999) parameters from a cell size and an extent; S_FALSE
  // when nothing changed.
  virtual HRESULT ApplyDefaults(double cellSize, IEnvelope* extent) = 0;
};

// The shapes a neighborhood parameter accepts.
struct IGPKaNeighborhoodDomain : IUnknown {
  KA_IID("101687F0-40F3-4BAF-8839-67123BC5A4A8");
  virtual HRESULT get_TypeCount(LONG* count) = 0;
  virtual HRESULT get_Type(LONG index, LONG* shape) = 0;
  // Appends a code unless present.
  virtual HRESULT AddType(LONG shape) = 0;
  // Removes the first occurrence; an absent code changes nothing.
  virtual HRESULT RemoveType(LONG shape) = 0;
  virtual HRESULT HasType(LONG shape, VARIANT_BOOL* has) = 0;
};
