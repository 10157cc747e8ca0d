// Data nodes, layers, fields and environments of imported models: what the
// host model holds after an import of the corpus documents.
#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "import_support.h"
#include "platform/creation.h"

namespace ka::test {
namespace {

// The helpers here ask an object for the interface they need and return a neutral value when it is
// not there: null, an empty string, false or -1. A test therefore fails on a comparison instead of
// crashing, but it must first assert that the object exists wherever the neutral value is also the
// expected one.
class ImportModelTest : public ImportTest {
 protected:
  // The element a data variable's layer shows.
  static ComPtr<IDataElement> ShownElement(IGPModelVariable* variable) {
    ComPtr<IDataElement> element;
    if (auto layer = QueryAs<IGPLayerAccess>(VariableValue(variable).Get())) layer->get_DataElement(element.Put());
    return element;
  }
  // Empty both for an object that is no data element and for an element without a path.
  static std::string PathOf(IUnknown* element) {
    Bstr path;
    if (auto e = QueryAs<IDataElement>(element)) e->get_CatalogPath(path.Out());
    return path.Utf8();
  }
  static ComPtr<IUnknown> FirstChild(IUnknown* element) {
    ComPtr<IArray> children;
    ComPtr<IUnknown> child;
    if (auto e = QueryAs<IDataElementEdit>(element)) e->get_Children(children.Put());
    if (children) children->get_Element(0, child.Put());
    return child;
  }
  // The second argument chooses the flag: true reads the dataset flag, false the element flag.
  static bool Flag(IUnknown* element, bool dataset) {
    VARIANT_BOOL f = VARIANT_FALSE;
    if (auto e = QueryAs<IDataElementEdit>(element)) dataset ? e->get_DatasetFlag(&f) : e->get_ElementFlag(&f);
    return f != VARIANT_FALSE;
  }
  // The start value -1 stays when the element is no feature class, so a wrong kind of element
  // cannot pass for one of the geometry codes.
  static LONG Geometry(IUnknown* element) {
    LONG code = -1;
    if (auto fc = QueryAs<IDEFeatureClassEdit>(element)) fc->get_GeometryCode(&code);
    return code;
  }
  static std::vector<std::pair<std::string, LONG>> FieldsOf(IUnknown* element) {
    std::vector<std::pair<std::string, LONG>> r;
    ComPtr<IFields> fields;
    if (auto e = QueryAs<IDataElementEdit>(element)) e->get_Fields(fields.Put());
    LONG n = 0;
    if (fields) fields->get_FieldCount(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGPField> f;
      fields->get_Field(i, f.Put());
      Bstr name;
      LONG type = -1;
      if (f) {
        f->get_Name(name.Out());
        f->get_Type(&type);
      }
      // A field that cannot be fetched is still added, as an empty name with type -1, so the list
      // keeps the length the field collection reports.
      r.emplace_back(name.Utf8(), type);
    }
    return r;
  }
  static ComPtr<IGPLayerLookup> MakeHostLookup() {
    ComPtr<IGPLayerLookup> lookup;
    EXPECT_EQ(CreateAndRun(CLSID_GPUtilities, &lookup), S_OK);
    return lookup;
  }
  // Reports a wrong count but lets the test go on. The result is null when no variable has the
  // name, and the first one when several do.
  ComPtr<IGPModelVariable> OnlyVariable(IGPModel* model, std::string_view name) {
    auto v = VariablesNamed(model, name);
    EXPECT_EQ(v.size(), 1u) << name;
    return v.empty() ? ComPtr<IGPModelVariable>() : v[0];
  }
};

std::string Layer(std::initializer_list<std::string> children) { return E("MDLAYER", children); }
// The order of the arguments is also the order in the environment text: 0, 0, 600, 300 is expected
// back as "0 0 600 300".
std::string Extent(const char* xmin, const char* ymin, const char* xmax, const char* ymax) {
  return E("MDEXTENT", {E("XMIN", xmin), E("YMIN", ymin), E("XMAX", xmax), E("YMAX", ymax)});
}

TEST_F(ImportModelTest, TheWorkDirectorySetsBothWorkspaces) {
  auto model = ImportOk(Doc({Head()}));
  auto list = ModelEnvironments(model.Get());
  EXPECT_EQ(EnvironmentText(list.Get(), u"workspace"), kWorkDir);
  EXPECT_EQ(EnvironmentText(list.Get(), u"scratchWorkspace"), kWorkDir);
  ComPtr<IGPEnvironment> workspace;
  list->FindEnvironment(Bstr(u"workspace").Get(), workspace.Put());
  ASSERT_TRUE(workspace);
  // Starts as the opposite of the expected value, so the check cannot pass if the call leaves it
  // untouched.
  VARIANT_BOOL follows = VARIANT_TRUE;
  workspace->get_FollowsDefault(&follows);
  EXPECT_EQ(follows, VARIANT_FALSE) << "an updated setting no longer follows the default";
}

TEST_F(ImportModelTest, ModelEnvironmentSettings) {
  struct Case {
    const char* what;
    // A size of 25 counts only when a CELLSIZETYPE element is there as well, even an empty one;
    // without it the setting falls back to "MAXOF". The type words are read in any case, as
    // "minof" shows, and of two extents the later one replaces the earlier.
    std::string env;
    const char* cellSize;
    const char* extent;
  } cases[] = {
      {"nothing given", E("MDSPATIALENV", ""), "MAXOF", "MAXOF"},
      {"explicit size", E("MDSPATIALENV", {E("CELLSIZE", "25"), E("CELLSIZETYPE", "")}), "25", "MAXOF"},
      {"size without type", E("MDSPATIALENV", {E("CELLSIZE", "25")}), "MAXOF", "MAXOF"},
      {"minimum of inputs", E("MDSPATIALENV", {E("CELLSIZETYPE", "minof"), E("EXTENTTYPE", "MINOF")}), "MINOF",
       "MINOF"},
      {"explicit extent, the later one",
       E("MDSPATIALENV", {E("EXTENTTYPE", "AS SPECIFIED"), Extent("1", "2", "3", "4"), Extent("0", "0", "600", "300")}),
       "MAXOF", "0 0 600 300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new model for each case, so no setting can carry over from the one before.
    auto model = ImportOk(Doc({Head(), c.env}));
    auto list = ModelEnvironments(model.Get());
    EXPECT_EQ(EnvironmentText(list.Get(), u"cellSize"), c.cellSize);
    EXPECT_EQ(EnvironmentText(list.Get(), u"extent"), c.extent);
  }
}

TEST_F(ImportModelTest, GridLayersBecomeRasterDatasetsWithOneBand) {
  auto model =
      ImportOk(Doc({Head(), E("MDNODELIST", {GridNode("elev", "FLOATGRID"), GridNode("zones", "integergrid")})}));
  for (const char* name : {"elev", "zones"}) {
    SCOPED_TRACE(name);
    auto variable = OnlyVariable(model.Get(), name);
    ASSERT_TRUE(variable);
    EXPECT_FALSE(Derived(variable.Get()));
    ComPtr<IGPDataType> type;
    variable->VariableDataType(type.Put());
    EXPECT_TRUE(type) << "the variable takes its layer's data type";
    auto dataset = ShownElement(variable.Get());
    ASSERT_TRUE(dataset);
    // The file name is placed inside the work directory, so "elev" ends in "/elev_file" there.
    EXPECT_EQ(PathOf(dataset.Get()), std::string(kWorkDir) + "/" + name + "_file");
    EXPECT_TRUE(Flag(dataset.Get(), false));
    EXPECT_TRUE(Flag(dataset.Get(), true));
    auto raster = dataset.As<IDERasterDatasetEdit>();
    ASSERT_TRUE(raster);
    Bstr format;
    LONG property = 0;
    raster->get_Format(format.Out());
    raster->get_IntegerProperty(&property);
    EXPECT_EQ(format.Utf8(), "GRID");
    EXPECT_EQ(property, 1);

    auto band = FirstChild(dataset.Get());
    ASSERT_TRUE(band);
    // The band has no path of its own; it repeats that of its dataset.
    EXPECT_EQ(PathOf(band.Get()), PathOf(dataset.Get()));
    EXPECT_TRUE(Flag(band.Get(), false));
    auto b = band.As<IDERasterBandEdit>();
    ASSERT_TRUE(b);
    double w = 0, h = 0;
    LONG columns = 0, rows = 0;
    VARIANT_BOOL integer = VARIANT_FALSE;
    b->get_CellSize(&w, &h);
    b->get_ColumnCount(&columns);
    b->get_RowCount(&rows);
    b->get_IntegerValued(&integer);
    EXPECT_EQ(w, 30.0);
    EXPECT_EQ(h, 30.0);
    // The counts follow from the extent and the cell size: 20 columns and 10 rows of 30 units
    // cover 600 by 300.
    EXPECT_EQ(columns, 20);
    EXPECT_EQ(rows, 10);
    // "zones" was declared as "integergrid" in lower case and must still be recognised, while
    // "elev" as a FLOATGRID must not be marked as integer.
    EXPECT_EQ(integer != VARIANT_FALSE, std::string(name) == "zones");
    // The node's field is the band's one field.
    EXPECT_EQ(FieldsOf(band.Get()), (std::vector<std::pair<std::string, LONG>>{{"VALUE", GPFieldTypeInteger}}));
  }
}

TEST_F(ImportModelTest, AZeroCellSizeGivesNoCounts) {
  // The layer has an extent of 600 by 300 but no cell size, so the column and row counts would
  // need a division by zero.
  auto model = ImportOk(
      Doc({Head(), E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "g"), Layer({E("LAYERTYPE", "FLOATGRID"),
                                                                             Extent("0", "0", "600", "300")})})})}));
  auto band = FirstChild(ShownElement(OnlyVariable(model.Get(), "g").Get()).Get());
  auto b = band.As<IDERasterBandEdit>();
  ASSERT_TRUE(b);
  // Starting from -1 shows that the zeros checked below were really returned by the band.
  LONG columns = -1, rows = -1;
  b->get_ColumnCount(&columns);
  b->get_RowCount(&rows);
  EXPECT_EQ(columns, 0);
  EXPECT_EQ(rows, 0);
}

