// Topo features on GeoPackage layers: records by kind for the nine kinds,
// the record a tool reads, the layers as a geographic dataset, copy,
// stream, XML, and the type's name object.
#include <cstring>

#include "framework/host_feature_source.h"
#include "interfaces/ka_utility.h"
#include "test_table_values_support.h"

namespace ka::test {
namespace {

using namespace table_values;

// Builds topo feature tables from text and checks what the table, geographic dataset, tool, copy
// and stream interfaces report about them. A text is a list of records joined by semicolons, each
// naming a layer, a field and a kind; the layers come from the GeoPackage that Data() writes on
// its first call and that the tests share. Table turns such a text into a value and Record writes
// one record of it. The extent mode is a setting beside the records, so the copy tests set it to
// 1, away from its default of 2, to see whether it travels along.
class TopoFeatures : public LeakChecked<ModuleTest> {
 protected:
  void TearDown() override {
    // The per-thread tool utility and data type factory go once nobody
    // holds them.
    Module().CanUnloadNow();
    // Comes after the release above, so that objects the module still keeps for this thread are
    // gone before the base class tears down.
    LeakChecked::TearDown();
  }
  // A refused text is reported as a failure, but the value is returned all the same and the test
  // goes on.
  ComPtr<IGPValue> Table(const std::string& text) {
    auto t = New<IGPValue>(CLSID_GPKaTopoFeatures);
    EXPECT_EQ(SetText(t.Get(), text).code, 0) << text;
    return t;
  }
  // Gives for example '<folder>/terrain.gpkg/spots' elev PointElevation. The quotes hold the path
  // together as one cell even when the folder's name contains spaces.
  static std::string Record(const char* layer, const char* field, const char* kind) {
    return Quoted(Data().Layer(layer)) + " " + field + " " + kind;
  }
};

TEST_F(TopoFeatures, ANewValue) {
  auto type = New<IGPDataType>(CLSID_GPKaTopoFeaturesType);
  EXPECT_EQ(ColumnNames(type.Get()), (std::vector<std::string>{"Feature layer", "Field", "Type"}));
  LONG width = 0;
  QueryAs<IGPValueTableType>(type.Get())->get_ColumnWidth(0, &width);
  EXPECT_EQ(width, 130);
  // The column-editing operations change nothing.
  EXPECT_EQ(QueryAs<IGPValueTableType>(type.Get())->RemoveDataType(0), S_OK);
  EXPECT_EQ(ColumnNames(type.Get()).size(), 3u);
  auto t = New<IGPValue>(CLSID_GPKaTopoFeatures);
  EXPECT_EQ(Records(t.Get()), 0);
  EXPECT_FALSE(QueryAs<IGPDescribe>(t.Get()));
  EXPECT_FALSE(QueryAs<IGPValueExpression>(t.Get()));
  LONG mode = 0;
  QueryAs<IGPKaGeoValueTablePS>(t.Get())->get_ExtentMode(&mode);
  EXPECT_EQ(mode, 2);
  Bstr first;
  // With no records the call still succeeds and answers the text "out".
  ASSERT_EQ(QueryAs<IGPKaValueTablePS>(t.Get())->QueryFirstRaster(first.Out()), S_OK);
  EXPECT_EQ(first.Utf8(), "out");
  ComPtr<IArray> datasets;
  ASSERT_EQ(QueryAs<IGPKaGeoValueTablePS>(t.Get())->GetGeoDatasets(datasets.Put()), S_OK);
  // Starting at -1 keeps a call that writes nothing from passing as a count of 0.
  LONG n = -1;
  datasets->get_Count(&n);
  EXPECT_EQ(n, 0);
  ComPtr<IEnvelope> extent;
  // A table without layers is no error: both the extent and the spatial reference come back null
  // with S_OK.
  EXPECT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_Extent(extent.Put()), S_OK);
  EXPECT_FALSE(extent);
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_SpatialReference(sr.Put()), S_OK);
  EXPECT_FALSE(sr);
}

