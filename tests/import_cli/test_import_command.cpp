// kalmeno import as a user runs it, on legacy documents the tests write:
// the report as text and as JSON, the model document, the documentation,
// the graph picture, several documents at once, and documents that cannot
// be imported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "framework/host_model_clsids.h"
#include "framework/legacy_documents.h"
#include "host/model/documents.h"
#include "host/model/model_document.h"
#include "interfaces/ka_import.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "support/loaded_module.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A small site model: two data nodes, a derived one with notes, a slope
// with its integer chain, a hillshade, an unknown node kind and an unknown
// setting.
const char kSiteModel[] = R"(<MDDOC>
  <NAME>Site "model" \ one</NAME>
  <WORKDIR>/data/site</WORKDIR>
  <MDNODELIST>
    <MDLAYERNODE><NAME>elev</NAME><FILENAME>elev</FILENAME>
      <MDLAYER><LAYERTYPE>FLOATGRID</LAYERTYPE><CELLSIZE>30</CELLSIZE>
        <MDEXTENT><XMAX>600</XMAX><YMAX>300</YMAX></MDEXTENT></MDLAYER></MDLAYERNODE>
    <MDDERIVEDDATA><NAME>slope</NAME><FILENAME>slopeout</FILENAME>
      <MDLAYER><LAYERTYPE>INTEGERGRID</LAYERTYPE></MDLAYER>
      <MDNODEDOC><MDTEXT><NAME>COMMENTS</NAME><TEXT>Slope classes</TEXT></MDTEXT></MDNODEDOC></MDDERIVEDDATA>
    <MDDERIVEDDATA><NAME>shade</NAME><MDLAYER><LAYERTYPE>FLOATGRID</LAYERTYPE></MDLAYER></MDDERIVEDDATA>
    <MDSLOPE><INPUTLIST>elev</INPUTLIST><OUTPUTLIST>slope</OUTPUTLIST><LAYERTYPE>INTEGERGRID</LAYERTYPE>
      <COLOUR>blue</COLOUR></MDSLOPE>
    <MDHILLSHADE><INPUTLIST>elev</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>
    <MDTELEPORT/>
  </MDNODELIST>
  <MDNODEDOC><MDTEXT><NAME>ASSUMPTIONS</NAME><TEXT>Flat</TEXT></MDTEXT></MDNODEDOC>
</MDDOC>)";
// Counts the direct children of the one MDNODELIST: a layer node, two derived data nodes, MDSLOPE,
// MDHILLSHADE and the unknown MDTELEPORT. A node that becomes nothing still counts; the MDNODEDOC
// after the list does not. Change this together with kSiteModel and the tags array that is checked
// against the report.
constexpr int kSiteNodes = 6;

