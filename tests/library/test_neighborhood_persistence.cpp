// The neighborhood's stream record and XML form: round trips of every
// shape (inline kernels and kernel files included), the versions a reader
// takes, and damaged or hostile input.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "test_neighborhood_support.h"

namespace ka::test {
namespace {

// Each test starts from a value made from text, turns it into a stream record or an XML document,
// and reads that into a second value that already holds another shape, so a field the reader
// leaves alone shows up as a difference. Where reading must fail, the second value's text is
// compared again to prove it kept what it had. The kernel files live in a temporary folder made
// afresh for each test, because values naming a file need it on disk while they are read.
class NeighborhoodPersistenceTest : public LeakChecked<ModuleTest> {
 protected:
  void SetUp() override {
    LeakChecked<ModuleTest>::SetUp();
    folder_ = std::make_unique<TempFolder>();
    // The file's first line gives columns before rows: "3 2" stands over two lines of three
    // numbers. The inline text has them the other way round, as in "IRREGULAR 2 3 1 0 1;0 1 0".
    irregularFile_ = folder_->File("irregular kernel.txt", "3 2\n1 0 1\n0 1 0\n");
    weightFile_ = folder_->File("weight kernel.txt", "2 2\n0.5 0.5\n0.25 -1\n");
  }
  void TearDown() override {
    // The folder goes before the base class's teardown, the reverse of the order in SetUp.
    folder_.reset();
    LeakChecked<ModuleTest>::TearDown();
  }

  // With no text the value stays as created, without a shape. A refused text is recorded as a
  // failure but the value is still returned, since a gtest ASSERT cannot be used in a function
  // that returns something.
  ComPtr<IGPValue> Make(const std::string* text = nullptr) {
    auto value = New<IGPValue>(CLSID_GPKaNeighborhood);
    if (value && text) {
      EXPECT_EQ(SetText(value.Get(), *text).code, 0) << *text;
    }
    return value;
  }
  // Overload for literals. Make() without arguments still means the one above, since only that one
  // has a default; an empty literal is a text to be set, not the absence of one.
  ComPtr<IGPValue> Make(const char* text) {
    std::string t(text);
    return Make(&t);
  }

  // Texts whose values must survive every form.
  std::vector<std::string> Samples() const {
    // The record, truncation and XML tests share this list, so rectangle sides must stay whole
    // here: a fractional side would not survive the XML round trip. The last two kernel entries
    // name files whose paths hold spaces, and the padding around the weight path must not become
    // part of it.
    return {"RECTANGLE 3 5",
            "RECTANGLE 2 7 MAP",
            "CIRCLE 4.25",
            "CIRCLE 12 MAP",
            "ANNULUS 1 3.5",
            "ANNULUS 2 8 MAP",
            "WEDGE 5 350 10",
            "WEDGE 2.5 -90 90 MAP",
            "IRREGULAR 2 3 1 0 1;0 1 0",
            "WEIGHT 3 3 0 1 0;1 2 1;0 1 0",
            "IRREGULAR " + irregularFile_,
            "WEIGHT   " + weightFile_ + "  ",
            "LOWPASS",
            "HIGHPASS"};
  }

