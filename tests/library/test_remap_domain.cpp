// The remap domain: its set of kinds, membership messages, copies, stream
// record and XML form.
#include <string>

#include "framework/gp_xml.h"
#include "test_remap_support.h"

namespace ka::test {
namespace {

// Checks a remap domain as an ordered list of distinct kind numbers that decides which remap
// values a tool may accept. Each test starts from the fresh domain that SetUp creates, edits it
// with AddKind, RemoveKind, Assign or a load, and then looks at the outcome. Kinds reads the list
// back in its stored order, while Membership asks the domain to judge one value and reduces the
// answer to a code. The stream and XML tests load into a second domain, so the saved one stays
// available for comparison.
class RemapDomainTest : public RemapTest {
 protected:
  void SetUp() override {
    RemapTest::SetUp();
    domain_ = New<IGPKaRemapDomain>(CLSID_GPKaRemapDomain);
    ASSERT_TRUE(domain_);
  }
  void TearDown() override {
    // The domain is released before the base fixture tears down, the reverse of the order in
    // SetUp.
    domain_.Reset();
    RemapTest::TearDown();
  }

  static std::vector<LONG> Kinds(IGPKaRemapDomain* d) {
    return ItemsOf(d, &IGPKaRemapDomain::get_KindCount, &IGPKaRemapDomain::get_Kind);
  }

  // The code of the membership message (0 for a member), or -1 for none.
  LONG Membership(IUnknown* value, HRESULT* status = nullptr) {
    ComPtr<IGPMessage> message;
    HRESULT hr = domain_.As<IGPDomain>()->CheckMembership(QueryAs<IGPValue>(value).Get(), message.Put());
    if (status) *status = hr;
    // Starting at -1 keeps a missing message apart from a message whose code is 0.
    LONG code = -1;
    if (message) message->get_ErrorCode(&code);
    return code;
  }

