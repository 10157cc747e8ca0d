// The host's model-building objects: model, variables, processes and their
// parameters, environments, the property set, the producer lookup, the data
// values the importer builds, the map layer lookup and the unit converter.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "framework/host_layers.h"
#include "host/model/model_values.h"
#include "model_test_util.h"
#include "platform/variant.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"
#include "support/temp_folder.h"

namespace ka::modeltest {
namespace {

using Objects = test::LeakChecked<>;

TEST_F(Objects, ModelFindsElementsByNameWithoutCaseFirstAddedFirst) {
  auto model = New<IGPModel>(CLSID_GPModel);
  auto a = NewVariable("Elev");
  auto b = NewVariable("elev");
  auto c = NewVariable("slope");
  // "Elev" and "elev" differ in case alone, yet both join: a name already in use does not keep a
  // variable out of the model.
  for (auto* v : {a.Get(), b.Get(), c.Get()}) EXPECT_EQ(model->AddElement(v), S_OK);
  // Joining again goes by the object and not by its name. The answer is S_FALSE rather than an
  // error, and the count below stays at 3.
  EXPECT_EQ(model->AddElement(a.Get()), S_FALSE) << "an element joins once";
  LONG count = 0;
  EXPECT_EQ(model->get_ElementCount(&count), S_OK);
  EXPECT_EQ(count, 3);

  ComPtr<IUnknown> found;
  EXPECT_EQ(model->FindModelElement(B("ELEV").Get(), found.Put()), S_OK);
  // Both sides are asked for IUnknown first, because COM promises one stable pointer per object
  // for that interface alone. Other interface pointers of one object may differ.
  EXPECT_TRUE(QueryAs<IUnknown>(a.Get()) == found);
  EXPECT_EQ(model->FindModelElement(B("").Get(), found.Put()), S_FALSE);
  EXPECT_EQ(model->FindModelElement(B("aspect").Get(), found.Put()), S_FALSE);
  // The pointer held the first variable after the lookup of "ELEV", so its being empty here shows
  // that a miss leaves no earlier element behind.
  EXPECT_FALSE(found);

  // Renamed after it joined: found under its new name, not its old one.
  QueryAs<IGPModelElement>(c.Get())->SetElementName(B("aspect").Get());
  EXPECT_EQ(model->FindModelElement(B("Aspect").Get(), found.Put()), S_OK);
  EXPECT_TRUE(QueryAs<IUnknown>(c.Get()) == found);
  EXPECT_EQ(model->FindModelElement(B("slope").Get(), found.Put()), S_FALSE);
}

TEST_F(Objects, ProcessesJoinUnderTheirToolsNameMadeUnique) {
  auto model = New<IGPModel>(CLSID_GPModel);
  auto p1 = NewProcess("Slope_ka");
  auto p2 = NewProcess("Slope_ka");
  auto p3 = New<IGPModelProcess>(CLSID_GPModelProcess);
  QueryAs<IGPModelElement>(p3.Get())->SetElementName(B("mine").Get());
  // The order of joining decides the names. The first Slope_ka process takes the plain tool name
  // and the second finds it taken and gets " (2)". The third was named before it joined, so that
  // name is kept.
  for (auto* p : {p1.Get(), p2.Get(), p3.Get()}) EXPECT_EQ(model->AddElement(p), S_OK);
  EXPECT_EQ(NameOf(p1.Get()), "Slope_ka");
  EXPECT_EQ(NameOf(p2.Get()), "Slope_ka (2)");
  EXPECT_EQ(NameOf(p3.Get()), "mine");
}

TEST_F(Objects, VariableStandsForItsValue) {
  auto v = NewVariable("d");
  // The variable itself answers for IGPValue, so it can stand wherever a value is wanted. Reading
  // its text without a value gives an empty string, while writing fails.
  auto asValue = QueryAs<IGPValue>(v.Get());
  ASSERT_TRUE(asValue);
  EXPECT_EQ(TextOf(asValue.Get()), "");
  ComPtr<IGPMessage> message;
  EXPECT_EQ(asValue->SetAsText(B("x").Get(), message.Put()), E_FAIL) << "no type, no value to hold the text";
  auto d = New<IGPValue>(CLSID_GPDouble);
  EXPECT_EQ(v->SetVariableValue(d.Get()), S_OK);
  EXPECT_EQ(asValue->SetAsText(B("2.5").Get(), message.Put()), S_OK);
  // The text is read from the double and not from the variable: the variable passed it on to the
  // very object it was given, not to a copy.
  EXPECT_EQ(TextOf(d.Get()), "2.5");
  // Here the value offered is the variable's own IGPValue face. Taking it would make each read or
  // write of the text go round in a circle.
  EXPECT_EQ(v->SetVariableValue(asValue.Get()), E_INVALIDARG) << "a variable never holds itself";
  // Starts as true so that the false below must have been written by the call.
  VARIANT_BOOL derived = VARIANT_TRUE;
  EXPECT_EQ(v->get_Derived(&derived), S_OK);
  EXPECT_FALSE(derived);
}

TEST_F(Objects, BoundToolGivesEveryParameterItsDefault) {
  auto p = NewProcess("HillShade_ka");
  ComPtr<IGPProcessParameters> params;
  ASSERT_EQ(p->ProcessParameters(params.Put()), S_OK);
  LONG count = 0;
  EXPECT_EQ(params->get_Count(&count), S_OK);
  EXPECT_EQ(count, 6);
  // Parameters count from 0, so these are the third and the fourth of the six. Their defaults are
  // there as soon as the process has its tool, with nothing set by hand.
  EXPECT_EQ(TextOf(ValueOf(p.Get(), 2).Get()), "315");
  EXPECT_EQ(TextOf(ValueOf(p.Get(), 3).Get()), "45");
  auto out = ParameterOf(p.Get(), 1);
  LONG direction = 0;
  EXPECT_EQ(out->get_Direction(&direction), S_OK);
  EXPECT_EQ(direction, GPParameterDirectionOutput);
  VARIANT_BOOL altered = VARIANT_TRUE;
  EXPECT_EQ(out->get_Altered(&altered), S_OK);
  // A parameter left as the tool made it does not count as altered.
  EXPECT_FALSE(altered);
  ComPtr<IGPProcessParameter> none;
  // With six parameters the valid indexes run from 0 to 5. One step past either end gives S_FALSE
  // and no parameter, not a failure code.
  EXPECT_EQ(params->ParameterAt(6, none.Put()), S_FALSE);
  EXPECT_EQ(params->ParameterAt(-1, none.Put()), S_FALSE);
}

TEST_F(Objects, OutputParameterKeepsAPathThatDoesNotExistYet) {
  auto p = NewProcess("Slope_ka");
  auto out = ValueOf(p.Get(), 1);
  ASSERT_TRUE(out);
  ComPtr<IGPMessage> message;
  // The folder is absent, and the text is taken all the same and comes back unchanged. A model
  // names its outputs before a run has made them, so a check against the disk here would refuse
  // them.
  EXPECT_EQ(out->SetAsText(B("/no/such/folder/slopeout1").Get(), message.Put()), S_OK);
  EXPECT_EQ(TextOf(out.Get()), "/no/such/folder/slopeout1");
  auto element = QueryAs<IDataElement>(out.Get());
  ASSERT_TRUE(element);
  LONG kind = 0;
  EXPECT_EQ(element->get_Kind(&kind), S_OK);
  // The kind comes from the parameter's type in the tool, since nothing at the path could tell it.
  EXPECT_EQ(kind, DataElementRasterDataset);
  ComPtr<IGPDataType> type;
  EXPECT_EQ(out->get_DataType(type.Put()), S_OK);
  Bstr name;
  type->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "DERasterDataset");
  // A contour writes lines: a feature class.
  auto contour = NewProcess("Contour_ka");
  element = QueryAs<IDataElement>(ValueOf(contour.Get(), 1).Get());
  ASSERT_TRUE(element);
  EXPECT_EQ(element->get_Kind(&kind), S_OK);
  EXPECT_EQ(kind, DataElementFeatureClass);
}

// Binding Reclassify_ka makes its remap parameter's type through the
// library's data type factory, which the library keeps, one per thread,
// until it is let go. Whether that factory is reached would otherwise hang
// on the registry the program happens to read (a user's, naming a library
// that is gone or another build's) and on whether an earlier test of the
// same program loaded the library. Here the registry is the test's own,
// the library is loaded as a host keeps it, and the kept factory is let go
// before the counts are taken and again before they are compared.
class BoundToTheLibrary : public test::ModuleTest {
 protected:
  // The variable is set before the base class starts, so that whatever runs from there on reads
  // the test's own registry. Setting it later would let the user's registry in.
  void SetUp() override {
    // The text is copied at once, because the pointer from getenv may no longer hold after the
    // setenv that follows.
    if (const char* old = std::getenv("KALMENO_REGISTRY")) oldRegistry_ = old;
    ::setenv("KALMENO_REGISTRY", folder_.Path("registry").c_str(), 1);
    test::ModuleTest::SetUp();
    // Called for what it does and not for its answer: it makes the library let go of the factory
    // it keeps for this thread.
    Module().CanUnloadNow();
  }
  // The base class finishes first, still under the test's registry, and the old setting comes back
  // after that.
  void TearDown() override {
    test::ModuleTest::TearDown();
    if (oldRegistry_)
      ::setenv("KALMENO_REGISTRY", oldRegistry_->c_str(), 1);
    else
      ::unsetenv("KALMENO_REGISTRY");
  }

