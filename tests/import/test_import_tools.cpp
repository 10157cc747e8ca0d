// Every kind of process node, with every setting and with none: the tools
// the model gets, the parameter values as text, the altered flags, the
// intermediate variables of the chains and the remaps of reclass tables.
#include "import_support.h"
#include "interfaces/ka_remap.h"

namespace ka::test {
namespace {

// Imports documents holding process nodes and compares the tools, parameter texts and altered
// flags of the resulting model with tables of expected values. Model puts the process nodes behind
// a fixed set of data nodes, Only and ProcessesOf fetch the processes by tool name, and Settings
// turns a process's parameters into pairs that can be compared as one list. Many cases differ only
// in the order of a node's children, because the importer reads them in document order and some
// settings count only after another one. Kinds that need two tools are checked through the
// intermediate variable the tools share.
class ImportToolsTest : public ImportTest {
 protected:
  // A document with the data the corpus uses: an elevation grid in metres
  // with an integer field, points in metres, a text-field layer, a grid in
  // decimal degrees and one without map units, and derived outputs.
  static std::string Model(std::initializer_list<std::string> processes) {
    std::string nodes =
        GridNode("elev") + GridNode("wells", "POINT", "FLOAT") + GridNode("soils", "POLYGON", "STRING") +
        GridNode("geo", "FLOATGRID", "INTEGER", "DecimalDegrees") + GridNode("nounits", "FLOATGRID", "INTEGER", "") +
        DerivedNode("out") + DerivedNode("slopeout") + DerivedNode("abcdefghijkl") + DerivedNode("abcdefghijklm");
    // The processes come after the data, in the order given, and the lists of tools expected by
    // the tests follow that order.
    for (const auto& p : processes) nodes += p;
    return Doc({Head(), "<MDNODELIST>" + nodes + "</MDNODELIST>"});
  }
  // Gives the first variable with the name, which is the node's own one; intermediates with the
  // same name come later in the list.
  ComPtr<IGPModelVariable> Var(IGPModel* model, std::string_view name) {
    auto v = VariablesNamed(model, name);
    return v.empty() ? ComPtr<IGPModelVariable>() : v[0];
  }
  // Parameters 0.. of a process: text, and whether altered.
  static std::vector<std::pair<std::string, bool>> Settings(IGPModelProcess* process, LONG count) {
    std::vector<std::pair<std::string, bool>> r;
    for (LONG i = 0; i < count; ++i) r.emplace_back(ParameterText(process, i), Altered(process, i));
    return r;
  }
  // For tests that expect exactly one process of a tool. Any other count is recorded as a failure;
  // with none the pointer is empty, with several the first is returned.
  static ComPtr<IGPModelProcess> Only(IGPModel* model, std::string_view tool) {
    auto p = ProcessesOf(model, tool);
    EXPECT_EQ(p.size(), 1u) << tool;
    return p.empty() ? ComPtr<IGPModelProcess>() : p[0];
  }
};

using Params = std::vector<std::pair<std::string, bool>>;
const std::string kOut = std::string(kWorkDir) + "/out";

TEST_F(ImportToolsTest, DataAndElevationConversions) {
  // The conversion names "dem" before the node that defines it, so inputs have to be resolved
  // whatever the order of nodes. The unknown EXTRA child must not disturb the conversion.
  auto model = ImportOk(Model({ProcessNode("MDDATACONVERSION", "wells", "out"),
                               E("MDDEMCONVERSION", {E("INPUTLIST", "dem"), E("OUTPUTLIST", "out"), E("EXTRA", "x")}),
                               E("MDDEMNODE", {E("NAME", "dem"), E("MDDEM", {E("FILE", "/dems/a.dem")})})}));
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"FeatureToRaster_conversion", "DEMToRaster_conversion"}));
  auto features = Only(model.Get(), "FeatureToRaster_conversion");
  EXPECT_TRUE(Holds(features.Get(), 0, Var(model.Get(), "wells").Get()));
  EXPECT_FALSE(Altered(features.Get(), 0));
  // The field name is set by the import and counts as altered. The cell size text "MAXOF" further
  // down is the tool's own default and does not.
  EXPECT_EQ(Settings(features.Get(), 4).at(1), (std::pair<std::string, bool>{"VALUE", true}));
  EXPECT_TRUE(Holds(features.Get(), 2, Var(model.Get(), "out").Get()));
  EXPECT_TRUE(Altered(features.Get(), 2));
  EXPECT_EQ(Settings(features.Get(), 4).at(3), (std::pair<std::string, bool>{"MAXOF", false}));

  auto dem = Only(model.Get(), "DEMToRaster_conversion");
  EXPECT_TRUE(Holds(dem.Get(), 0, Var(model.Get(), "dem").Get()));
  EXPECT_EQ(ParameterText(dem.Get(), 0), "/dems/a.dem");
  EXPECT_TRUE(Holds(dem.Get(), 1, Var(model.Get(), "out").Get()));
  EXPECT_EQ(Settings(dem.Get(), 4).at(2), (std::pair<std::string, bool>{"FLOAT", false}));
}

