// Data the data-service tests read, made once per run through GDAL in a
// temporary folder, and small helpers for host objects.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "framework/data_services.h"
#include "framework/host_framework.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "support/leak_check.h"

namespace ka::test {

// The raster: 30 columns, 20 rows, cells 10 wide and 20 high, upper left
// corner at (500000, 4000000) in EPSG:32633.
inline constexpr int kRasterCols = 30;
inline constexpr int kRasterRows = 20;
inline constexpr double kCellWidth = 10;
inline constexpr double kCellHeight = 20;
inline constexpr double kRasterX0 = 500000;
inline constexpr double kRasterY0 = 4000000;

struct DataFiles {
  std::filesystem::path dir;
  std::string raster;       // raster.tif, 2 bands, EPSG:32633
  std::string rasterNoSrs;  // nosrs.tif, 4 x 3 cells, no spatial reference
  std::string gpkg;         // data.gpkg: "points" (3 points, EPSG:4326) and "attrs" (no geometry)
  std::string singleGpkg;   // single.gpkg: only "pts" (points, EPSG:32633)
  std::string emptyGpkg;    // empty.gpkg: only "nothing" (points, no features)
  std::string shapeDir;     // shapes/ holding roads.shp (lines)
  std::string csv;          // table.csv: columns id, label
  std::string folder;       // folder/ (empty)
  std::string coverage;     // grid/ holding hdr.adf
  std::string plain;        // notes.txt
  std::string garbage;      // garbage.tif: random bytes
};

// Made on first use, removed at exit.
const DataFiles& Files();

// Joined path text.
std::string Join(const std::string& a, const std::string& b);

// Host objects by class identifier; fails the test when one cannot be made.
template <class T>
ComPtr<T> Make(REFCLSID clsid) {
  ComPtr<T> p;
  HRESULT hr = CreateAndRun(clsid, &p);
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(p);
  return p;
}

ComPtr<IGPUtilities> Utilities();
// The data element MakeDataElement answers; null on failure (hr given).
ComPtr<IDataElement> Element(const std::string& path, HRESULT* hr = nullptr);
ComPtr<ISpatialReference> Srs(const std::string& userInput);

std::string TextOf(IGPValue* value);
std::string PathOf(IDataElement* element);

// SetAsText, answering the message's error code (0 success) and the call's
// status.
struct SetResult {
  HRESULT hr;
  LONG code;
};
SetResult SetText(IGPValue* value, const std::string& text);

// Save into a memory stream, then Load into a new object of the class.
ComPtr<IGPValue> StreamCopy(IGPValue* value, REFCLSID clsid);

// Every data-service test proves it released all it made.
using DataTest = LeakChecked<>;

}  // namespace ka::test