 private:
  test::TempFolder folder_;
  // Empty when the variable was not set at all, which differs from set to an empty text. TearDown
  // then removes the variable instead of leaving an empty one.
  std::optional<std::string> oldRegistry_;
};

// This class sits outside the leak check so that its TearDown runs first. The base fixture lies
// inside the check and cannot by itself step in ahead of the comparison.
class BoundObjects : public test::LeakChecked<BoundToTheLibrary> {
 protected:
  void TearDown() override {
    // Must come before the leak check's TearDown. Binding the tool made the library keep its
    // factory again, and that would be counted as a leak.
    Module().CanUnloadNow();
    LeakChecked::TearDown();
  }
};

TEST_F(BoundObjects, ParameterHoldsWhatItIsGivenAndItsAlteredFlag) {
  auto p = NewProcess("Reclassify_ka");
  // The library's own type is there, whatever registry the program reads.
  ComPtr<IGPDataType> remapType;
  ASSERT_EQ(ParameterOf(p.Get(), 2)->get_DataType(remapType.Put()), S_OK);
  ASSERT_TRUE(remapType);
  Bstr remapName;
  remapType->get_Name(remapName.Out());
  EXPECT_EQ(remapName.Utf8(), "GPKaRemap");
  auto param = ParameterOf(p.Get(), 0);
  auto v = NewVariable("in");
  auto asValue = QueryAs<IGPValue>(v.Get());
  EXPECT_EQ(param->SetParameterValue(asValue.Get()), S_OK);
  EXPECT_EQ(param->SetAltered(VARIANT_TRUE), S_OK);
  ComPtr<IGPValue> held;
  EXPECT_EQ(param->ParameterValue(held.Put()), S_OK);
  // The parameter gives back the same interface pointer it was given. The variable has no value of
  // its own yet, and that does not matter: the link to the variable is what is kept.
  EXPECT_TRUE(held == asValue) << "a variable is held as itself";
  VARIANT_BOOL altered = VARIANT_FALSE;
  param->get_Altered(&altered);
  EXPECT_TRUE(altered);
  // Null is a valid argument that clears the parameter. Reading it afterwards gives S_FALSE and an
  // empty pointer.
  EXPECT_EQ(param->SetParameterValue(nullptr), S_OK);
  EXPECT_EQ(param->ParameterValue(held.Put()), S_FALSE);
  EXPECT_FALSE(held);
}

TEST_F(Objects, EnvironmentListsCopyFindAndReplaceByName) {
  auto list = New<IGPEnvironmentList>(CLSID_GPEnvironmentList);
  auto e = New<IGPEnvironment>(CLSID_GPEnvironment);
  EXPECT_EQ(list->PutEnvironment(e.Get()), E_INVALIDARG) << "a setting needs a name";
  auto d = New<IGPDouble>(CLSID_GPDouble);
  d->put_Value(30);
  e->SetEnvironmentName(B("cellSize").Get());
  e->SetEnvironmentValue(QueryAs<IGPValue>(d.Get()).Get());
  EXPECT_EQ(list->PutEnvironment(e.Get()), S_OK);
  VARIANT_BOOL follows = VARIANT_FALSE;
  e->get_FollowsDefault(&follows);
  EXPECT_TRUE(follows) << "a new setting follows the session's default";
  // Moved off its starting value, so that the check on the copy can tell a copied flag from one
  // that a new setting simply begins with.
  e->put_FollowsDefault(VARIANT_FALSE);

  auto copy = New<IGPEnvironmentList>(CLSID_GPEnvironmentList);
  EXPECT_EQ(copy->CopyEnvironmentsFrom(nullptr), E_POINTER);
  EXPECT_EQ(copy->CopyEnvironmentsFrom(list.Get()), S_OK);
  ComPtr<IGPEnvironment> found;
  // The setting was stored as "cellSize"; environment names are matched without case.
  EXPECT_EQ(copy->FindEnvironment(B("CELLSIZE").Get(), found.Put()), S_OK);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found == e) << "a copy holds new setting objects";
  found->get_FollowsDefault(&follows);
  EXPECT_FALSE(follows);
  ComPtr<IGPValue> value;
  EXPECT_EQ(found->EnvironmentValue(value.Put()), S_OK);
  // The original changes from 30 to 10 after the copy was made. The copy still reads 30, so the
  // value object was duplicated and not shared.
  d->put_Value(10);
  EXPECT_EQ(TextOf(value.Get()), "30") << "the copy's value is its own";