// Every process node kind, both overlays, environments and reclass tables:
// the values of the library (cell sizes, remaps, radii, the weighted
// overlay table) all go into the model document.
const char kAllKinds[] = R"(<MDDOC><NAME>All kinds</NAME><WORKDIR>/data/w</WORKDIR>
<MDSPATIALENV><CELLSIZE>30</CELLSIZE><CELLSIZETYPE>VALUE</CELLSIZETYPE><EXTENTTYPE>VALUE</EXTENTTYPE><MDEXTENT><XMIN>0</XMIN><YMIN>0</YMIN><XMAX>100</XMAX><YMAX>50</YMAX></MDEXTENT></MDSPATIALENV>
<MDNODELIST>
 <MDLAYERNODE><NAME>pts</NAME><MDFIELD><FIELDNAME>Z</FIELDNAME><FIELDTYPE>FLOAT</FIELDTYPE></MDFIELD><MDLAYER><LAYERTYPE>POINT</LAYERTYPE><MAPUNITSTYPE>Meters</MAPUNITSTYPE></MDLAYER></MDLAYERNODE>
 <MDLAYERNODE><NAME>a</NAME><MDFIELD><FIELDNAME>V</FIELDNAME><FIELDTYPE>INTEGER</FIELDTYPE></MDFIELD><MDLAYER><LAYERTYPE>INTEGERGRID</LAYERTYPE><CELLSIZE>10</CELLSIZE></MDLAYER></MDLAYERNODE>
 <MDLAYERNODE><NAME>b</NAME><MDLAYER><LAYERTYPE>INTEGERGRID</LAYERTYPE><CELLSIZE>10</CELLSIZE></MDLAYER></MDLAYERNODE>
 <MDDEMNODE><NAME>dem</NAME><MDDEM><FILE>/data/dem.txt</FILE></MDDEM></MDDEMNODE>
 <MDDERIVEDDATA><NAME>idwout</NAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>splout</NAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>demout</NAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>fout</NAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>add</NAME><FILENAME>addout</FILENAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>wo</NAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>buf</NAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>asp</NAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>con</NAME></MDDERIVEDDATA>
 <MDDERIVEDDATA><NAME>rec</NAME></MDDERIVEDDATA>
 <MDINTERPOLATION><INPUTLIST>pts</INPUTLIST><OUTPUTLIST>idwout</OUTPUTLIST><INTERPOLATIONTYPE>IDW</INTERPOLATIONTYPE><MDIDW><RADIUSTYPE>fixed</RADIUSTYPE><RADIUS>500</RADIUS><MINIMUMNUMBEROFPOINTS>3</MINIMUMNUMBEROFPOINTS></MDIDW></MDINTERPOLATION>
 <MDINTERPOLATION><INPUTLIST>pts</INPUTLIST><OUTPUTLIST>splout</OUTPUTLIST><INTERPOLATIONTYPE>SPLINE</INTERPOLATIONTYPE><MDSPLINE/></MDINTERPOLATION>
 <MDDEMCONVERSION><INPUTLIST>dem</INPUTLIST><OUTPUTLIST>demout</OUTPUTLIST></MDDEMCONVERSION>
 <MDDATACONVERSION><INPUTLIST>pts</INPUTLIST><OUTPUTLIST>fout</OUTPUTLIST></MDDATACONVERSION>
 <MDASPECT><INPUTLIST>a</INPUTLIST><OUTPUTLIST>asp</OUTPUTLIST></MDASPECT>
 <MDCONTOUR><INPUTLIST>a</INPUTLIST><OUTPUTLIST>con</OUTPUTLIST><CONTOURINTERVAL>5</CONTOURINTERVAL></MDCONTOUR>
 <MDRECLASS><INPUTLIST>a</INPUTLIST><OUTPUTLIST>rec</OUTPUTLIST><MDRECLASSTABLE><RECLASSTYPE>RANGE</RECLASSTYPE><MDCLASSBREAK><MIN>0</MIN><MAX>5</MAX><OUTVALUE>1</OUTVALUE></MDCLASSBREAK><MDCLASSBREAK><INVALUE>nodata</INVALUE><OUTVALUE>9</OUTVALUE></MDCLASSBREAK></MDRECLASSTABLE></MDRECLASS>
 <MDBUFFER><INPUTLIST>a</INPUTLIST><OUTPUTLIST>buf</OUTPUTLIST><CONVERTUNITS>TRUE</CONVERTUNITS><UNITSTYPE>Feet</UNITSTYPE><MDRECLASSTABLE><MDCLASSBREAK><MIN>0</MIN><MAX>100</MAX><OUTVALUE>1</OUTVALUE></MDCLASSBREAK></MDRECLASSTABLE></MDBUFFER>
 <MDADDITIVEOVERLAY><INPUTLIST>a,b,a</INPUTLIST><OUTPUTLIST>add</OUTPUTLIST><MDOVERLAYTABLE>
   <MDOVERLAYELEMENT><DATATYPE>LAYER</DATATYPE><WEIGHT>1</WEIGHT></MDOVERLAYELEMENT>
   <MDOVERLAYELEMENT><DATATYPE>LAYER</DATATYPE><OPERATOR>*</OPERATOR><WEIGHT>2</WEIGHT><TRANSFORM>TRUE</TRANSFORM><MDRECLASSTABLE><MDCLASSBREAK><MIN>0</MIN><MAX>5</MAX><OUTVALUE>1</OUTVALUE></MDCLASSBREAK></MDRECLASSTABLE></MDOVERLAYELEMENT>
   <MDOVERLAYELEMENT><DATATYPE>LAYER</DATATYPE><OPERATOR>/</OPERATOR><WEIGHT>1</WEIGHT></MDOVERLAYELEMENT>
 </MDOVERLAYTABLE></MDADDITIVEOVERLAY>
 <MDWEIGHTEDOVERLAY><INPUTLIST>a,b</INPUTLIST><OUTPUTLIST>wo</OUTPUTLIST><MDOVERLAYTABLE>
   <MDOVERLAYELEMENT><WEIGHT>60</WEIGHT><MDRECLASSTABLE><MDCLASSBREAK><INVALUE>1</INVALUE><OUTVALUE>5</OUTVALUE></MDCLASSBREAK></MDRECLASSTABLE></MDOVERLAYELEMENT>
   <MDOVERLAYELEMENT><WEIGHT>40</WEIGHT></MDOVERLAYELEMENT></MDOVERLAYTABLE>
   <MDEVALUATIONSCALE><MAX>5</MAX></MDEVALUATIONSCALE></MDWEIGHTEDOVERLAY>
</MDNODELIST></MDDOC>)";

// Reads in binary mode, so comparisons with a saved model string and with the PNG signature see
// the exact bytes. A file that cannot be opened gives an empty string, not an error, so the check
// that uses the text has to catch it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists one level only, with subfolders named like files. The set removes any dependence on
// directory order, so tests can compare the whole content of a folder and notice a file too many
// as well as one missing. A folder that does not exist makes directory_iterator throw.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// An XML file read through the host's document reader, as any XML.
ComPtr<IGPDocumentReader> ReadXml(const std::string& path) {
  // A failed load is recorded with EXPECT, since ASSERT cannot be used in a function that returns
  // a value. The test therefore goes on, and callers that use the reader directly check it first.
  ComPtr<IUnknown> doc;
  std::string why;
  EXPECT_EQ(host::model::LoadDocumentFile(CLSID_LegacyModelDocument, path, doc.Put(), &why), S_OK) << why;
  return doc.As<IGPDocumentReader>();
}