TEST_F(ImportModelTest, OtherLayersBecomeFeatureClasses) {
  // The type word is read in any case, and an empty or missing LAYERTYPE counts as a polygon
  // layer.
  struct Case {
    std::string layerType;
    LONG geometry;
  } cases[] = {{E("LAYERTYPE", "LINE"), GPGeometryPolyline},
               {E("LAYERTYPE", "point"), GPGeometryPoint},
               {E("LAYERTYPE", "POLYGON"), GPGeometryPolygon},
               {E("LAYERTYPE", ""), GPGeometryPolygon},
               {"", GPGeometryPolygon}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layerType);
    auto model = ImportOk(Doc(
        {Head(), E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "roads"), Layer({E("NAME", "roads"), c.layerType})})})}));
    auto fc = ShownElement(OnlyVariable(model.Get(), "roads").Get());
    ASSERT_TRUE(fc);
    EXPECT_EQ(Geometry(fc.Get()), c.geometry);
    // No file name: the layer's name inside the work directory.
    EXPECT_EQ(PathOf(fc.Get()), std::string(kWorkDir) + "/roads");
    EXPECT_TRUE(Flag(fc.Get(), false));
  }
}

TEST_F(ImportModelTest, FieldsOfDerivedLayersComeFromTheirFieldList) {
  // The children of the list are read as fields whatever their tag, so "ANYTAG" must give field B
  // like the others.
  std::string list = E("MDFIELDLIST", {E("MDFIELD", {E("FIELDNAME", "A"), E("FIELDTYPE", "FLOAT")}),
                                       E("ANYTAG", {E("FIELDNAME", "B"), E("FIELDTYPE", "DATE")}),
                                       E("MDFIELD", {E("FIELDNAME", "C"), E("FIELDTYPE", "STRING")})});
  std::string field = E("MDFIELD", {E("FIELDNAME", "ONLY"), E("FIELDTYPE", "INTEGER")});
  // All three layers carry the same list and differ in what could take its place. "own" has a
  // field on its node and is not derived, so that field wins; "derived" has the field too, but the
  // list wins; "nofield" has no field, so the list is used although the layer is not derived.
  auto model = ImportOk(Doc(
      {Head(), E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "own"), field, Layer({E("LAYERTYPE", "POINT"), list})}),
                                E("MDLAYERNODE", {E("NAME", "derived"), field,
                                                  Layer({E("LAYERTYPE", "POINT"), E("DERIVED", "true"), list})}),
                                E("MDLAYERNODE", {E("NAME", "nofield"), Layer({E("LAYERTYPE", "POINT"), list})})})}));
  using Fields = std::vector<std::pair<std::string, LONG>>;
  EXPECT_EQ(FieldsOf(ShownElement(OnlyVariable(model.Get(), "own").Get()).Get()),
            (Fields{{"ONLY", GPFieldTypeInteger}}));
  // FLOAT in the document becomes the double type of the host, and the fields keep the order of
  // the list.
  Fields all{{"A", GPFieldTypeDouble}, {"B", GPFieldTypeDate}, {"C", GPFieldTypeString}};
  EXPECT_EQ(FieldsOf(ShownElement(OnlyVariable(model.Get(), "derived").Get()).Get()), all);
  EXPECT_EQ(FieldsOf(ShownElement(OnlyVariable(model.Get(), "nofield").Get()).Get()), all);
}

