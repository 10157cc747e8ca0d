// Typed stream helpers, persisted objects and document version streams.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "framework/gp_stream.h"
#include "host/host_class.h"
#include "platform/object.h"

namespace ka::coretest {
namespace {

// Writes values, texts, variants and objects through the typed stream helpers, compares the stored
// bytes with hand-built ones, and reads them back. Malformed input is made either by cutting good
// records short or by assembling bytes with Append, and must be answered with E_FAIL. Document
// versions belong to the stream rather than to the records, so a small persistable class is
// registered here whose only content is the version of the stream it is saved into. Saving that
// class inside an array shows whether the version reaches nested records.
constexpr CLSID kRecorderClsid = MakeGuid("6A0C3B57-1E39-4F8C-8D1B-2C7E9A4F5B21");

// Records, as its whole stream record, the document version of the stream
// it is saved into.
class VersionRecorder : public IPersistStream {
 public:
  using Interfaces = InterfaceList<IPersistStream, Alias<IPersist, IPersistStream>>;
  virtual ~VersionRecorder() = default;
  HRESULT GetClassID(CLSID* c) override {
    *c = kRecorderClsid;
    return S_OK;
  }
  // S_FALSE is the COM answer for an object with no unsaved changes.
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* s) override { return gp::ReadI32(s, &seen_); }
  // The version is asked of the stream passed in, not remembered from elsewhere. If a container
  // saved its elements through a plain stream in between, the current version would be recorded
  // instead of the document's.
  HRESULT Save(IStream* s, BOOL) override { return gp::WriteI32(s, gp::GetDocumentVersion(s)); }
  // The record is one 32-bit integer, hence 4 bytes.
  HRESULT GetSizeMax(std::uint64_t* n) override {
    *n = 4;
    return S_OK;
  }

 private:
  LONG seen_ = -1;
};

}  // namespace
}  // namespace ka::coretest

// Stands outside both namespaces, which are closed above and opened again below, so it names the
// class in full. The registration is what lets the nested record test create the class by its
// identifier.
KA_HOST_CLASS(ka::coretest::kRecorderClsid, ka::coretest::VersionRecorder)