// Elements of a tree with an attribute of that value, walked without
// recursion.
int CountWithAttribute(IGPDocumentReader* r, const char* name, const char* value) {
  // Returns -1 when there is no root element, so a tree that cannot be read is never mistaken for
  // one with zero matches. Otherwise each element is popped from the stack once, tested, and
  // replaced by its children.
  DocElement root = nullptr;
  if (r->RootElement(&root) != S_OK) return -1;
  int count = 0;
  std::vector<DocElement> stack{root};
  Bstr attr = Bstr::FromUtf8(name);
  while (!stack.empty()) {
    DocElement e = stack.back();
    stack.pop_back();
    Bstr v;
    // The S_OK check comes first, so an element without the attribute is not compared through an
    // empty string.
    if (r->GetAttribute(e, attr.Get(), v.Out()) == S_OK && v.Utf8() == value) ++count;
    // Runs its body at most once, because it ends in a break: FirstChild gives the first child,
    // and the inner loop pushes the siblings after it. The order of visiting does not matter, as
    // only a count is returned.
    for (DocElement c = nullptr; r->FirstChild(e, &c) == S_OK;) {
      stack.push_back(c);
      DocElement next = nullptr;
      if (r->NextSibling(c, &next) != S_OK) break;
      // The list of siblings may end in two ways, with a null element or with a result other than
      // S_OK, and both stop the walk.
      while (next) {
        stack.push_back(next);
        DocElement after = nullptr;
        if (r->NextSibling(next, &after) != S_OK) break;
        next = after;
      }
      break;
    }
  }
  return count;
}

// Fixture for the tests of the command. GoogleTest makes a new fixture object for each test, so
// each one starts with its own folder, and a check of the folder's whole content sees only what
// that test and its commands wrote.
class ImportCommand : public ModuleTest {
 protected:
  // Returns the path of the written file, which the tests pass to the command as it is.
  std::string Write(const std::string& name, const std::string& content) { return dir_.File(name, content); }
  // Only forms a path in the test's folder; the file need not exist. Tests use it both for outputs
  // still to be written and for a document that is meant to be missing.
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // The model the library imports from the document in this process.
  ComPtr<IGPModel> ImportHere(const std::string& path) {
    // Calls the import object directly, without the command, which gives a second result to
    // compare the command's model file with. On failure the expectation is recorded and the
    // returned pointer may be null, so callers assert on it or pass it to ExpectReloadsEqual,
    // which does.
    auto importer = New<IPexImport>(CLSID_PexImport);
    ComPtr<IUnknown> made;
    EXPECT_EQ(importer->ImportModel(Bstr::FromUtf8(path).Get(), made.Put()), S_OK);
    return made.As<IGPModel>();
  }

  // Loads the model file written by the command into `reloaded` and
  // checks it equal to `here`, the model imported in this process.
  void ExpectReloadsEqual(IGPModel* here, const std::string& modelFile, ComPtr<IGPModel>* reloaded) {
    // The ASSERT macros leave only this function, not the test that called it. Callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE so that they do not go on with an unset `reloaded`. This is
    // also why the model comes back through a parameter: ASSERT needs a function that returns
    // void.
    ASSERT_TRUE(here);
    std::string why;
    ASSERT_EQ(host::model::LoadModelFile(modelFile, reloaded->Put(), &why), S_OK) << why;
    bool equal = false;
    ASSERT_EQ(host::model::ModelsEqual(here, reloaded->Get(), &equal), S_OK);
    EXPECT_TRUE(equal);
  }

  // Holds the input documents as well as the outputs, so the expected file sets in the tests name
  // the input too.
  TempFolder dir_{"kalmeno import test"};
};