TEST_F(ImportModelTest, UnknownLayersAndMissingLayersLeaveTheVariableEmpty) {
  // Three ways to end without a value: a layer of unknown type, a node with a file name but no
  // layer, and derived data with neither. Each still makes its variable.
  auto model =
      ImportOk(Doc({Head(), E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "u"), Layer({E("LAYERTYPE", "Unknown")})}),
                                             E("MDLAYERNODE", {E("NAME", "none"), E("FILENAME", "x")}),
                                             E("MDDERIVEDDATA", {E("NAME", "d")})})}));
  for (const char* name : {"u", "none", "d"}) {
    auto v = OnlyVariable(model.Get(), name);
    ASSERT_TRUE(v);
    EXPECT_FALSE(VariableValue(v.Get())) << name;
  }
  // The derived mark comes from the kind of node and does not depend on the variable having a
  // value.
  EXPECT_TRUE(Derived(OnlyVariable(model.Get(), "d").Get()));
}

TEST_F(ImportModelTest, ElevationNodesHoldAFile) {
  auto model = ImportOk(
      Doc({Head(), E("MDNODELIST", {E("MDDEMNODE", {E("NAME", "dem"), E("MDDEM", {E("FILE", "/dems/site.dem")})}),
                                    E("MDDEMNODE", {E("NAME", "nofile"), E("MDDEM", "")})})}));
  auto file = VariableValue(OnlyVariable(model.Get(), "dem").Get());
  ASSERT_TRUE(file);
  EXPECT_EQ(PathOf(file.Get()), "/dems/site.dem");
  EXPECT_TRUE(Flag(file.Get(), false));
  // An MDDEM without a file still gives a file element. The ASSERT matters here, because PathOf
  // would return the same empty string for a missing value.
  auto empty = VariableValue(OnlyVariable(model.Get(), "nofile").Get());
  ASSERT_TRUE(empty);
  EXPECT_EQ(PathOf(empty.Get()), "");
}