namespace ka::coretest {
namespace {

// Appends the lowest bytes of v, least significant first: the value 5 over 4 bytes gives 5, 0, 0,
// 0. As v has 32 bits, bytes must not exceed 4.
void Append(std::vector<std::uint8_t>* b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds a one-dimensional array variant from single variants, which must already hold the element
// type, since nothing is converted. An empty list gives an array without elements.
Variant ArrayOf(VARTYPE vt, std::vector<Variant> items) {
  SAFEARRAY* a = SafeArrayCreateVector(vt, 0, static_cast<std::uint32_t>(items.size()));
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(items.size()); ++i) {
    const Variant& it = items[i];
    // SafeArrayPutElement wants a pointer to the element, except for texts, where it wants the
    // BSTR itself. For the plain types the address of bVal serves them all, because the value
    // members of a variant share one place in a union.
    const void* p = vt == VT_VARIANT ? static_cast<const void*>(&it)
                    : vt == VT_BSTR  ? static_cast<const void*>(it.bstrVal)
                                     : static_cast<const void*>(&it.bVal);
    EXPECT_EQ(SafeArrayPutElement(a, &i, p), S_OK);
  }
  return Variant::Array(a, vt);
}

// One record kind: how to write it and how to read it back.
struct RecordKind {
  const char* name;
  std::function<HRESULT(IStream*)> write;
  std::function<HRESULT(IStream*)> read;
};

// Lists one sample of each kind of record as a pair of functions, so the truncation test can treat
// them alike. The readers answer just the status and drop the value, which is checked by the other
// tests.
std::vector<RecordKind> RecordKinds() {
  // Turns a function that makes a variant into a writer and a reader. The maker is called at each
  // write, so the objects and arrays inside are made when needed and released straight after.
  auto variant = [](std::function<Variant()> make) {
    return std::make_pair(
        [make](IStream* s) {
          Variant v = make();
          return gp::WriteVariant(s, &v);
        },
        [](IStream* s) {
          Variant v;
          return gp::ReadVariant(s, &v);
        });
  };
  std::vector<RecordKind> kinds = {
      {"u16", [](IStream* s) { return gp::WriteU16(s, 0xBEEF); },
       [](IStream* s) {
         std::uint16_t v;
         return gp::ReadU16(s, &v);
       }},
      {"i32", [](IStream* s) { return gp::WriteI32(s, -5); },
       [](IStream* s) {
         std::int32_t v;
         return gp::ReadI32(s, &v);
       }},
      {"double", [](IStream* s) { return gp::WriteDouble(s, 0.1); },
       [](IStream* s) {
         double v;
         return gp::ReadDouble(s, &v);
       }},
      {"bool", [](IStream* s) { return gp::WriteBool(s, VARIANT_TRUE); },
       [](IStream* s) {
         VARIANT_BOOL v;
         return gp::ReadBool(s, &v);
       }},
      {"bool8", [](IStream* s) { return gp::WriteBool8(s, true); },
       [](IStream* s) {
         bool v;
         return gp::ReadBool8(s, &v);
       }},
      {"text", [](IStream* s) { return gp::WriteText(s, std::u16string_view(u"abc")); },
       [](IStream* s) {
         Bstr b;
         return gp::ReadText(s, b.Out());
       }},
      {"empty text", [](IStream* s) { return gp::WriteText(s, BSTR(nullptr)); },
       [](IStream* s) {
         Bstr b;
         return gp::ReadText(s, b.Out());
       }},
      {"object", [](IStream* s) { return gp::SaveObject(s, PlainValue(CLSID_GPDouble, "4.5").Get()); },
       [](IStream* s) {
         ComPtr<IUnknown> o;
         return gp::LoadObject(s, IUnknown::iid, o.PutVoid());
       }},
      {"null object", [](IStream* s) { return gp::SaveObject(s, nullptr); },
       [](IStream* s) {
         ComPtr<IUnknown> o;
         return gp::LoadObject(s, IUnknown::iid, o.PutVoid());
       }},
      {"dropped object", [](IStream* s) { return gp::SaveObject(s, PlainValue(CLSID_GPString, "x").Get()); },
       [](IStream* s) { return gp::LoadAndDropObject(s); }},
  };
  std::pair<const char*, std::function<Variant()>> variants[] = {
      {"variant i4", [] { return Variant::Long(7); }},
      {"variant text", [] { return Variant::Text(u"hello"); }},
      {"variant object", [] { return Variant::Object(PlainValue(CLSID_GPLong, "3").Get()); }},
      {"variant doubles",
       [] {
         return ArrayOf(VT_R8, {Variant::Double(1), Variant::Double(2)});
       }},
      {"variant texts",
       [] {
         return ArrayOf(VT_BSTR, {Variant::Text(u"a"), Variant::Text(u"bc")});
       }},
      {"variant of variants",
       [] {
         return ArrayOf(VT_VARIANT, {Variant::Short(1), ArrayOf(VT_BSTR, {Variant::Text(u"in")})});
       }},
  };
  for (auto& [name, make] : variants) {
    auto [w, r] = variant(make);
    // name points to a string literal, so it stays valid after the local array of variants is
    // gone.
    kinds.push_back({name, w, r});
  }
  return kinds;
}

class Streams : public Checked {};

TEST_F(Streams, EveryTruncationOfEveryRecordFails) {
  for (const auto& kind : RecordKinds()) {
    auto s = EmptyStream();
    // The full record must be written and read successfully first. Otherwise the failures expected
    // below could come from a record that was never readable.
    ASSERT_EQ(kind.write(s.Get()), S_OK) << kind.name;
    auto bytes = Bytes(s.Get());
    ASSERT_EQ(kind.read(StreamOf(bytes).Get()), S_OK) << kind.name;
    // Cuts at each length from 0 up to one byte short of the whole. A 4-byte integer is therefore
    // tried with 0, 1, 2 and 3 bytes, and a record made of several fields is also cut exactly
    // between them.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + n);
      EXPECT_EQ(kind.read(StreamOf(cut).Get()), E_FAIL) << kind.name << " cut to " << n << " bytes";
    }
  }
}

TEST_F(Streams, ScalarsAreLittleEndian) {
  auto s = EmptyStream();
  ASSERT_EQ(gp::WriteU16(s.Get(), 0x0102), S_OK);
  ASSERT_EQ(gp::WriteI32(s.Get(), -2), S_OK);
  ASSERT_EQ(gp::WriteBool(s.Get(), 5), S_OK);  // any true value is stored as 0xFFFF
  ASSERT_EQ(gp::WriteBool8(s.Get(), true), S_OK);
  ASSERT_EQ(gp::WriteDouble(s.Get(), 1.0), S_OK);
  // 17 bytes without padding: 2 for the short, 4 for -2 (FE FF FF FF), 2 for the truth value, 1
  // for the byte-sized one, and 8 for 1.0, whose bits 3FF0000000000000 are stored from the low
  // end.
  std::vector<std::uint8_t> expected = {0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1,
                                        0,    0,    0,    0,    0,    0,    0xF0, 0x3F};
  EXPECT_EQ(Bytes(s.Get()), expected);
}

TEST_F(Streams, TextsAreCountedUtf16) {
  auto s = EmptyStream();
  ASSERT_EQ(gp::WriteText(s.Get(), std::u16string_view(u"A\u00e9\U0001F600")), S_OK);
  // The count is in bytes, not characters, and no terminator follows. The three characters take
  // four UTF-16 units, because U+1F600 becomes the pair D83D DE00, so the count is 8.
  std::vector<std::uint8_t> expected = {8, 0, 0, 0, 'A', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(Bytes(s.Get()), expected);
  Rewind(s.Get());
  Bstr back;
  ASSERT_EQ(gp::ReadText(s.Get(), back.Out()), S_OK);
  EXPECT_EQ(back.View(), u"A\u00e9\U0001F600");
}

TEST_F(Streams, HugeOrOddCountsFailBeforeAllocating) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::function<HRESULT(IStream*)> read;
  };
  auto text = [](IStream* s) {
    Bstr b;
    return gp::ReadText(s, b.Out());
  };
  auto variant = [](IStream* s) {
    Variant v;
    return gp::ReadVariant(s, &v);
  };
  auto object = [](IStream* s) {
    ComPtr<IUnknown> o;
    return gp::LoadObject(s, IUnknown::iid, o.PutVoid());
  };
  auto drop = [](IStream* s) { return gp::LoadAndDropObject(s); };
  std::vector<Case> cases;
  auto bytes = [](std::initializer_list<std::pair<std::uint32_t, int>> parts) {
    std::vector<std::uint8_t> b;
    for (auto [v, n] : parts) Append(&b, v, n);
    return b;
  };
  // An even count, so oddness cannot be what refuses it. It has to be compared with the two bytes
  // that really follow.
  cases.push_back({"text 2^31-2", bytes({{0x7FFFFFFE, 4}, {0x41, 2}}), text});
  cases.push_back({"text 2^32-1", bytes({{0xFFFFFFFF, 4}}), text});
  // All three announced bytes are present, so the one thing wrong is that they cannot form whole
  // UTF-16 units.
  cases.push_back({"text odd", bytes({{3, 4}, {0x414141, 3}}), text});
  // At 8 bytes an element the announced size is about 16 GB, more than 32 bits can hold, so a size
  // computed in 32 bits would come out wrong.
  cases.push_back({"doubles 2^31-1", bytes({{VT_ARRAY | VT_R8, 2}, {0x7FFFFFFF, 4}, {0, 4}}), variant});
  // This count has just the top bit set, so it turns negative when taken as a signed 32-bit number
  // and would pass a check for "not too large" alone.
  cases.push_back({"variants 2^31", bytes({{VT_ARRAY | VT_VARIANT, 2}, {0x80000000u, 4}, {0, 2}}), variant});
  // 2^30 elements at 4 bytes each make 2^32, which wraps to 0 in 32 bits. A check done on such a
  // product would find that nothing is needed.
  cases.push_back({"texts 2^30", bytes({{VT_ARRAY | VT_BSTR, 2}, {0x40000000, 4}, {0, 4}}), variant});
  cases.push_back({"bytes 2^32-1", bytes({{VT_ARRAY | VT_UI1, 2}, {0xFFFFFFFF, 4}, {7, 1}}), variant});
  cases.push_back({"unknown type", bytes({{0x0FFF, 2}, {0, 4}}), variant});
  // Status codes are no array elements (this answered E_OUTOFMEMORY).
  cases.push_back({"status codes", bytes({{VT_ARRAY | VT_ERROR, 2}, {0, 4}}), variant});
  // Sixteen bytes of class identifier followed by a length, with no content behind it. Loading and
  // dropping must both refuse that length.
  std::vector<std::uint8_t> longObject(16, 0x11);
  Append(&longObject, 0x7FFFFFFF, 4);
  cases.push_back({"object 2^31-1", longObject, object});
  cases.push_back({"dropped object 2^31-1", longObject, drop});
  // The status must be E_FAIL exactly. E_OUTOFMEMORY would mean that the count had been believed
  // and the memory asked for.
  for (const auto& c : cases) EXPECT_EQ(c.read(StreamOf(c.bytes).Get()), E_FAIL) << c.name;
}

