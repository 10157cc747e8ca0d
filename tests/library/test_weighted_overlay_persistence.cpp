// The weighted overlay table as saved and read back: stream records of
// every version, XML, copy and compare, the table text file; hostile
// records and texts; and the table as a geographic dataset.
#include <filesystem>

#include "test_weighted_overlay_support.h"

namespace ka::test {
namespace wov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Takes one weighted overlay table through each way it is saved and read back, then through its
// dataset and type interfaces. The usual path is to build the three-raster table, write it, read
// the result into a fresh table and compare the two by Equal and by text. Two helpers work on raw
// record bytes, so that a test can damage a record or assemble an older one by hand. The extent
// and cell size modes are set and read apart from the rest, because a stream record resets them
// while a clone carries them over.
class WovPersistenceTest : public WovTest {
 protected:
  // The three rasters at 50, 30 and 20 percent.
  static ComPtr<IGPKaWeightedOverlayTable> Weighted() {
    // ThreeRasters leaves the whole influence on the first record. Three different shares that
    // still add up to 1 make each record distinct, so records read back in the wrong order would
    // not compare equal.
    auto t = ThreeRasters();
    SetInfluence(t.Get(), 0, 0.5);
    SetInfluence(t.Get(), 1, 0.3);
    SetInfluence(t.Get(), 2, 0.2);
    return t;
  }
  // Saves the object alone into a new memory stream. The length of the result is the room the same
  // object takes inside a table record, which CountOffset relies on. The checks are EXPECT because
  // a fatal ASSERT cannot be used in a function that returns a value.
  static Bytes ObjectBytes(IUnknown* object) {
    ComPtr<IStream> s;
    EXPECT_EQ(CreateMemoryStream(s.Put()), S_OK);
    EXPECT_EQ(gp::SaveObject(s.Get(), object), S_OK);
    Bytes b;
    StreamContent(s.Get(), &b);
    return b;
  }
  // Where the record count sits: after the scale object.
  static std::size_t CountOffset(const Bytes& record, IUnknown* scale) {
    // The class id is looked for as the 16 bytes it has in memory, so this relies on the stream
    // holding it in that layout and on a saved object beginning with it. The first match counts.
    // With the id at byte 40 and a scale of 60 saved bytes, the result would be 100.
    const GUID clsid = CLSID_GPEvaluationScale;
    const auto* id = reinterpret_cast<const std::uint8_t*>(&clsid);
    auto at = std::search(record.begin(), record.end(), id, id + 16);
    EXPECT_NE(at, record.end());
    return static_cast<std::size_t>(at - record.begin()) + ObjectBytes(scale).size();
  }
  // Each mode sits on its own interface of the same table. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  static void Modes(IGPKaWeightedOverlayTable* t, LONG extent, LONG cell) {
    ASSERT_EQ(QueryAs<IGPKaGeoValueTablePS>(t)->put_ExtentMode(extent), S_OK);
    ASSERT_EQ(QueryAs<IGPRasterValueTablePS>(t)->put_CellSizeMode(cell), S_OK);
  }
  // Gives the extent mode first and the cell size mode second, the order in which Modes takes
  // them.
  static std::pair<LONG, LONG> ModesOf(IGPKaWeightedOverlayTable* t) {
    LONG e = 0, c = 0;
    QueryAs<IGPKaGeoValueTablePS>(t)->get_ExtentMode(&e);
    QueryAs<IGPRasterValueTablePS>(t)->get_CellSizeMode(&c);
    return {e, c};
  }
};

