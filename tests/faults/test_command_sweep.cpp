// The command under allocation failure, swept from outside: the program
// runs under a shim (fail_nth_allocation.c) that fails one allocation of
// the process, the N-th, for a sample of N over the whole run (every
// allocation of the library, the host, the runtime, the standard library
// and GDAL once the library module is loaded), and the last allocations of
// the run, where outputs are committed, each one. Every run must either
// answer exactly what the run without failures answered, or fail with an
// exit status and a message, leaving every output file as it was and
// nothing beside it; no run may end in a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

namespace fs = std::filesystem;

#ifdef KA_FAIL_SHIM
constexpr const char* kShim = KA_FAIL_SHIM;
#else
constexpr const char* kShim = nullptr;
#endif

// What a run left: its exit status, standard output, and each output
// file's content ("" for none).
struct Left {
  int exit = -1;
  std::string out, err;
  std::map<std::string, std::string> files;
  std::set<std::string> entries;  // every name in the output folder
  std::string caller;             // the object that asked for the failed allocation
};

// Whether the process may end for want of memory at this allocation: when
// a library the project uses asked for it (GDAL's allocation routines
// abort, libgeotiff and Graphviz use what they did not get), or while a
// module is loaded (static initializers can only end the process):
// docs/limits.md. Anything else the project's code asked for must be
// answered.
bool BeyondTheProject(const std::string& caller) {
  if (caller.find(" while a module loads") != std::string::npos) return true;
  const bool project = caller.rfind("libka", 0) == 0 || caller.rfind("libkalmeno", 0) == 0 || caller == "kalmeno";
  return !project && !caller.empty();
}

constexpr char kOld[] = "OLD\n";

class CommandSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kShim) GTEST_SKIP() << "no allocation shim in this build (sanitizers)";
    fs::create_directories(in_);
    fs::create_directories(out_);
    RasterRecipe classes;
    classes.epsg = 32633;
    classes.cell = [](int c, int r) { return (c + r) % 2 + 1; };
    raster_ = WriteRaster((in_ / "classes.tif").string(), classes).path;
    RasterRecipe second = classes;
    second.cell = [](int c, int r) { return (c * r) % 2 + 1; };
    second_ = WriteRaster((in_ / "second.tif").string(), second).path;
  }

  // One run with allocation `failAt` failing (0: none); the outputs start
  // as "OLD" each.
  // With `library`, only the allocations that library asks for are counted
  // and `failAt` is the failAt-th of those.
  Left Run(const std::vector<std::string>& args, const std::vector<std::string>& outputs, long failAt,
           std::string* count = nullptr, const std::string& library = "") {
    // A command that loads no library module is counted from its main on.
    const bool fromStart = !args.empty() && args[0] == "classes";
    fs::remove_all(out_);
    fs::create_directories(out_);
    for (const std::string& name : outputs) WriteFile((out_ / name).string(), kOld);
    // Allocations while a module loads are swept too: a module the loader
    // has no memory for must not pass for one that is not there.
    std::map<std::string, std::string> env = {{"LD_PRELOAD", kShim}, {"KA_FAIL_IN_DLOPEN", "1"}};
    if (fromStart) env["KA_FAIL_FROM_MAIN"] = "1";
    if (!library.empty()) env["KA_FAIL_ONLY_IN"] = library;
    const std::string reportFile = (folder_.Dir() / "caller").string();
    fs::remove(reportFile);
    if (failAt > 0) {
      env["KA_FAIL_AT"] = std::to_string(failAt);
      env["KA_FAIL_REPORT"] = reportFile;
    }
    const std::string countFile = (folder_.Dir() / "count").string();
    if (count) env["KA_COUNT_FILE"] = countFile;
    const CommandResult r = RunKalmeno(args, env);
    Left left;
    left.exit = r.exitCode;
    left.out = r.out;
    left.err = r.err;
    for (const std::string& name : outputs) left.files[name] = ReadFile((out_ / name).string());
    for (const auto& e : fs::directory_iterator(out_)) left.entries.insert(e.path().filename().string());
    if (count) *count = ReadFile(countFile);
    left.caller = ReadFile(reportFile);
    return left;
  }

  // Sweeps one command: a sample of its allocations and each of its last
  // ones, or with `library` each allocation that library asks for.
  void Sweep(const std::string& label, const std::vector<std::string>& args, const std::vector<std::string>& outputs,
             int samples, const std::string& library = "") {
    std::string counted;
    const Left reference = Run(args, outputs, 0, &counted);
    ASSERT_EQ(reference.exit, 0) << label << ": " << reference.err;
    for (const auto& [name, content] : reference.files) ASSERT_NE(content, kOld) << label << ": " << name;
    long n = std::atol(counted.c_str());
    ASSERT_GT(n, 100) << label << ": the shim counted no allocations";
    std::set<long> points;
    if (library.empty()) {
      // A sample over the run, then each of the last allocations.
      const long step = std::max<long>(1, n / samples);
      for (long i = 1 + (n % step) / 2; i <= n; i += step) points.insert(i);
      for (long i = std::max<long>(1, n - 24); i <= n; ++i) points.insert(i);
    } else {
      (void)Run(args, outputs, 0, &counted, library);
      n = std::atol(counted.c_str());
      ASSERT_GT(n, 0) << label << ": " << library << " asked for no allocation";
      for (long i = 1; i <= n; ++i) points.insert(i);
    }
    int right = 0, refused = 0, aborted = 0, faults = 0;
    std::map<std::string, int> endedIn;
    const std::set<std::string> names(outputs.begin(), outputs.end());
    for (long i : points) {
      const Left got = Run(args, outputs, i, nullptr, library);
      std::string fault;
      if (got.exit < 0 && BeyondTheProject(got.caller)) {
        ++aborted;
        ++endedIn[got.caller];
        continue;
      }
      if (!library.empty() && got.caller.rfind(library, 0) != 0)
        fault = "the failed allocation was asked for by " + got.caller + ", not " + library;
      else if (got.exit < 0) {
        fault = "ends in a signal (the allocation was asked for by " + got.caller + ")";
      } else if (got.exit == 0) {
        if (got.out != reference.out) fault = "exit 0 with other output: " + got.out.substr(0, 200);
        for (const auto& [name, content] : got.files)
          if (content != reference.files.at(name)) fault = "exit 0 with another " + name;
        if (got.entries != names) fault = "exit 0 with files left beside the outputs";
        if (fault.empty()) ++right;
      } else {
        for (const auto& [name, content] : got.files)
          if (content != kOld) fault = "exit " + std::to_string(got.exit) + " with " + name + " replaced";
        if (got.entries != names) fault = "exit " + std::to_string(got.exit) + " with files left beside the outputs";
        if (got.err.empty()) fault = "exit " + std::to_string(got.exit) + " without a word";
        if (fault.empty()) ++refused;
      }
      if (!fault.empty()) {
        ++faults;
        ADD_FAILURE() << label << ": allocation " << i << " of " << n << (library.empty() ? "" : " of " + library)
                      << " failing: " << fault << "\nstandard error: " << got.err.substr(0, 400);
        if (faults >= 5) break;  // the rest would repeat the fault
      }
    }
    std::string libraries;
    for (const auto& [object, runs] : endedIn) libraries += " " + object + " " + std::to_string(runs);
    std::printf(
        "%s: %ld allocations, %zu runs: %d right, %d refused cleanly, %d ended outside the project's reach (%s), %d "
        "faults\n",
        label.c_str(), n, points.size(), right, refused, aborted, libraries.c_str(), faults);
    RecordProperty(label + " runs", static_cast<int>(points.size()));
  }

  TempFolder folder_;
  fs::path in_ = folder_.Dir() / "in";
  fs::path out_ = folder_.Dir() / "out";
  std::string raster_, second_;
  std::string Out(const std::string& name) const { return (out_ / name).string(); }
};