TEST_F(TopoFeatures, FeatureSourcesKindByKindForTheNineKinds) {
  struct Kind {
    const char* name;
    LONG code;
    const char* layer;
    const char* field;     // as written in the record
    // Just PointElevation and Contour hand their field on. The other seven kinds get an empty text
    // even where the record names a field, as Stream does with "name".
    const char* expected;  // the field text the source gets
  } kinds[] = {
      {"PointElevation", GPKaTopoPointElevation, "spots", "elev", "elev"},
      {"Contour", GPKaTopoContour, "contours", "height", "height"},
      {"Sink", GPKaTopoSink, "spots", "none", ""},
      {"Stream", GPKaTopoStream, "rivers", "name", ""},
      {"Boundary", GPKaTopoBoundary, "contours", "height", ""},
      {"Lake", GPKaTopoLake, "rivers", "name", ""},
      {"Cliff", GPKaTopoCliff, "rivers", "name", ""},
      {"Exclusion", GPKaTopoExclusion, "contours", "height", ""},
      {"Coast", GPKaTopoCoast, "rivers", "name", ""},
  };
  std::string text;
  // The separator goes before each record but the first, which gives nine records with no empty
  // one at the end.
  for (const Kind& k : kinds) text += (text.empty() ? "" : ";") + Record(k.layer, k.field, k.name);
  auto t = Table(text);
  ASSERT_EQ(Records(t.Get()), 9);
  auto topo = QueryAs<IGPKaTopoFeatures>(t.Get());
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    ComPtr<IArray> sources;
    // Each kind occurs in one record, so filtering by its code has to leave exactly one source out
    // of the nine.
    ASSERT_EQ(topo->GetFeatureSources(k.code, sources.Put()), S_OK);
    LONG n = 0;
    sources->get_Count(&n);
    ASSERT_EQ(n, 1);
    ComPtr<IUnknown> item;
    sources->get_Element(0, item.Put());
    auto source = QueryAs<IGPFeatureSource>(item.Get());
    ASSERT_TRUE(source);
    Bstr field;
    source->get_FieldName(field.Out());
    EXPECT_EQ(field.Utf8(), k.expected);
    ComPtr<IUnknown> element;
    source->get_DataElement(element.Put());
    // The source's data element is the layer itself, recognised by its text, which is the unquoted
    // path.
    EXPECT_EQ(TextOf(element.Get()), Data().Layer(k.layer));
  }
  // A kind no record has, and a code that names none.
  auto two = Table(Record("spots", "elev", "PointElevation"));
  // Neither an unused kind nor an unknown code is an error; the answer is an empty array. The
  // values are spelled as LONG because a braced list in a range loop needs a single element type.
  for (LONG code : {LONG{GPKaTopoCoast}, LONG{-1}, LONG{42}}) {
    ComPtr<IArray> sources;
    ASSERT_EQ(QueryAs<IGPKaTopoFeatures>(two.Get())->GetFeatureSources(code, sources.Put()), S_OK);
    LONG n = -1;
    sources->get_Count(&n);
    EXPECT_EQ(n, 0);
  }
}