TEST_F(ImportToolsTest, HillshadeSetsOnlyItsInputAndOutput) {
  auto model = ImportOk(Model({ProcessNode("MDHILLSHADE", "elev", "out", {E("ZFACTOR", "3")})}));
  auto p = Only(model.Get(), "HillShade_ka");
  ASSERT_TRUE(p);
  EXPECT_TRUE(Holds(p.Get(), 0, Var(model.Get(), "elev").Get()));
  EXPECT_TRUE(Holds(p.Get(), 1, Var(model.Get(), "out").Get()));
  // ZFACTOR 3 appears nowhere in the parameters: a hillshade node passes on its input and output
  // only, and the other four keep the tool's defaults, unaltered.
  EXPECT_EQ(Settings(p.Get(), 6), (Params{{TextOf(Var(model.Get(), "elev").Get()), false},
                                          {kOut, true},
                                          {"315", false},
                                          {"45", false},
                                          {"false", false},
                                          {"1", false}}));
}

TEST_F(ImportToolsTest, MissingInputsAndOutputsGiveEmptyParameters) {
  // Neither name belongs to a node, and the contour node is completely empty. Both tools still
  // join the model, with gaps where the variables would be.
  auto model = ImportOk(Model({ProcessNode("MDHILLSHADE", "nowhere", "nothing"), E("MDCONTOUR", "")}));
  auto shade = Only(model.Get(), "HillShade_ka");
  EXPECT_FALSE(ParameterValue(shade.Get(), 0));
  EXPECT_FALSE(ParameterValue(shade.Get(), 1));
  // The output counts as altered even when no variable was found for it.
  EXPECT_TRUE(Altered(shade.Get(), 1));
  auto contour = Only(model.Get(), "Contour_ka");
  EXPECT_FALSE(ParameterValue(contour.Get(), 0));
}

TEST_F(ImportToolsTest, ContourSettingsAndDefaults) {
  // Three nodes: every setting given, none given, and settings that are empty or repeated.
  auto model =
      ImportOk(Model({ProcessNode("MDCONTOUR", "elev", "out", {E("CONTOURINTERVAL", "25.5"), E("BASECONTOUR", "-10")}),
                      ProcessNode("MDCONTOUR", "elev", "out"),
                      ProcessNode("MDCONTOUR", "elev", "out",
                                  {E("CONTOURINTERVAL", ""), E("CONTOURINTERVAL", "7"), E("BASECONTOUR", "")})}));
  auto p = ProcessesOf(model.Get(), "Contour_ka");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(
      Settings(p[0].Get(), 5),
      (Params{
          {TextOf(Var(model.Get(), "elev").Get()), false}, {kOut, true}, {"25.5", true}, {"-10", true}, {"1", false}}));
  // An absent interval becomes 100, while an empty one would read as 0, so leaving a setting out
  // is not the same as leaving it blank.
  EXPECT_EQ(ParameterText(p[1].Get(), 2), "100");
  EXPECT_EQ(ParameterText(p[1].Get(), 3), "0");
  EXPECT_TRUE(Altered(p[1].Get(), 2)) << "defaults are set as values of the node";
  // The last of a repeated scalar wins; an empty text reads as 0.
  EXPECT_EQ(ParameterText(p[2].Get(), 2), "7");
  EXPECT_EQ(ParameterText(p[2].Get(), 3), "0");
}

