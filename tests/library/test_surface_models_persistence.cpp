// Stream records and XML documents of the search radius, semivariogram and
// time configuration: round trips of every sample at every version read,
// records of older versions made by hand, refused versions, every
// truncation, and NaN and infinities in the number fields.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_surface_models_support.h"

namespace ka::test {
namespace {

// Checks that three surface model values survive being written as stream records and as XML, and
// that bad input is refused with a known result. Kinds lists each class with its newest record
// version and sample texts, and the general tests loop over that list. The other tests build
// records field by field or XML from Element and Document, load them into a value, and compare the
// status and the resulting text. Text is both the way values are set up and the main way their
// state is observed, so most expectations are in the normalized form that TextOf returns.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One value class and what the looping tests need to know about it.
struct Kind {
  const char* name;
  const CLSID* clsid;
  // The version a save must write. One above it must be refused.
  std::uint16_t newest;
  // At least two are needed: samples[1] fills the value that meets a refused record, and the last
  // one fills the values that meet truncated records. The last should differ from the first two,
  // or a partial load could go unnoticed.
  std::vector<const char*> samples;
  // What a refused record leaves: the value as it was, or (a time
  // configuration, whose Load empties it first) its default.
  const char* afterRefusal;
};

// The table is built on the first call and shared afterwards. Each sample must equal its own
// reloaded copy, which is why a radius with a NaN distance is left out and has a test of its own.
// The semivariogram samples do include NaN, since its equality accepts it.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"radius",
       &CLSID_GPKaRadius,
       2,
       {"FIXED 500 3", "FIXED 500", "VARIABLE 12", "VARIABLE 8 75.5", "FIXED 0.125 -4", "VARIABLE 8 -inf"},
       nullptr},
      {"semivariogram",
       &CLSID_GPKaSemiVariogram,
       3,
       {"Spherical 12 100 50 0", "Exponential # 5 1 0", "spherical", "Gaussian 2.5", "None", "Linear 1e-3 1e9 0.5 2",
        "Circular inf inf 1e308 -0", "Spherical nan nan 1 -inf"},
       nullptr},
      {"time configuration",
       &CLSID_GPKaTimeConfiguration,
       1,
       {"SOLSTICEDAYS", "WITHINDAY 172 6 18.5", "MULTIDAY 2024 60 366", "WHOLEYEAR 0", "WHOLEYEAR 9999"},
       "SOLSTICEDAYS"},
  };
  return kinds;
}

class SurfaceModelPersistenceTest : public LeakChecked<ModuleTest> {
 protected:
  // Without a text the value stays as created. A text that is refused is reported, but the value
  // is still returned.
  static ComPtr<IUnknown> Make(REFCLSID clsid, const char* text = nullptr) {
    ComPtr<IUnknown> v;
    EXPECT_EQ(Kalmeno().Create(clsid, &v), S_OK);
    // The null check keeps SetText from running on a value that could not be created.
    if (v && text) {
      EXPECT_EQ(SetText(v.Get(), text).code, 0) << text;
    }
    return v;
  }
};