  std::unique_ptr<TempFolder> folder_;
  // Full paths, filled in by SetUp; Samples() builds its texts from them, so it must not be called
  // earlier.
  std::string irregularFile_;
  std::string weightFile_;
};

TEST_F(NeighborhoodPersistenceTest, SaveThenLoadGivesAnEqualValue) {
  std::vector<std::string> samples = Samples();
  // The record keeps fractional sides, which the XML form does not.
  samples.push_back("RECTANGLE 2.5 7.25 MAP");
  for (const std::string& text : samples) {
    SCOPED_TRACE(text);
    auto saved = Make(&text);
    Bytes record = SaveRecord(saved.Get());
    EXPECT_EQ(RecordVersion(record), 2);
    // A value fresh from SetText is dirty (the truncation test relies on that), so this shows that
    // saving cleared the flag.
    EXPECT_EQ(saved.As<IPersistStream>()->IsDirty(), S_FALSE);
    // The target differs in shape, size and units from the samples, so anything left over from it
    // would break the comparisons below.
    auto loaded = Make("CIRCLE 99 MAP");
    ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
    EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
    EXPECT_EQ(TextOf(loaded.Get()), TextOf(saved.Get()));
    EXPECT_EQ(StateOf(loaded.Get()).shape, StateOf(saved.Get()).shape);
    EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);
    // Saving again must give the same bytes, which also covers stored fields that Equal and the
    // text may not look at.
    EXPECT_EQ(SaveRecord(loaded.Get()), record);
  }
}

TEST_F(NeighborhoodPersistenceTest, ANewValueRoundTripsWithoutAShape) {
  auto saved = Make();
  Bytes record = SaveRecord(saved.Get());
  // The circle has to disappear: a record without a shape replaces the shape the target had.
  auto loaded = Make("CIRCLE 9");
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_EQ(ShapeOf(loaded.Get()), GPKaNbrNone);
  EXPECT_EQ(SaveRecord(loaded.Get()), record);
}

// Version 1 held a persisted object after the base record; it is read and
// dropped. Version 3 is from the future.
TEST_F(NeighborhoodPersistenceTest, VersionOneLoadsAndVersionThreeIsRefused) {
  auto saved = Make("WEDGE 5 350 10 MAP");
  Bytes record = SaveRecord(saved.Get());
  // Record version (2 bytes) and the base record (its version and flag).
  const std::size_t head = 6;
  // Rebuilds the older layout from a current record: version 1, the four bytes of the base record
  // (offsets 2 to 5), the object, then the rest from offset 6 unchanged.
  auto versionOne = [&](IUnknown* object) {
    ComPtr<IStream> s;
    EXPECT_EQ(CreateMemoryStream(s.Put()), S_OK);
    EXPECT_EQ(gp::WriteU16(s.Get(), 1), S_OK);
    EXPECT_EQ(gp::WriteBytes(s.Get(), record.data() + 2, head - 2), S_OK);
    EXPECT_EQ(gp::SaveObject(s.Get(), object), S_OK);
    EXPECT_EQ(gp::WriteBytes(s.Get(), record.data() + head, static_cast<std::uint32_t>(record.size() - head)), S_OK);
    Bytes b;
    StreamContent(s.Get(), &b);
    return b;
  };
  auto extra = Make("CIRCLE 2");
  // Both forms must be skipped correctly. If the reader misjudged the object's length, the wedge's
  // fields after it would be read from the wrong offset.
  for (IUnknown* object : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(extra.Get())}) {
    SCOPED_TRACE(object ? "with an object" : "with no object");
    auto loaded = Make("CIRCLE 9");
    ASSERT_EQ(LoadRecord(loaded.Get(), versionOne(object)), S_OK);
    EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
    // Saving always writes the current version, without the object.
    EXPECT_EQ(SaveRecord(loaded.Get()), record);
  }
  Bytes future = record;
  SetRecordVersion(&future, 3);
  auto loaded = Make("CIRCLE 9");
  EXPECT_EQ(LoadRecord(loaded.Get(), future), E_FAIL);
  // The version has to be checked before anything is stored, or the refused record would have
  // changed the circle.
  EXPECT_EQ(TextOf(loaded.Get()), "CIRCLE 9 CELL");
  // Version 0 holds no persisted object (refused before, read as if it
  // held one).
  Bytes zero = record;
  // Only the version number is patched, so the wedge's fields follow the base record directly; a
  // reader expecting an object there would take them for one.
  SetRecordVersion(&zero, 0);
  auto fromZero = Make("CIRCLE 9");
  ASSERT_EQ(LoadRecord(fromZero.Get(), zero), S_OK);
  EXPECT_TRUE(Equal(fromZero.Get(), saved.Get()));
}