TEST_F(WovPersistenceTest, AStreamRecordReadsBackEqualWithTheModesReset) {
  auto t = Weighted();
  Modes(t.Get(), 1, 2);
  Bytes record = SaveRecord(t.Get());
  EXPECT_EQ(RecordVersion(record), 2);
  EXPECT_EQ(QueryAs<IPersistStream>(t.Get())->IsDirty(), S_FALSE);
  auto back = NewTable();
  // The target is moved off the modes a new table has (2 and 1). Otherwise the check below could
  // not tell a load that resets them from one that leaves them alone.
  Modes(back.Get(), 1, 2);
  ASSERT_EQ(LoadRecord(back.Get(), record), S_OK);
  // This holds although t was set to modes 1 and 2 and the loaded table is back at 2 and 1: the
  // comparison takes no account of the modes.
  EXPECT_TRUE(Equal(back.Get(), t.Get()));
  EXPECT_EQ(TextOf(back.Get()), TextOf(t.Get()));
  EXPECT_EQ(ModesOf(back.Get()), std::make_pair(LONG{2}, LONG{1}));
  // Version 0 reads as version 2; version 3 is newer than any reader.
  SetRecordVersion(&record, 0);
  auto zero = NewTable();
  ASSERT_EQ(LoadRecord(zero.Get(), record), S_OK);
  EXPECT_TRUE(Equal(zero.Get(), t.Get()));
  // Only the version number differs from the bytes that loaded just above, so the number alone
  // causes the refusal.
  SetRecordVersion(&record, 3);
  EXPECT_EQ(LoadRecord(NewTable().Get(), record), E_FAIL);
  // An empty table's record holds the scale and no record.
  auto empty = NewTable();
  ASSERT_EQ(LoadRecord(empty.Get(), SaveRecord(NewTable().Get())), S_OK);
  EXPECT_TRUE(IsEmptyValue(empty.Get()));
}

TEST_F(WovPersistenceTest, EveryTruncatedOrMiscountedRecordFailsAndChangesNothing) {
  auto t = Weighted();
  const Bytes record = SaveRecord(t.Get());
  auto target = NewTable();
  ASSERT_EQ(SetText(target.Get(), TextOf(t.Get())).code, 0);
  // Makes the target differ from the record, which holds 50 percent here. A load that failed but
  // had already replaced something would then show in the text.
  SetInfluence(target.Get(), 0, 0.7);
  const std::string before = TextOf(target.Get());
  // Runs over each proper prefix, from no bytes to one byte short; the full length is left out
  // because it loads. All cuts go into the same target, so one text comparison after the loop
  // covers them together.
  for (std::size_t n = 0; n < record.size(); ++n) {
    Bytes cut(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(LoadRecord(target.Get(), cut), E_FAIL) << n << " of " << record.size() << " bytes";
  }
  EXPECT_EQ(TextOf(target.Get()), before);

  ComPtr<IGPEvaluationScale> scale;
  t->get_EvaluationScale(scale.Put());
  const std::size_t at = CountOffset(record, scale.Get());
  // The first two counts are negative when read as signed 32-bit numbers (-2147483648 and -1), and
  // the third is the largest positive one. 4 is just one more than the three records that follow,
  // so the reader runs out of bytes on the last.
  for (std::uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 4u}) {
    Bytes bad = record;
    // Writes the count lowest byte first: 4 becomes 04 00 00 00, and 0x80000000 becomes 00 00 00
    // 80.
    for (int i = 0; i < 4; ++i) bad[at + i] = static_cast<std::uint8_t>(count >> (8 * i));
    EXPECT_EQ(LoadRecord(target.Get(), bad), E_FAIL) << count;
  }
  EXPECT_EQ(TextOf(target.Get()), before);
}

