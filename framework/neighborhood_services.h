// The host raster-neighborhood object: the moving window of the focal and
// block tools. The neighborhood value forwards every shape it is given to
// this object, asks it for its units and current parameters, and has it
// render the shape as text; the tools consume it through the window query.
// Created by CLSID_RasterNeighborhood (framework/host_surface_clsids.h).
// Kernel files it reads: docs/kernel_files.md.
#pragma once

#include <cstdint>

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/variant.h"

// Units of a neighborhood's distances.
enum RasterNeighborhoodUnits : LONG {
  RasterNeighborhoodMapUnits = 1,
  RasterNeighborhoodCells = 2,
};

// Shape codes; 0 before any shape is set.
enum RasterNeighborhoodShape : LONG {
  RasterNeighborhoodNone = 0,
  RasterNeighborhoodRectangle = 1,
  RasterNeighborhoodCircle = 2,
  RasterNeighborhoodAnnulus = 3,
  RasterNeighborhoodWedge = 4,
  RasterNeighborhoodIrregular = 5,
  RasterNeighborhoodWeight = 6,
  RasterNeighborhoodLowPass = 7,
  RasterNeighborhoodHighPass = 8,
};

namespace ka {
// Largest kernel or window the host accepts, in cells. Counts beyond it are
// refused before anything is allocated for them.
inline constexpr std::int64_t kMaxNeighborhoodCells = std::int64_t{1} << 24;
}  // namespace ka

struct IRasterNeighborhood : IUnknown {
  KA_IID("91FA4602-D149-4DF4-872D-9055DFC4501E");
  // Shapes. Distances and angles must be finite and the units 1 or 2, else
  // E_INVALIDARG; any finite number is kept (negative ones too: callers use
  // -9999 as an unset marker). Each setter makes its shape the current one.
  virtual HRESULT SetRectangle(double width, double height, LONG units) = 0;
  virtual HRESULT SetCircle(double radius, LONG units) = 0;
  virtual HRESULT SetAnnulus(double inner, double outer, LONG units) = 0;
  virtual HRESULT SetWedge(double radius, double startAngle, double endAngle, LONG units) = 0;
  // Kernels in cells: rows × columns finite numbers, row after row, in a
  // one-dimensional array of doubles (or of other numbers or number
  // variants; by reference accepted). Counts below 1, a product above
  // kMaxNeighborhoodCells or an element count that differs: E_INVALIDARG.
  virtual HRESULT SetIrregular(LONG rows, LONG columns, const VARIANT* matrix) = 0;
  virtual HRESULT SetWeight(LONG rows, LONG columns, const VARIANT* matrix) = 0;
  // Kernels read from a kernel file; a missing, unreadable or malformed file
  // is E_FAIL and leaves the object as it was.
  virtual HRESULT SetIrregularFile(BSTR path) = 0;
  virtual HRESULT SetWeightFile(BSTR path) = 0;
  // The fixed 3 by 3 filter windows.
  virtual HRESULT SetLowPass() = 0;
  virtual HRESULT SetHighPass() = 0;
  // Units of the current shape (kernels and filters are in cells).
  virtual HRESULT get_Units(LONG* units) = 0;
  // The parameters last set for each distance shape, with their units;
  // before any was set: rectangle 3 by 3, circle 3, annulus 1 to 3, wedge
  // radius 3 from 0 to 90 degrees, all in cells.
  virtual HRESULT QueryRectangle(double* width, double* height, LONG* units) = 0;
  virtual HRESULT QueryCircle(double* radius, LONG* units) = 0;
  virtual HRESULT QueryAnnulus(double* inner, double* outer, LONG* units) = 0;
  virtual HRESULT QueryWedge(double* radius, double* startAngle, double* endAngle, LONG* units) = 0;
  // The current shape as text: its keyword and parameters, as the
  // neighborhood text form reads them (no units token). The parameter is a
  // cell size in map units: a shape held in the other units is converted
  // with it, which needs it positive (else E_INVALIDARG). Before any shape:
  // E_FAIL.
  virtual HRESULT AsTextCells(double cellSize, BSTR* text) = 0;
  virtual HRESULT AsTextMapUnits(double cellSize, BSTR* text) = 0;
};

// What an analysis function reads: the window as a matrix of cell weights.
struct IRasterNeighborhoodWindow : IUnknown {
  KA_IID("E896F3DC-E8D2-46C2-9056-49BFDB2F4B5A");
  virtual HRESULT get_ShapeType(LONG* shape) = 0;
  // Rows, columns and the rows × columns weights, row after row, as an array
  // of doubles: 1 inside and 0 outside a distance shape, the kernel's
  // numbers for kernels, the filter's weights for the filters. Map-unit
  // shapes are converted with the cell size (must be positive). A window
  // beyond kMaxNeighborhoodCells is E_INVALIDARG; no shape is E_FAIL.
  virtual HRESULT GetWindow(double cellSize, LONG* rows, LONG* columns, VARIANT* weights) = 0;
};