  ComPtr<IGPKaRemapDomain> domain_;
};

TEST_F(RemapDomainTest, ANewDomainAllowsEveryKind) {
  EXPECT_EQ(Kinds(domain_.Get()), (std::vector<LONG>{1, 2, 3}));
  HRESULT status = E_FAIL;
  EXPECT_EQ(Membership(Value(CLSID_GPKaRemap, "1 10").Get(), &status), 0);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(Membership(Value(CLSID_GPKaRemap, "oak 1").Get()), 0);
  // A string remap without records still counts as a member, while an equally new CLSID_GPKaRemap
  // value is reported as empty below.
  EXPECT_EQ(Membership(New<IGPValue>(CLSID_GPKaStringRemap).Get()), 0);
  // An empty value and a value of another kind.
  EXPECT_EQ(Membership(New<IGPValue>(CLSID_GPKaRemap).Get()), 893);
  EXPECT_EQ(Membership(Value(CLSID_GPKaCellSize, "25").Get()), 10379);
}

TEST_F(RemapDomainTest, KindsOutsideTheSetAnswer10380) {
  ASSERT_EQ(domain_->RemoveKind(2), S_OK);
  // Kind 7 was not in the set; removing an absent kind succeeds and changes nothing.
  ASSERT_EQ(domain_->RemoveKind(7), S_OK);
  VARIANT_BOOL has = VARIANT_TRUE;
  EXPECT_EQ(domain_->HasKind(2, &has), S_OK);
  EXPECT_EQ(has, VARIANT_FALSE);
  // The set is now 1 and 3. CLSID_GPKaRemap appears twice because its kind follows its content:
  // "oak 1" makes it a string remap, which is refused, and "1 10" a number remap, which is
  // allowed.
  struct Case {
    const CLSID* clsid;
    const char* text;
    LONG code;
  } cases[] = {{&CLSID_GPKaStringRemap, "oak 1", 10380},
               {&CLSID_GPKaRemap, "oak 1", 10380},
               {&CLSID_GPKaRemap, "1 10", 0},
               {&CLSID_GPKaNumberRemap, "1 10", 0}};
  for (const Case& c : cases) EXPECT_EQ(Membership(Value(*c.clsid, c.text).Get()), c.code) << c.text;
  // A variable holding a remap is judged by what it holds.
  auto variable = HostObject<IGPVariable>(CLSID_GPVariable);
  ASSERT_EQ(variable->putref_Value(Value(CLSID_GPKaStringRemap, "oak 1").Get()), S_OK);
  EXPECT_EQ(Membership(variable.Get()), 10380);
}

TEST_F(RemapDomainTest, AddingKeepsTheSetFreeOfDuplicates) {
  ASSERT_EQ(domain_->AddKind(2), S_OK);
  // A number outside 1 to 3 is accepted and goes to the end, while the repeated 2 above adds
  // nothing.
  ASSERT_EQ(domain_->AddKind(9), S_OK);
  EXPECT_EQ(Kinds(domain_.Get()), (std::vector<LONG>{1, 2, 3, 9}));
  EXPECT_EQ(domain_->get_KindCount(nullptr), E_POINTER);
  EXPECT_EQ(domain_->HasKind(1, nullptr), E_POINTER);
  EXPECT_EQ(domain_.As<IGPDomain>()->CheckMembership(nullptr, nullptr), E_POINTER);
}

TEST_F(RemapDomainTest, CopiesAndComparisonIgnoreOrder) {
  auto other = New<IGPKaRemapDomain>(CLSID_GPKaRemapDomain);
  other->RemoveKind(1);
  other->AddKind(1);  // 2, 3, 1
  EXPECT_TRUE(Equal(domain_.Get(), other.Get()));
  other->RemoveKind(3);
  EXPECT_FALSE(Equal(domain_.Get(), other.Get()));
  ASSERT_EQ(domain_.As<IClone>()->Assign(other.As<IClone>().Get()), S_OK);
  // Assign replaces the set and takes over the order of the source, so 2, 1 comes out although 1,
  // 2, 3 was held before.
  EXPECT_EQ(Kinds(domain_.Get()), (std::vector<LONG>{2, 1}));
  EXPECT_EQ(domain_.As<IClone>()->Assign(New<IClone>(CLSID_GPKaRemap).Get()), E_INVALIDARG);
  // The refused Assign from a remap object must leave the earlier set in place.
  EXPECT_EQ(Kinds(domain_.Get()), (std::vector<LONG>{2, 1}));
  EXPECT_FALSE(Equal(domain_.Get(), New<IUnknown>(CLSID_GPKaRemap).Get()));
}

TEST_F(RemapDomainTest, TheStreamRecordKeepsTheKindsInOrder) {
  domain_->RemoveKind(1);
  domain_->AddKind(1);
  Bytes record = SaveRecord(domain_.Get());
  // A version of 2 bytes, a count of 4 and three kinds of 4 bytes each make 18 bytes.
  EXPECT_EQ(record.size(), 2u + 4u + 3u * 4u);
  auto loaded = New<IGPKaRemapDomain>(CLSID_GPKaRemapDomain);
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_EQ(Kinds(loaded.Get()), (std::vector<LONG>{2, 3, 1}));
  // Damage: a newer version, every truncation, counts the record cannot hold.
  Bytes newer = record;
  SetRecordVersion(&newer, 2);
  EXPECT_EQ(LoadRecord(loaded.Get(), newer), E_FAIL);
  // The loop stops short of the full size, because the whole record is the one length that loads.
  for (std::size_t n = 0; n < record.size(); ++n)
    EXPECT_EQ(LoadRecord(loaded.Get(), Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n))), E_FAIL);
  // A count of 4 needs 16 bytes where 12 remain. 0x40000000 times 4 wraps to 0 in 32 bits, so a
  // size check made with a 32-bit product would let it through.
  for (std::uint32_t count : {0x7FFFFFFFu, 4u, 0x40000000u}) {
    Bytes damaged = record;
    // The count follows the 2-byte version, lowest byte first: 4 is written as 04 00 00 00.
    for (int i = 0; i < 4; ++i) damaged[2 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    EXPECT_EQ(LoadRecord(loaded.Get(), damaged), E_FAIL) << count;
  }
  // A count below 1 leaves the set empty.
  Bytes none = record;
  // Four bytes of 0xFF read as -1 in a signed count.
  for (int i = 0; i < 4; ++i) none[2 + i] = 0xFF;
  ASSERT_EQ(LoadRecord(loaded.Get(), none), S_OK);
  EXPECT_TRUE(Kinds(loaded.Get()).empty());
}

TEST_F(RemapDomainTest, XmlNamesTheKinds) {
  std::string xml = ToXml(domain_.Get());
  for (const char* name : {"NUMBER", "STRING", "NONE"}) EXPECT_NE(xml.find(name), std::string::npos) << xml;
  // Names read without regard to case; any other name is kind 3.
  std::string lower = xml;
  // The angle brackets tie each match to the whole text of an element, so a name inside a tag is
  // not replaced.
  for (const char* from : {">NUMBER<", ">STRING<", ">NONE<"}) {
    std::string f = from, t = f;
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (f == ">NONE<") t = ">whatever<";
    lower.replace(lower.find(f), f.size(), t);
  }
  auto loaded = New<IGPKaRemapDomain>(CLSID_GPKaRemapDomain);
  ASSERT_EQ(gp::ReadXmlString(lower, loaded.Get()), S_OK) << lower;
  EXPECT_EQ(Kinds(loaded.Get()), (std::vector<LONG>{1, 2, 3}));
  // Without the array the domain allows no kind; an empty domain writes none.
  std::size_t at = xml.find("<RemapTypeArray");
  // 17 is the length of the closing tag, so the cut removes the array element from its opening
  // bracket through its end.
  std::string bare = xml.substr(0, at) + xml.substr(xml.find("</RemapTypeArray>") + 17);
  // The target still holds 1, 2, 3 from the load before, so an empty result shows that loading
  // clears the old kinds.
  ASSERT_EQ(gp::ReadXmlString(bare, loaded.Get()), S_OK) << bare;
  EXPECT_TRUE(Kinds(loaded.Get()).empty());
  EXPECT_EQ(ToXml(loaded.Get()).find("RemapTypeArray"), std::string::npos);
}

}  // namespace
}  // namespace ka::test