// Node numbers in the report start at 0 and follow the node list: elev is 0, slope 1, shade 2,
// MDSLOPE 3, MDHILLSHADE 4 and MDTELEPORT 5.
TEST_F(ImportCommand, WithoutOptionsPrintsTheReportAsText) {
  std::string old = Write("site.xml", kSiteModel);
  CommandResult r = RunKalmeno({"import", old});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  // The text report shows the model's name with its inner quotes and its backslash unescaped; the
  // backslashes in this literal are C++ escapes only.
  EXPECT_NE(r.FirstLine().find("model \"Site \"model\" \\ one\": 6 nodes"), std::string::npos) << r.FirstLine();
  EXPECT_NE(r.out.find("node 3 MDSLOPE\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  became process Slope_ka\n"), std::string::npos);
  // MDSLOPE asks for an INTEGERGRID, so the one node becomes two processes: Slope_ka and a
  // Reclassify_ka.
  EXPECT_NE(r.out.find("  became process Reclassify_ka\n"), std::string::npos);
  EXPECT_NE(r.out.find("  dropped COLOUR = blue\n"), std::string::npos);
  // The two lines are matched as one string, so "became nothing" has to belong to the MDTELEPORT
  // record and not to some other node.
  EXPECT_NE(r.out.find("node 5 MDTELEPORT\n  became nothing\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FilesIn(dir_.Dir()), std::set<std::string>{"site.xml"}) << "nothing written";
}

// Asks for all four outputs in one run and then checks them against each other: the model file
// against an import made in this process, and the picture and the report against that model's
// element count.
TEST_F(ImportCommand, WritesModelDocumentationGraphAndReport) {
  std::string old = Write("site.xml", kSiteModel);
  CommandResult r = RunKalmeno({"import", old, "--model", Path("m.xml"), "--doc", Path("d.xml"), "--graph",
                                Path("g.svg"), "--report", Path("r.json")});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(FilesIn(dir_.Dir()), (std::set<std::string>{"site.xml", "m.xml", "d.xml", "g.svg", "r.json"}));

  // The model file reloads equal to the model the library imports here.
  auto here = ImportHere(old);
  ComPtr<IGPModel> reloaded;
  ASSERT_NO_FATAL_FAILURE(ExpectReloadsEqual(here.Get(), Path("m.xml"), &reloaded));
  std::string again;
  // A stricter check than ModelsEqual: saving the reloaded model must give the file's text byte
  // for byte, so loading and saving again changes nothing, not even order or formatting.
  EXPECT_EQ(host::model::SaveModelString(reloaded.Get(), &again), S_OK);
  EXPECT_EQ(again, ReadFile(Path("m.xml")));

  // One picture node per variable and process.
  LONG elements = 0;
  // This count, taken from the model imported here, is the measure for both the picture's nodes
  // and the report's variables plus processes.
  here->get_ElementCount(&elements);
  auto svg = ReadXml(Path("g.svg"));
  ASSERT_TRUE(svg);
  EXPECT_EQ(CountWithAttribute(svg.Get(), "class", "node"), elements);
  std::string picture = ReadFile(Path("g.svg"));
  EXPECT_NE(picture.find(">in_raster</text>"), std::string::npos) << "parameter names on the edges";
  EXPECT_EQ(picture.find("Slope_ka: in_raster"), std::string::npos) << "the tool's name is on its box alone";
  // A graph named .png is its PNG rendering.
  CommandResult png = RunKalmeno({"import", old, "--graph", Path("g.png")});
  ASSERT_EQ(png.exitCode, 0) << Describe(png);
  // rfind with position 0 can match only at the start, so this is a prefix test: the file must
  // begin with the eight bytes of the PNG signature.
  EXPECT_EQ(ReadFile(Path("g.png")).rfind("\x89PNG\r\n\x1a\n", 0), 0u);

  // The report's counts are the document's.
  json report = json::parse(ReadFile(Path("r.json")));
  // Parsing undoes the JSON escapes, so the name must come back exactly as in the document, with
  // its quotes and backslash.
  EXPECT_EQ(report["model"], "Site \"model\" \\ one");
  EXPECT_EQ(report["counts"]["nodes"], kSiteNodes);
  EXPECT_EQ(report["counts"]["variables"].get<int>() + report["counts"]["processes"].get<int>(), elements);
  // Three processes from two process nodes: MDSLOPE gives Slope_ka and Reclassify_ka, and
  // MDHILLSHADE gives one.
  EXPECT_EQ(report["counts"]["processes"], 3);
  // Fatal because the loop below indexes the array: with 6 nodes there must be 7 records. The node
  // records come first, at 0 to 5 in document order, which leaves the model's own record last.
  ASSERT_EQ(report["nodes"].size(), static_cast<std::size_t>(kSiteNodes + 1)) << "and one record of the model";
  const char* tags[] = {"MDLAYERNODE", "MDDERIVEDDATA", "MDDERIVEDDATA", "MDSLOPE", "MDHILLSHADE", "MDTELEPORT"};
  for (int i = 0; i < kSiteNodes; ++i) {
    EXPECT_EQ(report["nodes"][i]["index"], i);
    EXPECT_EQ(report["nodes"][i]["tag"], tags[i]);
  }
  // Index 5 is MDTELEPORT. It keeps its record although nothing was made from it.
  EXPECT_TRUE(report["nodes"][5]["became"].empty());

  // The notes went to the summary and to the producer of "slope".
  auto doc = ReadXml(Path("d.xml"));
  ASSERT_TRUE(doc);
  // The document's ASSUMPTIONS text, which stands in the MDNODEDOC outside the node list, appears
  // under the title "Assumptions" exactly once.
  EXPECT_EQ(CountWithAttribute(doc.Get(), "title", "Assumptions"), 1);
  DocElement elementsNode = nullptr, entry = nullptr, section = nullptr;
  ASSERT_EQ(doc->FindElement(Bstr(u"tool/model/elements").Get(), &elementsNode), S_OK);
  // The COMMENTS text is written on the data node "slope", but it is looked for under a process.
  // As the slope is an integer grid, that process is Reclassify_ka, the last of the chain, and not
  // Slope_ka.
  ASSERT_EQ(doc->FindChildByAttribute(elementsNode, Bstr(u"name").Get(), Bstr(u"Reclassify_ka").Get(), &entry), S_OK);
  EXPECT_EQ(doc->FindChild(entry, Bstr(u"subSection").Get(), &section), S_OK);
}

// The same round trip as for the site model, over a document whose values are of many more types:
// load the command's file, compare it with the import made here, then save it again and compare
// the text.
TEST_F(ImportCommand, ModelOfEveryNodeKindReloadsEqual) {
  std::string old = Write("all.xml", kAllKinds);
  CommandResult r = RunKalmeno({"import", old, "--model", Path("m.xml"), "--graph", Path("g.svg")});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  auto here = ImportHere(old);
  ComPtr<IGPModel> reloaded;
  ASSERT_NO_FATAL_FAILURE(ExpectReloadsEqual(here.Get(), Path("m.xml"), &reloaded));
  std::string again;
  EXPECT_EQ(host::model::SaveModelString(reloaded.Get(), &again), S_OK);
  EXPECT_EQ(again, ReadFile(Path("m.xml")));
  LONG elements = 0;
  here->get_ElementCount(&elements);
  // The document lists 24 nodes, 14 of data and 10 of processes. The count of 32 shows that some
  // nodes become more than one element, as the integer slope does in the site model. A change in
  // how such chains are built changes this number.
  EXPECT_EQ(elements, 32);
  EXPECT_EQ(CountWithAttribute(ReadXml(Path("g.svg")).Get(), "class", "node"), elements);
  // The library's own values are in the document with their XML forms.
  std::string model = ReadFile(Path("m.xml"));
  for (const char* type :
       {"typens:GPKaCellSize", "typens:GPKaRemap", "typens:GPKaRadius", "typens:GPKaWeightedOverlayTable"})
    EXPECT_NE(model.find(type), std::string::npos) << type;
}

// A legacy weighted overlay over rasters that are only described (not on
// disk at import): the model keeps every row, writes itself and reloads
// equal with its rows; the report lists each such row.
TEST_F(ImportCommand, WeightedOverlayOverDescribedRastersReloadsEqualWithItsRows) {
  // The document is read where it lies in the source tree, while the outputs go to the test's
  // folder, so the run leaves the tree as it was.
  const std::string old = (fs::path(KA_SOURCE_DIR) / "tests/data/legacy/weighted_overlay.xml").string();
  CommandResult r = RunKalmeno({"import", old, "--model", Path("m.xml"), "--report", Path("r.json")});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  auto here = ImportHere(old);
  ComPtr<IGPModel> reloaded;
  ASSERT_NO_FATAL_FAILURE(ExpectReloadsEqual(here.Get(), Path("m.xml"), &reloaded));
  const std::string model = ReadFile(Path("m.xml"));
  EXPECT_NE(model.find("version=\"2\""), std::string::npos);
  EXPECT_NE(model.find("modelVariable=\"landuse\""), std::string::npos);
  EXPECT_NE(model.find("modelVariable=\"soils\""), std::string::npos);
  // The table of the reloaded model: both rows, percents read as fractions.
  std::string table;
  LONG count = 0;
  reloaded->get_ElementCount(&count);
  // Keeps the text of parameter 0 of the last process that has one with a value; variables and
  // processes without such a value are skipped. If no process qualifies, the table stays empty and
  // the comparison below fails.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> e;
    reloaded->get_Element(i, e.Put());
    auto process = e.As<IGPModelProcess>();
    ComPtr<IGPProcessParameters> params;
    ComPtr<IGPProcessParameter> p;
    ComPtr<IGPValue> v;
    // The order of these conditions matters: each test proves the pointer or the result that the
    // next one uses. An element that is a variable gives a null process and is skipped before any
    // call is made on it.
    if (!process || FAILED(process->ProcessParameters(params.Put())) || !params ||
        params->ParameterAt(0, p.Put()) != S_OK || FAILED(p->ParameterValue(v.Put())) || !v)
      continue;
    Bstr text;
    v->GetAsText(text.Out());
    table = text.Utf8();
  }
  // Both rows must survive with their paths, the weights 60 and 40, and the remap of each. The C++
  // literal is split within a remap entry only for line length: the second row's entry reads "7
  // 3".
  EXPECT_EQ(table,
            "('/data/habitat/landuse' 60 '' (1 5; 2 1;NODATA Restricted;NODATA NODATA); '/data/habitat/soils' 40 '' (7 "
            "3;NODATA Restricted;NODATA NODATA));1 5 1");
  json report = json::parse(ReadFile(Path("r.json")));
  std::vector<std::string> notFound;
  for (const auto& node : report["nodes"])
    for (const auto& setting : node["settings"]) {
      const std::string text = setting["text"];
      if (text.find("raster not found at import") != std::string::npos) notFound.push_back(text);
    }
  // Compared as a vector and not as a set, so the test requires exactly one message per row, in
  // row order, and rows numbered from 1.
  EXPECT_EQ(notFound, (std::vector<std::string>{"row 1: raster not found at import: /data/habitat/landuse",
                                                "row 2: raster not found at import: /data/habitat/soils"}));
}

// The legacy documents kept with the tests: each one a model is imported
// by the command exactly as here, drawn with one node per element, and
// reported with one record per node of its node lists.
TEST_F(ImportCommand, CorpusOfLegacyDocuments) {
  int imported = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(KA_SOURCE_DIR) / "tests/data/legacy")) {
    // Other files may lie in the folder without being taken for documents.
    if (entry.path().extension() != ".xml") continue;
    const std::string old = entry.path().string();
    // Adds the document's path to every failure in this pass of the loop; without it a failed
    // check would not tell which document it concerns.
    SCOPED_TRACE(old);
    auto reader = ReadXml(old);
    ASSERT_TRUE(reader);
    DocElement root = nullptr;
    reader->RootElement(&root);
    Bstr tag;
    reader->ElementTag(root, tag.Out());
    // All outputs of the loop go to one folder, and the document's stem keeps them apart.
    const std::string base = entry.path().stem().string();
    CommandResult r = RunKalmeno({"import", old, "--model", Path(base + ".m.xml"), "--graph", Path(base + ".svg"),
                                  "--report", Path(base + ".json")});
    // A file whose root is some other element must be refused with exit code 2 and leave no model
    // behind. The tag is compared without regard to case, so a lower-case mddoc counts as a model
    // here.
    if (!EqualsNoCase(tag.View(), u"MDDOC")) {
      EXPECT_EQ(r.exitCode, 2) << Describe(r);
      EXPECT_FALSE(fs::exists(Path(base + ".m.xml")));
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    ++imported;
    int nodes = 0;
    DocElement child = nullptr;
    // Computes the expected node count straight from the XML, independently of the importer. The
    // children of each MDNODELIST under the root are added up, so a document with two lists of 3
    // and 4 nodes would expect 7.
    for (HRESULT hr = reader->FirstChild(root, &child); hr == S_OK; hr = reader->NextSibling(child, &child)) {
      Bstr t;
      reader->ElementTag(child, t.Out());
      if (!EqualsNoCase(t.View(), u"MDNODELIST")) continue;
      LONG n = 0;
      reader->ChildCount(child, &n);
      nodes += n;
    }
    auto here = ImportHere(old);
    ASSERT_TRUE(here);
    ComPtr<IGPModel> reloaded;
    std::string why;
    ASSERT_EQ(host::model::LoadModelFile(Path(base + ".m.xml"), reloaded.Put(), &why), S_OK) << why;
    bool equal = false;
    EXPECT_EQ(host::model::ModelsEqual(here.Get(), reloaded.Get(), &equal), S_OK);
    EXPECT_TRUE(equal);
    LONG elements = 0;
    here->get_ElementCount(&elements);
    EXPECT_EQ(CountWithAttribute(ReadXml(Path(base + ".svg")).Get(), "class", "node"), elements);
    json report = json::parse(ReadFile(Path(base + ".json")));
    EXPECT_EQ(report["counts"]["nodes"], nodes);
    EXPECT_EQ(report["counts"]["variables"].get<int>() + report["counts"]["processes"].get<int>(), elements);
  }
  // Without this the test would pass with nothing imported, for example if the folder held no .xml
  // file or none with an MDDOC root.
  EXPECT_GE(imported, 1);
}

