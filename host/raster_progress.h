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

// While set for the calling thread, a band without stored statistics
// answers GetStatistics with statistics computed from its cells in memory:
// nothing is stored beside the raster or inside it. For a caller that
// wants a raster's range as a tool sees it (a fuzzy function's defaults);
// answers the previous setting.
bool SetThreadComputesStatistics(bool computes);
bool ThreadComputesStatistics();
// Whether such a computation failed on the thread (no cell holds a value,
// the cells cannot be read, memory ran short) since the last call, which
// clears it: the caller, not the band's reader, decides what that means.
void NoteThreadStatisticsFailure();
bool TakeThreadStatisticsFailure();

}  // namespace ka::host::raster
