// The import report: for every legacy node what it became, and for every
// setting whether it was mapped, defaulted, dropped or ignored.
#include <algorithm>

#include "host/model/import_report.h"
#include "import_support.h"

namespace ka::test {
namespace {

using host::model::ReportContents;
using host::model::ReportNode;

// Imports documents and checks the report that the import leaves on the model. ReportOf asks the
// model for its report holder and reads the report into plain structures; NodeAt picks one legacy
// node by index, and SettingsOf and ResultsOf turn its entries into short strings. The tests then
// look for single strings with Has, so they mostly do not depend on the order of entries. The
// document itself is reported as a node with index -1.
class ImportReportTest : public ImportTest {
 protected:
  // Uses EXPECT and null checks because ASSERT cannot be used in a function that returns a value.
  // A model without a report gives empty contents and recorded failures.
  ReportContents ReportOf(IGPModel* model) {
    ReportContents contents;
    auto holder = QueryAs<IGPImportReportHolder>(model);
    EXPECT_TRUE(holder);
    ComPtr<IPexImportReport> report;
    if (holder) holder->get_ImportReport(report.Put());
    EXPECT_TRUE(report);
    if (report) {
      EXPECT_EQ(host::model::ReadImportReport(report.Get(), &contents), S_OK);
    }
    return contents;
  }
  // The pointer leads into the contents passed in, so the caller has to keep them alive while
  // using it.
  static const ReportNode* NodeAt(const ReportContents& c, LONG index) {
    for (const auto& n : c.nodes)
      if (n.index == index) return &n;
    ADD_FAILURE() << "no node " << index;
    return nullptr;
  }
  // "path=state[:text]" for each setting, in the order reported.
  static std::vector<std::string> SettingsOf(const ReportNode* n) {
    std::vector<std::string> r;
    if (!n) return r;
    for (const auto& s : n->settings) {
      // An elevation node's name gives "NAME=1:elev"; a setting without text ends after the
      // number, as in "MDIDW=4".
      std::string line = Utf16ToUtf8(s.path) + "=" + std::to_string(s.state);
      if (!s.text.empty()) line += ":" + Utf16ToUtf8(s.text);
      r.push_back(line);
    }
    return r;
  }
  static std::vector<std::string> ResultsOf(const ReportNode* n) {
    std::vector<std::string> r;
    if (!n) return r;
    for (const auto& x : n->results) r.push_back(std::to_string(x.kind) + ":" + Utf16ToUtf8(x.name));
    return r;
  }
  static bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }
};

// The states as their numbers: 1 mapped, 2 defaulted, 3 dropped, 4 ignored.
TEST_F(ImportReportTest, EveryNodeAndSettingIsAccountedFor) {
  auto model = ImportOk(Doc(
      {Head(), E("EXTRA", "x"), E("MDNODEDOC", ""),
       E("MDNODELIST",
         {GridNode("elev"), DerivedNode("slopeout"),
          ProcessNode("MDSLOPE", "elev", "slopeout",
                      {E("SLOPETYPE", "PERCENT"), E("ZFACTOR", "2"), E("BOGUS", "1"), E("LAYERTYPE", "INTEGERGRID")}),
          ProcessNode("MDVIEWSHED", "elev", "slopeout", {E("HEIGHT", "2")}),
          ProcessNode("MDINTERPOLATION", "elev", "slopeout", {E("MDIDW", ""), E("INTERPOLATIONTYPE", "IDW")})})}));
  auto report = ReportOf(model.Get());
  EXPECT_TRUE(report.finished);
  EXPECT_EQ(report.status, S_OK);
  // The five legacy nodes, numbered from 0, and the document.
  ASSERT_EQ(report.nodes.size(), 6u);
  for (const auto& n : report.nodes) EXPECT_TRUE(n.ended);

  const ReportNode* elev = NodeAt(report, 0);
  ASSERT_TRUE(elev);
  EXPECT_EQ(Utf16ToUtf8(elev->tag), "MDLAYERNODE");
  EXPECT_EQ(Utf16ToUtf8(elev->name), "elev");
  EXPECT_EQ(ResultsOf(elev), std::vector<std::string>{"1:elev"});
  auto elevSettings = SettingsOf(elev);
  EXPECT_TRUE(Has(elevSettings, "NAME=1:elev"));
  EXPECT_TRUE(Has(elevSettings, "MDLAYER/LAYERTYPE=1:FLOATGRID"));
  EXPECT_TRUE(Has(elevSettings, "MDLAYER/MDEXTENT/XMAX=1:600"));
  EXPECT_TRUE(Has(elevSettings, "MDFIELD/FIELDTYPE=1:INTEGER"));

  const ReportNode* slope = NodeAt(report, 2);
  ASSERT_TRUE(slope);
  EXPECT_EQ(slope->status, S_OK);
  auto slopeResults = ResultsOf(slope);
  EXPECT_TRUE(Has(slopeResults, "2:Slope_ka"));
  EXPECT_TRUE(Has(slopeResults, "3:Slope_ka"));
  // The intermediate shares the output's name, so its path is added in brackets. It and the
  // Reclassify come from the INTEGERGRID layer type.
  EXPECT_TRUE(Has(slopeResults, "1:slopeout (" + std::string(kWorkDir) + "/slopeout1)"));
  EXPECT_TRUE(Has(slopeResults, "3:Reclassify_ka"));
  auto slopeSettings = SettingsOf(slope);
  // CONVERTUNITS and UNITSTYPE are absent from the node and still listed, as defaulted.
  for (const char* expected : {"INPUTLIST=1:elev", "OUTPUTLIST=1:slopeout", "SLOPETYPE=1:PERCENT", "ZFACTOR=1:2",
                               "BOGUS=3:1", "LAYERTYPE=1:INTEGERGRID", "CONVERTUNITS=2:FALSE", "UNITSTYPE=2:Unknown"})
    EXPECT_TRUE(Has(slopeSettings, expected)) << expected;

  const ReportNode* unknown = NodeAt(report, 3);
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->results.empty());
  auto unknownSettings = SettingsOf(unknown);
  // An entry with an empty path speaks for the whole node; its settings are then listed as dropped
  // one by one.
  EXPECT_TRUE(Has(unknownSettings, "=3:unknown node kind"));
  EXPECT_TRUE(Has(unknownSettings, "HEIGHT=3:2"));
  EXPECT_TRUE(Has(unknownSettings, "INPUTLIST=3:elev"));