TEST_F(TopoFeatures, TheRecordAToolReads) {
  auto t = Table(Record("spots", "elev", "PointElevation") + ";" + Record("rivers", "name", "Stream") + ";" +
                 Record("contours", "height", "Ridge"));
  auto topo = QueryAs<IGPKaTopoFeatures>(t.Get());
  // PointElevation is answered as POINT, while other kinds keep the name from the record. Stream
  // takes no field, so none is answered although the record says "name". Ridge is not one of the
  // nine kinds, yet its name and its field pass through unchanged.
  struct Case {
    LONG record;
    const char* layer;
    const char* type;
    const char* field;  // null: no field answered
  } cases[] = {{0, "spots", "POINT", "elev"}, {1, "rivers", "Stream", nullptr}, {2, "contours", "Ridge", "height"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // Declared inside the loop so that the field "elev" of record 0 cannot linger and be taken for
    // an answer to record 1.
    Bstr path, type, field;
    ASSERT_EQ(topo->GetFeatureRecord(c.record, path.Out(), type.Out(), field.Out()), S_OK);
    EXPECT_NE(path.Utf8().find(c.layer), std::string::npos) << path.Utf8();
    EXPECT_EQ(type.Utf8(), c.type);
    if (c.field)
      EXPECT_EQ(field.Utf8(), c.field);
    else
      EXPECT_FALSE(field.Get());
  }
  Bstr path, type, field;
  // Three records make 0 to 2 the valid range, so 3 is the first index past the end.
  EXPECT_EQ(topo->GetFeatureRecord(3, path.Out(), type.Out(), field.Out()), E_FAIL);
  EXPECT_EQ(topo->GetFeatureRecord(-1, path.Out(), type.Out(), field.Out()), E_FAIL);
  EXPECT_EQ(topo->GetFeatureRecord(0, path.Out(), nullptr, field.Out()), E_POINTER);
  Bstr first;
  ASSERT_EQ(topo->GetFirstLayerText(first.Out()), S_OK);
  EXPECT_EQ(first.Utf8(), Data().Layer("spots"));
}

TEST_F(TopoFeatures, LayersUniteWhateverTheModeAndVariablesAreSeenThrough) {
  // Spots cover (0, 100)-(10, 110), rivers (5000, 0)-(5050, 150).
  auto t = Table(Record("spots", "elev", "PointElevation") + ";" + Record("rivers", "name", "Stream"));
  // The x ranges 0 to 10 and 5000 to 5050 do not meet, so an intersection would be empty. Getting
  // the corners (0, 0) and (5050, 150) in both modes shows that the layers are united whichever
  // mode is set.
  for (LONG mode : {1, 2}) {
    SCOPED_TRACE(mode);
    QueryAs<IGPKaGeoValueTablePS>(t.Get())->put_ExtentMode(mode);
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_Extent(extent.Put()), S_OK);
    EXPECT_EQ(Corners(extent.Get()), (std::vector<double>{0, 0, 5050, 150}));
  }
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_SpatialReference(sr.Put()), S_OK);
  ASSERT_TRUE(sr);
  EXPECT_FALSE(QueryAs<IUnknownCoordinateSystem>(sr.Get()));
  // A layer held by a model variable.
  ComPtr<IGPValue> layer;
  // The layer is taken out of record 1, wrapped in a variable and put back, so the cell now holds
  // the variable while the test keeps the layer for comparison.
  QueryAs<IGPValueTable>(t.Get())->GetValue(1, 0, layer.Put());
  auto variable = Variable(u"rivers", layer.Get());
  ASSERT_EQ(QueryAs<IGPValueTable>(t.Get())->SetValue(1, 0, QueryAs<IGPValue>(variable.Get()).Get()), S_OK);
  ComPtr<IArray> datasets;
  ASSERT_EQ(QueryAs<IGPKaGeoValueTablePS>(t.Get())->GetGeoDatasets(datasets.Put()), S_OK);
  ComPtr<IUnknown> second;
  datasets->get_Element(1, second.Put());
  // Compares identity, not text: the dataset list has to hold the layer object itself, neither the
  // variable around it nor a copy.
  EXPECT_TRUE(SameObject(second.Get(), layer.Get()));
  Bstr path, type, field;
  ASSERT_EQ(QueryAs<IGPKaTopoFeatures>(t.Get())->GetFeatureRecord(1, path.Out(), type.Out(), field.Out()), S_OK);
  EXPECT_NE(path.Utf8().find("rivers"), std::string::npos);
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_Extent(extent.Put()), S_OK);
  EXPECT_EQ(Corners(extent.Get()), (std::vector<double>{0, 0, 5050, 150}));
}

