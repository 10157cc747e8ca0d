// The XML form of a number remap at 1k, 10k and 100k records, written and
// read through the host's XML documents, beside pugixml building and writing
// the same document (checked byte for byte) and parsing it, bare. Besides time, each case reports what a record
// costs in the document (bytes/record) and in heap allocations
// (allocs/record): this program counts every malloc of the process.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "bench/bench_records.h"
#include "bench/bench_support.h"
#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "interfaces/ka_remap.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

// ---- Allocation counting -------------------------------------------------------------
// Every allocation of the process passes here (the libraries' as well: the
// program's definitions come first in symbol resolution).
// The bytes held are counted too (the allocator's usable size of each
// block), with their highest mark, for the memory a file read takes.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}
namespace {
std::atomic<long> g_allocations{0};
std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};
void Held(long long delta) {
  const long long now = g_held.fetch_add(delta, std::memory_order_relaxed) + delta;
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
long long Usable(void* p) { return p ? static_cast<long long>(malloc_usable_size(p)) : 0; }
}  // namespace
extern "C" void* malloc(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = __libc_malloc(n);
  Held(Usable(p));
  return p;
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = __libc_calloc(n, size);
  Held(Usable(p));
  return p;
}
extern "C" void* realloc(void* p, std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const long long before = Usable(p);
  void* q = __libc_realloc(p, n);
  if (q || n == 0) Held(Usable(q) - before);
  return q;
}
extern "C" void free(void* p) {
  Held(-Usable(p));
  __libc_free(p);
}