TEST_F(ImportModelTest, DerivedDataHoldsItsDatasetAndLendsItsEnvironmentsToItsProducer) {
  // Neither "explicit" nor "x" names a rule such as MINOF, so the given size and extent are the
  // ones that count.
  std::string env = E("MDSPATIALENV", {E("CELLSIZE", "10"), E("CELLSIZETYPE", "explicit"), E("EXTENTTYPE", "x"),
                                       Extent("0", "0", "100", "50")});
  std::string derived =
      E("MDDERIVEDDATA", {E("NAME", "shade"), E("FILENAME", "shade"),
                          Layer({E("NAME", "shade"), E("LAYERTYPE", "FLOATGRID"), E("CELLSIZE", "10")}), env});
  // The model's own cell size is MINOF, so the "10" expected of the producer can come only from
  // the derived data.
  auto model = ImportOk(Doc(
      {Head(), E("MDSPATIALENV", {E("CELLSIZETYPE", "MINOF")}),
       E("MDNODELIST", {GridNode("elev"), derived, DerivedNode("other"), ProcessNode("MDHILLSHADE", "elev", "shade"),
                        ProcessNode("MDHILLSHADE", "elev", "other"), ProcessNode("MDHILLSHADE", "shade", "other")})}));
  auto shade = OnlyVariable(model.Get(), "shade");
  ASSERT_TRUE(shade);
  EXPECT_TRUE(Derived(shade.Get()));
  auto value = VariableValue(shade.Get());
  EXPECT_TRUE(value.As<IDataElement>()) << "derived data holds the data element, not the layer";
  EXPECT_FALSE(value.As<IGPLayerAccess>());
  EXPECT_EQ(PathOf(value.Get()), std::string(kWorkDir) + "/shade");

  auto processes = ProcessesOf(model.Get(), "HillShade_ka");
  // The processes are expected in document order: the first writes "shade", the second only reads
  // "elev" and writes "other", the third reads "shade". The indexes below rely on this.
  ASSERT_EQ(processes.size(), 3u);
  auto writer = ProcessEnvironments(processes[0].Get());
  EXPECT_EQ(EnvironmentText(writer.Get(), u"cellSize"), "10");
  EXPECT_EQ(EnvironmentText(writer.Get(), u"extent"), "0 0 100 50");
  // The derived data sets no workspace, so this value shows that the producer's list was filled
  // from the model before the data's own settings were put over it.
  EXPECT_EQ(EnvironmentText(writer.Get(), u"workspace"), kWorkDir) << "the model's settings come first";
  // A process that writes other data, or only reads this data, keeps its
  // own (empty) list.
  for (int i : {1, 2}) {
    auto list = ProcessEnvironments(processes[i].Get());
    EXPECT_EQ(EnvironmentText(list.Get(), u"cellSize"), "<none>");
  }
}