TEST_F(WovPersistenceTest, AVersionOneRecordHoldsTheScaleNumbersAndInlineRemaps) {
  auto t = Weighted();
  const Bytes current = SaveRecord(t.Get());
  ComPtr<IGPEvaluationScale> scale;
  t->get_EvaluationScale(scale.Put());
  const GUID clsid = CLSID_GPEvaluationScale;
  const auto* id = reinterpret_cast<const std::uint8_t*>(&clsid);
  // Where the saved scale begins. The bytes between the two-byte version and this point are the
  // base record, copied below behind a new version number: with the scale at byte 30, 28 bytes are
  // copied from byte 2 on.
  const std::size_t scaleAt =
      static_cast<std::size_t>(std::search(current.begin(), current.end(), id, id + 16) - current.begin());

  ComPtr<IStream> s;
  ASSERT_EQ(CreateMemoryStream(s.Put()), S_OK);
  ASSERT_EQ(gp::WriteU16(s.Get(), 1), S_OK);
  // The base record as the current version writes it.
  ASSERT_EQ(WriteAll(s.Get(), current.data() + 2, static_cast<ULONG>(scaleAt - 2)), S_OK);
  // A version 1 record has an object between the base record and the scale numbers. The reader
  // must step over it to stay in position; its 7 turns up in none of the values checked after the
  // load.
  auto older = Double(7);
  ASSERT_EQ(gp::SaveObject(s.Get(), older.Get()), S_OK);
  // The scale as bare numbers instead of an object: lowest value, highest value, then the step as
  // a 32-bit integer. They come back as the text "0 10 2".
  EXPECT_EQ(gp::WriteDouble(s.Get(), 0), S_OK);
  EXPECT_EQ(gp::WriteDouble(s.Get(), 10), S_OK);
  EXPECT_EQ(gp::WriteI32(s.Get(), 2), S_OK);
  // The record count. The one record follows in column order: raster, influence, field, and then
  // the remap written inline.
  EXPECT_EQ(gp::WriteI32(s.Get(), 1), S_OK);
  auto layer = Layer(Land());
  auto field = HostValue(CLSID_Field, "Value");
  EXPECT_EQ(gp::SaveObject(s.Get(), layer.Get()), S_OK);
  EXPECT_EQ(gp::SaveObject(s.Get(), Double(1).Get()), S_OK);
  EXPECT_EQ(gp::SaveObject(s.Get(), field.Get()), S_OK);
  // Writes a text as its byte length in 32 bits and then the bytes, with no terminator:
  // "ValueToValue" is the number 12 and 12 bytes.
  auto narrow = [&](const std::string& text) {
    EXPECT_EQ(gp::WriteI32(s.Get(), static_cast<std::int32_t>(text.size())), S_OK);
    EXPECT_EQ(gp::WriteBytes(s.Get(), text.data(), static_cast<std::uint32_t>(text.size())), S_OK);
  };
  // The number of remap entries. Each entry is the source text, a 32-bit output value and the name
  // of the mapping method.
  EXPECT_EQ(gp::WriteI32(s.Get(), 3), S_OK);
  narrow("1");
  EXPECT_EQ(gp::WriteI32(s.Get(), 4), S_OK);
  narrow("ValueToValue");
  narrow("2");
  // The method decides here, not the number: the entry reads back as "2 NODATA" and the 0 is
  // dropped. The method's name is in lower case to show that case does not matter.
  EXPECT_EQ(gp::WriteI32(s.Get(), 0), S_OK);
  narrow("valuetonodata");
  narrow("NODATA");
  // NODATA as the source with an ordinary method keeps its output, even a negative one, and reads
  // back as "NODATA -3".
  EXPECT_EQ(gp::WriteI32(s.Get(), -3), S_OK);
  narrow("ValueToValue");
  Bytes bytes;
  StreamContent(s.Get(), &bytes);

  auto back = NewTable();
  ASSERT_EQ(LoadRecord(back.Get(), bytes), S_OK);
  ComPtr<IGPEvaluationScale> loaded;
  back->get_EvaluationScale(loaded.Put());
  EXPECT_EQ(TextOf(loaded.Get()), "0 10 2");
  EXPECT_THAT(RemapEntries(Cell(back.Get(), 0, 3).Get()), ElementsAre("1 4", "2 NODATA", "NODATA -3"));
  // Cut anywhere, it fails.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    ASSERT_EQ(LoadRecord(NewTable().Get(), Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))),
              E_FAIL)
        << n;
}