  auto other = New<IGPEnvironment>(CLSID_GPEnvironment);
  // The same name in another case counts as the same setting. The list swaps the entry instead of
  // growing, and the count stays at 1.
  other->SetEnvironmentName(B("CellSize").Get());
  EXPECT_EQ(copy->PutEnvironment(other.Get()), S_OK);
  LONG count = 0;
  copy->get_Count(&count);
  EXPECT_EQ(count, 1) << "the same name replaces";
  EXPECT_EQ(copy->FindEnvironment(B("extent").Get(), found.Put()), S_FALSE);
}

TEST_F(Objects, SessionSettingsHoldTheFourEnvironments) {
  auto provider = New<IGPToolLookupProvider>(CLSID_GPToolLookupProvider);
  ComPtr<IGPToolLookup> lookup;
  ASSERT_EQ(provider->get_ToolLookup(lookup.Put()), S_OK);
  ComPtr<IGPEnvironmentList> current;
  // The settings are reached through the tool lookup, which the provider hands out, so a caller
  // needs no other object to get at them.
  ASSERT_EQ(lookup->CurrentEnvironments(current.Put()), S_OK);
  for (const char* name : {"workspace", "scratchWorkspace", "cellSize", "extent"}) {
    ComPtr<IGPEnvironment> e;
    EXPECT_EQ(current->FindEnvironment(B(name).Get(), e.Put()), S_OK) << name;
  }
  ComPtr<IGPTool> none;
  // Unlike the environment names above, "slope_ka" does not match the tool Slope_ka. The second
  // name is missed because the catalogue has no such tool.
  EXPECT_EQ(lookup->FindTool(B("slope_ka").Get(), none.Put()), S_FALSE) << "tool names are exact";
  EXPECT_EQ(lookup->FindTool(B("Buffer_ka").Get(), none.Put()), S_FALSE);
}