// A bounded read refuses a longer array from its count, even when the
// stream holds every element, before it allocates anything for it.
TEST_F(Streams, BoundedVariantsRefuseLongerArraysBeforeAllocating) {
  std::vector<std::uint8_t> b;
  Append(&b, VT_ARRAY | VT_R8, 2);
  Append(&b, 5, 4);
  // Two 4-byte zeros make one double of 0.0, so the stream really holds all five elements.
  for (int i = 0; i < 5; ++i) Append(&b, 0, 4), Append(&b, 0, 4);
  Variant v;
  // The bound is inclusive: five elements pass a bound of 5 and are refused with 4.
  EXPECT_EQ(gp::ReadVariantBounded(StreamOf(b).Get(), 5, &v), S_OK);
  v.Clear();
  // Made before the allocation failure is switched on, so that building the stream is neither
  // counted nor made to fail.
  ComPtr<IStream> s = StreamOf(b);
  SetAllocationFailure(1);  // an array allocation would fail with E_OUTOFMEMORY
  EXPECT_EQ(gp::ReadVariantBounded(s.Get(), 4, &v), E_FAIL);
  EXPECT_EQ(AllocationsCounted(), 0) << "something was allocated for the refused array";
  // The setting is global and must be off again before the next read, which has to allocate.
  SetAllocationFailure(0);
  // The bound holds inside nested variants too.
  std::vector<std::uint8_t> nested;
  Append(&nested, VT_ARRAY | VT_VARIANT, 2);
  Append(&nested, 1, 4);
  // The five-element array becomes the single element of an outer one. The outer count of 1 is
  // within the bound of 4, so the refusal has to come from the inner count.
  nested.insert(nested.end(), b.begin(), b.end());
  EXPECT_EQ(gp::ReadVariantBounded(StreamOf(nested).Get(), 4, &v), E_FAIL);
  EXPECT_EQ(gp::ReadVariant(StreamOf(nested).Get(), &v), S_OK) << "an unbounded read is as before";
}

