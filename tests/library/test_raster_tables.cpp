// The weighted sum and extract values tables on real rasters: columns,
// records from text, the stream record at every document version, XML,
// copy, the data type check and the dataset services.
#include <cstring>
#include <ostream>

#include "support/run_command.h"
#include "test_table_values_support.h"

namespace ka::test {
namespace {

using namespace table_values;

// Runs one set of checks over two table classes, with each entry of kClasses supplying the class
// ids, columns, sample text and the points where the classes differ. Most tests fill a table from
// the sample text, send it through a stream, XML or a copy, and compare the result with the
// source. The others cover defaults, document versions, type checks and what the tables compute
// from their rasters. A last test gives the same texts to the command line. The expected extents
// and cell sizes depend on the shared rasters that Data() returns.
struct TableClass {
  const char* name;
  const CLSID* value;
  const CLSID* type;
  std::vector<std::string> columns;
  const char* element;  // the XML element of the records
  // Whether a clone takes over the extent and cell size modes. The stream test also uses it to
  // tell the two classes apart.
  bool copiesModes;
  LONG firstDocument;  // the first document version that holds the table
  // A text of three records over the three rasters.
  std::string (*text)();
};

// Shown by its class name: the test's listing (and so its CTest name)
// reads the same from run to run, where the bytes of its pointers did not.
void PrintTo(const TableClass& c, std::ostream* out) { *out << c.name; }

// Builds the text when called, so that Data() isn't needed while the static kClasses table is
// being set up. The spelling must be exactly what the table writes back, because tests compare the
// two as strings.
std::string WeightedSumText() {
  const Files& f = Data();
  return Quoted(f.landuse) + " Class 0.5;" + Quoted(f.slope) + " Value 0.25;" + Quoted(f.distance) + " Value 0.25";
}
// Each record has two fields here, the raster and the name of its output field, against three in
// the weighted sum.
std::string ExtractValuesText() {
  const Files& f = Data();
  return Quoted(f.landuse) + " landuse;" + Quoted(f.slope) + " slope;" + Quoted(f.distance) + " distance";
}

// CopyAndCompare takes whichever of the first two entries isn't under test as its foreign table,
// so both must stay at the front and be of different classes.
const TableClass kClasses[] = {
    {"GPKaWeightedSum",
     &CLSID_GPKaWeightedSum,
     &CLSID_GPKaWeightedSumType,
     {"Raster", "Field", "Weight"},
     "WOVTableArray",
     true,
     2,
     &WeightedSumText},
    {"GPKaExtractValues",
     &CLSID_GPKaExtractValues,
     &CLSID_GPKaExtractValuesType,
     {"Raster", "Output field name"},
     "GPKaExtractValues",
     false,
     4,
     &ExtractValuesText},
};

class RasterTables : public LeakChecked<ModuleTest>, public testing::WithParamInterface<TableClass> {
 protected:
  ComPtr<IGPValue> NewTable() { return New<IGPValue>(*GetParam().value); }
  // Gives the three-record table most tests start from. A refused text is reported here, but the
  // table is still returned and the test goes on.
  ComPtr<IGPValue> Filled() {
    auto t = NewTable();
    EXPECT_EQ(SetText(t.Get(), GetParam().text()).code, 0);
    return t;
  }
};

TEST_P(RasterTables, ANewTableHasItsColumnsNoRecordsAndTheDefaultModes) {
  auto type = New<IGPDataType>(*GetParam().type);
  EXPECT_EQ(ColumnNames(type.Get()), GetParam().columns);
  auto t = NewTable();
  EXPECT_TRUE(IsEmptyValue(t.Get()));
  EXPECT_EQ(Records(t.Get()), 0);
  LONG columns = 0;
  QueryAs<IGPValueTable>(t.Get())->get_ColumnCount(&columns);
  EXPECT_EQ(columns, static_cast<LONG>(GetParam().columns.size()));
  // The defaults are extent mode 2, the area the rasters share, and cell size mode 1, the largest
  // cell. The variable still holds 2 when the cell size mode is read, so a call that writes
  // nothing is noticed.
  LONG mode = 0;
  QueryAs<IGPKaGeoValueTablePS>(t.Get())->get_ExtentMode(&mode);
  EXPECT_EQ(mode, 2);
  QueryAs<IGPRasterValueTablePS>(t.Get())->get_CellSizeMode(&mode);
  EXPECT_EQ(mode, 1);
  VARIANT_BOOL isTable = VARIANT_FALSE;
  QueryAs<IGPKaValueTablePS>(t.Get())->get_IsValueTable(&isTable);
  EXPECT_EQ(isTable, VARIANT_TRUE);
  EXPECT_FALSE(QueryAs<IGPDescribe>(t.Get()));
  EXPECT_TRUE(QueryAs<IGPValueExpression>(t.Get()));
  EXPECT_TRUE(QueryAs<IDEGeoDataset>(t.Get()));
  ComPtr<IEnvelope> extent;
  // With no records there is no extent to give, and this is not an error: the call succeeds with a
  // null envelope, which callers must check for.
  EXPECT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_Extent(extent.Put()), S_OK);
  EXPECT_FALSE(extent);
}

TEST_P(RasterTables, TextGivesRecordsAndComesBackTheSame) {
  auto t = Filled();
  EXPECT_EQ(Records(t.Get()), 3);
  EXPECT_EQ(CellText(t.Get(), 0, 0), Data().landuse);
  EXPECT_EQ(TextOf(t.Get()), GetParam().text());
  auto again = NewTable();
  // Feeds the written text back in, so the output must be valid input as well as equal to the
  // sample.
  ASSERT_EQ(SetText(again.Get(), TextOf(t.Get())).code, 0);
  EXPECT_EQ(TextOf(again.Get()), TextOf(t.Get()));
  EXPECT_TRUE(Equal(again.Get(), t.Get()));
  // A raster that is missing, a folder, a file that is no raster: the
  // table stays empty and the message names the culprit.
  for (const std::string& bad : {Data().folder.Path("missing.tif"), Data().dir, Data().plain}) {
    SCOPED_TRACE(bad);
    // On the first pass the table still holds three good records. A refused text must clear them,
    // unlike a refused stream record, which leaves the table as it was.
    auto answer = SetText(again.Get(), Quoted(bad) + " Value");
    EXPECT_TRUE(answer.error);
    // A bad raster is no failure of the call. The status stays S_OK and the message alone carries
    // the error, so checking the status isn't enough.
    EXPECT_EQ(answer.status, S_OK);
    EXPECT_TRUE(IsEmptyValue(again.Get()));
    EXPECT_EQ(Records(again.Get()), 0);
  }
}

TEST_P(RasterTables, StreamRecordAtEveryDocumentVersion) {
  auto t = Filled();
  for (LONG document = gp::DocumentVersion0; document <= gp::DocumentVersionCurrent; ++document) {
    SCOPED_TRACE(document);
    HRESULT hr = E_FAIL;
    Bytes record = SaveForDocument(t.Get(), document, &hr);
    EXPECT_EQ(hr, S_OK);
    // The weighted sum writes its one record everywhere; extract values
    // writes nothing where a document cannot hold it.
    if (GetParam().copiesModes == false && document < GetParam().firstDocument) {
      // Saving still answers S_OK here, so an empty record is the one sign that nothing was kept.
      // This holds for extract values before version 4. The weighted sum writes a full record even
      // before version 2, the first it claims to support.
      EXPECT_TRUE(record.empty());
      continue;
    }
    // The record count takes four bytes from offset 6, so ten bytes is the least that can hold it.
    // The damaged counts below are written at that same offset.
    ASSERT_GE(record.size(), 10u);
    EXPECT_EQ(RecordVersion(record), 1);
    auto loaded = NewTable();
    ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
    EXPECT_TRUE(Equal(loaded.Get(), t.Get()));
    EXPECT_EQ(TextOf(loaded.Get()), TextOf(t.Get()));
    // Loading must leave the table unmodified, or a document would seem changed right after being
    // opened.
    EXPECT_EQ(QueryAs<IPersistStream>(loaded.Get())->IsDirty(), S_FALSE);
  }
  const Bytes record = SaveRecord(t.Get());
  auto target = NewTable();
  // The target gets one record against three in the stream, so a load that fails halfway but has
  // already changed the table would show in the count. A three-column table also needs a weight.
  ASSERT_EQ(SetText(target.Get(), Quoted(Data().slope) + (GetParam().columns.size() == 3 ? " Value 1" : " s")).code, 0);
  Bytes newer = record;
  SetRecordVersion(&newer, 2);
  EXPECT_EQ(LoadRecord(target.Get(), newer), E_FAIL);
  ExpectEveryTruncationFails(target.Get(), record);
  // Record counts of 2^31, -1 and beyond what the stream holds.
  for (std::uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 4u}) {
    SCOPED_TRACE(count);
    // A count of 4 is the subtle case: it is a sensible number, but the stream ends after the
    // third record. The huge counts must be refused too.
    EXPECT_EQ(LoadRecord(target.Get(), WithCount(record, 6, count)), E_FAIL);
  }
  // The single record from before is still there after all the refused loads, so a load replaces
  // the contents only when it succeeds.
  EXPECT_EQ(Records(target.Get()), 1);
  // An empty table round trips as empty.
  auto empty = NewTable();
  // Starts from a filled table, so the load has to remove three records. A fresh table would pass
  // even if loading an empty record did nothing.
  auto loaded = Filled();
  ASSERT_EQ(LoadRecord(loaded.Get(), SaveRecord(empty.Get())), S_OK);
  EXPECT_TRUE(IsEmptyValue(loaded.Get()));
  EXPECT_EQ(Records(loaded.Get()), 0);
}