TEST_F(Objects, PropertySetKeepsCopiesByExactName) {
  auto set = New<IPropertySet>(CLSID_PropertySet);
  auto list = New<IGPEnvironmentList>(CLSID_GPEnvironmentList);
  Variant v = Variant::Object(list.Get());
  EXPECT_EQ(set->SetProperty(B("slope").Get(), &v), S_OK);
  Variant back;
  EXPECT_EQ(set->GetProperty(B("slope").Get(), back.Out()), S_OK);
  ASSERT_EQ(back.vt, VT_UNKNOWN);
  // For an object, the copy in the variant is another reference to it and not a duplicate: the
  // list that comes back is the one put in.
  EXPECT_TRUE(QueryAs<IGPEnvironmentList>(back.punkVal) == list);
  EXPECT_EQ(set->GetProperty(B("Slope").Get(), back.Out()), S_FALSE);
  // A miss also clears the variant, which still held the list from the call before.
  EXPECT_EQ(back.vt, VT_EMPTY);
}

TEST_F(Objects, ProducerIsTheFirstProcessWritingTheVariable) {
  auto model = New<IGPModel>(CLSID_GPModel);
  auto in = NewVariable("in");
  auto out = NewVariable("out");
  auto lonely = NewVariable("lonely");
  auto first = NewProcess("Aspect_ka");
  auto second = NewProcess("HillShade_ka");
  // The first process reads "in" at position 0 and writes "out" at position 1. The second writes
  // "out" too, so that variable has two possible producers.
  ParameterOf(first.Get(), 0)->SetParameterValue(QueryAs<IGPValue>(in.Get()).Get());
  ParameterOf(first.Get(), 1)->SetParameterValue(QueryAs<IGPValue>(out.Get()).Get());
  ParameterOf(second.Get(), 1)->SetParameterValue(QueryAs<IGPValue>(out.Get()).Get());
  // The order matters: the process that joins first wins when both write the variable. The element
  // type is spelled out because variables and processes have different interface types.
  for (IUnknown* e : std::initializer_list<IUnknown*>{in.Get(), out.Get(), lonely.Get(), first.Get(), second.Get()})
    model->AddElement(e);
  auto lookup = New<IGPProducerLookup>(CLSID_GPProducerLookup);
  ComPtr<IUnknown> producer;
  // The model has to be set before a lookup. Without one the answer is a failure, while a variable
  // nobody writes gives S_FALSE.
  EXPECT_EQ(lookup->FindProducer(out.Get(), 0, producer.Put()), E_FAIL) << "no model yet";
  EXPECT_EQ(lookup->putref_Model(model.Get()), S_OK);
  EXPECT_EQ(lookup->FindProducer(out.Get(), 0, producer.Put()), S_OK);
  EXPECT_EQ(NameOf(producer.Get()), "Aspect_ka");
  EXPECT_EQ(lookup->FindProducer(in.Get(), 0, producer.Put()), S_FALSE) << "read, not written";
  EXPECT_EQ(lookup->FindProducer(lonely.Get(), 0, producer.Put()), S_FALSE);
  // The first writer stops writing it: the next one is the producer.
  ParameterOf(first.Get(), 1)->SetParameterValue(nullptr);
  // The model is not set again in between. The lookup sees the change because it goes by what the
  // parameters hold at the time of the call.
  EXPECT_EQ(lookup->FindProducer(out.Get(), 0, producer.Put()), S_OK);
  EXPECT_EQ(NameOf(producer.Get()), "HillShade_ka");
}

