// Stream records and XML documents of the evaluation scale: round trips,
// the old record with its extra object, and damaged input.
#include <cstring>

#include "framework/gp_stream.h"
#include "interfaces/ka_tables.h"
#include "interfaces/kalmeno_ids.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace {

// Saves evaluation scales as binary records and as XML, loads them into scales with other numbers
// and compares the result. A record holds a version, the base part with the empty flag and, at the
// end, minimum, maximum and increment as 32-bit integers; version 1 has a persisted object before
// these integers. The two forms differ: the record drops fractions but keeps the numbers of an
// empty scale, while XML keeps fractions but omits those numbers. Loading a record must succeed
// completely or leave the scale as it was, which the truncation test checks byte by byte.
class EvaluationScalePersistenceTest : public LeakChecked<ModuleTest> {
 protected:
  ComPtr<IGPEvaluationScale> Make(double min = 1, double max = 9, LONG increment = 1) {
    auto scale = New<IGPEvaluationScale>(CLSID_GPEvaluationScale);
    if (scale) {
      // The increment goes first because setting the minimum computes the restricted value from
      // it. Make(3, 8, 2) gives 3 - 2 = 1; with the minimum first it would be 3 - 1 = 2.
      scale->put_ScaleIncrement(increment);
      scale->put_ScaleMin(min);
      scale->put_ScaleMax(max);
    }
    return scale;
  }

  // A record of the given version written by hand: version, the base record
  // of `like`, for version 1 the object, then the three integers.
  Bytes HandRecord(std::uint16_t version, IUnknown* like, IUnknown* object, std::int32_t min, std::int32_t max,
                   std::int32_t increment) {
    Bytes saved = SaveRecord(like);
    // 14 bytes are the 2 of the version and the 12 of the three integers. The size is unsigned, so
    // the subtraction below relies on at least that many.
    EXPECT_GE(saved.size(), 14u);
    ComPtr<IStream> s;
    EXPECT_EQ(CreateMemoryStream(s.Put()), S_OK);
    EXPECT_EQ(gp::WriteU16(s.Get(), version), S_OK);
    // Copies just the base part of the saved record: it skips the version in front and leaves out
    // the three integers at the end.
    EXPECT_EQ(gp::WriteBytes(s.Get(), saved.data() + 2, static_cast<std::uint32_t>(saved.size() - 14)), S_OK);
    if (version == 1) {
      // The object may be null; the record then holds what SaveObject writes for no object, which
      // the loader must also get past.
      EXPECT_EQ(gp::SaveObject(s.Get(), object), S_OK);
    }
    EXPECT_EQ(gp::WriteI32(s.Get(), min), S_OK);
    EXPECT_EQ(gp::WriteI32(s.Get(), max), S_OK);
    EXPECT_EQ(gp::WriteI32(s.Get(), increment), S_OK);
    Bytes out;
    StreamContent(s.Get(), &out);
    return out;
  }
};

// Copies the bytes instead of casting the pointer, because an offset in the record need not be
// aligned for an integer. The caller makes sure that four bytes follow the offset.
std::int32_t I32At(const Bytes& b, std::size_t at) {
  std::int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST_F(EvaluationScalePersistenceTest, RecordIsVersionTwoEndingInThreeIntegers) {
  auto scale = Make(1.9, 5.7, 2);
  Bytes record = SaveRecord(scale.Get());
  ASSERT_GE(record.size(), 14u);
  EXPECT_EQ(RecordVersion(record), 2);
  // The integers are found by counting back from the end, so the test does not depend on the
  // length of the base part.
  std::size_t end = record.size();
  EXPECT_EQ(I32At(record, end - 12), 1);  // truncated
  EXPECT_EQ(I32At(record, end - 8), 5);
  EXPECT_EQ(I32At(record, end - 4), 2);
}

TEST_F(EvaluationScalePersistenceTest, SaveThenLoadGivesAnEqualScale) {
  struct Case {
    double min, max;
    LONG increment;
  } cases[] = {{1, 9, 1}, {0, 100, 10}, {-5, 5, 5}, {9, 1, 0}};
  // The last case has a maximum below the minimum and a zero increment; such numbers are stored
  // and loaded without being checked against each other.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max << " " << c.increment);
    auto saved = Make(c.min, c.max, c.increment);
    Bytes record = SaveRecord(saved.Get());
    EXPECT_EQ(saved.As<IPersistStream>()->IsDirty(), S_FALSE);
    // Starts from numbers that none of the cases uses, so a number left unread would break the
    // comparison.
    auto loaded = Make(3, 4, 7);
    ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
    EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
    EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);
    // The record keeps no restricted value: it comes back as the step below
    // the loaded minimum, by the loaded increment, whatever the scale held
    // before (a scale 0 to 100 by 10 restricts -10, as when it was made).
    double restricted = 0;
    loaded->get_RestrictedValue(&restricted);
    // For 0, 100, 10 this is 0 - 10 = -10. The old increment 7 would give -7, so loading must
    // bring in the new increment before it derives the value.
    EXPECT_EQ(restricted, c.min - c.increment);
  }
  // Fractions do not survive: the record holds integers.
  auto fractional = Make(1.9, 5.7, 2);
  auto loaded = Make();
  ASSERT_EQ(LoadRecord(loaded.Get(), SaveRecord(fractional.Get())), S_OK);
  EXPECT_EQ(TextOf(loaded.Get()), "1 5 2");
  EXPECT_FALSE(Equal(loaded.Get(), fractional.Get()));
}