// A stream kernel above the cell limit (4097 x 4096 > 2^24 cells) is refused
// from its counts, before its matrix is read or allocated, even when the
// file holds every cell (a sparse file here); so is a matrix longer than
// the limit behind small counts.
TEST_F(NeighborhoodPersistenceTest, KernelsAboveTheCellLimitAreRefusedBeforeReading) {
  // A tiny valid inline kernel whose header is then patched. Offsets: version 0, base record 2,
  // text type 6, shape 10, units 14, rows 18, columns 22, variant type 26, matrix count 28, cells
  // from 32.
  Bytes record = SaveRecord(Make("IRREGULAR 1 3 1 0 1").Get());
  ASSERT_GE(record.size(), 32u);
  // Writes the value low byte first, as the stream holds it: 4097 (0x1001) becomes 01 10 00 00.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) record[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  TempFolder folder;
  struct Case {
    // The first case has a matrix count matching its rows and columns, 4097 x 4096 = 16781312
    // against a limit of 16777216. The second has harmless rows and columns, so only a check on
    // the matrix's own count can refuse it.
    std::uint32_t rows, columns, count;
  } cases[] = {{4097, 4096, 4097u * 4096u}, {1, 1, (1u << 24) + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // All three fields are rewritten for each case, so nothing carries over from the previous one.
    put32(18, c.rows);
    put32(22, c.columns);
    put32(28, c.count);
    const std::string path = (folder.Dir() / "big.bin").string();
    {
      // The inner block closes the file, so the 32 header bytes are on disk before its size is
      // changed.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(record.data()), 32);
    }
    // Eight bytes per cell after the header: 32 + 8 x 16781312 = 134250528 bytes in the first
    // case. The added part reads as zeros, so the record is complete and its length gives no
    // reason to refuse it.
    std::filesystem::resize_file(path, 32 + std::uint64_t{8} * c.count);
    // The runtime allocations a Load makes, counted through the
    // allocation switch (armed far beyond them, so nothing fails).
    auto allocations = [&](const std::string& file) {
      // The stream and the target value are made before counting starts, so that only what Load
      // allocates is counted.
      ComPtr<IStream> in;
      EXPECT_EQ(CreateFileStream(file, FileMode::Read, in.Put()), S_OK);
      auto loaded = Make("CIRCLE 9");
      SetAllocationFailure(1L << 30);
      EXPECT_EQ(loaded.As<IPersistStream>()->Load(in.Get()), E_FAIL);
      const long n = AllocationsCounted();
      // The switch is turned off before the text is read back; the count has already been taken.
      SetAllocationFailure(0);
      EXPECT_EQ(TextOf(loaded.Get()), "CIRCLE 9 CELL");
      return n;
    };
    // The same counts in a file too short for them, refused before any
    // matrix whatever the reader: the big one may allocate no more.
    const std::string shortPath = (folder.Dir() / "short.bin").string();
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // it is opened for reading.
    std::ofstream(shortPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(record.data()), 32);
    // Both loads answer E_FAIL, so the status cannot tell an early refusal from a late one; equal
    // allocation counts can.
    EXPECT_EQ(allocations(path), allocations(shortPath)) << "the matrix was allocated";
  }
}

TEST_F(NeighborhoodPersistenceTest, EveryTruncatedRecordFailsAndChangesNothing) {
  for (const std::string& text : Samples()) {
    SCOPED_TRACE(text);
    Bytes record = SaveRecord(Make(&text).Get());
    // Runs over the proper prefixes, from the empty record to one byte short. The full length is
    // left out because it loads.
    for (std::size_t n = 0; n < record.size(); ++n) {
      SCOPED_TRACE(n);
      Bytes prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
      auto loaded = Make("ANNULUS 2 6 MAP");
      NbrState before = StateOf(loaded.Get());
      EXPECT_EQ(LoadRecord(loaded.Get(), prefix), E_FAIL);
      // The state covers the parameters of shapes other than the current one too, which the text
      // would not show.
      EXPECT_EQ(StateOf(loaded.Get()), before);
      EXPECT_EQ(TextOf(loaded.Get()), "ANNULUS 2 6 MAP");
      // The value was dirty from SetText, and a failed load must not mark it as unchanged.
      EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_OK);
    }
  }
}