  const ReportNode* late = NodeAt(report, 4);
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->results.empty()) << "an IDW before its type builds nothing";
  // Ignored, not dropped: the tag is known but came before the type that would make it count.
  EXPECT_TRUE(Has(SettingsOf(late), "MDIDW=4"));

  const ReportNode* doc = NodeAt(report, -1);
  ASSERT_TRUE(doc);
  EXPECT_EQ(Utf16ToUtf8(doc->tag), "MDDOC");
  auto docSettings = SettingsOf(doc);
  // An unknown child of the document is listed without its text, unlike BOGUS on a process node.
  for (const char* expected : {"NAME=1:Site model", "WORKDIR=1:/data/work", "EXTRA=3", "MDNODEDOC=4"})
    EXPECT_TRUE(Has(docSettings, expected)) << expected;
}

TEST_F(ImportReportTest, UnknownToolsAndEmptyTextsAreReported) {
  std::string longName(1000, 'x');
  auto model = ImportOk(Doc({E("NAME", longName), E("MDNODELIST", {E("MDCONTOUR", {E("CONTOURINTERVAL", "")})})}));
  auto report = ReportOf(model.Get());
  const ReportNode* contour = NodeAt(report, 0);
  ASSERT_TRUE(contour);
  auto settings = SettingsOf(contour);
  // Present but empty counts as mapped, with no text; an absent setting counts as defaulted.
  EXPECT_TRUE(Has(settings, "CONTOURINTERVAL=1"));
  EXPECT_TRUE(Has(settings, "BASECONTOUR=2:0"));
  EXPECT_TRUE(Has(settings, "INPUTLIST=2"));
  // Texts in the report are cut to a readable length.
  const ReportNode* doc = NodeAt(report, -1);
  ASSERT_TRUE(doc);
  // NAME is the document's first child, so the first setting should be the 1000-character name.
  ASSERT_FALSE(doc->settings.empty());
  EXPECT_LE(doc->settings[0].text.size(), 200u);
}

}  // namespace
}  // namespace ka::test