TEST_F(WovPersistenceTest, XmlHoldsTheScaleAndTheRecordsInOrder) {
  auto t = Weighted();
  const std::string xml = ToXml(t.Get());
  EXPECT_THAT(xml, HasSubstr("WOVTableArray"));
  EXPECT_THAT(xml, HasSubstr("GPEvaluationScale"));
  auto back = NewTable();
  ASSERT_EQ(gp::ReadXmlString(xml, back.Get()), S_OK);
  EXPECT_TRUE(Equal(back.Get(), t.Get()));
  EXPECT_EQ(TextOf(back.Get()), TextOf(t.Get()));
  const std::string none = ToXml(NewTable().Get());
  // An empty table leaves the records element out altogether, and a reader must accept that as an
  // empty table. The same gap is an error in the cut text below.
  EXPECT_THAT(none, Not(HasSubstr("WOVTableArray")));
  auto empty = NewTable();
  ASSERT_EQ(gp::ReadXmlString(none, empty.Get()), S_OK);
  EXPECT_TRUE(IsEmptyValue(empty.Get()));
  // Without its records element a table that is not empty does not read.
  std::string cut = xml;
  // The tag is searched for without its closing bracket, so attributes on the element do not hide
  // it. The position is checked before the erase, since erasing from npos would throw.
  const std::size_t at = cut.find("<WOVTableArray");
  ASSERT_NE(at, std::string::npos);
  // 16 is the length of the closing tag, so the element goes as a whole and the XML around it
  // stays well formed.
  cut.erase(at, cut.find("</WOVTableArray>") + 16 - at);
  EXPECT_EQ(gp::ReadXmlString(cut, NewTable().Get()), E_FAIL);
}

TEST_F(WovPersistenceTest, ACopyIsEqualUntilEitherChanges) {
  auto t = Weighted();
  // Modes other than a new table's, so that finding them on the copy proves that Clone carried
  // them.
  Modes(t.Get(), 1, 2);
  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(t.Get())->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), t.Get()));
  auto copied = QueryAs<IGPKaWeightedOverlayTable>(copy.Get());
  EXPECT_EQ(ModesOf(copied.Get()), std::make_pair(LONG{1}, LONG{2}));
  // Values are copies, not shared.
  EXPECT_FALSE(SameObject(Cell(copied.Get(), 0, 1).Get(), Cell(t.Get(), 0, 1).Get()));
  SetInfluence(copied.Get(), 0, 0.6);
  EXPECT_FALSE(Equal(copy.Get(), t.Get()));
  // A table is its own source.
  ASSERT_EQ(QueryAs<IClone>(t.Get())->Assign(QueryAs<IClone>(t.Get()).Get()), S_OK);
  LONG n = 0;
  t->get_RecordCount(&n);
  EXPECT_EQ(n, 3);
  auto scale = New<IClone>(CLSID_GPEvaluationScale);
  // An object of another class is refused as a source, whereas comparing with one is no error and
  // simply answers not equal.
  EXPECT_EQ(QueryAs<IClone>(t.Get())->Assign(scale.Get()), E_INVALIDARG);
  EXPECT_FALSE(Equal(t.Get(), scale.Get()));
  // Another scale makes another table.
  auto other = Weighted();
  ComPtr<IGPEvaluationScale> s;
  // The table hands out its own scale object rather than a copy, so changing the maximum through
  // this pointer changes the table itself.
  other->get_EvaluationScale(s.Put());
  s->put_ScaleMax(8);
  EXPECT_FALSE(Equal(other.Get(), Weighted().Get()));
}