TEST_F(CommandSweep, SearchRadiusTextAndStreamRecord) {
  Sweep("value GPKaRadius --stream", {"value", "GPKaRadius", "FIXED 500 3", "--stream", Out("radius.bin")},
        {"radius.bin"}, 60);
  // Read back from the record, as a saved model is.
  const std::string record = (in_ / "radius.bin").string();
  ASSERT_EQ(RunKalmeno({"value", "GPKaRadius", "FIXED 500 3", "--stream", record}).exitCode, 0);
  Sweep("value GPKaRadius --from-stream --xml", {"value", "GPKaRadius", "--from-stream", record, "--xml"}, {}, 60);
}

TEST_F(CommandSweep, JsonAnswers) {
  Sweep("value GPKaRadius --json --xml", {"value", "GPKaRadius", "FIXED 500 3", "--json", "--xml"}, {}, 60);
}

TEST_F(CommandSweep, WeightedOverlayTableOverRasters) {
  const std::string table = "('" + raster_ + "' 50 'Value' (1 1; 2 5;NODATA NODATA); '" + second_ +
                            "' 50 'Value' (1 9; 2 Restricted;NODATA NODATA));1 9 1";
  Sweep("value GPKaWeightedOverlayTable --xml --stream",
        {"value", "GPKaWeightedOverlayTable", table, "--xml", "--stream", Out("table.bin")}, {"table.bin"}, 80);
}

TEST_F(CommandSweep, FuzzyDefaultsFromARaster) {
  Sweep("value GPKaFuzzyFunction --raster", {"value", "GPKaFuzzyFunction", "Small # #", "--raster", raster_}, {}, 60);
}

// Each allocation libtiff makes while the raster is opened, its
// statistics looked for and its cells read for them: an allocation that
// failed there is no raster without statistics (whose defaults are "#"),
// nor one of other cells.
TEST_F(CommandSweep, FuzzyDefaultsWhenLibtiffRunsShort) {
  Sweep("value GPKaFuzzyFunction --raster, libtiff", {"value", "GPKaFuzzyFunction", "Small # #", "--raster", raster_},
        {}, 0, "libtiff");
}

// The same for the counts and the statistics of a raster that stores
// none, computed in memory.
TEST_F(CommandSweep, ValuesWhenLibtiffRunsShort) {
  Sweep("values --json, libtiff", {"values", raster_, "--json"}, {}, 0, "libtiff");
}

TEST_F(CommandSweep, ImportWithItsOutputs) {
  const std::string legacy = std::string(KA_SOURCE_DIR) + "/tests/data/legacy/";
  Sweep("import --model --doc --graph --report",
        {"import", legacy + "site_model.xml", "--model", Out("m.xml"), "--doc", Out("d.xml"), "--graph", Out("g.dot"),
         "--report", Out("r.json")},
        {"m.xml", "d.xml", "g.dot", "r.json"}, 120);
  // A weighted overlay's rasters are looked at through the data module.
  Sweep("import weighted overlay --model --report",
        {"import", legacy + "weighted_overlay.xml", "--model", Out("m.xml"), "--report", Out("r.json")},
        {"m.xml", "r.json"}, 80);
}

TEST_F(CommandSweep, RegisteredClasses) {
  const std::string registry = (folder_.Dir() / "registry").string();
  ::setenv("KALMENO_REGISTRY", registry.c_str(), 1);
  ASSERT_EQ(RunKalmeno({"register"}).exitCode, 0);
  Sweep("classes", {"classes"}, {}, 60);
  Sweep("classes --json", {"classes", "--json"}, {}, 60);
}

}  // namespace
}  // namespace ka::test
