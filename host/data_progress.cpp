// The thread's progress sink of long raster reads. It lives in libkahost,
// not in the data module: a program installs its sink before the module is
// loaded, and the module's readers find it here.
#include <utility>

#include "host/raster_progress.h"

namespace ka::host::raster {

namespace {
thread_local ProgressSink tlsProgress;
thread_local bool tlsComputesStatistics = false;
thread_local bool tlsStatisticsFailed = false;
}  // namespace

void NoteThreadStatisticsFailure() { tlsStatisticsFailed = true; }
bool TakeThreadStatisticsFailure() { return std::exchange(tlsStatisticsFailed, false); }

bool SetThreadComputesStatistics(bool computes) { return std::exchange(tlsComputesStatistics, computes); }
bool ThreadComputesStatistics() { return tlsComputesStatistics; }

ProgressSink SetThreadProgress(ProgressSink sink) { return std::exchange(tlsProgress, sink); }
ProgressSink ThreadProgress() { return tlsProgress; }

}  // namespace ka::host::raster