TEST_F(Objects, RasterDatasetHoldsWhatItIsToldWithoutTheDisk) {
  auto raster = New<IDataElementEdit>(CLSID_DERasterDataset);
  EXPECT_EQ(raster->put_CatalogPath(B("/no/such/dir/elev").Get()), S_OK);
  raster->put_ElementFlag(VARIANT_TRUE);
  raster->put_DatasetFlag(VARIANT_TRUE);
  auto edit = QueryAs<IDERasterDatasetEdit>(raster.Get());
  ASSERT_TRUE(edit);
  edit->put_Format(B("GRID").Get());
  edit->put_IntegerProperty(1);
  auto envelope = New<IEnvelope>(CLSID_Envelope);
  envelope->PutCoords(0, 0, 600, 300);
  // The extent, the format and the path are set through different interfaces of one object, so
  // each is reached by a query from the same raster.
  EXPECT_EQ(QueryAs<IDEGeoDataset>(raster.Get())->put_Extent(envelope.Get()), S_OK);
  auto band = New<IDERasterBandEdit>(CLSID_DERasterBand);
  band->put_ColumnCount(20);
  band->put_RowCount(10);
  // A negative count is refused when it is set.
  EXPECT_EQ(band->put_RowCount(-1), E_INVALIDARG);
  auto children = New<IArray>(CLSID_Array);
  children->Add(band.Get());
  raster->putref_Children(children.Get());

  EXPECT_EQ(TextOf(QueryAs<IGPValue>(raster.Get()).Get()), "/no/such/dir/elev");
  Bstr name, format;
  QueryAs<IDataElement>(raster.Get())->get_Name(name.Out());
  // The name was never set. It is the last part of the catalogue path, here "elev" from
  // "/no/such/dir/elev".
  EXPECT_EQ(name.Utf8(), "elev");
  edit->get_Format(format.Out());
  EXPECT_EQ(format.Utf8(), "GRID");
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(QueryAs<IDEGeoDataset>(raster.Get())->get_Extent(extent.Put()), S_OK);
  double w = 0;
  extent->get_Width(&w);
  // The width follows from the corners given above: 600 - 0.
  EXPECT_EQ(w, 600);
  // A clone keeps what it was told.
  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(raster.Get())->Clone(copy.Put()), S_OK);
  VARIANT_BOOL flag = VARIANT_FALSE;
  QueryAs<IDataElementEdit>(copy.Get())->get_DatasetFlag(&flag);
  EXPECT_TRUE(flag);
  // Only a feature class takes a geometry code.
  EXPECT_FALSE(QueryAs<IDEFeatureClassEdit>(raster.Get()));
  auto fc = New<IDEFeatureClassEdit>(CLSID_DEFeatureClass);
  EXPECT_EQ(fc->put_GeometryCode(3), S_OK);
  EXPECT_EQ(fc->put_GeometryCode(9), E_INVALIDARG);
}