TEST_F(WovPersistenceTest, TheTextFileIsWrittenWholeAndReadBack) {
  TempFolder folder;
  // A table as its text reads back (default remaps lose their NODATA
  // entries on the way).
  auto t = NewTable();
  ASSERT_EQ(SetText(t.Get(), TextOf(Weighted().Get())).code, 0);
  auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
  const std::string path = folder / "my table.txt";
  ASSERT_EQ(ps->SaveToFile(Bstr::FromUtf8(path).Get()), S_OK);
  EXPECT_EQ(ReadFile(path), TextOf(t.Get()));
  auto back = NewTable();
  Bstr description;
  ASSERT_EQ(
      QueryAs<IGPKaWeightedOverlayTablePS>(back.Get())->LoadFromFile(Bstr::FromUtf8(path).Get(), description.Out()),
      S_OK);
  EXPECT_TRUE(Equal(back.Get(), t.Get()));
  // A text that names a file is read from it.
  auto named = NewTable();
  ASSERT_EQ(SetText(named.Get(), path).code, 0);
  EXPECT_TRUE(Equal(named.Get(), t.Get()));

  EXPECT_EQ(QueryAs<IGPKaWeightedOverlayTablePS>(back.Get())
                ->LoadFromFile(Bstr::FromUtf8(folder / "none.txt").Get(), description.Out()),
            E_FAIL);
  const std::string garbage = folder.File("garbage.txt", "no table here");
  EXPECT_EQ(
      QueryAs<IGPKaWeightedOverlayTablePS>(back.Get())->LoadFromFile(Bstr::FromUtf8(garbage).Get(), description.Out()),
      E_FAIL);
  EXPECT_FALSE(description.Empty());
  // A file that cannot be written leaves nothing behind.
  EXPECT_EQ(ps->SaveToFile(Bstr::FromUtf8(folder / "no such folder/t.txt").Get()), E_FAIL);
  // Saving does not create the folders missing from the path.
  EXPECT_FALSE(std::filesystem::exists(folder / "no such folder"));
}

