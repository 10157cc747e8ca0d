// Progress of the host's long raster reads (histograms, statistics). A
// program that drives the library installs a sink for its thread; the
// host's raster objects report to it while they read cells. The sink has
// the shape of a GDAL progress callback.
#pragma once

namespace ka::host::raster {

// Called with the fraction done (0 to 1); answering 0 stops the read, which
// then fails with E_ABORT.
using ProgressFn = int (*)(double complete, const char* message, void* data);

struct ProgressSink {
  ProgressFn fn = nullptr;
  void* data = nullptr;
};

// Installs the calling thread's sink (an empty one removes it) and answers
// the previous one.
ProgressSink SetThreadProgress(ProgressSink sink);
ProgressSink ThreadProgress();

}  // namespace ka::host::raster