TEST_F(Objects, LayerKeepsANameOfItsOwnAndMapLayersAreFoundByName) {
  auto layer = New<IGPLayerEdit>(CLSID_GPRasterLayer);
  auto raster = New<IDataElementEdit>(CLSID_DERasterDataset);
  raster->put_CatalogPath(B("/x/elev").Get());
  auto access = QueryAs<IGPLayerAccess>(layer.Get());
  EXPECT_EQ(access->putref_DataElement(QueryAs<IDataElement>(raster.Get()).Get()), S_OK);
  Bstr name;
  access->get_Name(name.Out());
  // A layer without a name of its own shows that of its data element, "elev" from "/x/elev". Once
  // a name is put on the layer, it takes precedence.
  EXPECT_EQ(name.Utf8(), "elev");
  layer->put_LayerName(B("Elevation").Get());
  access->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "Elevation");

  auto utilities = New<IGPLayerLookup>(CLSID_GPUtilities);
  ComPtr<IUnknown> found;
  EXPECT_EQ(utilities->FindLayer(B("Elevation").Get(), 0, found.Put()), S_FALSE);
  EXPECT_EQ(utilities->PutMapLayer(B("Elevation").Get(), layer.Get()), S_OK);
  // A second utilities object finds the layer that was put through the first. The map layers are
  // shared between these objects and do not belong to one of them.
  EXPECT_EQ(New<IGPLayerLookup>(CLSID_GPUtilities)->FindLayer(B("Elevation").Get(), 0, found.Put()), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(utilities->FindLayer(B("elevation").Get(), 0, found.Put()), S_FALSE) << "names are exact";
  // Null takes the name out again. As the layers are shared, one left here would outlive this
  // test's objects.
  EXPECT_EQ(utilities->PutMapLayer(B("Elevation").Get(), nullptr), S_OK);
  EXPECT_EQ(utilities->FindLayer(B("Elevation").Get(), 0, found.Put()), S_FALSE);
}