TEST_P(RasterTables, XmlRoundTrip) {
  auto t = Filled();
  const std::string xml = ToXml(t.Get());
  EXPECT_NE(xml.find(GetParam().name), std::string::npos);
  // The leading bracket makes this match an element. For extract values the element has the same
  // name as the class, so searching for the bare name would prove nothing about the records.
  EXPECT_NE(xml.find(std::string("<") + GetParam().element), std::string::npos) << xml;
  auto back = NewTable();
  ASSERT_EQ(gp::ReadXmlString(xml, back.Get()), S_OK);
  EXPECT_TRUE(Equal(back.Get(), t.Get()));
  ComPtr<IUnknown> made;
  // No target is passed this time: the object is created from the XML, which must therefore
  // identify its class by itself.
  ASSERT_EQ(gp::ReadXmlObjectString(xml, IUnknown::iid, made.PutVoid()), S_OK);
  EXPECT_EQ(TextOf(made.Get()), TextOf(t.Get()));
  // An empty table writes only the base elements.
  const std::string none = ToXml(NewTable().Get());
  EXPECT_EQ(none.find(std::string("<") + GetParam().element), std::string::npos);
}

TEST_P(RasterTables, CopyAndCompare) {
  auto t = Filled();
  // Both modes are moved off their defaults, extent from 2 to 1 and cell size from 1 to 2.
  // Otherwise a mode that was copied would look the same as one left alone.
  QueryAs<IGPKaGeoValueTablePS>(t.Get())->put_ExtentMode(1);
  QueryAs<IGPRasterValueTablePS>(t.Get())->put_CellSizeMode(2);
  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(t.Get())->Clone(copy.Put()), S_OK);
  // Also holds for extract values, whose copy falls back to modes 2 and 1 while the source has 1
  // and 2. Equality there ignores the modes, so equal tables can still compute different extents.
  EXPECT_TRUE(Equal(copy.Get(), t.Get()));
  LONG extent = 0, cell = 0;
  QueryAs<IGPKaGeoValueTablePS>(copy.Get())->get_ExtentMode(&extent);
  QueryAs<IGPRasterValueTablePS>(copy.Get())->get_CellSizeMode(&cell);
  EXPECT_EQ(extent, GetParam().copiesModes ? 1 : 2);
  EXPECT_EQ(cell, GetParam().copiesModes ? 2 : 1);
  // Another kind of table is refused and changes nothing.
  const TableClass& other = std::string(GetParam().name) == kClasses[0].name ? kClasses[1] : kClasses[0];
  auto foreign = New<IClone>(*other.value);
  // The foreign table is empty, so had it been accepted, the three records checked next would be
  // gone.
  EXPECT_EQ(QueryAs<IClone>(t.Get())->Assign(foreign.Get()), E_INVALIDARG);
  EXPECT_EQ(Records(t.Get()), 3);
  EXPECT_FALSE(Equal(t.Get(), foreign.Get()));
  // Removes the last of the three records from the copy alone, which shows that equality looks at
  // the records and not just at the class.
  QueryAs<IGPValueTable>(copy.Get())->RemoveRecord(2);
  EXPECT_FALSE(Equal(copy.Get(), t.Get()));
}