TEST_F(EvaluationScalePersistenceTest, TheEmptyFlagTravels) {
  auto saved = Make(2, 3, 1);
  saved.As<IGPValue>()->Empty();
  auto loaded = Make();
  ASSERT_EQ(LoadRecord(loaded.Get(), SaveRecord(saved.Get())), S_OK);
  EXPECT_TRUE(IsEmptyValue(loaded.Get()));
  // The numbers of an empty scale are in the record too and replace those of the target.
  EXPECT_EQ(TextOf(loaded.Get()), "2 3 1");
}

TEST_F(EvaluationScalePersistenceTest, NewerVersionsAreRefused) {
  auto saved = Make(0, 10, 2);
  Bytes record = SaveRecord(saved.Get());
  // 3 is the first version above the known ones. 0xFFFF would be -1 as a signed number and slip
  // under an upper limit, so the version has to be compared unsigned.
  for (std::uint16_t version : {std::uint16_t{3}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(version);
    Bytes changed = record;
    SetRecordVersion(&changed, version);
    auto loaded = Make();
    EXPECT_EQ(LoadRecord(loaded.Get(), changed), E_FAIL);
    // A refused record leaves the scale with the numbers it was made with.
    EXPECT_EQ(TextOf(loaded.Get()), "1 9 1");
  }
  // Version 0 has the layout of version 2.
  Bytes zero = record;
  SetRecordVersion(&zero, 0);
  auto loaded = Make();
  ASSERT_EQ(LoadRecord(loaded.Get(), zero), S_OK);
  EXPECT_EQ(TextOf(loaded.Get()), "0 10 2");
}

TEST_F(EvaluationScalePersistenceTest, VersionOneSkipsItsPersistedObject) {
  auto like = Make();
  auto cell = New<IGPValue>(CLSID_GPKaCellSize);
  ASSERT_EQ(SetText(cell.Get(), "10 20").code, 0);
  IUnknown* objects[] = {cell.Get(), nullptr};
  for (IUnknown* object : objects) {
    SCOPED_TRACE(object ? "with an object" : "with no object");
    Bytes record = HandRecord(1, like.Get(), object, 0, 4, 1);
    auto loaded = Make();
    ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
    // The three integers come after the object. Had its bytes not been consumed in full, they
    // would be read as the numbers of the scale.
    EXPECT_EQ(TextOf(loaded.Get()), "0 4 1");
    EXPECT_FALSE(IsEmptyValue(loaded.Get()));
  }
}

TEST_F(EvaluationScalePersistenceTest, EveryTruncatedRecordFailsAndChangesNothing) {
  auto like = Make(2, 7, 1);
  auto cell = New<IGPValue>(CLSID_GPKaCellSize);
  SetText(cell.Get(), "MINOF");
  const Bytes records[] = {SaveRecord(like.Get()), HandRecord(1, like.Get(), cell.Get(), 2, 7, 1)};
  for (const Bytes& record : records) {
    SCOPED_TRACE(testing::Message() << "version " << RecordVersion(record));
    // Stops one short of the full size, so each prefix lacks at least one byte; length 0 is the
    // empty stream.
    for (std::size_t n = 0; n < record.size(); ++n) {
      SCOPED_TRACE(n);
      Bytes prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
      auto loaded = Make(3, 8, 2);
      // The target differs from the record in its numbers and in its empty flag. A loader that
      // stored the base part before reading the integers would lower the flag and be caught.
      loaded.As<IGPValue>()->Empty();
      EXPECT_EQ(LoadRecord(loaded.Get(), prefix), E_FAIL);
      EXPECT_EQ(TextOf(loaded.Get()), "3 8 2");
      EXPECT_TRUE(IsEmptyValue(loaded.Get()));
      double restricted = 0;
      loaded->get_RestrictedValue(&restricted);
      EXPECT_EQ(restricted, 1);  // 3 minus the increment 2 it had when the minimum was set
    }
  }
}

TEST_F(EvaluationScalePersistenceTest, NullStreamsAreRefused) {
  auto scale = Make();
  EXPECT_EQ(scale.As<IPersistStream>()->Load(nullptr), E_POINTER);
  EXPECT_EQ(scale.As<IPersistStream>()->Save(nullptr, 1), E_POINTER);
  EXPECT_EQ(scale.As<IXMLSerialize>()->Serialize(nullptr), E_POINTER);
  EXPECT_EQ(scale.As<IXMLSerialize>()->Deserialize(nullptr), E_POINTER);
}

TEST_F(EvaluationScalePersistenceTest, XmlRoundTripAndElements) {
  auto saved = Make(1.5, 7.25, 3);
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  ASSERT_EQ(saved.As<IXMLSerialize>()->Serialize(data.Get()), S_OK);
  Bstr typeName;
  data->get_TypeName(typeName.Out());
  EXPECT_EQ(typeName.Utf8(), "GPEvaluationScale");
  // The positions start at -1, so the order checks below compare positions that Find has really
  // written.
  LONG minAt = -1, maxAt = -1, incAt = -1;
  ASSERT_EQ(data->Find(Bstr(u"ScaleMin").Get(), &minAt), S_OK);
  ASSERT_EQ(data->Find(Bstr(u"ScaleMax").Get(), &maxAt), S_OK);
  ASSERT_EQ(data->Find(Bstr(u"ScaleIncrement").Get(), &incAt), S_OK);
  EXPECT_LT(minAt, maxAt);
  EXPECT_LT(maxAt, incAt);
  LONG increment = 0;
  // The increment is read as an integer element, while minimum and maximum keep their fractions as
  // doubles.
  EXPECT_EQ(data->GetInteger(incAt, &increment), S_OK);
  EXPECT_EQ(increment, 3);

  std::string xml = ToXml(saved.Get());
  auto loaded = Make();
  // Goes through XML text, so writing and parsing are covered as well as the element data.
  ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK) << xml;
  // Unlike the stream record, XML keeps the fractions.
  EXPECT_TRUE(Equal(loaded.Get(), saved.Get())) << xml;
  EXPECT_FALSE(IsEmptyValue(loaded.Get()));
}