TEST_F(Objects, ExtentValueTextsAndEnvelope) {
  auto extent = New<IGPExtentEdit>(CLSID_GPExtent);
  auto value = QueryAs<IGPValue>(extent.Get());
  Variant none;
  // Type 2 needs no box and takes an empty variant. Type 3 needs an envelope, and its text lists
  // the coordinates in the order PutCoords took them.
  EXPECT_EQ(extent->SetExtent(2, &none), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "MINOF");
  auto envelope = New<IEnvelope>(CLSID_Envelope);
  envelope->PutCoords(1, 2, 30.5, 40);
  Variant box = Variant::Object(envelope.Get());
  EXPECT_EQ(extent->SetExtent(3, &box), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "1 2 30.5 40");
  // The box is a good one, so the refusal is about the type. The next call turns this round: a
  // good type with a number where the box should be.
  EXPECT_EQ(extent->SetExtent(4, &box), E_INVALIDARG);
  Variant notABox = Variant::Double(3);
  EXPECT_EQ(extent->SetExtent(3, &notABox), E_INVALIDARG);
  ComPtr<IGPMessage> message;
  // Keywords are read without case and written back in capitals.
  EXPECT_EQ(value->SetAsText(B("maxof").Get(), message.Put()), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "MAXOF");
  EXPECT_EQ(value->SetAsText(B("0 0 10 10").Get(), message.Put()), S_OK);
  LONG type = 0;
  ComPtr<IEnvelope> back;
  EXPECT_EQ(extent->QueryExtent(&type, back.Put()), S_OK);
  // Four numbers in a text make the same type as an envelope passed to SetExtent, and the envelope
  // can be had back.
  EXPECT_EQ(type, 3);
  ASSERT_TRUE(back);
}

struct Conversion {
  LONG from, to;
  double distance, expected;
};

TEST(UnitConverter, ConvertsBetweenLinearUnitsCodes) {
  const Conversion cases[] = {
      {GPUnitsKilometers, GPUnitsMeters, 2, 2000},
      {GPUnitsFeet, GPUnitsMeters, 10, 3.048},
      {GPUnitsMeters, GPUnitsFeet, 3.048, 10},
      {GPUnitsInches, GPUnitsCentimeters, 1, 2.54},
      {GPUnitsPoints, GPUnitsInches, 72, 1},
      {GPUnitsYards, GPUnitsFeet, 1, 3},
      {GPUnitsMiles, GPUnitsKilometers, 1, 1.609344},
      {GPUnitsNauticalMiles, GPUnitsMeters, 1, 1852},
      {GPUnitsMillimeters, GPUnitsDecimeters, 250, 2.5},
      {GPUnitsDecimeters, GPUnitsMeters, 5, 0.5},
      {GPUnitsMeters, GPUnitsMeters, 0.1, 0.1},
  };
  // One converter serves all the cases, so each case also shows that a new distance and unit
  // replace those before.
  auto converter = New<IUnitConverter>(CLSID_UnitConverter);
  for (const Conversion& c : cases) {
    EXPECT_EQ(converter->put_Distance(c.distance), S_OK);
    EXPECT_EQ(converter->put_Units(c.from), S_OK);
    double d = 0;
    EXPECT_EQ(converter->get_DistanceIn(c.to, &d), S_OK);
    // The tolerance grows with the result but not below 1e-9: for 2000 it is 2e-6, and for 0.1 it
    // stays 1e-9.
    EXPECT_NEAR(d, c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected))) << c.from << " -> " << c.to;
  }
  // Units that are no lengths convert nothing.
  for (LONG bad : {LONG{GPUnitsUnknown}, LONG{GPUnitsDecimalDegrees}, LONG{13}, LONG{-1}})
    EXPECT_EQ(converter->put_Units(bad), E_INVALIDARG) << bad;
  // A good source unit is set, so that the refusal below can be laid to the target unit alone.
  converter->put_Units(GPUnitsMeters);
  double d = 0;
  EXPECT_EQ(converter->get_DistanceIn(GPUnitsDecimalDegrees, &d), E_INVALIDARG);
}

}  // namespace
}  // namespace ka::modeltest
