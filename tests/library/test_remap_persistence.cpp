// Stream records of the three remap values: the record version written for
// each document version, what each version holds, and damaged records.
#include <cstring>
#include <string>

#include "framework/gp_stream.h"
#include "test_remap_support.h"

namespace ka::test {
namespace {

// Saves remap values into document streams and loads the resulting bytes whole, cut short or
// patched. The class table supplies the sample texts and the record version expected for each
// document version, and the tests loop over it. SaveAt turns a value into bytes and LoadRecord
// feeds bytes to another value, whose text, kind and equality are then compared. The patching
// tests rely on fixed byte offsets that hold only for records of the current document version. A
// refused record must leave the target value as it was.
struct PersistClass {
  RemapClass cls;
  std::uint16_t versions[6];  // record version by document version code
  // Must equal the last entry of versions. One test writes newest + 1 into a record and expects it
  // to be refused.
  std::uint16_t newest;
  const char* sample;         // with a NoData mapping
  const char* sampleWithout;  // the same without it
};

// The first class appears twice because it can hold either kind of remap, and each kind has its
// own record layout. Its versions run ahead of the other classes: at document code 2 it writes
// version 3, with the NoData pair, while they still write version 2.
const PersistClass kPersistClasses[] = {
    {kRemapClasses[0], {1, 2, 3, 4, 4, 5}, 5, "1 10;2 5 20;0.5 NODATA;NODATA 0", "1 10;2 5 20;0.5 NODATA"},
    {kRemapClasses[0], {1, 2, 3, 4, 4, 5}, 5, "oak 1;'red pine' NODATA;NODATA 3", "oak 1;'red pine' NODATA"},
    {kRemapClasses[1], {1, 2, 2, 3, 3, 4}, 4, "1 10;2 5 20;0.5 NODATA;NODATA 0", "1 10;2 5 20;0.5 NODATA"},
    {kRemapClasses[2], {1, 2, 2, 3, 3, 4}, 4, "oak 1;'red pine' NODATA;NODATA 3", "oak 1;'red pine' NODATA"},
};

// Each call uses a new stream made for the given document version, which decides the record
// version written. If no stream can be made, the test is marked failed and empty bytes are
// returned.
Bytes SaveAt(IUnknown* object, LONG documentVersion) {
  Bytes bytes;
  auto persist = QueryAs<IPersistStream>(object);
  ComPtr<IStream> stream;
  if (!persist || FAILED(gp::CreateDocumentStream(documentVersion, stream.Put()))) {
    ADD_FAILURE() << "cannot save";
    return bytes;
  }
  // The second argument asks Save to clear the object's dirty flag.
  HRESULT hr = persist->Save(stream.Get(), 1);
  EXPECT_EQ(hr, S_OK) << "Save: " << HrText(hr);
  StreamContent(stream.Get(), &bytes);
  return bytes;
}

// Writes the low byte first whatever the host's byte order, so 0x80000000 becomes 00 00 00 80. The
// ASSERT leaves only this function: an offset past the end fails the test and changes no byte, but
// the caller carries on.
void PutU32(Bytes* b, std::size_t at, std::uint32_t v) {
  ASSERT_LE(at + 4, b->size());
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offsets in a record written for the current document version: version,
// base record (16-bit version and empty flag), kind, count, NoData pair.
constexpr std::size_t kCountAt = 2 + 4 + 4;
// Comes to 20: the count fills bytes 10 to 13, followed by the two-byte NoData flag and its
// four-byte value.
constexpr std::size_t kFirstRecordAt = kCountAt + 4 + 2 + 4;

class RemapPersistenceTest : public RemapTest {
 protected:
  ComPtr<IGPValue> Sample(const PersistClass& p) {
    auto value = Value(*p.cls.clsid, p.sample);
    // Only this class has rounding settings. They are set away from their defaults (not used,
    // option 0, value 6) so that a load that skips them can be told from one that restores them.
    if (*p.cls.clsid == CLSID_GPKaRemap) {
      auto ps = value.As<IGPKaRemapPS>();
      ps->put_RoundingUse(VARIANT_TRUE);
      ps->put_RoundingOption(1);
      ps->put_RoundingValue(3);
    }
    return value;
  }
};

TEST_F(RemapPersistenceTest, EveryDocumentVersionWritesItsRecordVersionAndReadsBack) {
  for (const PersistClass& p : kPersistClasses) {
    auto saved = Sample(p);
    // The code indexes the six-entry versions array, so a further document version needs a new
    // entry in each row of the table.
    for (LONG code = 0; code <= gp::DocumentVersionCurrent; ++code) {
      SCOPED_TRACE(std::string(p.cls.name) + " " + p.sample + " code " + std::to_string(code));
      Bytes record = SaveAt(saved.Get(), code);
      const std::uint16_t version = p.versions[code];
      EXPECT_EQ(RecordVersion(record), version);
      auto loaded = New<IGPValue>(*p.cls.clsid);
      ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
      // Loading counts as the object's stored state, not as a change to it.
      EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);
      // The NoData pair arrived with record version 3.
      EXPECT_EQ(TextOf(loaded.Get()), version >= 3 ? p.sample : p.sampleWithout);
      // GPKaRemap is left out here because its equality also covers rounding, which version 3
      // lacks; its own check follows.
      if (version >= 3 && *p.cls.clsid != CLSID_GPKaRemap) {
        EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
      }
      if (*p.cls.clsid == CLSID_GPKaRemap) {
        // Rounding arrived with record version 4; before, the loaded value keeps its own.
        auto ps = loaded.As<IGPKaRemapPS>();
        VARIANT_BOOL use = VARIANT_FALSE;
        LONG option = -1, value = -1;
        ps->get_RoundingUse(&use);
        ps->get_RoundingOption(&option);
        ps->get_RoundingValue(&value);
        EXPECT_EQ(use != VARIANT_FALSE, version >= 4);
        EXPECT_EQ(option, version >= 4 ? 1 : 0);
        EXPECT_EQ(value, version >= 4 ? 3 : 6);
        // At version 3 the texts already agree, yet the values are unequal because the rounding
        // settings were not stored.
        EXPECT_EQ(Equal(loaded.Get(), saved.Get()), version >= 4);
        EXPECT_EQ(KindOf(loaded.Get()), KindOf(saved.Get()));
      }
    }
  }
}

TEST_F(RemapPersistenceTest, VersionOneHoldsTheTypeNameObject) {
  for (const PersistClass& p : kPersistClasses) {
    SCOPED_TRACE(p.cls.name);
    // Document version 0 makes all the classes write record version 1.
    Bytes record = SaveAt(Sample(p).Get(), gp::DocumentVersion0);
    // The identifier starts at byte 6, after the record version and the four-byte base record, and
    // takes 16 bytes. The size must be greater still, since the object's own data follows.
    ASSERT_GT(record.size(), 6u + 16u);
    GUID persisted{};
    // Copied member by member from bytes 6, 10, 12 and 14, the order in which a GUID is stored.
    // memcpy avoids any demand on the alignment of the buffer.
    std::memcpy(&persisted.Data1, &record[6], 4);
    std::memcpy(&persisted.Data2, &record[10], 2);
    std::memcpy(&persisted.Data3, &record[12], 2);
    std::memcpy(persisted.Data4, &record[14], 8);
    EXPECT_EQ(GuidToString(persisted), GuidToString(CLSID_GPName));
  }
}

TEST_F(RemapPersistenceTest, VersionsUpToTheNewestAreReadAndNewerOnesRefused) {
  for (const PersistClass& p : kPersistClasses) {
    SCOPED_TRACE(p.cls.name);
    auto saved = Sample(p);
    // Version 0 has the layout of version 2.
    Bytes old = SaveAt(saved.Get(), 1);
    ASSERT_EQ(RecordVersion(old), 2);
    SetRecordVersion(&old, 0);
    auto loaded = New<IGPValue>(*p.cls.clsid);
    ASSERT_EQ(LoadRecord(loaded.Get(), old), S_OK);
    EXPECT_EQ(TextOf(loaded.Get()), p.sampleWithout);

    Bytes newer = SaveAt(saved.Get(), gp::DocumentVersionCurrent);
    SetRecordVersion(&newer, static_cast<std::uint16_t>(p.newest + 1));
    // The target already holds a record of a kind its class accepts, so the check after the
    // refusal can show that nothing was cleared or replaced.
    auto untouched = Value(*p.cls.clsid, p.cls.kind == GPKaRemapKindNumber ? "3 4" : "fir 4");
    EXPECT_EQ(LoadRecord(untouched.Get(), newer), E_FAIL);
    EXPECT_EQ(TextOf(untouched.Get()), p.cls.kind == GPKaRemapKindNumber ? "3 4" : "fir 4");
  }
}

TEST_F(RemapPersistenceTest, EveryTruncationFailsAndChangesNothing) {
  for (const PersistClass& p : kPersistClasses) {
    auto saved = Sample(p);
    for (LONG code = 0; code <= gp::DocumentVersionCurrent; ++code) {
      SCOPED_TRACE(std::string(p.cls.name) + " code " + std::to_string(code));
      Bytes record = SaveAt(saved.Get(), code);
      auto target = Value(*p.cls.clsid, "7 70");
      const std::string before = TextOf(target.Get());
      const bool wasEmpty = IsEmptyValue(target.Get());
      // Tries each proper prefix, from no bytes to one byte short. The same target is used
      // throughout, so a change made by any of the failed loads would still show in the checks
      // after the loop.
      for (std::size_t n = 0; n < record.size(); ++n) {
        Bytes cut(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(LoadRecord(target.Get(), cut), E_FAIL) << n << " of " << record.size();
      }
      EXPECT_EQ(TextOf(target.Get()), before);
      EXPECT_EQ(IsEmptyValue(target.Get()), wasEmpty);
    }
  }
}

TEST_F(RemapPersistenceTest, CountsAndLengthsBeyondTheRecordAreRefused) {
  // The values probe sign and size handling. 0x7FFFFFFF is the largest signed 32-bit number,
  // 0x80000000 and 0xFFFFFFFF are negative if read as signed, and 0x10000000 times 16 wraps to 0
  // in 32 bits.
  const std::uint32_t hostile[] = {0x7FFFFFFFu, 0x7FFFFFFEu, 0x80000000u, 0xFFFFFFFFu, 0x10000000u};
  for (const PersistClass& p : kPersistClasses) {
    SCOPED_TRACE(p.cls.name);
    Bytes record = SaveAt(Sample(p).Get(), gp::DocumentVersionCurrent);
    // Asks whether the sample starts with "1 10". The class cannot tell, since GPKaRemap is listed
    // with both kinds.
    const bool numbers = std::string(p.sample).rfind("1 10", 0) == 0;
    // The count, a text length (string records) or the mapping word's length
    // (number records).
    const std::size_t fields[] = {kCountAt, numbers ? kFirstRecordAt + 8 + 8 + 4 : kFirstRecordAt};
    // A number record holds two 8-byte limits and a 4-byte value before the word's length, which
    // puts that length at byte 40. A string record begins with its text length, at byte 20.
    for (std::size_t at : fields) {
      for (std::uint32_t v : hostile) {
        SCOPED_TRACE(std::to_string(at) + ": " + std::to_string(v));
        Bytes damaged = record;
        PutU32(&damaged, at, v);
        auto target = New<IGPValue>(*p.cls.clsid);
        EXPECT_EQ(LoadRecord(target.Get(), damaged), E_FAIL);
      }
    }
  }
}

TEST_F(RemapPersistenceTest, TheMappingWordIsReadWithoutRegardToCase) {
  auto saved = Value(CLSID_GPKaNumberRemap, "1 10");
  Bytes record = SaveAt(saved.Get(), gp::DocumentVersionCurrent);
  // Comes to 44: the two limits, the new value and the word's own length precede its characters.
  const std::size_t wordAt = kFirstRecordAt + 8 + 8 + 4 + 4;
  // Guards the offset. If the layout moved, the patches below would overwrite some other field.
  ASSERT_EQ(std::string(record.begin() + wordAt, record.begin() + wordAt + 12), "ValueToValue");
  // Each replacement has 12 characters, because the stored length is not patched. A word that
  // differs from ValueToValue by more than case reads as a mapping to NoData, even a row of dots.
  struct Case {
    const char* word;
    const char* text;
  } cases[] = {{"vALUEtOvALUE", "1 10"}, {"ValueToNodat", "1 NODATA"}, {"............", "1 NODATA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Bytes patched = record;
    std::memcpy(&patched[wordAt], c.word, 12);
    auto loaded = New<IGPValue>(CLSID_GPKaNumberRemap);
    ASSERT_EQ(LoadRecord(loaded.Get(), patched), S_OK);
    EXPECT_EQ(TextOf(loaded.Get()), c.text);
  }
}

TEST_F(RemapPersistenceTest, LongAndWideTextsTravelUnchanged) {
  // The second text starts with a two-byte UTF-8 character, so byte and character counts differ.
  // The third is longer than 65535 characters, more than a 16-bit length could hold.
  const std::string texts[] = {std::string(200, 'a'), "\xC3\x84hrenfeld", std::string(70000, 'z')};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 12));
    auto saved = New<IGPKaStringRemap>(CLSID_GPKaStringRemap);
    ASSERT_EQ(saved->MapText(Bstr::FromUtf8(t).Get(), 4), S_OK);
    // Both classes are given the same held remap, so the string record is tried in the dedicated
    // class and in the general one.
    for (const CLSID* clsid : {&CLSID_GPKaStringRemap, &CLSID_GPKaRemap}) {
      auto holder = New<IGPKaRemap>(*clsid);
      holder->put_Remap(HeldRemap(saved.Get()).Get());
      auto loaded = New<IGPValue>(*clsid);
      ASSERT_EQ(LoadRecord(loaded.Get(), SaveAt(holder.Get(), gp::DocumentVersionCurrent)), S_OK);
      EXPECT_EQ(TextOf(loaded.Get()), t + " 4");
    }
  }
}

TEST_F(RemapPersistenceTest, ANewRemapValueSavesAnEmptyNumberRemap) {
  auto fresh = New<IGPValue>(CLSID_GPKaRemap);
  Bytes record = SaveAt(fresh.Get(), gp::DocumentVersionCurrent);
  EXPECT_TRUE(IsEmptyValue(fresh.Get()));
  // Starts with a string record so that the load has to change the kind as well as remove the
  // record.
  auto loaded = Value(CLSID_GPKaRemap, "oak 3");
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_EQ(TextOf(loaded.Get()), "");
  EXPECT_EQ(KindOf(loaded.Get()), GPKaRemapKindNumber);
  EXPECT_EQ(RecordCount(loaded.Get()), 0);
}

TEST_F(RemapPersistenceTest, MissingStreamsAreRefused) {
  // A null stream must give E_POINTER from both directions, for each of the classes.
  for (const RemapClass& c : kRemapClasses) {
    auto persist = New<IPersistStream>(*c.clsid);
    EXPECT_EQ(persist->Save(nullptr, 1), E_POINTER);
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
  }
}

}  // namespace
}  // namespace ka::test