// Hand-made records after the version and base record of a valid one.
class HostileRecord {
 public:
  // Takes just the first six bytes of the valid record. The calls chained after it append raw
  // fields in the order the reader expects: text type, shape, units, then what the shape needs.
  explicit HostileRecord(const Bytes& valid) {
    EXPECT_EQ(CreateMemoryStream(s_.Put()), S_OK);
    EXPECT_EQ(gp::WriteBytes(s_.Get(), valid.data(), 6), S_OK);
  }
  HostileRecord& I32(std::int32_t v) {
    EXPECT_EQ(gp::WriteI32(s_.Get(), v), S_OK);
    return *this;
  }
  HostileRecord& U16(std::uint16_t v) {
    EXPECT_EQ(gp::WriteU16(s_.Get(), v), S_OK);
    return *this;
  }
  HostileRecord& U32(std::uint32_t v) {
    EXPECT_EQ(gp::WriteU32(s_.Get(), v), S_OK);
    return *this;
  }
  HostileRecord& Double(double v) {
    EXPECT_EQ(gp::WriteDouble(s_.Get(), v), S_OK);
    return *this;
  }
  // The qualified name is required, because this member hides the free function of the same name.
  HostileRecord& Matrix(const std::vector<double>& values) {
    Variant m = ka::test::Matrix(values);
    EXPECT_EQ(gp::WriteVariant(s_.Get(), &m), S_OK);
    return *this;
  }
  Bytes Get() const {
    Bytes b;
    StreamContent(s_.Get(), &b);
    return b;
  }

 private:
  ComPtr<IStream> s_;
};

TEST_F(NeighborhoodPersistenceTest, HostileRecordsFailWithoutAllocatingForTheirCounts) {
  // Only its version and base record are used, so the circle itself never reaches the hostile
  // records.
  const Bytes valid = SaveRecord(Make("CIRCLE 1").Get());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    // In these kernel records a text type of 1 is followed by counts and a matrix, and 2 by a file
    // name with its length in bytes: 4 stands before the two 16-bit characters of "ab". Some
    // counts are picked for their product: 65536 x 65536 is 2^32, which is 0 in 32 bits, and -3 x
    // -3 is a positive 9, so testing a wrapped or signed product alone would miss them.
    const char* what;
    Bytes record;
  } cases[] = {
      {"huge counts, small matrix",
       HostileRecord(valid).I32(1).I32(GPKaNbrIrregular).I32(2).I32(0x7FFFFFFF).I32(0x7FFFFFFF).Matrix({1, 2}).Get()},
      {"counts beyond the cell limit",
       HostileRecord(valid).I32(1).I32(GPKaNbrWeight).I32(2).I32(65536).I32(65536).Matrix({1}).Get()},
      {"negative counts", HostileRecord(valid).I32(1).I32(GPKaNbrWeight).I32(2).I32(-3).I32(-3).Matrix({1}).Get()},
      {"counts that disagree with the matrix",
       HostileRecord(valid).I32(1).I32(GPKaNbrIrregular).I32(2).I32(2).I32(2).Matrix({1, 2, 3}).Get()},
      // An array header announcing four billion doubles, with none behind it.
      {"matrix count beyond the record", HostileRecord(valid)
                                             .I32(1)
                                             .I32(GPKaNbrIrregular)
                                             .I32(2)
                                             .I32(3)
                                             .I32(3)
                                             .U16(VT_ARRAY | VT_R8)
                                             .U32(0xFFFFFFFFu)
                                             .Get()},
      {"no matrix at all", HostileRecord(valid).I32(1).I32(GPKaNbrIrregular).I32(2).I32(1).I32(1).U16(VT_EMPTY).Get()},
      {"kernel text length beyond the record",
       HostileRecord(valid).I32(2).I32(GPKaNbrWeight).I32(2).U32(0x7FFFFFF0u).Get()},
      {"a kernel file that does not exist",
       HostileRecord(valid).I32(2).I32(GPKaNbrIrregular).I32(2).U32(4).U16('a').U16('b').Get()},
      {"units 7", HostileRecord(valid).I32(1).I32(GPKaNbrRectangle).I32(7).Double(3).Double(3).Get()},
      {"NaN radius", HostileRecord(valid).I32(1).I32(GPKaNbrCircle).I32(2).Double(nan).Get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new target for each case, so one failed load cannot influence the next.
    auto loaded = Make("ANNULUS 2 6 MAP");
    EXPECT_EQ(LoadRecord(loaded.Get(), c.record), E_FAIL);
    EXPECT_EQ(TextOf(loaded.Get()), "ANNULUS 2 6 MAP");
  }
  // A shape code outside the table carries nothing and loads as no shape.
  auto loaded = Make("ANNULUS 2 6 MAP");
  // The record ends after the units and still loads, so no parameters are read for code 42. The
  // code itself is kept and answered as it was stored.
  ASSERT_EQ(LoadRecord(loaded.Get(), HostileRecord(valid).I32(1).I32(42).I32(2).Get()), S_OK);
  EXPECT_EQ(ShapeOf(loaded.Get()), 42);
}