TEST_F(EvaluationScalePersistenceTest, AnEmptyScaleWritesAndReadsNoNumbers) {
  auto saved = Make(4, 5, 1);
  saved.As<IGPValue>()->Empty();
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  ASSERT_EQ(saved.As<IXMLSerialize>()->Serialize(data.Get()), S_OK);
  for (const char16_t* name : {u"ScaleMin", u"ScaleMax", u"ScaleIncrement"}) {
    LONG at = -1;
    // An empty scale writes none of the three elements, so Find must not succeed for them.
    EXPECT_NE(data->Find(Bstr(name).Get(), &at), S_OK);
  }
  auto loaded = Make(2, 3, 1);
  // The flag is taken over, but with no numbers to read the target keeps its own 2 3 1.
  ASSERT_EQ(loaded.As<IXMLSerialize>()->Deserialize(data.Get()), S_OK);
  EXPECT_TRUE(IsEmptyValue(loaded.Get()));
  EXPECT_EQ(TextOf(loaded.Get()), "2 3 1");
}

TEST_F(EvaluationScalePersistenceTest, DeserializeWithoutARequiredElementFails) {
  enum Kind { Double, Integer, Text };
  struct Element {
    const char16_t* name;
    Kind kind;
  };
  const Element all[] = {{u"ScaleMin", Double}, {u"ScaleMax", Double}, {u"ScaleIncrement", Integer}};
  // Each element left out in turn, then each replaced by a text that is no
  // number; a full document is read.
  for (int round = 0; round < 2; ++round) {
    // Runs one past the last element: in that final step no element matches the broken index, so
    // the document is complete and must load.
    for (std::size_t broken = 0; broken <= std::size(all); ++broken) {
      SCOPED_TRACE(testing::Message() << (round ? "unreadable " : "missing ") << broken);
      ComPtr<IXMLSerializeData> data;
      ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
      // Marks the scale as not empty. For an empty scale the numbers are not read, and a missing
      // element would go unnoticed.
      data->AddBoolean(Bstr(u"IsEmpty").Get(), VARIANT_FALSE);
      for (std::size_t i = 0; i < std::size(all); ++i) {
        Bstr name(all[i].name);
        if (i == broken) {
          // The first round leaves the element out altogether; the second writes it under the
          // right name with a text that cannot be converted.
          if (round == 1) data->AddString(name.Get(), Bstr(u"many").Get());
          continue;
        }
        if (all[i].kind == Integer)
          data->AddInteger(name.Get(), 4);
        else
          data->AddDouble(name.Get(), static_cast<double>(i) + 0.5);
      }
      auto loaded = Make(2, 3, 1);
      HRESULT hr = loaded.As<IXMLSerialize>()->Deserialize(data.Get());
      if (broken == std::size(all)) {
        EXPECT_EQ(hr, S_OK);
        // The complete document holds 0.5, 1.5 and 4, and the text form cuts the fractions to give
        // 0 1 4.
        EXPECT_EQ(TextOf(loaded.Get()), "0 1 4");
      } else {
        EXPECT_EQ(hr, E_FAIL);
      }
    }
  }
}

}  // namespace
}  // namespace ka::test