TEST_F(TopoFeatures, CopyStreamAndXml) {
  auto t = Table(Record("spots", "elev", "PointElevation") + ";" + Record("contours", "height", "Contour"));
  QueryAs<IGPKaGeoValueTablePS>(t.Get())->put_ExtentMode(1);
  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(t.Get())->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), t.Get()));
  LONG mode = 0;
  QueryAs<IGPKaGeoValueTablePS>(copy.Get())->get_ExtentMode(&mode);
  EXPECT_EQ(mode, 1);
  // From a table without the tool-support interface the mode stays 2.
  auto other = New<IClone>(CLSID_GPRasterCalculatorExpression);
  auto target = New<IClone>(CLSID_GPKaTopoFeatures);
  QueryAs<IGPKaGeoValueTablePS>(target.Get())->put_ExtentMode(1);
  EXPECT_EQ(target->Assign(other.Get()), S_OK);
  QueryAs<IGPKaGeoValueTablePS>(target.Get())->get_ExtentMode(&mode);
  EXPECT_EQ(mode, 2);
  // The stream record and the XML of the host base.
  const Bytes record = SaveRecord(t.Get());
  auto loaded = New<IGPValue>(CLSID_GPKaTopoFeatures);
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_TRUE(Equal(loaded.Get(), t.Get()));
  ExpectEveryTruncationFails(loaded.Get(), record);
  // The count sits at byte 6 of the record. Read as signed numbers these are the lowest value, -1
  // and the highest value; the load has to refuse the negative ones as well as a count far beyond
  // what the record holds.
  for (std::uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    EXPECT_EQ(LoadRecord(loaded.Get(), WithCount(record, 6, count)), E_FAIL) << count;
  }
  const std::string xml = ToXml(t.Get());
  EXPECT_NE(xml.find("GPKaTopoFeatures"), std::string::npos);
  auto back = New<IGPValue>(CLSID_GPKaTopoFeatures);
  ASSERT_EQ(gp::ReadXmlString(xml, back.Get()), S_OK);
  EXPECT_TRUE(Equal(back.Get(), t.Get()));
  EXPECT_EQ(TextOf(back.Get()), TextOf(t.Get()));
}

// A copy that cannot be made changes nothing: from a value that is no
// table, E_INVALIDARG with the records kept; without a source, E_POINTER.
TEST_F(TopoFeatures, AFailedAssignKeepsTheRecords) {
  auto t = Table(Record("spots", "elev", "PointElevation") + ";" + Record("contours", "height", "Contour"));
  // Mode 1 is not the default, so an Assign that reset the table before checking its source would
  // show up here as well as in the records.
  QueryAs<IGPKaGeoValueTablePS>(t.Get())->put_ExtentMode(1);
  const std::string before = TextOf(t.Get());
  auto target = QueryAs<IClone>(t.Get());
  struct Source {
    const char* what;
    ComPtr<IClone> source;
    HRESULT expected;
  } sources[] = {{"a cell size", New<IClone>(CLSID_GPKaCellSize), E_INVALIDARG},
                 {"a remap", New<IClone>(CLSID_GPKaNumberRemap), E_INVALIDARG},
                 {"no source", nullptr, E_POINTER}};
  for (const Source& s : sources) {
    // The source is tested before anything is changed: the wrong class and the missing source
    // differ in status, but both leave two records, the same text and mode 1.
    EXPECT_EQ(target->Assign(s.source.Get()), s.expected) << s.what;
    EXPECT_EQ(Records(t.Get()), 2) << s.what;
    EXPECT_EQ(TextOf(t.Get()), before) << s.what;
    LONG mode = 0;
    QueryAs<IGPKaGeoValueTablePS>(t.Get())->get_ExtentMode(&mode);
    EXPECT_EQ(mode, 1) << s.what;
  }
  // Assigned from itself it stays as it was.
  EXPECT_EQ(target->Assign(target.Get()), S_OK);
  EXPECT_EQ(TextOf(t.Get()), before);
}