// The format follows from the .dot extension alone; no --graph-format is given.
TEST_F(ImportCommand, DotGraphIsText) {
  std::string old = Write("site.xml", kSiteModel);
  CommandResult r = RunKalmeno({"import", old, "--graph", Path("g.dot")});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  std::string dot = ReadFile(Path("g.dot"));
  EXPECT_EQ(dot.rfind("digraph", 0), 0u) << dot;
  // The edge names its parameter; the tool's name is on the process's box.
  EXPECT_NE(dot.find("label=out_raster"), std::string::npos) << dot;
  // Looks for the parameter with the tool's name in front of it, which must not occur. The check
  // above has already shown that the plain label is there.
  EXPECT_EQ(dot.find("HillShade_ka: out_raster"), std::string::npos) << dot;
  EXPECT_NE(dot.find("Site \\\"model\\\" \\\\ one"), std::string::npos) << "the model's name, quoted as DOT quotes";
}

// Each case must fail in the same form: exit code 2, one line on the error stream that starts with
// the document's path, the reason within it, and no output file.
TEST_F(ImportCommand, DocumentsThatCannotBeImportedExitWithTwoAndNameTheReason) {
  struct Case {
    std::string name;
    // Used only for the cases that are written as files. For empty.xml the empty text is the real
    // content, while for missing.xml and folder.xml it is ignored.
    std::string content;  // empty name content written as a folder
    const char* reason;
  };
  // Made before the loop so that a folder stands under a name that looks like a document's.
  fs::create_directory(Path("folder.xml"));
  const Case cases[] = {
      {"text.xml", "this is not XML", "not an XML document"},
      {"empty.xml", "", "not an XML document"},
      {"root.xml", "<MDMODEL><NAME>x</NAME></MDMODEL>", "the root element is MDMODEL, not MDDOC"},
      {"missing.xml", "", "no such file"},
      {"folder.xml", "", "a folder"},
  };
  for (const Case& c : cases) {
    // missing.xml must not exist, and folder.xml already exists as a folder, so neither is
    // written.
    if (c.name != "missing.xml" && c.name != "folder.xml") Write(c.name, c.content);
    // Outputs are asked for on purpose, since the checks at the end of the loop show that a failed
    // import creates none of them. All cases share the two names, so a file left by one case would
    // also fail the later ones.
    CommandResult r = RunKalmeno({"import", Path(c.name), "--model", Path("out.xml"), "--report", Path("out.json")});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    const std::string head = "kalmeno: " + Path(c.name) + ": cannot import: ";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << Describe(r);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << Describe(r);
    EXPECT_FALSE(fs::exists(Path("out.xml")));
    EXPECT_FALSE(fs::exists(Path("out.json")));
  }
}

