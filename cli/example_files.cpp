#include "cli/example_files.h"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "cli/cli_error.h"
#include "cli/example_raster.h"
#include "cli/module_host.h"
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

void WriteText(const fs::path& folder, const std::string& name, std::string_view text) {
  const fs::path target = folder / name;
  fs::path aside = folder / (".part-" + name);
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(aside, ignored);
      throw CliError("cannot write " + target.string());
    }
  }
  std::error_code ec;
  fs::rename(aside, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(aside, ignored);
    throw CliError("cannot write " + target.string() + ": " + ec.message());
  }
}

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
  WriteText(folder, "shapes.xml", kShapes);
  WriteText(folder, "classes.txt", kClasses);
  WriteText(folder, "old.xml", kExampleLegacyModel);
  return {"elevation.tif", "land use.tif", "slope.tif", "dem.gpkg", "shapes.xml", "classes.txt", "old.xml"};
}

}  // namespace ka::cli
