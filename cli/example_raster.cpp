#include "cli/example_raster.h"

#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "framework/data_module_services.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::cli {

// Written by the host's data services, which hold the GeoTIFF writer; the
// reason of a failure is theirs.
void WriteExampleRaster(const std::string& path, const ExampleRaster& r) {
  ComPtr<IDataFileServices> files;
  Check(CreateAndRun(CLSID_DataFileServices, &files), "cannot make the host's data file services");
  TakePostedError();
  const HRESULT hr =
      files->WriteSlopeRaster(Bstr::FromBytes(path).Get(), r.columns, r.rows, r.cellSize, r.epsg, r.originX, r.originY);
  if (FAILED(hr)) {
    const std::string why = TakePostedError();
    throw CliError(why.empty() ? "cannot write the raster " + path + " (status " + StatusText(hr) + ")" : why);
  }
}

}  // namespace ka::cli