TEST_F(ImportModelTest, MapLayersOfTheSessionStandForTheirDescription) {
  auto lookup = MakeHostLookup();
  ASSERT_TRUE(lookup);
  ComPtr<IUnknown> known;
  ASSERT_EQ(CoCreateInstance(CLSID_GPFeatureLayer, nullptr, CLSCTX_ALL, IUnknown::iid, known.PutVoid()), S_OK);
  Bstr name(u"Rivers on the map");
  // Registered under the name that the layer inside the document carries, not under the name of
  // its node, "rivers".
  ASSERT_EQ(lookup->PutMapLayer(name.Get(), known.Get()), S_OK);
  auto model = ImportOk(
      Doc({Head(), E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "rivers"),
                                                      Layer({E("NAME", "Rivers on the map"),
                                                             E("LAYERTYPE", "FLOATGRID"), E("CELLSIZE", "5")})})})}));
  // Taken back before the checks, so that the layer does not stay registered for other users of
  // the lookup when a check fails.
  lookup->PutMapLayer(name.Get(), nullptr);
  auto value = VariableValue(OnlyVariable(model.Get(), "rivers").Get());
  // The value must be the registered object itself. The document describes a FLOATGRID, while the
  // object is a feature layer, so LAYERTYPE and CELLSIZE after the name had no say.
  EXPECT_TRUE(value && SameObject(value.Get(), known.Get())) << "later children are not read";
}

TEST_F(ImportModelTest, InputFieldsComeFromTheInputsDataNode) {
  // Each conversion reads from a different point layer: one with a DATE field, one with a
  // CHARACTER field and one without any field.
  auto model = ImportOk(Doc(
      {Head(), E("MDNODELIST",
                 {GridNode("dated", "POINT", "DATE"), GridNode("texts", "POINT", "CHARACTER"),
                  E("MDLAYERNODE", {E("NAME", "plain"), Layer({E("LAYERTYPE", "POINT")})}), DerivedNode("o1"),
                  DerivedNode("o2"), DerivedNode("o3"), ProcessNode("MDDATACONVERSION", "dated", "o1"),
                  ProcessNode("MDDATACONVERSION", "texts", "o2"), ProcessNode("MDDATACONVERSION", "plain", "o3")})}));
  auto conversions = ProcessesOf(model.Get(), "FeatureToRaster_conversion");
  ASSERT_EQ(conversions.size(), 3u);
  // CHARACTER becomes the string type. "plain" has no field to offer, so its conversion still gets
  // a field object, of string type and with an empty name.
  LONG expected[] = {GPFieldTypeDate, GPFieldTypeString, GPFieldTypeString};
  const char* names[] = {"VALUE", "VALUE", ""};
  for (int i = 0; i < 3; ++i) {
    // Parameter 1 holds the input field. The ASSERT stops the test when it is missing, because the
    // lines below call it directly.
    auto field = ParameterValue(conversions[i].Get(), 1).As<IGPField>();
    ASSERT_TRUE(field) << i;
    LONG type = -1;
    Bstr name;
    field->get_Type(&type);
    field->get_Name(name.Out());
    EXPECT_EQ(type, expected[i]) << i;
    EXPECT_EQ(name.Utf8(), names[i]) << i;
  }
}

}  // namespace
}  // namespace ka::test