TEST_P(RasterTables, DocumentVersionsAndDataTypes) {
  auto t = NewTable();
  for (LONG document = 0; document <= gp::DocumentVersionCurrent; ++document) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    // A table may offer its version support through either of two interfaces, so the second is
    // asked when the first is missing.
    if (auto a = QueryAs<IDocumentVersionSupport>(t.Get()))
      a->IsSupportedAt(document, &supported);
    else
      QueryAs<IDocumentVersionSupportGEN>(t.Get())->IsSupportedAt(document, &supported);
    // This is what the table claims, not what saving does: the weighted sum answers no for
    // versions 0 and 1 but still writes its record for them.
    EXPECT_EQ(supported != VARIANT_FALSE, document >= GetParam().firstDocument) << document;
  }
  auto type = New<IGPDataType>(*GetParam().type);
  struct Case {
    const CLSID* candidate;
    bool accepted;
  } cases[] = {{GetParam().type, true},
               {&CLSID_DERasterDatasetType, true},
               {&CLSID_GPRasterLayerType, true},
               {&CLSID_GPDoubleType, false},
               {&CLSID_GPKaCellSizeType, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(GuidToString(*c.candidate));
    ComPtr<IGPDataType> candidate;
    // Some of these types are made by the host and others by the module under test, so the second
    // way is tried when the first fails.
    if (FAILED(CreateAndRun(*c.candidate, &candidate))) candidate = New<IGPDataType>(*c.candidate);
    ComPtr<IGPMessage> message;
    EXPECT_EQ(type->ValidateDataType(candidate.Get(), message.Put()), S_OK);
    EXPECT_EQ(!message, c.accepted);
  }
  ComPtr<IGPMessage> message;
  EXPECT_EQ(type->ValidateDataType(nullptr, nullptr), E_POINTER);
  // Values: the table itself is accepted by the base rule.
  auto filled = Filled();
  EXPECT_EQ(type->ValidateValue(filled.Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
}

TEST_P(RasterTables, DatasetServicesOverTheRasters) {
  auto t = Filled();
  auto geo = QueryAs<IGPKaGeoValueTablePS>(t.Get());
  ComPtr<IArray> datasets;
  ASSERT_EQ(geo->GetGeoDatasets(datasets.Put()), S_OK);
  LONG n = 0;
  datasets->get_Count(&n);
  EXPECT_EQ(n, 3);
  // The first raster names the table's input, and its spatial reference
  // the table's.
  Bstr first;
  ASSERT_EQ(QueryAs<IGPKaValueTablePS>(t.Get())->QueryFirstRaster(first.Out()), S_OK);
  EXPECT_EQ(first.Utf8(), Data().landuse);
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_SpatialReference(sr.Put()), S_OK);
  Bstr name;
  sr->get_Name(name.Out());
  // The land use raster decides the reference because it comes first, although the distance raster
  // uses a different one. Changing the order of the records can change the table's spatial
  // reference.
  EXPECT_NE(name.Utf8().find("33N"), std::string::npos) << name.Utf8();
  // Land use covers (1000, 1960)-(1060, 2000), slope (1020, 1940)-(1070,
  // 1990); the distance raster lies far away once projected.
  ComPtr<IEnvelope> extent;
  geo->put_ExtentMode(1);
  ASSERT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_Extent(extent.Put()), S_OK);
  ASSERT_TRUE(extent);
  auto united = Corners(extent.Get());
  // The projected distance raster stretches the union by an amount not fixed here, so just two
  // limits are checked: at most 1000 on the left and at least 1070 on the right.
  EXPECT_LE(united[0], 1000);
  EXPECT_GE(united[2], 1070);
  // Drops the distance raster so that the corners can be compared exactly. The last record of the
  // weighted sum has no weight and is still accepted.
  ASSERT_EQ(SetText(t.Get(), Quoted(Data().landuse) + " Value" + (GetParam().columns.size() == 3 ? " 0.5;" : ";") +
                                 Quoted(Data().slope) + " Value")
                .code,
            0);
  geo->put_ExtentMode(1);
  ASSERT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_Extent(extent.Put()), S_OK);
  // The union takes the lower minimum and the higher maximum on each axis: x from 1000 to 1070 and
  // y from 1940 to 2000.
  EXPECT_EQ(Corners(extent.Get()), (std::vector<double>{1000, 1940, 1070, 2000}));
  geo->put_ExtentMode(2);
  ASSERT_EQ(QueryAs<IDEGeoDataset>(t.Get())->get_Extent(extent.Put()), S_OK);
  // The overlap takes the higher minimum and the lower maximum: x from 1020 to 1060 and y from
  // 1960 to 1990.
  EXPECT_EQ(Corners(extent.Get()), (std::vector<double>{1020, 1960, 1060, 1990}));
  // Cell sizes 10 and 5: the largest with mode 1, the smallest with 2.
  auto cells = QueryAs<IGPRasterValueTablePS>(t.Get());
  double size = 0;
  // This test hasn't set a cell size mode, so the result of 10 comes from the default mode 1.
  ASSERT_EQ(cells->GetCellSize(nullptr, &size), S_OK);
  EXPECT_EQ(size, 10);
  cells->put_CellSizeMode(2);
  ASSERT_EQ(cells->GetCellSize(nullptr, &size), S_OK);
  EXPECT_EQ(size, 5);
}