TEST_F(ImportToolsTest, InverseDistanceWeighting) {
  if (!Module().Serves(CLSID_GPKaRadius)) GTEST_SKIP() << "this build has no search radius value";
  // Writes the interpolation type ahead of the MDIDW settings, the order in which they count. The
  // type is in lower case, so each case also checks that its case does not matter.
  auto idw = [](std::initializer_list<std::string> settings, std::string_view input = "wells") {
    return ProcessNode("MDINTERPOLATION", input, "out", {E("INTERPOLATIONTYPE", "idw"), E("MDIDW", settings)});
  };
  // The radius text reads "FIXED distance points" or "VARIABLE points distance", with the last
  // item optional and 12 points by default. Wells are in metres, so 2 kilometres become 2000 and a
  // maximum of 1.5 becomes 1500. The number stays as written without the CONVERTUNITS flag, and
  // for inputs in decimal degrees or without map units. A maximum radius counts only with
  // USEMAXIMUMRADIUS.
  struct Case {
    const char* what;
    std::string node;
    const char* radius;
    const char* power;
  } cases[] = {
      {"no settings", idw({}), "VARIABLE 12", "1"},
      {"fixed in lower case", idw({E("RADIUSTYPE", "fixed"), E("RADIUS", "500"), E("MINIMUMNUMBEROFPOINTS", "3")}),
       "FIXED 500 3", "1"},
      {"variable with a maximum",
       idw({E("NUMBEROFPOINTS", "6"), E("MAXIMUMRADIUS", "300"), E("USEMAXIMUMRADIUS", "TRUE"), E("POWER", "2.5")}),
       "VARIABLE 6 300", "2.5"},
      {"maximum not used", idw({E("NUMBEROFPOINTS", "6"), E("MAXIMUMRADIUS", "300")}), "VARIABLE 6", "1"},
      {"kilometres into metres",
       idw({E("RADIUSTYPE", "FIXED"), E("RADIUS", "2"), E("CONVERTUNITS", "TRUE"), E("UNITSTYPE", "Kilometers")}),
       "FIXED 2000", "1"},
      {"maximum radius converted too",
       idw({E("CONVERTUNITS", "true"), E("UNITSTYPE", "Kilometer"), E("MAXIMUMRADIUS", "1.5"),
            E("USEMAXIMUMRADIUS", "TRUE")}),
       "VARIABLE 12 1500", "1"},
      {"not converted without the flag",
       idw({E("RADIUSTYPE", "FIXED"), E("RADIUS", "2"), E("UNITSTYPE", "Kilometers")}), "FIXED 2", "1"},
      {"decimal degrees stay",
       idw({E("RADIUSTYPE", "FIXED"), E("RADIUS", "2"), E("CONVERTUNITS", "TRUE"), E("UNITSTYPE", "Kilometers")},
           "geo"),
       "FIXED 2", "1"},
      {"no map units stay",
       idw({E("RADIUSTYPE", "FIXED"), E("RADIUS", "2"), E("CONVERTUNITS", "TRUE"), E("UNITSTYPE", "Kilometers")},
           "nounits"),
       "FIXED 2", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = ImportOk(Model({c.node}));
    auto p = Only(model.Get(), "IDW_ka");
    ASSERT_TRUE(p);
    // The case does not store its input's name, so it is found in the node's text, where "geo" and
    // "nounits" occur only as inputs.
    auto input = Var(model.Get(), c.node.find("geo") != std::string::npos       ? "geo"
                                  : c.node.find("nounits") != std::string::npos ? "nounits"
                                                                                : "wells");
    // Power and radius count as altered even when the node gave no settings, since the defaults
    // are written as values. The last parameter is left empty.
    EXPECT_EQ(Settings(p.Get(), 7), (Params{{TextOf(input.Get()), false},
                                            {"VALUE", true},
                                            {kOut, true},
                                            {"MAXOF", false},
                                            {c.power, true},
                                            {c.radius, true},
                                            {"", false}}));
  }
}

TEST_F(ImportToolsTest, InterpolationTypeDecidesWhichSettingsCount) {
  std::string idw = E("MDIDW", {E("POWER", "3")});
  std::string spline = E("MDSPLINE", {E("SPLINETYPE", "TENSION"), E("NUMBERNEIGHBORS", "8"), E("WEIGHT", "0.5")});
  // The type must come before the settings block and must match it, or no tool is built. In the
  // last case the MDIDW block precedes the type and is passed over, and the MDSPLINE block after
  // it builds the tool.
  struct Case {
    const char* what;
    std::string node;
    std::vector<std::string> tools;
  } cases[] = {
      {"type after the settings",
       ProcessNode("MDINTERPOLATION", "wells", "out", {idw, E("INTERPOLATIONTYPE", "IDW")}),
       {}},
      {"spline settings of an IDW node",
       ProcessNode("MDINTERPOLATION", "wells", "out", {E("INTERPOLATIONTYPE", "IDW"), spline}),
       {}},
      {"no type", ProcessNode("MDINTERPOLATION", "wells", "out", {idw, spline}), {}},
      {"spline",
       ProcessNode("MDINTERPOLATION", "wells", "out", {idw, E("INTERPOLATIONTYPE", "Spline"), spline}),
       {"Spline_ka"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = ImportOk(Model({c.node}));
    EXPECT_EQ(Tools(model.Get()), c.tools);
  }
}

TEST_F(ImportToolsTest, SplineSettingsAndDefaults) {
  // An empty MDSPLINE block is enough to build the tool, with REGULARIZED, 0.1 and 12 points. The
  // second node overrides all three.
  auto model = ImportOk(Model(
      {ProcessNode("MDINTERPOLATION", "wells", "out", {E("INTERPOLATIONTYPE", "SPLINE"), E("MDSPLINE", "")}),
       ProcessNode("MDINTERPOLATION", "wells", "out",
                   {E("INTERPOLATIONTYPE", "SPLINE"),
                    E("MDSPLINE", {E("SPLINETYPE", "tension"), E("NUMBERNEIGHBORS", "8"), E("WEIGHT", "0.5")})})}));
  auto p = ProcessesOf(model.Get(), "Spline_ka");
  ASSERT_EQ(p.size(), 2u);
  std::string wells = TextOf(Var(model.Get(), "wells").Get());
  EXPECT_EQ(Settings(p[0].Get(), 7), (Params{{wells, false},
                                             {"VALUE", true},
                                             {kOut, true},
                                             {"MAXOF", false},
                                             {"REGULARIZED", true},
                                             {"0.1", true},
                                             {"12", true}}));
  // The spline type is passed as read.
  EXPECT_EQ(Settings(p[1].Get(), 7), (Params{{wells, false},
                                             {"VALUE", true},
                                             {kOut, true},
                                             {"MAXOF", false},
                                             {"tension", true},
                                             {"0.5", true},
                                             {"8", true}}));
}

TEST_F(ImportToolsTest, SlopeSettings) {
  // Only a missing type or "degrees" in any case gives DEGREE; everything else, an empty text
  // included, gives PERCENT_RISE. Elevations in metres with units in feet scale the z factor: 2 *
  // 0.3048 = 0.6096. Equal units leave it at 2.
  struct Case {
    const char* what;
    std::initializer_list<std::string> settings;
    const char* measurement;
    const char* zFactor;
  } cases[] = {
      {"no settings", {}, "DEGREE", "1"},
      {"degrees in lower case", {E("SLOPETYPE", "degrees")}, "DEGREE", "1"},
      {"any other type", {E("SLOPETYPE", "PERCENT")}, "PERCENT_RISE", "1"},
      {"empty type", {E("SLOPETYPE", "")}, "PERCENT_RISE", "1"},
      {"feet into metres", {E("ZFACTOR", "2"), E("CONVERTUNITS", "TRUE"), E("UNITSTYPE", "Feet")}, "DEGREE", "0.6096"},
      {"same units", {E("ZFACTOR", "2"), E("CONVERTUNITS", "TRUE"), E("UNITSTYPE", "Meters")}, "DEGREE", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = ImportOk(Model({ProcessNode("MDSLOPE", "elev", "out", c.settings)}));
    EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Slope_ka"}));
    auto p = Only(model.Get(), "Slope_ka");
    ASSERT_TRUE(p);
    EXPECT_EQ(
        Settings(p.Get(), 4),
        (Params{
            {TextOf(Var(model.Get(), "elev").Get()), false}, {kOut, true}, {c.measurement, true}, {c.zFactor, true}}));
  }
}

// Writes all four items even when they are empty. Number ranges use MIN and MAX, single values and
// text fields use INVALUE, so one break can serve to show which of them was read.
std::string Break(const char* min, const char* max, const char* in, const char* out) {
  return E("MDCLASSBREAK", {E("MIN", min), E("MAX", max), E("INVALUE", in), E("OUTVALUE", out)});
}

TEST_F(ImportToolsTest, IntegerSlopeAndAspectChainAReclassify) {
  std::string table = E("MDRECLASSTABLE", {Break("0", "10", "", "1"), Break("10", "90", "", "2")});
  for (const char* kind : {"MDSLOPE", "MDASPECT"}) {
    SCOPED_TRACE(kind);
    // The layer type stands before the table, which is needed for the table to be read. The tool
    // then writes slopeout1, and Reclassify turns that into slopeout.
    auto model = ImportOk(Model({ProcessNode(kind, "elev", "slopeout", {E("LAYERTYPE", "INTEGERGRID"), table})}));
    std::string first = std::string(kind) == "MDSLOPE" ? "Slope_ka" : "Aspect_ka";
    EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{first, "Reclassify_ka"}));
    auto outputs = VariablesNamed(model.Get(), "slopeout");
    ASSERT_EQ(outputs.size(), 2u) << "the intermediate carries the output's name";
    auto out = outputs[0];
    auto intermediate = outputs[1];
    EXPECT_TRUE(Derived(intermediate.Get()));
    EXPECT_EQ(TextOf(intermediate.Get()), std::string(kWorkDir) + "/slopeout1");
    // The intermediate is created by the import and has no legacy node behind it, so its data type
    // is checked separately.
    ComPtr<IGPDataType> type;
    intermediate->VariableDataType(type.Put());
    EXPECT_TRUE(type);

    auto tool = Only(model.Get(), first);
    EXPECT_TRUE(Holds(tool.Get(), 1, intermediate.Get()));
    EXPECT_TRUE(Altered(tool.Get(), 1));
    auto reclass = Only(model.Get(), "Reclassify_ka");
    EXPECT_TRUE(Holds(reclass.Get(), 0, intermediate.Get()));
    EXPECT_TRUE(Holds(reclass.Get(), 3, out.Get()));
    // The remap text lists from, to and new value for each range, with semicolons between them.
    // The field name stays unaltered here, unlike in the feature conversion, while the final
    // "true" is set by the import.
    EXPECT_EQ(Settings(reclass.Get(), 5), (Params{{TextOf(intermediate.Get()), false},
                                                  {"VALUE", false},
                                                  {"0 10 1;10 90 2", true},
                                                  {TextOf(out.Get()), true},
                                                  {"true", true}}));
  }
}

TEST_F(ImportToolsTest, ALayerTypeAfterTheTableStillChainsWithAnEmptyRemap) {
  std::string table = E("MDRECLASSTABLE", {Break("0", "10", "", "1")});
  // The same settings in the other order. The layer type alone decides on the second tool, but the
  // table has already gone by unread.
  auto model = ImportOk(Model({ProcessNode("MDSLOPE", "elev", "out", {table, E("LAYERTYPE", "INTEGERGRID")})}));
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Slope_ka", "Reclassify_ka"}));
  auto reclass = Only(model.Get(), "Reclassify_ka");
  EXPECT_FALSE(ParameterValue(reclass.Get(), 2));
  // The remap counts as altered although it has no value.
  EXPECT_TRUE(Altered(reclass.Get(), 2));
}

TEST_F(ImportToolsTest, IntermediatePathsKeepThirteenCharacters) {
  // One name has 12 characters and the other 13. The name is cut to 12 before the number is added,
  // so both give abcdefghijkl1, which is 13 long. Only the path is cut: the variable keeps the
  // full name and is still found by it.
  for (const char* name : {"abcdefghijkl", "abcdefghijklm"}) {
    auto model = ImportOk(Model({ProcessNode("MDASPECT", "elev", name, {E("LAYERTYPE", "INTEGERGRID")})}));
    auto outputs = VariablesNamed(model.Get(), name);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(TextOf(outputs[1].Get()), std::string(kWorkDir) + "/abcdefghijkl1");
  }
}

TEST_F(ImportToolsTest, ReclassTables) {
  // UNIQUE reads INVALUE, so 5 maps to 1 and the bounds 0 and 10 are not used; placed after the
  // breaks it comes too late and they stay ranges. NODATA is recognised in any case and moves to
  // the end of the text. A text field reads INVALUE as text, and so does an input name that
  // matches no node. A second table replaces the first instead of adding to it.
  struct Case {
    const char* what;
    const char* input;
    std::string table;
    const char* remap;
  } cases[] = {
      {"ranges", "elev", E("MDRECLASSTABLE", {E("RECLASSTYPE", "RANGE"), Break("0", "10", "", "1")}), "0 10 1"},
      {"range by default", "elev", E("MDRECLASSTABLE", {Break("0", "10", "", "1")}), "0 10 1"},
      {"single values", "elev", E("MDRECLASSTABLE", {E("RECLASSTYPE", "UNIQUE"), Break("0", "10", "5", "1")}), "5 1"},
      {"type after the breaks", "elev", E("MDRECLASSTABLE", {Break("0", "10", "5", "1"), E("RECLASSTYPE", "UNIQUE")}),
       "0 10 1"},
      {"no data in lower case", "elev",
       E("MDRECLASSTABLE", {Break("0", "10", "nodata", "9"), Break("1", "2", "", "3")}), "1 2 3;NODATA 9"},
      {"missing items read as 0", "elev", E("MDRECLASSTABLE", {E("MDCLASSBREAK", {E("MAX", "4")})}), "0 4 0"},
      {"text field", "soils", E("MDRECLASSTABLE", {Break("0", "10", "oak", "1"), Break("", "", "NODATA", "2")}),
       "oak 1;NODATA 2"},
      {"no input field", "nosuchinput", E("MDRECLASSTABLE", {Break("0", "10", "oak", "1")}), "oak 1"},
      {"the last table", "elev",
       Join({E("MDRECLASSTABLE", {Break("0", "10", "", "1")}), E("MDRECLASSTABLE", {Break("5", "6", "", "7")})}),
       "5 6 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = ImportOk(Model({ProcessNode("MDRECLASS", c.input, "out", {c.table})}));
    auto p = Only(model.Get(), "Reclassify_ka");
    ASSERT_TRUE(p);
    EXPECT_EQ(ParameterText(p.Get(), 2), c.remap);
    EXPECT_TRUE(ParameterValue(p.Get(), 2).As<IGPKaRemap>()) << "a remap value of the library";
  }
}

TEST_F(ImportToolsTest, AReclassWithoutAnInputHasNoFieldAndReadsNumbers) {
  auto model =
      ImportOk(Model({E("MDRECLASS", {E("OUTPUTLIST", "out"), E("MDRECLASSTABLE", {Break("0", "10", "oak", "1")})})}));
  auto p = Only(model.Get(), "Reclassify_ka");
  ASSERT_TRUE(p);
  EXPECT_FALSE(ParameterValue(p.Get(), 0));
  EXPECT_FALSE(ParameterValue(p.Get(), 1));
  // With no INPUTLIST at all the bounds are read and "oak" is passed over. An input that is named
  // but not found gives "oak 1" for the same break.
  EXPECT_EQ(ParameterText(p.Get(), 2), "0 10 1");
}

TEST_F(ImportToolsTest, BuffersMeasureDistanceThenReclassify) {
  // Two distance ranges that share the bound 100, and a NODATA break with empty bounds.
  std::string table =
      E("MDRECLASSTABLE", {Break("0", "100", "", "1"), Break("100", "200", "", "2"), Break("", "", "NODATA", "0")});
  // The table comes before the unit settings and is still converted, so the conversion uses the
  // units known once the whole node has been read. Without the flag, or with equal units, the
  // bounds stay as written; without a table the Reclassify step remains, with an empty remap.
  struct Case {
    const char* what;
    std::initializer_list<std::string> settings;
    const char* remap;  // none: checked by number
  } cases[] = {
      {"feet into metres", {table, E("CONVERTUNITS", "TRUE"), E("UNITSTYPE", "Feet")}, nullptr},
      {"not converted", {table, E("UNITSTYPE", "Feet")}, "0 100 1;100 200 2;NODATA 0"},
      {"same units", {table, E("CONVERTUNITS", "true"), E("UNITSTYPE", "Meters")}, "0 100 1;100 200 2;NODATA 0"},
      {"no table", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = ImportOk(Model({ProcessNode("MDBUFFER", "elev", "out", c.settings)}));
    EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"EucDistance_ka", "Reclassify_ka"}));
    auto outputs = VariablesNamed(model.Get(), "out");
    ASSERT_EQ(outputs.size(), 2u);
    auto distance = Only(model.Get(), "EucDistance_ka");
    EXPECT_TRUE(Holds(distance.Get(), 0, Var(model.Get(), "elev").Get()));
    // The distance goes to the intermediate, which has the output's name and its path with 1
    // added. Reclassify reads that and writes the real output.
    EXPECT_TRUE(Holds(distance.Get(), 1, outputs[1].Get()));
    EXPECT_EQ(TextOf(outputs[1].Get()), kOut + "1");
    auto reclass = Only(model.Get(), "Reclassify_ka");
    EXPECT_TRUE(Holds(reclass.Get(), 0, outputs[1].Get()));
    EXPECT_TRUE(Holds(reclass.Get(), 3, outputs[0].Get()));
    if (c.remap) {
      EXPECT_EQ(ParameterText(reclass.Get(), 2), c.remap);
      continue;
    }
    // Both bounds of every range in metres; the NoData mapping stays.
    auto remap = ParameterValue(reclass.Get(), 2).As<IGPKaRemap>();
    ASSERT_TRUE(remap);
    ComPtr<IRemap> held;
    remap->get_Remap(held.Put());
    // The converted bounds are read as numbers, since the exact digits of their text form are not
    // what matters here.
    auto numbers = held.As<INumberRemap>();
    ASSERT_TRUE(numbers);
    LONG count = 0;
    remap->get_Count(&count);
    // The count covers the two ranges only. The NoData mapping is kept apart from them and read
    // through QueryNoData.
    ASSERT_EQ(count, 2);
    // 100 feet are 30.48 metres and 200 feet are 60.96. The shared bound has to be converted on
    // both sides, or a gap or an overlap would appear between the ranges.
    const double expected[2][2] = {{0, 30.48}, {30.48, 60.96}};
    for (LONG i = 0; i < 2; ++i) {
      double from = -1, to = -1;
      LONG value = -1;
      VARIANT_BOOL toNoData = VARIANT_TRUE;
      ASSERT_EQ(numbers->QueryRecord(i, &from, &to, &value, &toNoData), S_OK);
      EXPECT_NEAR(from, expected[i][0], 1e-9);
      EXPECT_NEAR(to, expected[i][1], 1e-9);
      EXPECT_EQ(value, i + 1);
    }
    // Both start at values the checks reject, so a call that wrote nothing would fail the test.
    VARIANT_BOOL mapped = VARIANT_FALSE;
    LONG noData = -1;
    remap->QueryNoData(&mapped, &noData);
    EXPECT_TRUE(mapped);
    EXPECT_EQ(noData, 0);
  }
}

TEST_F(ImportToolsTest, KindsWithoutAnySetting) {
  auto model = ImportOk(Model({ProcessNode("MDASPECT", "elev", "out"), ProcessNode("MDRECLASS", "elev", "out")}));
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Aspect_ka", "Reclassify_ka"}));
  auto aspect = Only(model.Get(), "Aspect_ka");
  EXPECT_TRUE(Holds(aspect.Get(), 1, Var(model.Get(), "out").Get())) << "a float result needs no chain";
  auto reclass = Only(model.Get(), "Reclassify_ka");
  // With no table the remap is empty but still altered, and the field name still comes from the
  // input.
  EXPECT_EQ(Settings(reclass.Get(), 5), (Params{{TextOf(Var(model.Get(), "elev").Get()), false},
                                                {"VALUE", false},
                                                {"", true},
                                                {kOut, true},
                                                {"true", true}}));
  // Two nodes write to the same output and neither needed an intermediate, so the name occurs
  // once.
  EXPECT_EQ(VariablesNamed(model.Get(), "out").size(), 1u);
}

TEST_F(ImportToolsTest, UnknownNodeKindsAndChildrenChangeNothing) {
  // An unknown kind of node, an unknown setting on a known node, and a known setting inside an
  // unknown child. The first builds no tool; the other two build theirs with the values they would
  // have had without the extra.
  auto model = ImportOk(Model({ProcessNode("MDVIEWSHED", "elev", "out", {E("HEIGHT", "3")}),
                               ProcessNode("MDHILLSHADE", "elev", "out", {E("AZIMUTH", "90")}),
                               E("MDCONTOUR", {E("BOGUS", {E("CONTOURINTERVAL", "5")}), E("INPUTLIST", "elev")})}));
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"HillShade_ka", "Contour_ka"}));
  auto contour = Only(model.Get(), "Contour_ka");
  EXPECT_EQ(ParameterText(contour.Get(), 2), "100") << "a setting nested in an unknown child is not read";
  // The AZIMUTH of 90 is not passed on, so the tool's default stays.
  EXPECT_EQ(ParameterText(Only(model.Get(), "HillShade_ka").Get(), 2), "315");
}

}  // namespace
}  // namespace ka::test
