// The model document: saving and loading an imported model of 100, 1 000
// and 10 000 slope chains (four elements each), beside a bare pugixml parse
// of the same document text in the same run. Items are model elements.
//
//   taskset -c 2 build/bin/bench_model --benchmark_repetitions=5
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
#include "host/model/model_document.h"
#include "interfaces/ka_import.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

namespace {

using ka::bench::Lib;

// n integer slopes, each on its own grid: a variable in, the slope, an
// intermediate variable, the Reclassify, and the output.
ka::ComPtr<IGPModel> ImportedModel(int n) {
  std::string xml = "<MDDOC><NAME>Generated</NAME><WORKDIR>/data/work</WORKDIR><MDNODELIST>";
  for (int i = 0; i < n; ++i) {
    std::string in = "grid" + std::to_string(i), out = "out" + std::to_string(i);
    xml += "<MDLAYERNODE><NAME>" + in +
           "</NAME><MDLAYER><LAYERTYPE>FLOATGRID</LAYERTYPE><CELLSIZE>30</CELLSIZE>"
           "<MDEXTENT><XMAX>3000</XMAX><YMAX>3000</YMAX></MDEXTENT></MDLAYER></MDLAYERNODE>";
    xml += "<MDDERIVEDDATA><NAME>" + out + "</NAME><FILENAME>" + out + "</FILENAME></MDDERIVEDDATA>";
    xml += "<MDSLOPE><INPUTLIST>" + in + "</INPUTLIST><OUTPUTLIST>" + out +
           "</OUTPUTLIST><LAYERTYPE>INTEGERGRID</LAYERTYPE></MDSLOPE>";
  }
  xml += "</MDNODELIST></MDDOC>";
  std::string path = "/tmp/kalmeno-bench-model-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".xml";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(xml.data(), 1, xml.size(), f) != xml.size()) std::exit(1);
  std::fclose(f);
  auto importer = Lib().Need<IPexImport>(CLSID_PexImport);
  ka::ComPtr<IUnknown> made;
  HRESULT hr = importer->ImportModel(ka::Bstr::FromUtf8(path).Get(), made.Put());
  std::remove(path.c_str());
  auto model = made.As<IGPModel>();
  if (FAILED(hr) || !model) std::exit(1);
  return model;
}

struct Prepared {
  ka::ComPtr<IGPModel> model;
  std::string xml;
  LONG elements = 0;
};

const Prepared& ModelOf(int n) {
  // Never destroyed: the models hold objects of the loaded library, which
  // the program's one load frees before static destructors would run.
  static auto& made = *new std::map<int, Prepared>;
  Prepared& p = made[n];
  if (!p.model) {
    p.model = ImportedModel(n);
    if (FAILED(ka::host::model::SaveModelString(p.model.Get(), &p.xml))) std::exit(1);
    p.model->get_ElementCount(&p.elements);
  }
  return p;
}

void Items(benchmark::State& state, const Prepared& p) {
  state.SetItemsProcessed(state.iterations() * p.elements);
  state.counters["bytes"] = static_cast<double>(p.xml.size());
}

void SaveModel(benchmark::State& state) {
  const Prepared& p = ModelOf(static_cast<int>(state.range(0)));
  std::string xml;
  for (auto _ : state) {
    if (FAILED(ka::host::model::SaveModelString(p.model.Get(), &xml))) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(xml.data());
  }
  Items(state, p);
}

void LoadModel(benchmark::State& state) {
  const Prepared& p = ModelOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ka::ComPtr<IGPModel> back;
    std::string why;
    if (FAILED(ka::host::model::LoadModelString(p.xml, back.Put(), &why))) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(back.Get());
  }
  Items(state, p);
}

// The best primitive for reading the same text: pugixml alone.
void BarePugixmlParse(benchmark::State& state) {
  const Prepared& p = ModelOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(p.xml.data(), p.xml.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc.first_child());
  }
  Items(state, p);
}

BENCHMARK(SaveModel)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadModel)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePugixmlParse)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