// The document itself is valid and imports in the other tests; only the setting that names
// CLSID_GPModel makes this run fail. It covers the message for a failure that is not the
// document's fault.
TEST_F(ImportCommand, HostObjectThatCannotBeMadeFailsTheImport) {
  std::string old = Write("site.xml", kSiteModel);
  CommandResult r = RunKalmeno({"import", old}, {{"KALMENO_FAIL_CLSID", GuidToString(CLSID_GPModel)}});
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  // 0x80004005 is the COM code E_FAIL.
  EXPECT_NE(r.err.find(old + ": cannot import: the import failed (status 0x80004005"), std::string::npos)
      << Describe(r);
  // MDNODEDOC is the last child of the root in kSiteModel, after NAME, WORKDIR and MDNODELIST.
  // Adding an element after it changes the expected message.
  EXPECT_NE(r.err.find("): a host object could not be made, or the last step failed (its last child is MDNODEDOC)"),
            std::string::npos)
      << Describe(r);
}

// The document that fails stands between two good ones, so the test shows both that the earlier
// result is kept and that the later document is still imported.
TEST_F(ImportCommand, SeveralDocumentsGoIntoFoldersAndOneFailureDoesNotStopTheOthers) {
  std::string a = Write("a.xml", kSiteModel);
  std::string b = Write("b.xml", "<MDDOC><NAME>B</NAME></MDDOC>");
  // The element is never closed, so the text is not well-formed XML although its root has the
  // right name.
  std::string bad = Write("bad.xml", "<MDDOC>");
  fs::create_directory(Path("out"));
  CommandResult r = RunKalmenoOnTerminal({"import", a, bad, b, "--report", Path("out"), "--model", Path("out"),
                                          "--graph", Path("out"), "--graph-format", "dot"});
  // One failed document sets the exit code to 2 even though the two others were imported.
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  // In a folder each output is named after its document's stem: a.xml gives a.report.json,
  // a.model.xml and a.dot. The folder's name cannot tell the picture's format, so --graph-format
  // does. Nothing may be there for bad.xml.
  EXPECT_EQ(FilesIn(Path("out")),
            (std::set<std::string>{"a.report.json", "a.model.xml", "a.dot", "b.report.json", "b.model.xml", "b.dot"}));
  // Progress goes to the error stream and counts all the documents given, the failing one
  // included, so b is 3 of 3.
  EXPECT_NE(r.err.find("importing 1/3: " + a), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("importing 3/3: " + b), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kalmeno: " + bad + ": cannot import: the file is not an XML document"), std::string::npos);
  json report = json::parse(ReadFile(Path("out/b.report.json")));
  EXPECT_EQ(report["model"], "B");
  // A document without an MDNODELIST is a valid, empty model and not an error.
  EXPECT_EQ(report["counts"]["nodes"], 0);
  EXPECT_EQ(r.OutLines().size(), 2u) << "one summary line per imported document";
}

// Exit code 1 stands for a wrong command line, as against 2 for a document that cannot be
// imported. The cases are a picture extension that is not accepted, several documents with an
// output folder that does not exist, two documents with the same stem, a graph format without a
// graph, and no document at all.
TEST_F(ImportCommand, UsageErrorsExitWithOne) {
  std::string a = Write("a.xml", kSiteModel);
  fs::create_directory(Path("sub"));
  // Has the same stem as the first document, so in one folder both reports would be named
  // a.report.json.
  std::string a2 = Write("sub/a.xml", kSiteModel);
  const std::vector<std::vector<std::string>> cases = {
      {"import", a, "--graph", Path("g.jpg")},
      {"import", a, a2, "--report", Path("out")},
      {"import", a, a2, "--report", Path("sub")},
      {"import", a, "--graph-format", "dot"},
      {"import"},
  };
  for (const auto& args : cases) {
    CommandResult r = RunKalmeno(args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.err.rfind("kalmeno: ", 0), 0u) << Describe(r);
  }
  // The third case names this folder as its output, and only the input may be in it afterwards:
  // the clash is found before any report is written there.
  EXPECT_EQ(FilesIn(Path("sub")), std::set<std::string>{"a.xml"});
}

// Names that climb out of the work directory, a million unknown children
// and 100 000 levels of nesting: a model, and nothing written but the
// outputs named.
TEST_F(ImportCommand, HostileDocumentsWriteOnlyTheOutputsGiven) {
  std::string doc =
      "<MDDOC><NAME>../../escape</NAME><WORKDIR>../../..</WORKDIR><MDNODELIST>"
      "<MDLAYERNODE><NAME>../up</NAME><FILENAME>../../../etc/passwd</FILENAME>"
      "<MDLAYER><LAYERTYPE>FLOATGRID</LAYERTYPE><CELLSIZE>0</CELLSIZE></MDLAYER></MDLAYERNODE>"
      "<MDDERIVEDDATA><NAME>../out</NAME><FILENAME>/tmp/../../x</FILENAME></MDDERIVEDDATA>"
      "<MDSLOPE><INPUTLIST>../up</INPUTLIST><OUTPUTLIST>../out</OUTPUTLIST><LAYERTYPE>INTEGERGRID"
      "</LAYERTYPE></MDSLOPE></MDNODELIST>";
  // These elements are children of MDDOC and stand outside the node list, so they load the reader
  // and the importer without adding to the node count. They make about 4 MB of siblings, and the
  // nested elements add 1.3 MB.
  for (int i = 0; i < 1000000; ++i) doc += "<X/>";
  for (int i = 0; i < 100000; ++i) doc += "<DEEP>";
  for (int i = 0; i < 100000; ++i) doc += "</DEEP>";
  doc += "</MDDOC>";
  // The input lies two folders down so that names that climb would land where the test looks.
  // Taken from work/in, "../up" would appear in work and "../../escape" in the test's own folder,
  // and all three levels are compared below.
  fs::create_directories(Path("work/in"));
  std::string old = Write("work/in/hostile.xml", doc);
  doc.clear();
  // Taken after the input is written and before the command runs, so any difference later comes
  // from the command.
  const auto around = FilesIn(dir_.Dir());
  CommandResult r = RunKalmeno({"import", old, "--model", Path("work/m.xml"), "--report", Path("work/r.json"), "--doc",
                                Path("work/d.xml"), "--graph", Path("work/g.svg")});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(FilesIn(Path("work")), (std::set<std::string>{"in", "m.xml", "r.json", "d.xml", "g.svg"}));
  EXPECT_EQ(FilesIn(Path("work/in")), std::set<std::string>{"hostile.xml"});
  EXPECT_EQ(FilesIn(dir_.Dir()), around);
  json report = json::parse(ReadFile(Path("work/r.json")));
  // Only the layer, the derived data and the slope are in the node list; the 1,000,000 X elements
  // and the nested DEEP elements are not counted.
  EXPECT_EQ(report["counts"]["nodes"], 3);
  // The report gives the name as the document has it; it is not altered because it looks like a
  // path.
  EXPECT_EQ(report["model"], "../../escape");
}

// Checks the counts on a document whose numbers are known from the loops that build it, with no
// output lists, so no node brings derived data with it.
TEST_F(ImportCommand, ReportCountsFollowAGeneratedDocument) {
  constexpr int kLayers = 40, kShades = 25, kUnknown = 5;
  std::string doc = "<MDDOC><MDNODELIST>";
  // The hillshades come before the layers they name, so the importer meets input names, l0 to l24,
  // that are declared only later in the list. The layers l25 to l39 are used by no process.
  for (int i = 0; i < kShades; ++i)
    doc += "<MDHILLSHADE><INPUTLIST>l" + std::to_string(i) + "</INPUTLIST></MDHILLSHADE>";
  for (int i = 0; i < kLayers; ++i) doc += "<MDLAYERNODE><NAME>l" + std::to_string(i) + "</NAME></MDLAYERNODE>";
  for (int i = 0; i < kUnknown; ++i) doc += "<MDODD/>";
  doc += "</MDNODELIST><MDNODEDOC/></MDDOC>";
  std::string old = Write("gen.xml", doc);
  CommandResult r = RunKalmeno({"import", old, "--report", Path("r.json"), "--graph", Path("g.svg")});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  json report = json::parse(ReadFile(Path("r.json")));
  // 40 + 25 + 5 = 70: the unknown MDODD nodes count as nodes, though they become neither variables
  // nor processes.
  EXPECT_EQ(report["counts"]["nodes"], kLayers + kShades + kUnknown);
  EXPECT_EQ(report["counts"]["variables"], kLayers);
  EXPECT_EQ(report["counts"]["processes"], kShades);
  auto svg = ReadXml(Path("g.svg"));
  // The picture has 65 nodes, the 40 variables and 25 processes; the 5 unknown nodes are not
  // drawn.
  EXPECT_EQ(CountWithAttribute(svg.Get(), "class", "node"), kLayers + kShades);
}

}  // namespace
}  // namespace ka::test