TEST_F(TopoFeatures, TheTypesNameObject) {
  auto name = New<IGPName>(CLSID_GPKaTopoFeaturesTypeName);
  Bstr text;
  name->get_Name(text.Out());
  EXPECT_EQ(text.Utf8(), "GPKaTopoFeatures");
  name->get_DisplayName(text.Out());
  EXPECT_EQ(text.Utf8(), "Topo features");
  name->get_Description(text.Out());
  EXPECT_EQ(text.Utf8(), "Topo features data type");
  name->get_Category(text.Out());
  EXPECT_EQ(text.Utf8(), "Data Type");
  // The name is fixed. Even its own current text is answered with S_FALSE, not taken and not
  // treated as an error.
  EXPECT_EQ(name->put_Name(text.Get()), S_FALSE);
  EXPECT_EQ(name->get_Name(nullptr), E_POINTER);
  ComPtr<IGPDataTypeFactory> factory;
  ASSERT_EQ(name->get_Factory(factory.Put()), S_OK);
  EXPECT_TRUE(factory);
  ComPtr<IUnknown> opened;
  // Opening the name creates the data type it stands for, which is how a stored name leads back to
  // the type.
  ASSERT_EQ(QueryAs<IName>(name.Get())->Open(opened.Put()), S_OK);
  EXPECT_TRUE(QueryAs<IGPKaTopoFeaturesType>(opened.Get()));
  EXPECT_TRUE(QueryAs<IGPDataTypeName>(name.Get()));
  // The record is two bytes; older records carried a list that is dropped.
  EXPECT_EQ(SaveRecord(name.Get()), (Bytes{4, 0}));
  EXPECT_EQ(LoadRecord(name.Get(), Bytes{5, 0}), E_FAIL);
  EXPECT_EQ(LoadRecord(name.Get(), Bytes{4, 0}), S_OK);
  EXPECT_EQ(QueryAs<IPersistStream>(name.Get())->IsDirty(), S_FALSE);
  ComPtr<IStream> s;
  CreateMemoryStream(s.Put());
  // Builds a record of the older form by hand: the number 3, a count of 1, then an object, a text,
  // a number and a null object. The name object itself serves as the entry's object.
  EXPECT_EQ(gp::WriteU16(s.Get(), 3), S_OK);
  EXPECT_EQ(gp::WriteI32(s.Get(), 1), S_OK);
  EXPECT_EQ(gp::SaveObject(s.Get(), name.Get()), S_OK);
  EXPECT_EQ(gp::WriteText(s.Get(), std::u16string_view(u"old")), S_OK);
  EXPECT_EQ(gp::WriteI32(s.Get(), 7), S_OK);
  EXPECT_EQ(gp::SaveObject(s.Get(), nullptr), S_OK);
  Bytes old;
  StreamContent(s.Get(), &old);
  EXPECT_EQ(LoadRecord(name.Get(), old), S_OK);
  // Starts at 2 bytes, where the leading number is complete and the count is missing. Each longer
  // cut has to fail too, so the list is read to its end although its content is dropped.
  for (std::size_t n = 2; n < old.size(); ++n)
    EXPECT_EQ(LoadRecord(name.Get(), Bytes(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(n))), E_FAIL) << n;
  // The count follows the two-byte number, hence offset 2. A count of 0x7FFFFFFF promises more
  // entries than the record has and runs out of data.
  EXPECT_EQ(LoadRecord(name.Get(), WithCount(old, 2, 0x7FFFFFFFu)), E_FAIL);
  EXPECT_EQ(LoadRecord(name.Get(), WithCount(old, 2, 0x80000000u)), S_OK);  // a negative count holds nothing
  const std::string xml = ToXml(name.Get());
  EXPECT_NE(xml.find("GPKaTopoFeaturesTypeName"), std::string::npos);
}

}  // namespace
}  // namespace ka::test