TEST_F(Streams, VariantsRoundTrip) {
  std::vector<Variant> values;
  for (VARTYPE vt : {VT_EMPTY, VT_NULL}) {
    Variant v;
    v.vt = vt;
    values.push_back(v);
  }
  Variant i1, ui1, r4;
  i1.vt = VT_I1;
  i1.cVal = -3;
  ui1.vt = VT_UI1;
  ui1.bVal = 250;
  r4.vt = VT_R4;
  r4.fltVal = 0.25f;
  // Includes the values that are easily lost: a negative zero, an object variant holding null, an
  // array of objects without elements, and an array whose elements differ in type.
  values.insert(values.end(),
                {i1, ui1, r4, Variant::Short(-7), Variant::Long(1 << 30), Variant::Double(-0.0), Variant::Bool(true),
                 Variant::Text(u"t"), Variant::Object(nullptr), Variant::Object(PlainValue(CLSID_GPString, "o").Get()),
                 ArrayOf(VT_I4, {Variant::Long(1), Variant::Long(-1)}), ArrayOf(VT_UNKNOWN, {}),
                 ArrayOf(VT_VARIANT, {Variant::Text(u"x"), Variant::Double(2)})});
  for (const auto& v : values) {
    auto s = EmptyStream();
    ASSERT_EQ(gp::WriteVariant(s.Get(), &v), S_OK) << v.vt;
    auto first = Bytes(s.Get());
    Rewind(s.Get());
    Variant back;
    ASSERT_EQ(gp::ReadVariant(s.Get(), &back), S_OK) << v.vt;
    ASSERT_EQ(back.vt, v.vt);
    // Writing what was read gives the same bytes: nothing was lost.
    auto again = EmptyStream();
    ASSERT_EQ(gp::WriteVariant(again.Get(), &back), S_OK);
    EXPECT_EQ(Bytes(again.Get()), first) << v.vt;
    // -0.0 compares equal to 0.0, and a sign lost in the first write would be missing from both
    // byte sequences, so the sign bit is looked at directly.
    if (v.vt == VT_R8) {
      EXPECT_TRUE(std::signbit(back.dblVal));
    }
    // Equal bytes show that the record is stable. This also asks the objects themselves, leaving
    // out the null one, which has nothing to compare.
    if (v.vt == VT_UNKNOWN && v.punkVal) {
      EXPECT_TRUE(Equal(back.punkVal, v.punkVal));
    }
  }
}