// Runs each parameterized test once per class and ends its name with the class name. Such a suffix
// must be unique and made of letters, digits or underscores, so new entries need names of that
// form.
INSTANTIATE_TEST_SUITE_P(Tables, RasterTables, testing::ValuesIn(kClasses),
                         [](const testing::TestParamInfo<TableClass>& p) { return std::string(p.param.name); });

TEST(RasterTableCommand, ValueCommandReadsAndWritesTheTables) {
  for (const TableClass& c : kClasses) {
    SCOPED_TRACE(c.name);
    // The text goes in as one argument, spaces and semicolons included, and must come out
    // unchanged with a single newline added.
    CommandResult r = RunKalmeno({"value", c.name, c.text()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, c.text() + "\n");
    CommandResult bad = RunKalmeno({"value", c.name, Quoted(Data().plain) + " Value"});
    // A value that can't be read gives exit code 2, and the error output has to name the offending
    // file.
    EXPECT_EQ(bad.exitCode, 2) << Describe(bad);
    EXPECT_NE(bad.err.find("notes.txt"), std::string::npos) << Describe(bad);
  }
  const std::string topo =
      Quoted(Data().Layer("spots")) + " elev PointElevation;" + Quoted(Data().Layer("rivers")) + " NONE Stream";
  CommandResult r = RunKalmeno({"value", "GPKaTopoFeatures", topo});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.out, topo + "\n");
  // The class name is given in lower case on purpose: the command finds it regardless of case. The
  // undefined %elev% is printed as written, since no model is there to expand it.
  r = RunKalmeno({"value", "gprastercalculatorexpression", "\"%elev%\" * 2"});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.out, "\"%elev%\" * 2\n");
}

}  // namespace
}  // namespace ka::test