TEST_F(SurfaceModelPersistenceTest, RecordsReadBackEqualAndClean) {
  for (const Kind& k : Kinds()) {
    for (const char* text : k.samples) {
      SCOPED_TRACE(std::string(k.name) + ": " + text);
      auto value = Make(*k.clsid, text);
      Bytes record = SaveRecord(value.Get());
      EXPECT_EQ(RecordVersion(record), k.newest);
      // The text was set after creation, so the value must count as unchanged once its record has
      // been saved.
      EXPECT_EQ(value.As<IPersistStream>()->IsDirty(), S_FALSE);
      auto loaded = Make(*k.clsid);
      ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
      EXPECT_EQ(TextOf(loaded.Get()), TextOf(value.Get()));
      EXPECT_TRUE(Equal(loaded.Get(), value.Get()));
      EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);
      // Saving the loaded value must give the same bytes, which also covers what the text could
      // hide, such as the last digits of a number.
      EXPECT_EQ(SaveRecord(loaded.Get()), record);
      std::uint64_t size = 0;
      ASSERT_EQ(value.As<IPersistStream>()->GetSizeMax(&size), S_OK);
      EXPECT_EQ(size, record.size());
      // One version newer is refused, and the value stays as it was.
      Bytes newer = record;
      // Only the version field changes. The rest is a valid record, so the refusal can come from
      // nothing else.
      SetRecordVersion(&newer, static_cast<std::uint16_t>(k.newest + 1));
      auto other = Make(*k.clsid, k.samples[1]);
      EXPECT_EQ(LoadRecord(other.Get(), newer), E_FAIL);
      // When the old value must survive, the expected text is read from a second value made the
      // same way. The sample itself would not do, because TextOf normalizes: "Circular 1 2 3 4"
      // reads back as "Circular 1.000000 2.000000 3.000000 4.000000".
      EXPECT_EQ(TextOf(other.Get()),
                k.afterRefusal ? std::string(k.afterRefusal) : TextOf(Make(*k.clsid, k.samples[1]).Get()));
    }
  }
}

TEST_F(SurfaceModelPersistenceTest, ANaNMaximumDistanceTravelsButComparesUnequal) {
  // Distances compare exactly, and NaN equals nothing, itself included.
  auto value = Make(CLSID_GPKaRadius, "VARIABLE 3 nan");
  auto loaded = Make(CLSID_GPKaRadius);
  ASSERT_EQ(LoadRecord(loaded.Get(), SaveRecord(value.Get())), S_OK);
  EXPECT_EQ(TextOf(loaded.Get()), "VARIABLE 3 NaN");
  auto read = Make(CLSID_GPKaRadius);
  ASSERT_EQ(gp::ReadXmlString(ToXml(value.Get()), read.Get()), S_OK);
  EXPECT_EQ(TextOf(read.Get()), "VARIABLE 3 NaN");
  // Even an object compared with itself must answer unequal, so a shortcut on identical pointers
  // in the equality would break this.
  EXPECT_FALSE(Equal(value.Get(), value.Get()));
}

TEST_F(SurfaceModelPersistenceTest, EveryTruncationIsRefused) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    for (const char* text : {k.samples[0], k.samples[1]}) {
      SCOPED_TRACE(text);
      // Each prefix goes into a value holding the last sample. With a null afterRefusal that text
      // must survive; a time configuration must show its default instead.
      ExpectEveryTruncationRefused(*k.clsid, SaveRecord(Make(*k.clsid, text).Get()), k.samples.back(), k.afterRefusal);
    }
  }
}

TEST_F(SurfaceModelPersistenceTest, ANewRadiusSavesItsEmptyState) {
  auto fresh = Make(CLSID_GPKaRadius);
  Bytes record = SaveRecord(fresh.Get());
  // In order: version 2, the base record marked empty, type 2 (variable), count 12 and distance 0.
  // The defaults are written in full even though the value is empty.
  EXPECT_EQ(record, RecordBuilder().U16(2).Base(true).I32(2).I32(12).F64(0).Done());
  // Starting from a filled, fixed radius proves that both the emptiness and the variable 12 come
  // from the record.
  auto loaded = Make(CLSID_GPKaRadius, "FIXED 3");
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_TRUE(IsEmptyValue(loaded.Get()));
  EXPECT_EQ(TextOf(loaded.Get()), "VARIABLE 12");
}

