// Importing legacy model documents of 100, 1 000 and 10 000 process nodes
// (each writing its own derived data node), beside a bare pugixml parse of
// the same file in the same run. Items are process nodes, so the
// items-per-second columns compare directly and the per-node time shows
// whether the import stays linear. The import is the command's: through
// the loaded module, by path, the document object reading the file's bytes
// through the host's file stream; the parse is pugixml's over the same
// file. Taking the imported model apart afterwards is not timed.
//
//   taskset -c 1 build/bin/bench_import --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <pugixml.hpp>

#include "bench/bench_support.h"
#include "framework/model_services.h"
#include "interfaces/ka_import.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

namespace {

using ka::bench::Lib;

std::string E(const std::string& tag, const std::string& body) { return "<" + tag + ">" + body + "</" + tag + ">"; }

// A document of n process nodes over ten input grids, the kinds taking
// turns: slope, hillshade, contour, reclass with a three-break table, and
// an integer aspect chained to a Reclassify.
std::string Document(int n) {
  std::string xml = "<?xml version=\"1.0\"?>\n<MDDOC>" + E("NAME", "Generated") + E("WORKDIR", "/data/work") +
                    E("MDSPATIALENV", E("CELLSIZE", "30") + E("CELLSIZETYPE", "AS SPECIFIED")) + "<MDNODELIST>";
  for (int i = 0; i < 10; ++i) {
    std::string name = "grid" + std::to_string(i);
    xml +=
        E("MDLAYERNODE",
          E("NAME", name) + E("FILENAME", name) + E("MDFIELD", E("FIELDNAME", "VALUE") + E("FIELDTYPE", "INTEGER")) +
              E("MDLAYER", E("NAME", name) + E("LAYERTYPE", "FLOATGRID") + E("CELLSIZE", "30") +
                               E("MDEXTENT", E("XMIN", "0") + E("YMIN", "0") + E("XMAX", "3000") + E("YMAX", "3000")) +
                               E("MAPUNITSTYPE", "Meters")));
  }
  const std::string table =
      E("MDRECLASSTABLE", E("RECLASSTYPE", "RANGE") +
                              E("MDCLASSBREAK", E("MIN", "0") + E("MAX", "10") + E("OUTVALUE", "1")) +
                              E("MDCLASSBREAK", E("MIN", "10") + E("MAX", "20") + E("OUTVALUE", "2")) +
                              E("MDCLASSBREAK", E("INVALUE", "NODATA") + E("OUTVALUE", "0")));
  for (int i = 0; i < n; ++i) {
    std::string out = "out" + std::to_string(i);
    xml += E("MDDERIVEDDATA", E("NAME", out) + E("FILENAME", out) +
                                  E("MDLAYER", E("NAME", out) + E("LAYERTYPE", "FLOATGRID") + E("CELLSIZE", "30")));
    std::string links = E("INPUTLIST", "grid" + std::to_string(i % 10)) + E("OUTPUTLIST", out);
    switch (i % 5) {
      case 0:
        xml += E("MDSLOPE", links + E("SLOPETYPE", "DEGREES") + E("ZFACTOR", "1.5"));
        break;
      case 1:
        xml += E("MDHILLSHADE", links);
        break;
      case 2:
        xml += E("MDCONTOUR", links + E("CONTOURINTERVAL", "10") + E("BASECONTOUR", "0"));
        break;
      case 3:
        xml += E("MDRECLASS", links + table);
        break;
      default:
        xml += E("MDASPECT", links + E("LAYERTYPE", "INTEGERGRID") + table);
        break;
    }
  }
  return xml + "</MDNODELIST></MDDOC>\n";
}

// The document's file, written once per size for the whole run.
const std::string& DocumentFile(int n) {
  static std::map<int, std::string> made;
  std::string& path = made[n];
  if (path.empty()) {
    path = "/tmp/kalmeno-bench-import-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".xml";
    std::string xml = Document(n);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(xml.data(), 1, xml.size(), f) != xml.size()) std::exit(1);
    std::fclose(f);
  }
  return path;
}

void Nodes(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["s/node"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Import(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ka::Bstr path = ka::Bstr::FromUtf8(DocumentFile(n));
  auto importer = Lib().Need<IPexImport>(CLSID_PexImport);
  for (auto _ : state) {
    ka::ComPtr<IUnknown> model;
    if (FAILED(importer->ImportModel(path.Get(), model.Put())) || !model) {
      state.SkipWithError("the import failed");
      break;
    }
    benchmark::DoNotOptimize(model.Get());
    // Taking the model apart is not part of the import.
    state.PauseTiming();
    model.Reset();
    state.ResumeTiming();
  }
  Nodes(state);
}

void BM_PugixmlParse(benchmark::State& state) {
  const std::string& path = DocumentFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) {
      state.SkipWithError("the parse failed");
      break;
    }
    benchmark::DoNotOptimize(doc.first_child());
  }
  Nodes(state);
}

BENCHMARK(BM_Import)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PugixmlParse)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  Lib().WarmUp({CLSID_PexImport, CLSID_GPKaCellSize, CLSID_GPKaRemap, CLSID_GPKaNumberRemap});
  for (int n : {100, 1000, 10000}) DocumentFile(n);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int n : {100, 1000, 10000}) std::remove(DocumentFile(n).c_str());
  return 0;
}