TEST_F(NeighborhoodPersistenceTest, XmlRoundTripGivesAnEqualValue) {
  for (const std::string& text : Samples()) {
    SCOPED_TRACE(text);
    auto saved = Make(&text);
    std::string xml = ToXml(saved.Get());
    auto loaded = Make("CIRCLE 99 MAP");
    ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK) << xml;
    EXPECT_TRUE(Equal(loaded.Get(), saved.Get())) << xml;
    EXPECT_EQ(TextOf(loaded.Get()), TextOf(saved.Get()));
    // Writing the loaded value again must give the identical document, not just an equal value.
    EXPECT_EQ(ToXml(loaded.Get()), xml);
  }
}

TEST_F(NeighborhoodPersistenceTest, XmlRectangleSidesAreWholeNumbers) {
  // 2.7 shows that the fraction is cut off, since rounding would give 3. The units are kept.
  auto saved = Make("RECTANGLE 2.7 4.2 MAP");
  auto loaded = Make();
  ASSERT_EQ(gp::ReadXmlString(ToXml(saved.Get()), loaded.Get()), S_OK);
  EXPECT_EQ(TextOf(loaded.Get()), "RECTANGLE 2 4 MAP");
}

TEST_F(NeighborhoodPersistenceTest, AValueWhoseBaseIsEmptyWritesNoShape) {
  // A refused text empties the base; the shape is what the XML then omits.
  auto value = Make("CIRCLE 4");
  // The answer is ignored because the refusal is the point: the radius of 4 stays stored while the
  // base becomes empty.
  SetText(value.Get(), "CIRCLE -1");
  std::string xml = ToXml(value.Get());
  EXPECT_EQ(xml.find("NeighborhoodType"), std::string::npos) << xml;
  auto loaded = Make("CIRCLE 9");
  ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK);
  // With no shape in the document the reader leaves the target's own shape in place.
  EXPECT_EQ(TextOf(loaded.Get()), "CIRCLE 9 CELL");
  // The stream record keeps the base's flag with the shape.
  Bytes record = SaveRecord(value.Get());
  auto reloaded = Make("CIRCLE 9");
  ASSERT_EQ(LoadRecord(reloaded.Get(), record), S_OK);
  // Both halves come back from the record: the shape, which the text shows, and the empty flag,
  // which still keeps it out of the XML below.
  EXPECT_EQ(TextOf(reloaded.Get()), "CIRCLE 4 CELL");
  EXPECT_EQ(ToXml(reloaded.Get()).find("NeighborhoodType"), std::string::npos);
  EXPECT_EQ(SaveRecord(reloaded.Get()), record);
  // Applying a shape sets the value again.
  ASSERT_EQ(SetText(value.Get(), "CIRCLE 5").code, 0);
  EXPECT_NE(ToXml(value.Get()).find("CircleRadius"), std::string::npos);
}

