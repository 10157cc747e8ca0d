// The tool catalogue: the built-in document, the parameter positions the
// legacy model builders rely on, and catalogue documents that are refused.
#include <set>

#include "host/model/tool_catalogue.h"
#include "interfaces/kalmeno_ids.h"
#include "model_test_util.h"
#include "support/loaded_module.h"

namespace ka::modeltest {
namespace {

using host::model::BuiltInToolCatalogue;
using host::model::ParseToolCatalogue;
using host::model::ToolCatalogue;

TEST(ToolCatalogue, BuiltInDocumentHoldsTheFifteenTools) {
  std::string error;
  ToolCatalogue parsed;
  // The text is parsed here as well, so that a broken document is reported with the parser's own
  // message before the names are compared.
  ASSERT_TRUE(ParseToolCatalogue(host::model::BuiltInToolCatalogueText(), &parsed, &error)) << error;
  std::set<std::u16string> names;
  // Sets are compared, so the order of the tools does not matter, and both a missing and an
  // additional name fail. A set would hide a name given twice, but the parser refuses such a
  // document.
  for (const auto& t : BuiltInToolCatalogue().tools) names.insert(t.name);
  const std::set<std::u16string> expected = {u"FeatureToRaster_conversion",
                                             u"DEMToRaster_conversion",
                                             u"IDW_ka",
                                             u"Spline_ka",
                                             u"Slope_ka",
                                             u"Aspect_ka",
                                             u"HillShade_ka",
                                             u"Contour_ka",
                                             u"Reclassify_ka",
                                             u"EucDistance_ka",
                                             u"Plus_ka",
                                             u"Minus_ka",
                                             u"Times_ka",
                                             u"Divide_ka",
                                             u"WeightedOverlay_ka"};
  EXPECT_EQ(names, expected);
}

// One row ties an index to the parameter expected there. Builders set parameters by number, so
// inserting or moving one in the catalogue would send their values to the wrong place without any
// error. A row such as IDW_ka, 4, "power" catches that.
struct Position {
  const char* tool;
  LONG index;
  const char* name;
  LONG direction;
  const char* type;  // the first type name
};

// Every position a builder of the importer sets, with what it must be.
const Position kPositions[] = {
    {"FeatureToRaster_conversion", 0, "in_features", GPParameterDirectionInput, "GPFeatureLayer"},
    {"FeatureToRaster_conversion", 1, "field", GPParameterDirectionInput, "Field"},
    {"FeatureToRaster_conversion", 2, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"DEMToRaster_conversion", 0, "in_dem_file", GPParameterDirectionInput, "DEFile"},
    {"DEMToRaster_conversion", 1, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"IDW_ka", 0, "in_point_features", GPParameterDirectionInput, "GPFeatureLayer"},
    {"IDW_ka", 1, "z_field", GPParameterDirectionInput, "Field"},
    {"IDW_ka", 2, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"IDW_ka", 4, "power", GPParameterDirectionInput, "GPDouble"},
    {"IDW_ka", 5, "search_radius", GPParameterDirectionInput, "GPKaRadius"},
    {"Spline_ka", 2, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"Spline_ka", 4, "spline_type", GPParameterDirectionInput, "GPString"},
    {"Spline_ka", 5, "weight", GPParameterDirectionInput, "GPDouble"},
    {"Spline_ka", 6, "number_points", GPParameterDirectionInput, "GPLong"},
    {"Slope_ka", 0, "in_raster", GPParameterDirectionInput, "GPRasterLayer"},
    {"Slope_ka", 1, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"Slope_ka", 2, "output_measurement", GPParameterDirectionInput, "GPString"},
    {"Slope_ka", 3, "z_factor", GPParameterDirectionInput, "GPDouble"},
    {"Aspect_ka", 1, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"HillShade_ka", 1, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"Contour_ka", 1, "out_polyline_features", GPParameterDirectionOutput, "DEFeatureClass"},
    {"Contour_ka", 2, "contour_interval", GPParameterDirectionInput, "GPDouble"},
    {"Contour_ka", 3, "base_contour", GPParameterDirectionInput, "GPDouble"},
    {"Reclassify_ka", 1, "reclass_field", GPParameterDirectionInput, "Field"},
    {"Reclassify_ka", 2, "remap", GPParameterDirectionInput, "GPKaRemap"},
    {"Reclassify_ka", 3, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"Reclassify_ka", 4, "missing_values_to_nodata", GPParameterDirectionInput, "GPBoolean"},
    {"EucDistance_ka", 1, "out_distance_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"Plus_ka", 2, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"Minus_ka", 2, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"Times_ka", 1, "in_raster_or_constant2", GPParameterDirectionInput, "GPRasterLayer"},
    {"Times_ka", 2, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"Divide_ka", 2, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
    {"WeightedOverlay_ka", 0, "in_weighted_overlay_table", GPParameterDirectionInput, "GPKaWeightedOverlayTable"},
    {"WeightedOverlay_ka", 1, "out_raster", GPParameterDirectionOutput, "DERasterDataset"},
};

TEST(ToolCatalogue, ParameterPositionsLandOnTheRightParameters) {
  for (const Position& p : kPositions) {
    const auto* tool = BuiltInToolCatalogue().Find(Utf8ToUtf16(p.tool));
    // These two checks stop the test instead of going on, because the lines after them use the
    // tool pointer and index into its parameters.
    ASSERT_NE(tool, nullptr) << p.tool;
    // The index must be below the count: position 5 of IDW_ka needs at least six parameters.
    ASSERT_LT(static_cast<std::size_t>(p.index), tool->parameters.size()) << p.tool << " " << p.index;
    const auto& param = tool->parameters[static_cast<std::size_t>(p.index)];
    EXPECT_EQ(Utf16ToUtf8(param.name), p.name) << p.tool << " " << p.index;
    EXPECT_EQ(param.direction, p.direction) << p.tool << " " << p.index;
    // A parameter may take several types, and just the first is compared. The order of the type
    // names in the document therefore matters, while types added after the first do not disturb
    // this test.
    EXPECT_EQ(Utf16ToUtf8(param.typeNames.front()), p.type) << p.tool << " " << p.index;
  }
}

// Output data parameters hold a planned output, so that an intermediate
// variable can take its path from them.
TEST(ToolCatalogue, EveryOutputParameterHoldsAPlannedOutput) {
  for (const auto& t : BuiltInToolCatalogue().tools) {
    // The catalogue entry tells which parameters are outputs, and the tool object made from it is
    // asked for their defaults. Both use the same index, so the positions must agree.
    auto tool = FindTool(Utf16ToUtf8(t.name).c_str());
    for (std::size_t i = 0; i < t.parameters.size(); ++i) {
      if (t.parameters[i].direction != GPParameterDirectionOutput) continue;
      ComPtr<IGPValue> v;
      EXPECT_EQ(tool->get_ParameterDefault(static_cast<LONG>(i), v.Put()), S_OK) << Utf16ToUtf8(t.name);
      // Success alone would not do: the default must also be a data element, as that is what
      // carries a path.
      EXPECT_TRUE(QueryAs<IDataElement>(v.Get())) << Utf16ToUtf8(t.name) << " " << i;
    }
  }
}

// With the library loaded its types serve the parameters that take them.
class CatalogueWithLibrary : public test::ModuleTest {};

TEST_F(CatalogueWithLibrary, LibraryTypesAreMadeThroughItsFactory) {
  auto reclassify = NewProcess("Reclassify_ka");
  ComPtr<IGPDataType> type;
  // Position 2 is the remap, whose type the library supplies. If its factory were not reached,
  // there would be no such type to hand out and the name below could not match.
  ASSERT_EQ(ParameterOf(reclassify.Get(), 2)->get_DataType(type.Put()), S_OK);
  Bstr name;
  type->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "GPKaRemap");
  auto idw = NewProcess("IDW_ka");
  // Positions 3 and 4 of this tool are the cell size and the power. Their defaults are read back
  // as text, so the 2 is compared as a string and not as a number.
  EXPECT_EQ(TextOf(ValueOf(idw.Get(), 3).Get()), "MAXOF") << "the cell size default";
  EXPECT_EQ(TextOf(ValueOf(idw.Get(), 4).Get()), "2");
}

TEST(ToolCatalogue, RefusesDocumentsThatAreNoCatalogue) {
  // The first two fail as whole documents: one is no XML, the other has the wrong root. The rest
  // each break one rule: a tool without a name, two tools with the same name, a parameter without
  // a name, one without a type, and one with an unknown direction.
  const char* bad[] = {
      "not xml",
      "<Tools/>",
      "<ToolCatalogue><Tool/></ToolCatalogue>",
      "<ToolCatalogue><Tool name='a'/><Tool name='a'/></ToolCatalogue>",
      "<ToolCatalogue><Tool name='a'><Parameter type='GPLong'/></Tool></ToolCatalogue>",
      "<ToolCatalogue><Tool name='a'><Parameter name='p'/></Tool></ToolCatalogue>",
      "<ToolCatalogue><Tool name='a'><Parameter name='p' type='GPLong' direction='sideways'/></Tool></ToolCatalogue>",
  };
  for (const char* doc : bad) {
    // A new catalogue and a new message for each document, so that a text left from the one before
    // cannot pass for this one's error.
    ToolCatalogue c;
    std::string error;
    EXPECT_FALSE(ParseToolCatalogue(doc, &c, &error)) << doc;
    EXPECT_FALSE(error.empty()) << doc;
  }
  ToolCatalogue c;
  std::string error;
  // The counterpart that must pass, so that the refusals above do not come from a parser that
  // refuses everything. It gives no direction, which shows that the attribute may be left out,
  // though a wrong one is refused.
  ASSERT_TRUE(ParseToolCatalogue(
      "<ToolCatalogue><Tool name='a'><Parameter name='p' type='GPLong|GPDouble' default='3'/></Tool></ToolCatalogue>",
      &c, &error))
      << error;
  ASSERT_EQ(c.tools.size(), 1u);
  // The bar separates alternatives: "GPLong|GPDouble" becomes two type names.
  EXPECT_EQ(c.tools[0].parameters[0].typeNames.size(), 2u);
  // Whether a default was given is kept as a flag of its own beside the parameter's types.
  EXPECT_TRUE(c.tools[0].parameters[0].hasDefault);
}

}  // namespace
}  // namespace ka::modeltest
