// The model document: load(save(model)) gives an equal model, for models
// built by hand and by the legacy importer; hostile documents are refused
// with a reason; files are written aside.
#include <filesystem>
#include <fstream>

#include "framework/host_tables.h"
#include "host/model/model_document.h"
#include "host/model/model_values.h"
#include "interfaces/ka_import.h"
#include "interfaces/kalmeno_ids.h"
#include "model_test_util.h"
#include "platform/variant.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"
#include "support/temp_folder.h"

namespace ka::modeltest {
namespace {

using host::model::LoadModelString;
using host::model::ModelsEqual;
using host::model::SaveModelString;

// Saves the model to text and loads that text into a new model. The checks here record a failure
// without stopping the test, so the result can be null and callers test it before use. When
// loading fails, the reason and the whole document are printed, and the text still goes out
// through first.
ComPtr<IGPModel> RoundTrip(IGPModel* model, std::string* first = nullptr) {
  std::string xml;
  EXPECT_EQ(SaveModelString(model, &xml), S_OK);
  ComPtr<IGPModel> back;
  std::string why;
  EXPECT_EQ(LoadModelString(xml, back.Put(), &why), S_OK) << why << "\n" << xml;
  if (first) *first = xml;
  return back;
}

// Gives the element as its bare IUnknown, which suits identity comparisons. Callers query it for
// the process or variable interface they expect at that position.
ComPtr<IUnknown> ElementAt(IGPModel* m, LONG i) {
  ComPtr<IUnknown> e;
  EXPECT_EQ(m->get_Element(i, e.Put()), S_OK);
  return e;
}

// A legacy raster as the importer describes it: a layer showing a dataset
// with one band, all told without the disk.
ComPtr<IGPValue> LegacyRasterLayer() {
  // The band goes through two interfaces of one object: band for the raster figures, bandEdit for
  // the data element part. Both change the same band.
  auto band = New<IDERasterBandEdit>(CLSID_DERasterBand);
  auto bandEdit = QueryAs<IDataElementEdit>(band.Get());
  bandEdit->put_CatalogPath(B("/work/elev").Get());
  bandEdit->put_ElementFlag(VARIANT_TRUE);
  band->put_CellSize(30, 30);
  band->put_ColumnCount(20);
  band->put_RowCount(10);
  auto field = New<IGPField>(CLSID_Field);
  field->put_Name(B("VALUE").Get());
  field->put_Type(GPFieldTypeInteger);
  auto fields = New<IFields>(CLSID_Fields);
  fields->AddField(field.Get());
  bandEdit->putref_Fields(fields.Get());
  auto envelope = New<IEnvelope>(CLSID_Envelope);
  // The extent agrees with the cells: 20 columns of 30 make 600 across, 10 rows of 30 make 300 up.
  // The same envelope is given to the dataset below, so band and dataset describe the same area.
  envelope->PutCoords(0, 0, 600, 300);
  QueryAs<IDEGeoDataset>(band.Get())->put_Extent(envelope.Get());

  auto raster = New<IDataElementEdit>(CLSID_DERasterDataset);
  raster->put_CatalogPath(B("/work/elev").Get());
  raster->put_ElementFlag(VARIANT_TRUE);
  raster->put_DatasetFlag(VARIANT_TRUE);
  QueryAs<IDERasterDatasetEdit>(raster.Get())->put_Format(B("GRID").Get());
  QueryAs<IDERasterDatasetEdit>(raster.Get())->put_IntegerProperty(1);
  QueryAs<IDEGeoDataset>(raster.Get())->put_Extent(envelope.Get());
  // The band hangs below the dataset as its child, so a saved layer has to carry three nested
  // levels: layer, dataset, band. The read-back test walks down the same way.
  auto children = New<IArray>(CLSID_Array);
  children->Add(band.Get());
  raster->putref_Children(children.Get());

  auto layer = New<IGPLayerEdit>(CLSID_GPRasterLayer);
  layer->put_LayerName(B("Elevation").Get());
  EXPECT_EQ(QueryAs<IGPLayerAccess>(layer.Get())->putref_DataElement(QueryAs<IDataElement>(raster.Get()).Get()), S_OK);
  return QueryAs<IGPValue>(layer.Get());
}

// Builds the model most tests here share. The order of the AddElement calls fixes the indices the
// tests use: 0 is elev, 1 the Slope_ka process, 2 the slope variable, 3 the variable without a
// value. Adding an element before one of these shifts the checks in HandBuiltModelReadsBackEqual.
ComPtr<IGPModel> HandBuiltModel() {
  auto model = New<IGPModel>(CLSID_GPModel);
  // The name has the characters XML treats as markup: angle brackets, an ampersand and quotes. It
  // comes back whole only if saving escapes them and loading undoes that.
  model->SetModelName(B("Site <model> & \"notes\"").Get());
  ComPtr<IGPEnvironmentList> envs;
  model->ModelEnvironments(envs.Put());
  auto folder = New<IDataElementEdit>(CLSID_DEFolder);
  folder->put_CatalogPath(B("/work").Get());
  auto workspace = New<IGPEnvironment>(CLSID_GPEnvironment);
  workspace->SetEnvironmentName(B("workspace").Get());
  workspace->SetEnvironmentValue(QueryAs<IGPValue>(folder.Get()).Get());
  // Set on this environment and not on the extent below, so the document has one environment where
  // the flag was given explicitly and one where it was left as created.
  workspace->put_FollowsDefault(VARIANT_FALSE);
  envs->PutEnvironment(workspace.Get());
  auto extent = New<IGPExtentEdit>(CLSID_GPExtent);
  auto envelope = New<IEnvelope>(CLSID_Envelope);
  // The four numbers bring a sign, a fraction, a large and a very small magnitude into the
  // document, where they have to survive being written as text and read again.
  envelope->PutCoords(-1.5, 2, 1e6, 3e-7);
  Variant box = Variant::Object(envelope.Get());
  extent->SetExtent(3, &box);
  auto extentEnv = New<IGPEnvironment>(CLSID_GPEnvironment);
  extentEnv->SetEnvironmentName(B("extent").Get());
  extentEnv->SetEnvironmentValue(QueryAs<IGPValue>(extent.Get()).Get());
  envs->PutEnvironment(extentEnv.Get());

  auto elev = NewVariable("elev");
  auto layer = LegacyRasterLayer();
  // The variable takes its data type from the layer itself, so type and value agree by
  // construction.
  ComPtr<IGPDataType> type;
  layer->get_DataType(type.Put());
  elev->SetVariableDataType(type.Get());
  elev->SetVariableValue(layer.Get());
  auto out = NewVariable("slope");
  out->SetDerived(VARIANT_TRUE);
  // The derived variable holds a value of a different class from the layer in elev: one made from
  // a path text alone, with no data element behind it.
  auto planned = New<IGPValue>(CLSID_GPOutputData);
  ComPtr<IGPMessage> message;
  planned->SetAsText(B("/work/slopeout1").Get(), message.Put());
  out->SetVariableValue(planned.Get());
  // Gets neither a type nor a value, so the model also has a variable with nothing to write for
  // its value.
  auto empty = NewVariable("nothing");

  auto slope = NewProcess("Slope_ka");
  // Parameters 0 and 1 receive the variables themselves, not the values inside them. In the
  // document these become references to elements, while the string in parameter 2 has to be
  // written out in place.
  ParameterOf(slope.Get(), 0)->SetParameterValue(QueryAs<IGPValue>(elev.Get()).Get());
  ParameterOf(slope.Get(), 1)->SetParameterValue(QueryAs<IGPValue>(out.Get()).Get());
  ParameterOf(slope.Get(), 1)->SetAltered(VARIANT_TRUE);
  auto text = New<IGPString>(CLSID_GPString);
  text->put_Value(B("PERCENT_RISE").Get());
  ParameterOf(slope.Get(), 2)->SetParameterValue(QueryAs<IGPValue>(text.Get()).Get());
  ParameterOf(slope.Get(), 2)->SetAltered(VARIANT_TRUE);
  // Emptied on purpose: the loaded process must show no value here either, instead of whatever a
  // newly made process might start with.
  ParameterOf(slope.Get(), 3)->SetParameterValue(nullptr);
  ComPtr<IGPEnvironmentList> processEnvs;
  // The process gets the model's environments copied into its own list, so environments occur at
  // both levels of the document.
  slope->ProcessEnvironments(processEnvs.Put());
  processEnvs->CopyEnvironmentsFrom(envs.Get());

  // The process joins before the variable it writes: references go forward.
  model->AddElement(elev.Get());
  model->AddElement(slope.Get());
  model->AddElement(out.Get());
  model->AddElement(empty.Get());
  return model;
}

using ModelDocument = test::LeakChecked<>;

// Checks the round trip in three ways: ModelsEqual compares the two models, single facts are read
// through the interfaces, and a second save must give the same text. The direct reads matter
// because they do not depend on ModelsEqual noticing a difference.
TEST_F(ModelDocument, HandBuiltModelReadsBackEqual) {
  auto model = HandBuiltModel();
  std::string xml;
  auto back = RoundTrip(model.Get(), &xml);
  ASSERT_TRUE(back);
  // Starts as false, so a comparison that returned S_OK without setting the answer would still
  // fail the test.
  bool equal = false;
  ASSERT_EQ(ModelsEqual(model.Get(), back.Get(), &equal), S_OK);
  EXPECT_TRUE(equal) << xml;

  // And what it holds, through the interfaces.
  Bstr name;
  back->get_ModelName(name.Out());
  EXPECT_EQ(name.Utf8(), "Site <model> & \"notes\"");
  LONG count = 0;
  back->get_ElementCount(&count);
  ASSERT_EQ(count, 4);
  auto process = QueryAs<IGPModelProcess>(ElementAt(back.Get(), 1).Get());
  ASSERT_TRUE(process);
  EXPECT_EQ(NameOf(process.Get()), "Slope_ka");
  // Parameter 1 refers to element 2, which stands after the process in the document. The loader
  // therefore has to resolve a reference to an element that comes later, and it must hand over
  // that very object; an equal copy would fail the identity check.
  auto held = ValueOf(process.Get(), 1);
  EXPECT_TRUE(SameIdentity(held.Get(), ElementAt(back.Get(), 2).Get())) << "the parameter holds the model's variable";
  VARIANT_BOOL altered = VARIANT_FALSE;
  ParameterOf(process.Get(), 1)->get_Altered(&altered);
  EXPECT_TRUE(altered);
  EXPECT_EQ(TextOf(ValueOf(process.Get(), 2).Get()), "PERCENT_RISE");
  EXPECT_FALSE(ValueOf(process.Get(), 3)) << "an emptied parameter stays empty";

  auto elev = QueryAs<IGPModelVariable>(ElementAt(back.Get(), 0).Get());
  ComPtr<IGPValue> layer;
  ASSERT_EQ(elev->VariableValue(layer.Put()), S_OK);
  Bstr layerName;
  QueryAs<IGPLayerAccess>(layer.Get())->get_Name(layerName.Out());
  EXPECT_EQ(layerName.Utf8(), "Elevation");
  // From here the test goes down through the layer to its dataset, the dataset's first child and
  // that band's fields. The expected 20 columns and single field are the ones set in
  // LegacyRasterLayer.
  ComPtr<IDataElement> raster;
  ASSERT_EQ(QueryAs<IGPLayerAccess>(layer.Get())->get_DataElement(raster.Put()), S_OK);
  ComPtr<IArray> bands;
  ASSERT_EQ(QueryAs<IDataElementEdit>(raster.Get())->get_Children(bands.Put()), S_OK);
  ComPtr<IUnknown> band;
  ASSERT_EQ(bands->get_Element(0, band.Put()), S_OK);
  LONG columns = 0;
  QueryAs<IDERasterBandEdit>(band.Get())->get_ColumnCount(&columns);
  EXPECT_EQ(columns, 20);
  ComPtr<IFields> fields;
  ASSERT_EQ(QueryAs<IDataElementEdit>(band.Get())->get_Fields(fields.Put()), S_OK);
  LONG fieldCount = 0;
  fields->get_FieldCount(&fieldCount);
  EXPECT_EQ(fieldCount, 1);

  // Saved again, the document is the same text.
  std::string again;
  // Saving the loaded model must reproduce the text exactly, which catches a value that changes
  // form or an order that shifts between two saves even where the models compare equal.
  ASSERT_EQ(SaveModelString(back.Get(), &again), S_OK);
  EXPECT_EQ(again, xml);
}

// A small legacy document whose nodes differ in what they leave out: pts has no extent, elev has
// no FILENAME, and dist has nothing but its name. Cell sizes are given both for the model (25) and
// for the slope data (10), so environments occur at two levels here as well.
const char kImportedDocument[] = R"(<MDDOC><NAME>Imported</NAME><WORKDIR>/data/site</WORKDIR>
    <MDSPATIALENV><CELLSIZE>25</CELLSIZE><CELLSIZETYPE>VALUE</CELLSIZETYPE></MDSPATIALENV>
    <MDNODELIST>
      <MDLAYERNODE><NAME>pts</NAME><FILENAME>pts</FILENAME>
        <MDFIELD><FIELDNAME>Z</FIELDNAME><FIELDTYPE>FLOAT</FIELDTYPE></MDFIELD>
        <MDLAYER><LAYERTYPE>POINT</LAYERTYPE><MAPUNITSTYPE>Meters</MAPUNITSTYPE></MDLAYER></MDLAYERNODE>
      <MDLAYERNODE><NAME>elev</NAME><MDLAYER><LAYERTYPE>FLOATGRID</LAYERTYPE><CELLSIZE>30</CELLSIZE>
        <MDEXTENT><XMAX>600</XMAX><YMAX>300</YMAX></MDEXTENT></MDLAYER></MDLAYERNODE>
      <MDDERIVEDDATA><NAME>slope</NAME><FILENAME>slopeout</FILENAME>
        <MDLAYER><LAYERTYPE>INTEGERGRID</LAYERTYPE></MDLAYER>
        <MDSPATIALENV><CELLSIZE>10</CELLSIZE><CELLSIZETYPE>VALUE</CELLSIZETYPE></MDSPATIALENV></MDDERIVEDDATA>
      <MDDERIVEDDATA><NAME>dist</NAME></MDDERIVEDDATA>
      <MDSLOPE><INPUTLIST>elev</INPUTLIST><OUTPUTLIST>slope</OUTPUTLIST><LAYERTYPE>INTEGERGRID</LAYERTYPE></MDSLOPE>
      <MDBUFFER><INPUTLIST>elev</INPUTLIST><OUTPUTLIST>dist</OUTPUTLIST>
        <MDRECLASSTABLE><MDCLASSBREAK><MIN>0</MIN><MAX>100</MAX><OUTVALUE>1</OUTVALUE></MDCLASSBREAK></MDRECLASSTABLE>
      </MDBUFFER>
    </MDNODELIST></MDDOC>)";

// The library keeps what it loads on first use (its string resources, its
// factories); one import before the count starts takes that out of it.
class WarmImporter : public test::ModuleTest {
 protected:
  // The base set-up runs first because the warm-up import already creates objects. The static
  // initializer runs once per process, so later tests of this fixture skip it. The import's result
  // is not checked here; the test itself does that with the same document. The imported model is
  // released when the lambda returns.
  void SetUp() override {
    test::ModuleTest::SetUp();
    static bool warm = [] {
      test::TempFolder dir;
      std::string path = dir.File("warm.xml", kImportedDocument);
      ComPtr<IUnknown> made;
      New<IPexImport>(CLSID_PexImport)->ImportModel(Bstr::FromUtf8(path).Get(), made.Put());
      return true;
    }();
    (void)warm;
  }
};

class ImportedModelDocument : public test::LeakChecked<WarmImporter> {};

// Covers a model put together by the importer instead of by the helpers above, so the document has
// to cope with whatever objects the importer chooses to create.
TEST_F(ImportedModelDocument, ModelBuiltByTheImporterReadsBackEqual) {
  test::TempFolder dir;
  std::string path = dir.File("old.xml", kImportedDocument);
  auto importer = New<IPexImport>(CLSID_PexImport);
  ASSERT_TRUE(importer);
  ComPtr<IUnknown> made;
  ASSERT_EQ(importer->ImportModel(Bstr::FromUtf8(path).Get(), made.Put()), S_OK);
  auto model = made.As<IGPModel>();
  ASSERT_TRUE(model);
  LONG count = 0;
  model->get_ElementCount(&count);
  // The node list has six entries: two layers, two derived data and two processes. A count of at
  // least eight therefore means the importer also adds elements of its own.
  EXPECT_GE(count, 8);
  auto back = RoundTrip(model.Get());
  ASSERT_TRUE(back);
  bool equal = false;
  ASSERT_EQ(ModelsEqual(model.Get(), back.Get(), &equal), S_OK);
  EXPECT_TRUE(equal);
}

// Values whose cells hold the model's own variables (a table's rasters, a
// statement's inputs) are written as references to them, by name, and read
// back pointing at the reloaded variables: the document is then version 2.
// Counts start with no per-thread singleton alive, and the test drops the
// ones it made.
class EmptiedModule : public test::ModuleTest {
 protected:
  // The answer of CanUnloadNow is not used. The call is made for its effect of letting go of idle
  // singletons, and it has to come after the base set-up, which provides the module.
  void SetUp() override {
    test::ModuleTest::SetUp();
    Module().CanUnloadNow();
  }
};
class ModelVariablesDocument : public test::LeakChecked<EmptiedModule> {};

TEST_F(ModelVariablesDocument, ValuesHoldingModelVariablesReadBackEqual) {
  {
    // The inner block ends the life of the models, tables and cells before the last CanUnloadNow.
    // Moving one of these pointers out of the block would keep its object alive during that call
    // and could upset the leak count.
    auto model = modeltest::New<IGPModel>(CLSID_GPModel);
    model->SetModelName(B("Tables").Get());
    auto elev = NewVariable("elev");
    auto roads = NewVariable("roads");
    for (auto* v : {elev.Get(), roads.Get()}) {
      auto layer = LegacyRasterLayer();
      ComPtr<IGPDataType> type;
      layer->get_DataType(type.Put());
      v->SetVariableDataType(type.Get());
      v->SetVariableValue(layer.Get());
    }
    model->AddElement(elev.Get());
    model->AddElement(roads.Get());
    auto number = [](double d) {
      auto v = modeltest::New<IGPDouble>(CLSID_GPDouble);
      v->put_Value(d);
      return QueryAs<IGPValue>(v.Get());
    };
    auto text = [](const char* t) {
      auto v = modeltest::New<IGPString>(CLSID_GPString);
      v->put_Value(B(t).Get());
      return QueryAs<IGPValue>(v.Get());
    };
    // Both rasters are the same legacy data: the overlay tells its rows
    // apart by their fields.
    auto field = [](const char* name = "VALUE") {
      auto f = modeltest::New<IGPField>(CLSID_Field);
      f->put_Name(B(name).Get());
      f->put_Type(GPFieldTypeInteger);
      return QueryAs<IGPValue>(f.Get());
    };
    // One remap object serves both overlay records, so the same value sits in two cells of the
    // table.
    auto remap = New<IGPValue>(CLSID_GPKaStringRemap);
    ComPtr<IGPMessage> message;
    remap->SetAsText(B("1 5;2 9").Get(), message.Put());
    // These are the variables queried as values, not the layers they hold. Putting them into cells
    // is what makes the document need references by name.
    auto elevValue = QueryAs<IGPValue>(elev.Get()), roadsValue = QueryAs<IGPValue>(roads.Get());
    // One entry per table class, with its records as lists of cells in column order. In each entry
    // the first cell of a record is a model variable and the last record starts with roads; the
    // loop over the reloaded elements relies on both.
    struct Table {
      const char* variable;
      const CLSID* clsid;
      std::vector<std::vector<ComPtr<IGPValue>>> records;
    } tables[] = {
        {"overlay",
         &CLSID_GPKaWeightedOverlayTable,
         {{elevValue, number(0.6), field(), remap}, {roadsValue, number(0.4), field("COUNT"), remap}}},
        {"sum", &CLSID_GPKaWeightedSum, {{elevValue, field(), number(0.25)}, {roadsValue, field(), number(0.75)}}},
        {"extract", &CLSID_GPKaExtractValues, {{roadsValue, text("rd")}}},
        {"topo", &CLSID_GPKaTopoFeatures, {{roadsValue, text("height"), text("Contour")}}},
    };
    for (const Table& t : tables) {
      auto value = New<IGPValueTable>(*t.clsid);
      ASSERT_TRUE(value) << t.variable;
      for (const auto& record : t.records) {
        auto row = modeltest::New<IArray>(CLSID_Array);
        for (const auto& cell : record) row->Add(cell.Get());
        ASSERT_EQ(value->AddRecord(row.Get()), S_OK) << t.variable;
      }
      // Each table gets a variable of its own. With elev at 0 and roads at 1, the four tables
      // become elements 2 to 5 and the statement below becomes element 6.
      auto holder = NewVariable(t.variable);
      holder->SetVariableValue(QueryAs<IGPValue>(value.Get()).Get());
      model->AddElement(holder.Get());
    }
    auto statement = New<IGPValue>(CLSID_GPRasterCalculatorExpression);
    // The statement's text names the variables between percent signs, while the variables
    // themselves are passed separately as an array. Roads goes in last, so it is the last record
    // when the statement is read as a table below.
    statement->SetAsText(B("\"%elev%\" + \"%roads%\"").Get(), message.Put());
    auto inputs = modeltest::New<IArray>(CLSID_Array);
    inputs->Add(elev.Get());
    inputs->Add(roads.Get());
    ASSERT_EQ(QueryAs<IGPValueExpression>(statement.Get())->putref_Variables(inputs.Get()), S_OK);
    auto holder = NewVariable("statement");
    holder->SetVariableValue(statement.Get());
    model->AddElement(holder.Get());

    std::string xml;
    auto back = RoundTrip(model.Get(), &xml);
    ASSERT_TRUE(back);
    EXPECT_NE(xml.find("version=\"2\""), std::string::npos);
    EXPECT_NE(xml.find("modelVariable=\"elev\""), std::string::npos);
    bool equal = false;
    ASSERT_EQ(ModelsEqual(model.Get(), back.Get(), &equal), S_OK);
    EXPECT_TRUE(equal);
    // The reloaded tables hold the reloaded variables themselves.
    auto reloadedRoads = ElementAt(back.Get(), 1);
    // Covers the four tables and the statement, which also answers to IGPValueTable. Column 0 of
    // the last record must be the reloaded model's own roads object, so a reference loaded as a
    // separate but equal variable fails here.
    for (LONG i : {2, 3, 4, 5, 6}) {
      auto variable = QueryAs<IGPModelVariable>(ElementAt(back.Get(), i).Get());
      ComPtr<IGPValue> value;
      ASSERT_EQ(variable->VariableValue(value.Put()), S_OK);
      auto table = QueryAs<IGPValueTable>(value.Get());
      ASSERT_TRUE(table) << i;
      LONG records = 0;
      table->get_RecordCount(&records);
      ComPtr<IGPValue> last;
      ASSERT_EQ(table->GetValue(records - 1, 0, last.Put()), S_OK) << i;
      EXPECT_TRUE(last && SameObject(last.Get(), reloadedRoads.Get())) << i;
    }
    // A model without such references keeps the first layout.
    std::string plain;
    // The hand-built model has references too, from process parameters to variables, and still
    // keeps version 1. Variables held inside a value's cells are what call for version 2. The
    // loaded model is dropped because this check needs just the text.
    RoundTrip(HandBuiltModel().Get(), &plain);
    EXPECT_NE(plain.find("version=\"1\""), std::string::npos);
    // A reference that names no element, or one outside a model, is refused.
    std::string broken = xml;
    broken.replace(broken.find("modelVariable=\"elev\""), 21, "modelVariable=\"gone\"");
    ComPtr<IGPModel> none;
    std::string why;
    EXPECT_EQ(LoadModelString(broken, none.Put(), &why), E_FAIL);
    EXPECT_FALSE(why.empty());
  }
  // The tables' per-thread utility service goes once nobody holds it.
  Module().CanUnloadNow();
}

TEST_F(ModelDocument, HostileDocumentsAreRefusedWithAReason) {
  struct Case {
    std::string xml;
    const char* reason;  // a part of the reason
  };
  // The cases go from the outside in: the text, the root and its version, the elements, then
  // parameters, values and attributes. The two element references show the difference in reasons:
  // with a single variable in the model, index 5 does not exist, while index 0 is the variable
  // itself.
  const Case cases[] = {
      {"not xml", "not an XML document"},
      {"<Model/>", "root element"},
      {"<KalmenoModel version='9'/>", "version 9"},
      {"<KalmenoModel version='x'/>", "whole number"},
      {"<KalmenoModel version='1'><Elements><Thing/></Elements></KalmenoModel>", "neither"},
      {"<KalmenoModel version='1'><Elements><Process tool='NoSuch_ka'/></Elements></KalmenoModel>", "NoSuch_ka"},
      {"<KalmenoModel version='1'><Elements><Process tool='Slope_ka'><Parameter index='9'/></Process>"
       "</Elements></KalmenoModel>",
       "no parameter 9"},
      {"<KalmenoModel version='1'><Elements><Variable><Value element='5'/></Variable></Elements></KalmenoModel>",
       "does not hold"},
      {"<KalmenoModel version='1'><Elements><Variable><Value element='0'/></Variable></Elements></KalmenoModel>",
       "holds itself"},
      {"<KalmenoModel version='1'><Elements><Variable><Value clsid='{00000000-0000-0000-0000-000000000001}'/>"
       "</Variable></Elements></KalmenoModel>",
       "cannot make"},
      {"<KalmenoModel version='1'><Elements><Variable><Value clsid='nonsense'/></Variable></Elements></KalmenoModel>",
       "class identifier"},
      {"<KalmenoModel version='1'><Elements><Variable derived='maybe'/></Elements></KalmenoModel>", "true or false"},
  };
  for (const Case& c : cases) {
    // The model and the reason are new for each case, so a message left by an earlier document
    // cannot satisfy a later one. After a refusal the model pointer must still be null.
    ComPtr<IGPModel> model;
    std::string why;
    EXPECT_EQ(LoadModelString(c.xml, model.Put(), &why), E_FAIL) << c.xml.substr(0, 120);
    EXPECT_FALSE(model);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// Bounds checked before the document is parsed: one element beyond the
// bound (the 16 777 217th) and one byte beyond the size.
TEST_F(ModelDocument, DocumentsBeyondTheBoundsAreRefusedUnparsed) {
  using host::model::kMaxModelDocumentElements;
  std::string wide = "<?xml version='1.0'?><KalmenoModel version='1'><Elements><!-- wide -->";
  wide.reserve(kMaxModelDocumentElements * 4 + 64);
  // Counting starts at 3 because KalmenoModel and Elements are already the first two elements.
  // Running up to the bound plus one adds 16 777 215 small elements to those two, which gives 16
  // 777 217.
  for (std::size_t i = 3; i <= kMaxModelDocumentElements + 1; ++i) wide += "<a/>";
  wide += "</Elements></KalmenoModel>";
  ComPtr<IGPModel> model;
  std::string why;
  EXPECT_EQ(LoadModelString(wide, model.Put(), &why), E_FAIL);
  EXPECT_FALSE(model);
  EXPECT_NE(why.find("more elements"), std::string::npos) << why;

  // Blanks alone are not an XML document, yet the reason must speak of the size. That holds only
  // if the length is checked before the text is parsed.
  std::string large(host::model::kMaxModelDocumentBytes + 1, ' ');
  EXPECT_EQ(LoadModelString(large, model.Put(), &why), E_FAIL);
  EXPECT_NE(why.find("larger"), std::string::npos) << why;
}

// Legacy data without a work directory or a file name has no path: its
// layer is empty, and the model still reads back.
TEST_F(ModelDocument, LayerOfDataWithoutAPathReadsBack) {
  auto raster = New<IDataElementEdit>(CLSID_DERasterDataset);
  raster->put_CatalogPath(B("").Get());
  raster->put_ElementFlag(VARIANT_TRUE);
  raster->put_DatasetFlag(VARIANT_TRUE);
  auto layer = New<IGPLayerEdit>(CLSID_GPRasterLayer);
  ASSERT_EQ(QueryAs<IGPLayerAccess>(layer.Get())->putref_DataElement(QueryAs<IDataElement>(raster.Get()).Get()), S_OK);
  VARIANT_BOOL empty = VARIANT_FALSE;
  // Confirms the starting point first: a layer over a dataset with an empty path reports itself as
  // empty. The round trip then shows that such a layer can still be saved and loaded.
  QueryAs<IGPValue>(layer.Get())->IsEmpty(&empty);
  EXPECT_TRUE(empty);
  auto model = New<IGPModel>(CLSID_GPModel);
  auto v = NewVariable("MDLAYERNODE");
  v->SetVariableValue(QueryAs<IGPValue>(layer.Get()).Get());
  model->AddElement(v.Get());
  auto back = RoundTrip(model.Get());
  ASSERT_TRUE(back);
  bool equal = false;
  EXPECT_EQ(ModelsEqual(model.Get(), back.Get(), &equal), S_OK);
  EXPECT_TRUE(equal);
}

TEST_F(ModelDocument, DeepNestingIsNotWalked) {
  // Elements are read from one level only: whatever nests below a
  // variable is not part of the document and is never visited.
  std::string deep = "<KalmenoModel version='1'><Elements>";
  // The 100 000 levels are far below the element bound, so the document passes that check and is
  // accepted. A reader that called itself for each level would risk running out of stack here. The
  // expected count of 1 is the outermost variable.
  for (int i = 0; i < 100000; ++i) deep += "<Variable name='v'>";
  for (int i = 0; i < 100000; ++i) deep += "</Variable>";
  deep += "</Elements></KalmenoModel>";
  ComPtr<IGPModel> model;
  std::string why;
  ASSERT_EQ(LoadModelString(deep, model.Put(), &why), S_OK) << why;
  LONG count = 0;
  model->get_ElementCount(&count);
  EXPECT_EQ(count, 1);
}

TEST_F(ModelDocument, FileIsWrittenAsideAndAFailureLeavesTheOldOne) {
  test::TempFolder dir;
  auto model = HandBuiltModel();
  // The target already exists with other content, so the successful save below has to replace a
  // file, not just create one.
  std::string path = dir.File("model.xml", "old content");
  EXPECT_EQ(host::model::SaveModelFile(model.Get(), dir / "no such folder/model.xml"), E_FAIL);
  ASSERT_EQ(host::model::SaveModelFile(model.Get(), path), S_OK);
  ComPtr<IGPModel> back;
  std::string why;
  ASSERT_EQ(host::model::LoadModelFile(path, back.Put(), &why), S_OK) << why;
  bool equal = false;
  EXPECT_EQ(ModelsEqual(model.Get(), back.Get(), &equal), S_OK);
  EXPECT_TRUE(equal);
  int files = 0;
  // Counts the entries of the folder after one failed and one successful save. A single entry
  // means that the file written aside is gone and that the failed save did not create the folder
  // it lacked.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Dir())) ++files;
  EXPECT_EQ(files, 1) << "nothing left beside the file";
  EXPECT_EQ(host::model::LoadModelFile(dir / "missing.xml", back.Put(), &why), E_FAIL);
  EXPECT_NE(why.find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace ka::modeltest