// A document of the neighborhood elements given, after the base's flag.
struct Element {
  const char16_t* name;
  // Decides which of the two fields below is used: text for Text, number for Integer and Number.
  // Kernel uses neither and takes the matrix handed to Document.
  enum Kind { Text, Integer, Number, Kernel } kind;
  const char16_t* text;
  double number;
};

// Adds the elements in the order given, so a test can leave one out or give it an odd value. The
// kernel is ignored unless an element of kind Kernel asks for it.
ComPtr<IXMLSerializeData> Document(const std::vector<Element>& elements, const std::vector<double>& kernel = {}) {
  ComPtr<IXMLSerializeData> data;
  EXPECT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  data->AddBoolean(Bstr(u"IsEmpty").Get(), VARIANT_FALSE);
  for (const Element& e : elements) {
    Bstr name(e.name);
    switch (e.kind) {
      case Element::Text:
        data->AddString(name.Get(), Bstr(e.text).Get());
        break;
      case Element::Integer:
        // Integers travel as doubles in Element; the values used here, up to 2147483647, are exact
        // in a double and fit a LONG.
        data->AddInteger(name.Get(), static_cast<LONG>(e.number));
        break;
      case Element::Number:
        data->AddDouble(name.Get(), e.number);
        break;
      case Element::Kernel: {
        Variant m = Matrix(kernel);
        data->AddVariant(name.Get(), &m);
        break;
      }
    }
  }
  return data;
}