TEST_F(Streams, ByReferenceVariantsAreWrittenAsTheirValue) {
  std::int32_t target = 99;
  Variant ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  auto s = EmptyStream();
  ASSERT_EQ(gp::WriteVariant(s.Get(), &ref), S_OK);
  ref.vt = VT_EMPTY;  // not ours to clear
  Rewind(s.Get());
  Variant back;
  ASSERT_EQ(gp::ReadVariant(s.Get(), &back), S_OK);
  // The by-reference flag is not stored: the record is that of a plain integer, since an address
  // would mean nothing to a later reader.
  EXPECT_EQ(back.vt, VT_I4);
  EXPECT_EQ(back.lVal, 99);
}

TEST_F(Streams, DeeplyNestedVariantsFail) {
  // Ten levels must still read, while 100000 must fail cleanly instead of using up the stack. The
  // exact limit between them is not fixed by this test.
  for (int depth : {10, 100000}) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < depth; ++i) {
      // One level is an array type and a count of 1, 6 bytes together, whose only element is the
      // next level. The innermost variant is an empty one, which has a type but no value.
      Append(&b, VT_ARRAY | VT_VARIANT, 2);
      Append(&b, 1, 4);
    }
    Append(&b, VT_EMPTY, 2);
    Variant v;
    EXPECT_EQ(gp::ReadVariant(StreamOf(b).Get(), &v), depth <= 10 ? S_OK : E_FAIL) << depth;
  }
}

TEST_F(Streams, ObjectRecordsCarryClassAndLength) {
  auto value = PlainValue(CLSID_GPLong, "12");
  auto s = EmptyStream();
  ASSERT_EQ(gp::SaveObject(s.Get(), value.Get()), S_OK);
  auto bytes = Bytes(s.Get());
  // The header is 16 bytes of class identifier and 4 bytes of length. This must hold before bytes
  // 16 to 19 are read below.
  ASSERT_GE(bytes.size(), 20u);
  GUID stored;
  std::memcpy(&stored, bytes.data(), 16);  // the layout is little-endian, as the host's
  EXPECT_EQ(stored, CLSID_GPLong);
  std::uint32_t length = bytes[16] | bytes[17] << 8 | bytes[18] << 16 | bytes[19] << 24;
  // The length covers the content alone, without the 20 header bytes. That is what lets a reader
  // step over a record whose class it cannot create.
  EXPECT_EQ(length, bytes.size() - 20);

  Rewind(s.Get());
  ComPtr<IGPValue> back;
  ASSERT_EQ(gp::LoadObject(s.Get(), IGPValue::iid, back.PutVoid()), S_OK);
  EXPECT_TRUE(Equal(back.Get(), value.Get()));
}

