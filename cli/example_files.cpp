#include "cli/example_files.h"

#include <filesystem>
#include <string_view>
#include <utility>

#include "cli/cli_error.h"
#include "cli/example_raster.h"
#include "cli/module_host.h"
#include "cli/output_files.h"
#include "framework/data_module_services.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::cli {

// The legacy model document of the examples (the repository's own site
// model, compiled in by the build).
extern const char kExampleLegacyModel[];

namespace {

namespace fs = std::filesystem;

// A neighborhood domain of two shapes (docs/domains.md).
constexpr std::string_view kShapes = R"(<?xml version="1.0" encoding="UTF-8"?>
<Value xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:typens="http://kalmeno.org/xml/geoprocessing" xsi:type="typens:GPKaNeighborhoodDomain">
  <NbdTypeArray xsi:type="typens:ArrayOfString">
    <String xsi:type="xs:string">RECTANGLE</String>
    <String xsi:type="xs:string">CIRCLE</String>
  </NbdTypeArray>
</Value>
)";

// A remap file: one record a line.
constexpr std::string_view kClasses = "1 10\n2 5 20\n21 100 30\nNODATA 0\n";

}  // namespace

std::vector<std::string> WriteExampleFiles(const std::string& folder) {
  const ExampleRaster grid;
  ComPtr<IDataFileServices> files;
  Check(CreateAndRun(CLSID_DataFileServices, &files), "cannot make the host's data file services");
  TakePostedError();
  const HRESULT hr = files->WriteExampleRasters(Bstr::FromBytes(folder).Get(), grid.columns, grid.rows, grid.cellSize,
                                                grid.epsg, grid.originX, grid.originY);
  if (FAILED(hr)) {
    const std::string why = TakePostedError();
    throw CliError(why.empty() ? "cannot write the example rasters into " + folder + " (status " + StatusText(hr) + ")"
                               : why);
  }
  // The texts go in together, whole, and a file that cannot be written
  // says why.
  OutputFiles texts;
  for (const auto& [name, text] : {std::pair<const char*, std::string_view>{"shapes.xml", kShapes},
                                   {"classes.txt", kClasses},
                                   {"old.xml", kExampleLegacyModel}})
    texts.Write(texts.Begin((fs::path(folder) / name).string()), text);
  texts.CommitAll();
  return {"elevation.tif", "land use.tif", "slope.tif", "dem.gpkg", "shapes.xml", "classes.txt", "old.xml"};
}

}  // namespace ka::cli