namespace {

using ka::bench::Lib;
using ka::bench::Records;

// The library re-enters a benchmark function while it settles the iteration count, so each text is
// built once per n and kept. References stay valid as sizes are added, since map nodes do not
// move.
const std::string& RemapText(int n) {
  static std::map<int, std::string> made;
  std::string& text = made[n];
  if (text.empty()) {
    for (int i = 0; i < n; ++i) {
      double from = -500.0 + i * 0.75;
      // Record 0 gives "-500.000000 -20", a single value since 0 % 5 is 0; record 1 gives
      // ";-499.250000 -498.750000 -19"; record 3 gives ";-497.750000 -497.250000 NODATA". The
      // bounds are multiples of 0.25, so the six decimals of to_string lose nothing.
      text += (i ? ";" : "") + std::to_string(from) + (i % 5 ? " " + std::to_string(from + 0.5) : "") + " " +
              (i % 7 == 3 ? "NODATA" : std::to_string(i % 250 - 20));
    }
    // BareXml writes HasNoDataTo and NoDataValue as constants that match this closing record;
    // change one and the other must follow.
    text += ";NODATA 0";
  }
  return text;
}

ka::ComPtr<IGPValue> RemapOf(int n) { return ka::bench::ParsedValue(CLSID_GPKaNumberRemap, RemapText(n)); }

// Callers fetch the document before they read the allocation counter, otherwise the first run for
// a size would also be charged for parsing and writing it here.
const std::string& XmlOf(int n) {
  static std::map<int, std::string> made;
  std::string& xml = made[n];
  if (xml.empty() && FAILED(ka::gp::WriteXmlString(RemapOf(n).Get(), &xml))) std::exit(1);
  return xml;
}

// Per record: the document's bytes and the allocations of one iteration.
void Costs(benchmark::State& state, long allocations, std::size_t bytes) {
  Records(state);
  const double n = static_cast<double>(state.range(0));
  state.counters["bytes/record"] = static_cast<double>(bytes) / n;
  // Valid after the timing loop, when iterations() is the number completed. For example, 3,000,000
  // allocations over 10 iterations of 1000 records give 300 per record.
  state.counters["allocs/record"] = static_cast<double>(allocations) / static_cast<double>(state.iterations()) / n;
}

void BM_RemapXmlWrite(benchmark::State& state) {
  auto value = RemapOf(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  // Read after the remap is made, so parsing its text is not charged to the write.
  const long before = g_allocations.load();
  for (auto _ : state) {
    std::string xml;
    if (FAILED(ka::gp::WriteXmlString(value.Get(), &xml))) state.SkipWithError("write failed");
    bytes = xml.size();
    benchmark::DoNotOptimize(xml.data());
  }
  // The difference is taken before Costs is entered, so what the counter table allocates stays out
  // of it.
  Costs(state, g_allocations.load() - before, bytes);
}

void BM_RemapXmlRead(benchmark::State& state) {
  const std::string& xml = XmlOf(static_cast<int>(state.range(0)));
  auto target = Lib().Need<IGPValue>(CLSID_GPKaNumberRemap);
  const long before = g_allocations.load();
  for (auto _ : state)
    if (FAILED(ka::gp::ReadXmlString(xml, target.Get()))) state.SkipWithError("read failed");
  Costs(state, g_allocations.load() - before, xml.size());
}

// The document as a file, written once for the program.
const std::string& XmlFileOf(int n) {
  static std::map<int, std::string> made;
  std::string& path = made[n];
  if (path.empty()) {
    std::string dir = (std::filesystem::temp_directory_path() / "kalmeno-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::exit(1);
    path = dir + "/remap-" + std::to_string(n) + ".xml";
    const std::string& xml = XmlOf(n);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(xml.data(), 1, xml.size(), f) != xml.size() || std::fclose(f) != 0) std::exit(1);
    std::atexit([] {
      std::error_code ec;
      for (const auto& [_, p] : made) std::filesystem::remove_all(std::filesystem::path(p).parent_path(), ec);
    });
  }
  return path;
}

// The heap a read takes at its highest, per byte of the file.
void PeakPerByte(benchmark::State& state, long long peak, std::size_t fileBytes) {
  state.counters["peak/file byte"] = static_cast<double>(peak) / static_cast<double>(fileBytes);
  state.counters["peak MiB"] = static_cast<double>(peak) / (1 << 20);
}

// A remap read from its XML file through the host: the file's text is
// held once, by the tree that parses it where it stands.
void BM_RemapXmlFileRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = XmlFileOf(n);
  const std::size_t bytes = XmlOf(n).size();
  long long peak = 0;
  for (auto _ : state) {
    auto target = Lib().Need<IGPValue>(CLSID_GPKaNumberRemap);
    const long long base = g_held.load();
    g_peak.store(base);
    if (FAILED(ka::gp::ReadXmlFile(path, target.Get()))) state.SkipWithError("read failed");
    peak = std::max(peak, g_peak.load() - base);
  }
  Records(state);
  PeakPerByte(state, peak, bytes);
}

// pugixml alone: the same file loaded into a tree (its own reading of the
// file, parsed in place), the floor of the memory a read takes.
void BM_BarePugixmlFileTree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = XmlFileOf(n);
  const std::size_t bytes = XmlOf(n).size();
  long long peak = 0;
  for (auto _ : state) {
    const long long base = g_held.load();
    g_peak.store(base);
    {
      pugi::xml_document doc;
      if (!doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(doc.first_child());
      peak = std::max(peak, g_peak.load() - base);
    }
  }
  Records(state);
  PeakPerByte(state, peak, bytes);
}

// pugixml alone: the same document parsed into a tree.
void BM_BarePugixmlParse(benchmark::State& state) {
  const std::string& xml = XmlOf(static_cast<int>(state.range(0)));
  const long before = g_allocations.load();
  for (auto _ : state) {
    pugi::xml_document doc;
    // load_buffer parses a private copy and leaves xml intact for the next iteration. That copy,
    // and the tree's destruction at the end of the body, are part of the time.
    if (!doc.load_buffer(xml.data(), xml.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc.first_child());
  }
  Costs(state, g_allocations.load() - before, xml.size());
}

// ---- pugixml alone, writing the same document ----------------------------------------

struct XmlRecord {
  double from, to;
  LONG value;
  bool toNoData;
};

// Takes the records back from the parsed remap, the count through one interface and the rows
// through the other, so the bare writer starts from the values the library holds and not from the
// text.
std::vector<XmlRecord> RecordsOf(IGPValue* value) {
  auto remap = ka::QueryAs<IGPKaRemap>(value);
  auto numbers = ka::QueryAs<IGPKaNumberRemap>(value);
  LONG count = 0;
  remap->get_Count(&count);
  std::vector<XmlRecord> records;
  for (LONG i = 0; i < count; ++i) {
    XmlRecord r{};
    VARIANT_BOOL toNoData = VARIANT_FALSE;
    numbers->QueryRecord(i, &r.from, &r.to, &r.value, &toNoData);
    // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and not against 1.
    r.toNoData = toNoData != VARIANT_FALSE;
    records.push_back(r);
  }
  return records;
}

class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string* out) : out_(out) {}
  // pugixml hands over a large document in several chunks, so each call must append.
  void write(const void* data, size_t size) override { out_->append(static_cast<const char*>(data), size); }

 private:
  std::string* out_;
};