TEST_F(Streams, NoObjectIsTheNullIdentifierAlone) {
  auto s = EmptyStream();
  ASSERT_EQ(gp::SaveObject(s.Get(), nullptr), S_OK);
  // A null object has no length field after its identifier, so a reader has to stop after 16 bytes
  // and not expect four more.
  EXPECT_EQ(Bytes(s.Get()), std::vector<std::uint8_t>(16, 0));
  Rewind(s.Get());
  // Starts out holding an object, so the test shows that loading a null record clears the output
  // instead of leaving the old pointer there.
  ComPtr<IUnknown> back(PlainValue(CLSID_GPLong, "1").Get());
  ASSERT_EQ(gp::LoadObject(s.Get(), IUnknown::iid, back.PutVoid()), S_OK);
  EXPECT_FALSE(back);
  Rewind(s.Get());
  EXPECT_EQ(gp::LoadAndDropObject(s.Get()), S_OK);
}

TEST_F(Streams, RecordsOfUnknownClassesAreDroppedWhole) {
  std::vector<std::uint8_t> b;
  // The identifier runs from A0 to AF and belongs to no registered class. Five bytes of content
  // follow, then a marker that is not part of the record.
  for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(0xA0 + i));
  Append(&b, 5, 4);
  for (int i = 0; i < 5; ++i) b.push_back(0xEE);
  Append(&b, 0xC0FFEE, 4);
  auto s = StreamOf(b);
  ASSERT_EQ(gp::LoadAndDropObject(s.Get()), S_OK);
  std::uint32_t marker = 0;
  // Reading the marker intact proves that the drop moved exactly 16 + 4 + 5 bytes, no fewer and no
  // more.
  ASSERT_EQ(gp::ReadU32(s.Get(), &marker), S_OK);
  EXPECT_EQ(marker, 0xC0FFEEu);
  ComPtr<IUnknown> o;
  // Loading has to create the object, so here the unknown class is an error, though dropping the
  // same record succeeds.
  EXPECT_EQ(gp::LoadObject(StreamOf(b).Get(), IUnknown::iid, o.PutVoid()), E_FAIL);
}

TEST_F(Streams, RecordsWhoseLengthDisagreesWithTheirContentFail) {
  auto s = EmptyStream();
  ASSERT_EQ(gp::SaveObject(s.Get(), PlainValue(CLSID_GPString, "abc").Get()), S_OK);
  auto bytes = Bytes(s.Get());
  // With -2 the content needs more than the record announces, and with +2 it leaves two bytes
  // unread. Both must fail, or the reader would continue at the wrong place in the stream.
  for (int delta : {-2, 2}) {
    auto changed = bytes;
    changed[16] = static_cast<std::uint8_t>(changed[16] + delta);
    // The two spare bytes make the longer length fit into the stream, so the +2 case fails because
    // of the disagreement and not because the data ends.
    changed.push_back(0);
    changed.push_back(0);
    ComPtr<IUnknown> o;
    EXPECT_EQ(gp::LoadObject(StreamOf(changed).Get(), IUnknown::iid, o.PutVoid()), E_FAIL) << delta;
  }
}