// A file name that is not UTF-8 (Latin-1 bytes) stands in a text as its
// surrogate escapes: the table file is written under that name, names its
// raster by that raster's bytes, and reads back the same table.
TEST_F(WovPersistenceTest, TheTextFileKeepsTheBytesOfNamesThatAreNotUtf8) {
  TempFolder folder;
  // The byte E9 opens a three-byte sequence in UTF-8, and the dot after it cannot continue one, so
  // neither name is valid UTF-8. The dot also ends the hex escape in the literal.
  const std::string raster = folder / "caf\xE9.tif", file = folder / "tabl\xE9.txt";
  WriteDistance(raster);
  // Already in the form the table writes, with its separators and the closing NODATA entry, so the
  // file can be compared with it byte for byte.
  const std::string text = "('" + raster + "' 100 'Value' (0 1; 5 2;NODATA NODATA));1 9 1";
  auto t = NewTable();
  ComPtr<IGPMessage> message;
  // The text is made with FromBytes to keep the odd bytes, so SetAsText is called directly and the
  // error code is read from its message.
  ASSERT_EQ(QueryAs<IGPValue>(t.Get())->SetAsText(Bstr::FromBytes(text).Get(), message.Put()), S_OK);
  LONG code = -1;
  message->get_ErrorCode(&code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(QueryAs<IGPKaWeightedOverlayTablePS>(t.Get())->SaveToFile(Bstr::FromBytes(file).Get()), S_OK);
  EXPECT_EQ(ReadFile(file), text);
  auto back = NewTable();
  Bstr description;
  ASSERT_EQ(
      QueryAs<IGPKaWeightedOverlayTablePS>(back.Get())->LoadFromFile(Bstr::FromBytes(file).Get(), description.Out()),
      S_OK)
      << description.Utf8();
  EXPECT_TRUE(Equal(back.Get(), t.Get()));
}

TEST_F(WovPersistenceTest, ATextNamingNoRasterIsRefusedWithTheRastersMessage) {
  TempFolder folder;
  const std::string notRaster = folder.File("notes.txt", "plain text");
  std::filesystem::create_directory(folder / "a folder");
  const std::string good = "'" + Land() + "' 50 'Value' (1 1)";
  // The failing raster is put in the second record each time, behind a good one, so that the count
  // afterwards shows how far the reading got.
  for (const std::string& path : {folder / "missing.tif", folder / "a folder", notRaster, std::string()}) {
    SCOPED_TRACE(path);
    auto t = NewTable();
    TextAnswer a = SetText(t.Get(), "(" + good + "; '" + path + "' 50 'Value' (1 1));1 9 1");
    EXPECT_TRUE(a.error);
    EXPECT_NE(a.code, 0);
    // The record read before stays.
    LONG n = 0;
    t->get_RecordCount(&n);
    EXPECT_EQ(n, 1);
  }
  // An empty text is message 893 and changes nothing.
  auto t = Weighted();
  const std::string before = TextOf(t.Get());
  TextAnswer a = SetText(t.Get(), "");
  EXPECT_EQ(a.code, 893);
  EXPECT_EQ(TextOf(t.Get()), before);
  // A text of no record at all.
  a = SetText(t.Get(), "nothing;1 9 1");
  EXPECT_TRUE(a.error);
  EXPECT_TRUE(IsEmptyValue(t.Get()));
}

TEST_F(WovPersistenceTest, TheTableIsADatasetOfItsRasters) {
  auto t = Weighted();
  auto geo = QueryAs<IDEGeoDataset>(t.Get());
  auto vps = QueryAs<IGPKaValueTablePS>(t.Get());
  VARIANT_BOOL isTable = VARIANT_FALSE;
  ASSERT_EQ(vps->get_IsValueTable(&isTable), S_OK);
  EXPECT_TRUE(isTable);
  Bstr first;
  ASSERT_EQ(vps->QueryFirstRaster(first.Out()), S_OK);
  EXPECT_EQ(first.Utf8(), Land());
  ComPtr<IArray> datasets;
  ASSERT_EQ(QueryAs<IGPKaGeoValueTablePS>(t.Get())->GetGeoDatasets(datasets.Put()), S_OK);
  LONG count = 0;
  datasets->get_Count(&count);
  EXPECT_EQ(count, 3);

  // The first raster's zone 33 reference is the table's.
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(geo->get_SpatialReference(sr.Put()), S_OK);
  ASSERT_TRUE(sr);
  Bstr name;
  sr->get_Name(name.Out());
  EXPECT_THAT(name.Utf8(), HasSubstr("33N"));

  // West, south, east, north: index 0 is the west edge and index 2 the east edge in the checks
  // below.
  auto box = [](IEnvelope* e) {
    std::array<double, 4> b{};
    e->get_XMin(&b[0]);
    e->get_YMin(&b[1]);
    e->get_XMax(&b[2]);
    e->get_YMax(&b[3]);
    return b;
  };
  ComPtr<IEnvelope> common, united;
  EXPECT_EQ(ModesOf(t.Get()), std::make_pair(LONG{2}, LONG{1}));
  ASSERT_EQ(geo->get_Extent(common.Put()), S_OK);
  // Extent mode 2, which a new table has, gives the intersection, and mode 1 the union. The first
  // extent therefore has to be fetched before this line.
  Modes(t.Get(), 1, 2);
  ASSERT_EQ(geo->get_Extent(united.Put()), S_OK);
  ASSERT_TRUE(common && united);
  auto c = box(common.Get()), u = box(united.Get());
  // The intersection lies within the distance raster, the smallest; the
  // union reaches west of the land cover with the slope raster.
  EXPECT_GE(c[0], 500200 - 1e-6);
  EXPECT_LE(c[2], 500700 + 1e-6);
  EXPECT_GT(c[2] - c[0], 0);
  // The slope raster is in degrees and its extent is brought into the table's metre reference, so
  // the bound only asks for more than 100 m west of 500000, not for an exact edge.
  EXPECT_LT(u[0], 500000 - 100);
  EXPECT_GE(u[2], 501000);

  // Cells: 100 m, 50 m and the slope's 0.002 degrees (some 157 by 222 m).
  double smallest = 0, largest = 0;
  auto rps = QueryAs<IGPRasterValueTablePS>(t.Get());
  ASSERT_EQ(rps->GetCellSize(nullptr, &smallest), S_OK);
  // For cells the numbers run the other way from the extents: mode 2, set further up, gives the
  // smallest cell and mode 1 the largest.
  Modes(t.Get(), 1, 1);
  ASSERT_EQ(rps->GetCellSize(nullptr, &largest), S_OK);
  EXPECT_DOUBLE_EQ(smallest, 50);
  // The range leaves room for either side of the projected slope cell, or a value between them,
  // and still excludes the 100 m and 50 m cells.
  EXPECT_GT(largest, 150);
  EXPECT_LT(largest, 230);

  auto empty = NewTable();
  ComPtr<IEnvelope> none;
  // With no raster there is no extent, and that is a success with a null envelope. A caller has to
  // test the pointer as well as the status.
  ASSERT_EQ(QueryAs<IDEGeoDataset>(empty.Get())->get_Extent(none.Put()), S_OK);
  EXPECT_FALSE(none);
  // Starts at -1 so that the 0 must have been written by the call.
  double zero = -1;
  ASSERT_EQ(QueryAs<IGPRasterValueTablePS>(empty.Get())->GetCellSize(nullptr, &zero), S_OK);
  EXPECT_EQ(zero, 0);
  ASSERT_EQ(QueryAs<IGPKaValueTablePS>(empty.Get())->QueryFirstRaster(first.Out()), S_OK);
  EXPECT_TRUE(first.Empty());
}

TEST_F(WovPersistenceTest, TheTypeNamesItsColumnsAndTakesRastersForTables) {
  auto type = New<IGPDataType>(CLSID_GPKaWeightedOverlayTableType);
  auto columns = QueryAs<IGPValueTableType>(type.Get());
  ASSERT_TRUE(columns);
  LONG n = 0;
  ASSERT_EQ(columns->get_ColumnCount(&n), S_OK);
  EXPECT_EQ(n, 4);
  std::vector<std::string> names;
  // Goes one past the last column on purpose: asking for the name of column 4 succeeds with an
  // empty text, while asking for its data type fails.
  for (LONG c = 0; c < 5; ++c) {
    Bstr name;
    ASSERT_EQ(columns->get_DisplayName(c, name.Out()), S_OK);
    names.push_back(name.Utf8());
  }
  EXPECT_THAT(names, ElementsAre("raster", "influence", "field", "remap", ""));
  ComPtr<IGPDataType> column;
  EXPECT_EQ(columns->get_DataType(4, column.Put()), E_FAIL);
  ASSERT_EQ(columns->get_DataType(3, column.Put()), S_OK);
  EXPECT_TRUE(QueryAs<IGPKaRemapType>(column.Get()));
  CLSID control{};
  EXPECT_EQ(columns->get_ControlCLSID(0, nullptr), E_POINTER);
  EXPECT_EQ(columns->get_ControlCLSID(0, &control), S_OK);
  EXPECT_EQ(control, GUID_NULL);

  ComPtr<IGPMessage> message;
  // The verdict is in the message, not in the status: S_OK comes back either way, and a null
  // message means the type is accepted. The checks further down read the same way.
  ASSERT_EQ(type->ValidateDataType(type.Get(), message.Put()), S_OK);
  EXPECT_FALSE(message);
  auto rasterType = New<IGPDataType>(CLSID_GPKaWeightedOverlayTableType);
  ComPtr<IGPDataType> layerType;
  ASSERT_EQ(CreateAndRun(CLSID_GPRasterLayerType, &layerType), S_OK);
  ASSERT_EQ(type->ValidateDataType(layerType.Get(), message.Put()), S_OK);
  EXPECT_FALSE(message);
  ComPtr<IGPDataType> doubleType;
  ASSERT_EQ(CreateAndRun(CLSID_GPDoubleType, &doubleType), S_OK);
  ASSERT_EQ(type->ValidateDataType(doubleType.Get(), message.Put()), S_OK);
  EXPECT_TRUE(message);

  // A table's values are each checked by their column; a raster passes as
  // a table.
  auto t = Weighted();
  ASSERT_EQ(type->ValidateValue(QueryAs<IGPValue>(t.Get()).Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
  ASSERT_EQ(type->ValidateValue(Layer(Land()).Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
  ASSERT_EQ(type->ValidateValue(Double(1).Get(), nullptr, message.Put()), S_OK);
  EXPECT_TRUE(message);
  // A null value is a wrong call and is answered by the status, unlike a value of an unsuitable
  // type, which gets S_OK and a message.
  EXPECT_EQ(type->ValidateValue(nullptr, nullptr, message.Put()), E_POINTER);
}

}  // namespace
}  // namespace wov
}  // namespace ka::test