TEST_F(NeighborhoodPersistenceTest, DeserializeReadsNamesInAnyCase) {
  struct Case {
    std::vector<Element> elements;
    const char* shown;
  } cases[] = {
      {{{u"TextType", Element::Text, u"FullContents", 0},
        {u"NeighborhoodType", Element::Text, u"circle", 0},
        {u"NeighborhoodUnits", Element::Text, u"cells", 0},
        {u"CircleRadius", Element::Number, nullptr, 2.5}},
       "CIRCLE 2.5 CELL"},
      // Units other than cells are map units; an unknown shape word is the rectangle.
      {{{u"TextType", Element::Text, u"FullContents", 0},
        {u"NeighborhoodType", Element::Text, u"OCTAGON", 0},
        {u"NeighborhoodUnits", Element::Text, u"Feet", 0},
        {u"RectangleWidth", Element::Integer, nullptr, 4},
        {u"RectangleHeight", Element::Integer, nullptr, 6}},
       "RECTANGLE 4 6 MAP"},
      {{{u"TextType", Element::Text, u"whatever", 0},
        {u"NeighborhoodType", Element::Text, u"LowPass", 0},
        {u"NeighborhoodUnits", Element::Text, u"Cells", 0}},
       "LOWPASS CELL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto value = Make();
    // The temporary document lives until the end of the full expression, so the pointer stays
    // valid for the whole call.
    ASSERT_EQ(value.As<IXMLSerialize>()->Deserialize(Document(c.elements).Get()), S_OK);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
  }
}

TEST_F(NeighborhoodPersistenceTest, DeserializeWithoutARequiredElementFails) {
  // A complete one by two kernel, matching the {1, 2} passed to Document below.
  const std::vector<Element> kernel = {
      {u"TextType", Element::Text, u"FullContents", 0},   {u"NeighborhoodType", Element::Text, u"WEIGHT", 0},
      {u"NeighborhoodUnits", Element::Text, u"Cells", 0}, {u"RowCount", Element::Integer, nullptr, 1},
      {u"ColumnCount", Element::Integer, nullptr, 2},     {u"KernelMatrix", Element::Kernel, nullptr, 0}};
  const std::vector<Element> wedge = {
      {u"TextType", Element::Text, u"FullContents", 0}, {u"NeighborhoodType", Element::Text, u"WEDGE", 0},
      {u"NeighborhoodUnits", Element::Text, u"Map", 0}, {u"WedgeRadius", Element::Number, nullptr, 3},
      {u"StartAngle", Element::Number, nullptr, 0},     {u"EndAngle", Element::Number, nullptr, 45}};
  for (const auto* all : {&kernel, &wedge}) {
    {
      auto value = Make();
      // The complete list has to load first; otherwise the failures below could come from the list
      // itself rather than from the element taken out.
      ASSERT_EQ(value.As<IXMLSerialize>()->Deserialize(Document(*all, {1, 2}).Get()), S_OK);
    }
    for (std::size_t missing = 0; missing < all->size(); ++missing) {
      SCOPED_TRACE(Utf16ToUtf8((*all)[missing].name));
      std::vector<Element> some = *all;
      some.erase(some.begin() + static_cast<std::ptrdiff_t>(missing));
      auto value = Make("ANNULUS 2 6 MAP");
      EXPECT_EQ(value.As<IXMLSerialize>()->Deserialize(Document(some, {1, 2}).Get()), E_FAIL);
      // Elements ahead of the gap were present and readable. For the wedge without its last
      // element, EndAngle, that is everything else, and still none of it may be applied.
      EXPECT_EQ(TextOf(value.Get()), "ANNULUS 2 6 MAP");
    }
  }
}

TEST_F(NeighborhoodPersistenceTest, HostileXmlCountsFail) {
  struct Case {
    const char* what;
    // Counts are doubles because Element carries its numbers that way. The pair of -1 multiplies
    // to 1, exactly the size of its matrix, so each count's sign must be checked and not only the
    // product; 100000 x 100000 is 10^10, beyond 32 bits.
    double rows, columns;
    std::vector<double> kernel;
  } cases[] = {
      {"largest counts", 2147483647, 2147483647, {1, 2}},
      {"counts beyond the cell limit", 100000, 100000, {1}},
      {"negative counts", -1, -1, {1}},
      {"counts that disagree", 2, 2, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Document({{u"TextType", Element::Text, u"FullContents", 0},
                         {u"NeighborhoodType", Element::Text, u"IRREGULAR", 0},
                         {u"NeighborhoodUnits", Element::Text, u"Cells", 0},
                         {u"RowCount", Element::Integer, nullptr, c.rows},
                         {u"ColumnCount", Element::Integer, nullptr, c.columns},
                         {u"KernelMatrix", Element::Kernel, nullptr, 0}},
                        c.kernel);
    auto value = Make("ANNULUS 2 6 MAP");
    EXPECT_EQ(value.As<IXMLSerialize>()->Deserialize(doc.Get()), E_FAIL);
    EXPECT_EQ(TextOf(value.Get()), "ANNULUS 2 6 MAP");
  }
}

TEST_F(NeighborhoodPersistenceTest, AKernelFileThatWentMissingCannotBeRead) {
  const std::string path = folder_->File("short lived.txt", "1 1\n5\n");
  auto saved = Make(("IRREGULAR " + path).c_str());
  // Both forms are taken while the file exists. They hold its name and not its cells, which is why
  // neither can be read once it is gone.
  Bytes record = SaveRecord(saved.Get());
  std::string xml = ToXml(saved.Get());
  // Starts at a value other than 0, so the check below proves that Validate wrote the code.
  LONG code = 1;
  EXPECT_EQ(saved.As<IGPKaNeighborhoodPS>()->Validate(&code), S_OK);
  EXPECT_EQ(code, 0);
  std::filesystem::remove(path);
  EXPECT_EQ(saved.As<IGPKaNeighborhoodPS>()->Validate(&code), E_FAIL);
  // The code for an irregular kernel's file that cannot be read, found although the value itself
  // has not changed since it validated.
  EXPECT_EQ(code, -5);
  auto loaded = Make("CIRCLE 9");
  EXPECT_EQ(LoadRecord(loaded.Get(), record), E_FAIL);
  EXPECT_EQ(gp::ReadXmlString(xml, loaded.Get()), E_FAIL);
  // One check covers both failed reads, as the same target was used for the record and the XML.
  EXPECT_EQ(TextOf(loaded.Get()), "CIRCLE 9 CELL");
}

}  // namespace
}  // namespace ka::test