// An xml_node is a light handle into the document, so returning it by value still refers to the
// new element. Children are appended last, which makes the order of calls the order in the text.
pugi::xml_node Typed(pugi::xml_node parent, const char* name, const char* type) {
  pugi::xml_node e = parent.append_child(name);
  e.append_attribute("xsi:type").set_value(type);
  return e;
}

// One cell of a record's row: an Item holding IsEmpty and then Value.
void Plain(pugi::xml_node row, const char* itemType, const char* valueType, const char* text) {
  pugi::xml_node item = Typed(row, "Item", itemType);
  Typed(item, "IsEmpty", "xs:boolean").text().set("false");
  Typed(item, "Value", valueType).text().set(text);
}

// The document of a remap holding these records (NoData mapped to 0), built
// with pugixml and written with the host's indentation: the least work that
// gives the same text.
void BareXml(const std::vector<XmlRecord>& records, const std::string& valueClsid, const std::string& arrayClsid,
             std::string* xml) {
  // The tree is built and torn down within each call, so both are timed. Attribute and element
  // order matter, since BM_BarePugixmlWrite compares the result byte for byte.
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Value");
  root.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
  root.append_attribute("xmlns:xs").set_value("http://www.w3.org/2001/XMLSchema");
  root.append_attribute("xmlns:typens").set_value("http://kalmeno.org/xml/geoprocessing");
  root.append_attribute("xsi:type").set_value("typens:GPKaNumberRemap");
  root.append_attribute("clsid").set_value(valueClsid.c_str());
  Typed(root, "IsEmpty", "xs:boolean").text().set("false");
  Typed(root, "RemapType", "xs:int").text().set("1");
  Typed(root, "HasNoDataTo", "xs:boolean").text().set("true");
  Typed(root, "NoDataValue", "xs:int").text().set("0");
  pugi::xml_node rows = Typed(root, "RemapArray", "typens:ArrayOfArrayOfGPValue");
  rows.append_attribute("clsid").set_value(arrayClsid.c_str());
  // The conversions get 39 characters, which keeps one for the terminator; the shortest form of a
  // double needs at most 24.
  char buf[40];
  // Four cells per record: from, to, value and the kind of mapping. A lower bound of -497.75 is
  // written as "-497.75", the shortest text that reads back the same. The value cell is written
  // for NoData records too.
  for (const XmlRecord& r : records) {
    pugi::xml_node row = Typed(rows, "Item", "typens:ArrayOfGPValue");
    *std::to_chars(buf, buf + 39, r.from).ptr = '\0';
    Plain(row, "typens:GPDouble", "xs:double", buf);
    *std::to_chars(buf, buf + 39, r.to).ptr = '\0';
    Plain(row, "typens:GPDouble", "xs:double", buf);
    *std::to_chars(buf, buf + 39, static_cast<std::int32_t>(r.value)).ptr = '\0';
    Plain(row, "typens:GPLong", "xs:int", buf);
    Plain(row, "typens:GPString", "xs:string", r.toNoData ? "ValueToNodata" : "ValueToValue");
  }
  xml->clear();
  StringWriter writer(xml);
  // The tree has no declaration node, so pugixml writes the XML declaration itself.
  doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
}

void BM_BarePugixmlWrite(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<XmlRecord> records = RecordsOf(RemapOf(n).Get());
  const std::string valueClsid = ka::GuidToString(CLSID_GPKaNumberRemap);
  const std::string arrayClsid = ka::GuidToString(CLSID_Array);
  {
    std::string same;
    BareXml(records, valueClsid, arrayClsid, &same);
    // An error set before the loop keeps its body from running, so a bare writer that has drifted
    // from the host's format yields an error instead of a misleading time. This check ends before
    // the counter is read.
    if (same != XmlOf(n)) state.SkipWithError("the bare document is not the library's");
  }
  std::size_t bytes = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    std::string xml;
    BareXml(records, valueClsid, arrayClsid, &xml);
    bytes = xml.size();
    benchmark::DoNotOptimize(xml.data());
  }
  Costs(state, g_allocations.load() - before, bytes);
}

#define RECORD_COUNTS ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_RemapXmlWrite) RECORD_COUNTS;
BENCHMARK(BM_BarePugixmlWrite) RECORD_COUNTS;
BENCHMARK(BM_RemapXmlRead) RECORD_COUNTS;
BENCHMARK(BM_BarePugixmlParse) RECORD_COUNTS;
BENCHMARK(BM_RemapXmlFileRead)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BarePugixmlFileTree)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