TEST_F(SurfaceModelPersistenceTest, RadiusRecordsOfEveryVersion) {
  // Version 1 records carry an object ahead of the radius fields. Its "VARIABLE 3" must leave no
  // trace in the value that is loaded.
  auto dropped = Make(CLSID_GPKaRadius, "VARIABLE 3");  // any persisted object
  // The fields run type, count, distance. Versions 0 and 2 share that layout, and version 1 puts
  // an object or a null object before it. A zero count or zero maximum distance is left out of the
  // text, so count 0 with distance 9 shows as "FIXED 9". In the last row the 16 bytes fill a class
  // identifier and then the record ends.
  struct Case {
    const char* what;
    Bytes record;
    HRESULT status;
    const char* shown;
  } cases[] = {
      {"version 2", RecordBuilder().U16(2).Base().I32(1).I32(3).F64(500).Done(), S_OK, "FIXED 500 3"},
      {"version 1 with its object", RecordBuilder().U16(1).Base().Object(dropped.Get()).I32(2).I32(8).F64(75.5).Done(),
       S_OK, "VARIABLE 8 75.5"},
      {"version 1 with no object", RecordBuilder().U16(1).Base().Object(nullptr).I32(1).I32(0).F64(9).Done(), S_OK,
       "FIXED 9"},
      {"version 0", RecordBuilder().U16(0).Base().I32(2).I32(5).F64(0).Done(), S_OK, "VARIABLE 5"},
      {"an unknown radius type is variable", RecordBuilder().U16(2).Base().I32(7).I32(4).F64(2).Done(), S_OK,
       "VARIABLE 4 2"},
      {"NaN distance", RecordBuilder().U16(2).Base().I32(1).I32(0).F64(kNaN).Done(), S_OK, "FIXED NaN"},
      {"infinite distance", RecordBuilder().U16(2).Base().I32(2).I32(6).F64(-kInf).Done(), S_OK,
       "VARIABLE 6 -Infinity"},
      {"version 3", RecordBuilder().U16(3).Base().I32(1).I32(3).F64(500).Done(), E_FAIL, "FIXED 1"},
      {"version 1 whose object breaks off", RecordBuilder().U16(1).Base().Raw(std::string(16, '\x01')).Done(), E_FAIL,
       "FIXED 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a new value, so the refused rows must show this text unchanged.
    auto value = Make(CLSID_GPKaRadius, "FIXED 1");
    EXPECT_EQ(LoadRecord(value.Get(), c.record), c.status);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
  }
}

TEST_F(SurfaceModelPersistenceTest, SemiVariogramRecordsOfEveryVersion) {
  // Versions 0 to 2 hold the lag as a counted narrow text ending in a zero byte.
  auto lagText = [](RecordBuilder& b, const std::string& text) -> RecordBuilder& {
    // The count includes the zero byte: "12.5" is written as 5 followed by five bytes.
    return b.I32(static_cast<std::int32_t>(text.size() + 1)).Raw(text + std::string(1, '\0'));
  };
  auto dropped = Make(CLSID_GPKaRadius, "VARIABLE 3");
  RecordBuilder v2hash, v2number, v1object, v0, tooLong, negative, unterminated, v3nan, v3inf, v4;
  lagText(v2hash.U16(2).Base().I32(2), "#").F64(100).F64(50).F64(0);
  lagText(v2number.U16(2).Base().I32(4), "12.5").F64(5).F64(1).F64(0);
  // In version 1 the object comes before the model type, as it does in the radius record.
  lagText(v1object.U16(1).Base().Object(dropped.Get()).I32(5), "3").F64(30).F64(2).F64(0.5);
  lagText(v0.U16(0).Base().I32(6), "#").F64(250).F64(10).F64(2);
  // Eighty digits and the zero byte make a count of 81, one more than the 80 bytes allowed.
  lagText(tooLong.U16(2).Base().I32(2), std::string(80, '7')).F64(1).F64(1).F64(1);
  // No text bytes follow the length of -1; the three numbers come straight after it.
  negative.U16(2).Base().I32(2).I32(-1).F64(1).F64(1).F64(1);
  // The count of 2 covers just the digits, so the reader must end the text by the count and still
  // get 42.
  unterminated.U16(2).Base().I32(2).I32(2).Raw("42").F64(1).F64(1).F64(1);
  // From version 3 the lag is a plain number, followed by range, partial sill and nugget. A NaN
  // lag reads back as "#".
  v3nan.U16(3).Base().I32(2).F64(kNaN).F64(kNaN).F64(kNaN).F64(kNaN);
  v3inf.U16(3).Base().I32(3).F64(kInf).F64(kInf).F64(-kInf).F64(kNaN);
  // This has the full version 3 layout, so only the version number can cause the refusal.
  v4.U16(4).Base().I32(2).F64(1).F64(1).F64(1).F64(1);
  struct Case {
    const char* what;
    Bytes record;
    HRESULT status;
    const char* shown;
  } cases[] = {
      {"version 2, lag #", v2hash.Done(), S_OK, "Spherical # 100.000000 50.000000 0.000000"},
      {"version 2, lag 12.5", v2number.Done(), S_OK, "Exponential 12.500000 5.000000 1.000000 0.000000"},
      {"version 1 with its object", v1object.Done(), S_OK, "Gaussian 3.000000 30.000000 2.000000 0.500000"},
      {"version 0", v0.Done(), S_OK, "Linear # 250.000000 10.000000 2.000000"},
      {"a lag text with no zero byte", unterminated.Done(), S_OK, "Spherical 42.000000 1.000000 1.000000 1.000000"},
      {"version 3, all NaN", v3nan.Done(), S_OK, "Spherical #"},
      {"version 3, infinities", v3inf.Done(), S_OK, "Circular inf"},
      {"a lag text beyond its 80 bytes", tooLong.Done(), E_FAIL, "Circular 1.000000 2.000000 3.000000 4.000000"},
      {"a negative lag length", negative.Done(), E_FAIL, "Circular 1.000000 2.000000 3.000000 4.000000"},
      {"version 4", v4.Done(), E_FAIL, "Circular 1.000000 2.000000 3.000000 4.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto value = Make(CLSID_GPKaSemiVariogram, "Circular 1 2 3 4");
    EXPECT_EQ(LoadRecord(value.Get(), c.record), c.status);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    // Whatever loads into a new value saves as version 3 and loads back
    // the same. (Into a used value, a "#" lag keeps the lag its host
    // already held, and version 3 saves that lag.)
    if (c.status == S_OK) {
      // The reload check starts from a new value because the one above still holds the lag 1 of
      // its text. Version 3 has no text for the lag, so a "#" must survive the trip as a number.
      auto fresh = Make(CLSID_GPKaSemiVariogram);
      ASSERT_EQ(LoadRecord(fresh.Get(), c.record), S_OK);
      Bytes again = SaveRecord(fresh.Get());
      EXPECT_EQ(RecordVersion(again), 3);
      auto reloaded = Make(CLSID_GPKaSemiVariogram);
      ASSERT_EQ(LoadRecord(reloaded.Get(), again), S_OK);
      EXPECT_EQ(TextOf(reloaded.Get()), c.shown);
    }
  }
}

TEST_F(SurfaceModelPersistenceTest, TimeConfigurationRecordsKeepTheLoadingValuesBoundedNumber) {
  auto saved = Make(CLSID_GPKaTimeConfiguration, "WITHINDAY 172 6 18.5");
  // The saved and the loading value get different numbers, 45 and -7. Finding -7 after the load
  // shows that the record neither carries the number nor resets it, while the configuration itself
  // is replaced.
  ASSERT_EQ(QueryAs<IGPKaTimeConfigurationPS>(saved.Get())->put_BoundedNumber(45), S_OK);
  Bytes record = SaveRecord(saved.Get());
  auto loaded = Make(CLSID_GPKaTimeConfiguration);
  auto ps = QueryAs<IGPKaTimeConfigurationPS>(loaded.Get());
  ASSERT_EQ(ps->put_BoundedNumber(-7), S_OK);
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  double n = 0;
  ASSERT_EQ(ps->get_BoundedNumber(&n), S_OK);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(TextOf(loaded.Get()), "WITHINDAY 172 6 18.5");
}

TEST_F(SurfaceModelPersistenceTest, HostileTimeConfigurationRecords) {
  // The host configuration's own record: version, kind, day, start, end,
  // multi-day year, first and last day, whole year.
  auto host = [](std::int32_t kind, double start, double end, std::int32_t year = 2000) {
    RecordBuilder inner;
    // All fields are written whatever the kind, 42 bytes in all. The multi-day part stays valid,
    // as 2000 has a day 366, so a refused row fails only for the field it changes.
    inner.U16(1).I32(kind).I32(172).F64(start).F64(end).I32(2000).I32(1).I32(366).I32(year);
    return inner.Done();
  };
  // Puts the host's record inside the value's own: version 1, the base record, the 16 identifier
  // bytes as they lie in memory, the length, then the content. Passing another identifier with a
  // valid content tests the class check alone.
  auto wrap = [](const Bytes& inner, REFCLSID clsid) {
    RecordBuilder b;
    b.U16(1).Base();
    std::string guid(reinterpret_cast<const char*>(&clsid), sizeof(CLSID));
    b.Raw(guid).I32(static_cast<std::int32_t>(inner.size())).Raw(std::string(inner.begin(), inner.end()));
    return b.Done();
  };
  struct Case {
    const char* what;
    Bytes record;
    HRESULT status;
    const char* shown;
  } cases[] = {
      {"a whole year", wrap(host(4, 0, 24, 1990), CLSID_TimeConfiguration), S_OK, "WHOLEYEAR 1990"},
      {"hours within a day", wrap(host(2, 6, 7.5), CLSID_TimeConfiguration), S_OK, "WITHINDAY 172 6 7.5"},
      {"NaN hours", wrap(host(2, kNaN, 7), CLSID_TimeConfiguration), E_FAIL, "SOLSTICEDAYS"},
      {"infinite hours", wrap(host(2, 0, kInf), CLSID_TimeConfiguration), E_FAIL, "SOLSTICEDAYS"},
      {"an unknown kind", wrap(host(9, 0, 24), CLSID_TimeConfiguration), E_FAIL, "SOLSTICEDAYS"},
      {"a year beyond the host's", wrap(host(4, 0, 24, 10000), CLSID_TimeConfiguration), E_FAIL, "SOLSTICEDAYS"},
      {"another class's record", wrap(host(4, 0, 24), CLSID_RasterRadius), E_FAIL, "SOLSTICEDAYS"},
      {"no object", RecordBuilder().U16(1).Base().Object(nullptr).Done(), E_FAIL, "SOLSTICEDAYS"},
      {"version 2", RecordBuilder().U16(2).Base().Done(), E_FAIL, "SOLSTICEDAYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The starting text differs from the default, so a value that was not emptied would show up in
    // the refused rows.
    auto value = Make(CLSID_GPKaTimeConfiguration, "MULTIDAY 2026 5 6");
    EXPECT_EQ(LoadRecord(value.Get(), c.record), c.status);
    // Load empties the value first: a refused record leaves the default.
    EXPECT_EQ(TextOf(value.Get()), c.shown);
  }
}

TEST_F(SurfaceModelPersistenceTest, XmlDocumentsReadBackEqual) {
  for (const Kind& k : Kinds()) {
    for (const char* text : k.samples) {
      SCOPED_TRACE(std::string(k.name) + ": " + text);
      auto value = Make(*k.clsid, text);
      std::string xml = ToXml(value.Get());
      auto read = Make(*k.clsid);
      ASSERT_EQ(gp::ReadXmlString(xml, read.Get()), S_OK) << xml;
      EXPECT_EQ(TextOf(read.Get()), TextOf(value.Get()));
      EXPECT_TRUE(Equal(read.Get(), value.Get()));
      // Writing the value that was read must give the same document, character for character.
      EXPECT_EQ(ToXml(read.Get()), xml);
    }
  }
}

// A document of one value with the given elements after the base's.
std::string Document(const char* type, const std::string& elements) {
  // The type name and elements are inserted as they are, so the caller must pass well-formed XML.
  // The prefixes declared here are the ones Element relies on.
  return std::string(
             "<?xml version=\"1.0\"?>\n<Value xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:typens=\"http://kalmeno.org/xml/geoprocessing\" "
             "xsi:type=\"typens:") +
         type + "\"><IsEmpty xsi:type=\"xs:boolean\">false</IsEmpty>" + elements + "</Value>";
}

// The text is not escaped and must not contain markup characters. The type is given without its
// xs: prefix.
std::string Element(const char* name, const char* type, const std::string& text) {
  return std::string("<") + name + " xsi:type=\"xs:" + type + "\">" + text + "</" + name + ">";
}

TEST_F(SurfaceModelPersistenceTest, XmlElementsRequiredAndOptional) {
  // The four elements that every complete semivariogram document needs. The rows leave one out or
  // put a lag between them.
  const std::string vt = Element("VariogramType", "int", "2"), mr = Element("MajorRange", "double", "100"),
                    ps = Element("PartialSill", "double", "50"), ng = Element("Nugget", "double", "0");
  // A null shown means the text is not checked after a refusal. Time configuration rows must
  // always give one, because the keyword check below builds a string from it. Failures differ by
  // case: a missing radius count gives E_FAIL, a missing last day gives S_FALSE with the default
  // kept, and hours the host refuses pass on its E_INVALIDARG.
  struct Case {
    const char* what;
    const char* type;
    const CLSID* clsid;
    std::string elements;
    HRESULT status;
    const char* shown;
  } cases[] = {
      {"radius", "GPKaRadius", &CLSID_GPKaRadius,
       Element("RadiusType", "string", "fixed") + Element("SearchCount", "int", "3") +
           Element("SearchDistance", "double", "500"),
       S_OK, "FIXED 500 3"},
      {"radius of another type word", "GPKaRadius", &CLSID_GPKaRadius,
       Element("RadiusType", "string", "NEAREST") + Element("SearchCount", "int", "3") +
           Element("SearchDistance", "double", "500"),
       S_OK, "VARIABLE 3 500"},
      {"radius without a count", "GPKaRadius", &CLSID_GPKaRadius,
       Element("RadiusType", "string", "FIXED") + Element("SearchDistance", "double", "500"), E_FAIL, nullptr},
      {"radius with a word for a count", "GPKaRadius", &CLSID_GPKaRadius,
       Element("RadiusType", "string", "FIXED") + Element("SearchCount", "int", "many") +
           Element("SearchDistance", "double", "500"),
       E_FAIL, nullptr},
      {"semivariogram without a lag: lag 0, no default", "GPKaSemiVariogram", &CLSID_GPKaSemiVariogram,
       vt + mr + ps + ng, S_OK, "Spherical 0.000000 100.000000 50.000000 0.000000"},
      {"semivariogram lag #", "GPKaSemiVariogram", &CLSID_GPKaSemiVariogram,
       vt + Element("Lag", "string", "#") + mr + ps + ng, S_OK, "Spherical # 100.000000 50.000000 0.000000"},
      {"semivariogram NaN numbers", "GPKaSemiVariogram", &CLSID_GPKaSemiVariogram,
       vt + Element("Lag", "string", "7") + Element("MajorRange", "double", "NaN") + ps + ng, S_OK,
       "Spherical 7.000000"},
      {"semivariogram without its type", "GPKaSemiVariogram", &CLSID_GPKaSemiVariogram, mr + ps + ng, E_FAIL, nullptr},
      {"semivariogram without a nugget", "GPKaSemiVariogram", &CLSID_GPKaSemiVariogram, vt + mr + ps, E_FAIL, nullptr},
      {"time kind 1", "GPKaTimeConfiguration", &CLSID_GPKaTimeConfiguration,
       Element("TimeConfigurationType", "string", "solsticedays"), S_OK, "SOLSTICEDAYS"},
      {"time kind 3", "GPKaTimeConfiguration", &CLSID_GPKaTimeConfiguration,
       Element("TimeConfigurationType", "string", "MULTIDAY") + Element("MultiYear", "int", "2026") +
           Element("MultiStartDay", "int", "5") + Element("MultiEndDay", "int", "160"),
       S_OK, "MULTIDAY 2026 5 160"},
      {"time kind 3 without its last day", "GPKaTimeConfiguration", &CLSID_GPKaTimeConfiguration,
       Element("TimeConfigurationType", "string", "MULTIDAY") + Element("MultiYear", "int", "2026") +
           Element("MultiStartDay", "int", "5"),
       S_FALSE, "SOLSTICEDAYS"},
      {"time kind 2 the host refuses", "GPKaTimeConfiguration", &CLSID_GPKaTimeConfiguration,
       Element("TimeConfigurationType", "string", "WITHINDAY") + Element("WithinDay", "int", "172") +
           Element("WithinStartTime", "double", "NaN") + Element("WithinEndTime", "double", "3"),
       E_INVALIDARG, "SOLSTICEDAYS"},
      {"time of no kind", "GPKaTimeConfiguration", &CLSID_GPKaTimeConfiguration,
       Element("TimeConfigurationType", "string", "SOMEDAY"), S_OK, "SOLSTICEDAYS"},
      {"time without its type", "GPKaTimeConfiguration", &CLSID_GPKaTimeConfiguration, "", E_FAIL, "SOLSTICEDAYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IXMLSerializeData> data;
    std::string xml = Document(c.type, c.elements);
    // The document has to parse here, so that the status compared below comes from Deserialize and
    // not from broken XML.
    ASSERT_EQ(gp::XmlDataFromString(xml, data.Put()), S_OK) << xml;
    auto value = Make(*c.clsid);
    EXPECT_EQ(QueryAs<IXMLSerialize>(value.Get())->Deserialize(data.Get()), c.status);
    if (c.shown) {
      EXPECT_EQ(TextOf(value.Get()), c.shown);
    }
    // A time configuration writes the kind it stands for, whatever the
    // document it was read from named.
    if (c.clsid == &CLSID_GPKaTimeConfiguration) {
      // Takes the first word: "MULTIDAY 2026 5 160" gives "MULTIDAY". With no space, find returns
      // npos and substr keeps the whole text.
      const std::string keyword = std::string(c.shown).substr(0, std::string(c.shown).find(' '));
      // The angle brackets make the keyword match the complete text of an element and not part of
      // a longer one.
      EXPECT_NE(ToXml(value.Get()).find(">" + keyword + "<"), std::string::npos);
    }
  }
}

TEST_F(SurfaceModelPersistenceTest, AKindOneConfigurationWritesOnlyItsKeyword) {
  auto value = Make(CLSID_GPKaTimeConfiguration, "SOLSTICEDAYS");
  std::string xml = ToXml(value.Get());
  EXPECT_NE(xml.find("<TimeConfigurationType xsi:type=\"xs:string\">SOLSTICEDAYS</TimeConfigurationType>"),
            std::string::npos)
      << xml;
  // These two searches match by prefix, so they cover all the elements of the within-day and
  // multi-day kinds, such as WithinDay and MultiYear.
  EXPECT_EQ(xml.find("Within"), std::string::npos);
  EXPECT_EQ(xml.find("Multi"), std::string::npos);
  EXPECT_EQ(xml.find("WholeYear<"), std::string::npos);
  // A new radius is empty and writes no elements of its own.
  std::string empty = ToXml(Make(CLSID_GPKaRadius).Get());
  EXPECT_EQ(empty.find("RadiusType"), std::string::npos) << empty;
}

}  // namespace
}  // namespace ka::test