TEST_F(Streams, DocumentVersionOfStreams) {
  // A stream that carries no version of its own counts as the current one.
  EXPECT_EQ(gp::GetDocumentVersion(EmptyStream().Get()), gp::DocumentVersionCurrent);
  EXPECT_EQ(gp::DocumentVersionCurrent, 5);

  ComPtr<IStream> doc;
  ASSERT_EQ(gp::CreateDocumentStream(gp::DocumentVersion2, doc.Put()), S_OK);
  EXPECT_EQ(gp::GetDocumentVersion(doc.Get()), 2);
  // The version can be changed after the stream is made, and later questions see the new one.
  doc.As<IDocumentVersion>()->put_DocumentVersion(3);
  EXPECT_EQ(gp::GetDocumentVersion(doc.Get()), 3);

  auto inner = EmptyStream();
  ComPtr<IStream> wrapped;
  ASSERT_EQ(gp::WrapDocumentStream(inner.Get(), gp::DocumentVersion1, wrapped.Put()), S_OK);
  ASSERT_EQ(gp::WriteU16(wrapped.Get(), 0x0A0B), S_OK);
  // Writing through the wrapper lands in the inner stream with nothing added, so the version is
  // known to the wrapper only and is not stored in the data.
  EXPECT_EQ(Bytes(inner.Get()), (std::vector<std::uint8_t>{0x0B, 0x0A}));
  EXPECT_EQ(gp::GetDocumentVersion(wrapped.Get()), 1);
  // Asking the inner stream directly still gives the current version, so records meant for an
  // older one must be written through the wrapper.
  EXPECT_EQ(gp::GetDocumentVersion(inner.Get()), gp::DocumentVersionCurrent);
}

TEST_F(Streams, NestedRecordsAreWrittenForTheDocumentsVersion) {
  auto array = New<IArray>(CLSID_Array);
  array->Add(New<IUnknown>(kRecorderClsid).Get());
  ComPtr<IStream> doc;
  ASSERT_EQ(gp::CreateDocumentStream(gp::DocumentVersion2, doc.Put()), S_OK);
  ASSERT_EQ(gp::SaveObject(doc.Get(), array.Get()), S_OK);
  auto bytes = Bytes(doc.Get());
  // array record: clsid, length, version 16, count 32, then the recorder's
  // record: clsid, length, its one integer.
  const std::size_t at = 16 + 4 + 2 + 4 + 16 + 4;
  // The offset adds up to 46, so the whole record is 50 bytes. Checking the size first makes sure
  // that the next line looks at the recorder's integer.
  ASSERT_EQ(bytes.size(), at + 4);
  // The low byte of the recorded version. It is 2, as set on the document stream, and would be 5
  // if the array had saved its element as for a stream without a version.
  EXPECT_EQ(bytes[at], 2);
}

// The document version serves as the index into a table of record versions. Versions below 0 use
// the first entry and those past the end use the last, so a table needs to go only as far as the
// last change of its format.
TEST(SaveVersionFor, TableLookupByDocumentVersion) {
  // Entries 0 to 3 say that the type cannot be written for those documents, and version 4 is the
  // first that can hold it. Versions 5 and 40 lie past the end and take the same last entry, 1.
  const std::uint16_t fuzzy[] = {gp::kCannotWrite, gp::kCannotWrite, gp::kCannotWrite, gp::kCannotWrite, 1};
  // Three entries cover versions 0 to 2, so version 2 gives 3 and every later one in the cases
  // stays at 3, while -4 falls back to the first entry, 1.
  const std::uint16_t growing[] = {1, 2, 3};
  struct Case {
    LONG version;
    std::uint16_t fuzzy, growing;
  } cases[] = {{-4, gp::kCannotWrite, 1},
               {0, gp::kCannotWrite, 1},
               {2, gp::kCannotWrite, 3},
               {3, gp::kCannotWrite, 3},
               {4, 1, 3},
               {5, 1, 3},
               {40, 1, 3}};
  for (const auto& c : cases) {
    ComPtr<IStream> doc;
    ASSERT_EQ(gp::CreateDocumentStream(c.version, doc.Put()), S_OK);
    EXPECT_EQ(gp::SaveVersionFor(doc.Get(), fuzzy), c.fuzzy) << c.version;
    EXPECT_EQ(gp::SaveVersionFor(doc.Get(), growing), c.growing) << c.version;
  }
  // An empty table has no first or last entry to fall back on, so the answer is that the type
  // cannot be written.
  EXPECT_EQ(gp::SaveVersionFor(EmptyStream().Get(), {}), gp::kCannotWrite);
}

}  // namespace
}  // namespace ka::coretest
