// The neighborhood domain: its list of shapes, membership messages, copy
// and comparison, stream record and XML form.
#include <string>
#include <vector>

#include "framework/host_clsids.h"
#include "interfaces/ka_expressions.h"
#include "test_neighborhood_support.h"

namespace ka::test {
namespace {

// Exercises the domain object, which holds an ordered list of shape codes and judges neighborhood
// values by it. Make builds a domain with the default list or a chosen one, Codes reads the list
// back in order, and Membership returns the message code for a value, where 0 means accepted. The
// tests change the list by adding, removing, assigning or loading, then look at the list, at the
// membership code or at both. Records that the object would not write itself are put together by
// hand in a memory stream.
class NeighborhoodDomainTest : public LeakChecked<ModuleTest> {
 protected:
  // A null pointer keeps the list a new domain starts with, while a pointer to an empty vector
  // gives a domain with no codes at all. Codes returns its own vector, so removing codes does not
  // disturb the loop that walks it.
  ComPtr<IGPKaNeighborhoodDomain> Make(const std::vector<LONG>* codes = nullptr) {
    auto domain = New<IGPKaNeighborhoodDomain>(CLSID_GPKaNeighborhoodDomain);
    if (domain && codes) {
      // Only the codes given, in their order.
      for (LONG c : Codes(domain.Get())) domain->RemoveType(c);
      // AddType appends and skips a code already present, so a list with repeats cannot be made
      // this way; such lists need a loaded record.
      for (LONG c : *codes) domain->AddType(c);
    }
    return domain;
  }
  static std::vector<LONG> Codes(IGPKaNeighborhoodDomain* domain) {
    return ItemsOf(domain, &IGPKaNeighborhoodDomain::get_TypeCount, &IGPKaNeighborhoodDomain::get_Type);
  }
  // The code of the domain's message for a value; -2 when none came back.
  static LONG Membership(IGPKaNeighborhoodDomain* domain, IUnknown* value, HRESULT* status = nullptr) {
    ComPtr<IGPMessage> message;
    // The status is handed out separately because a call can return a success code and still give
    // no message.
    HRESULT hr = QueryAs<IGPDomain>(domain)->CheckMembership(QueryAs<IGPValue>(value).Get(), message.Put());
    if (status) *status = hr;
    LONG code = -2;
    if (message) message->get_ErrorCode(&code);
    return code;
  }
  ComPtr<IGPValue> Neighborhood(const char* text) {
    auto value = New<IGPValue>(CLSID_GPKaNeighborhood);
    // EXPECT rather than ASSERT, because a fatal assertion returns nothing and cannot stand in a
    // function with a result.
    EXPECT_EQ(SetText(value.Get(), text).code, 0) << text;
    return value;
  }
};

TEST_F(NeighborhoodDomainTest, ANewDomainAllowsEveryShapeInItsOrder) {
  auto domain = Make();
  ASSERT_TRUE(domain);
  // The order is not numeric: high pass (8) stands before low pass (7), so index 6 gives 8 and
  // index 7 gives 7.
  EXPECT_EQ(Codes(domain.Get()), (std::vector<LONG>{1, 2, 3, 4, 5, 6, 8, 7}));
  LONG code = 0;
  EXPECT_EQ(domain->get_Type(6, &code), S_OK);
  EXPECT_EQ(code, GPKaNbrHighPass);
  EXPECT_EQ(domain->get_Type(7, &code), S_OK);
  EXPECT_EQ(code, GPKaNbrLowPass);
  // Eight codes make 0 to 7 the valid indexes; 8 is the first one past the end.
  EXPECT_EQ(domain->get_Type(8, &code), E_INVALIDARG);
  EXPECT_EQ(domain->get_Type(-1, &code), E_INVALIDARG);
  EXPECT_EQ(domain->get_Type(0, nullptr), E_POINTER);
  for (const char* text : {"RECTANGLE 3 3", "CIRCLE 2", "ANNULUS 1 2", "WEDGE 3 0 90", "IRREGULAR 1 1 1",
                           "WEIGHT 1 1 2", "LOWPASS", "HIGHPASS"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Membership(domain.Get(), Neighborhood(text).Get()), 0);
  }
  EXPECT_TRUE(domain.As<IGPDomain>());
  EXPECT_TRUE(domain.As<IXMLSerialize>());
  EXPECT_TRUE(domain.As<IClone>());
  EXPECT_TRUE(domain.As<IPersistStream>());
  EXPECT_TRUE(domain.As<IPersist>());
}

TEST_F(NeighborhoodDomainTest, AddAndRemoveKeepTheOrderAndEachCodeOnce) {
  auto domain = Make();
  ASSERT_EQ(domain->RemoveType(GPKaNbrCircle), S_OK);
  EXPECT_EQ(Membership(domain.Get(), Neighborhood("CIRCLE 2").Get()), 10385);
  EXPECT_EQ(Membership(domain.Get(), Neighborhood("RECTANGLE 3 3").Get()), 0);
  ASSERT_EQ(domain->AddType(GPKaNbrCircle), S_OK);
  // A removed code loses its place: circle (2) comes back at the end, not between 1 and 3.
  EXPECT_EQ(Codes(domain.Get()), (std::vector<LONG>{1, 3, 4, 5, 6, 8, 7, 2}));
  // Wedge is already listed and 99 is not, so neither call changes the list, yet both succeed and
  // the count stays at 8.
  ASSERT_EQ(domain->AddType(GPKaNbrWedge), S_OK);
  ASSERT_EQ(domain->RemoveType(99), S_OK);
  EXPECT_EQ(Codes(domain.Get()).size(), 8u);
  // Codes are not checked against the known shapes, so 99 is stored like any other.
  ASSERT_EQ(domain->AddType(99), S_OK);
  VARIANT_BOOL has = VARIANT_FALSE;
  ASSERT_EQ(domain->HasType(99, &has), S_OK);
  EXPECT_EQ(has, VARIANT_TRUE);
  ASSERT_EQ(domain->HasType(-1, &has), S_OK);
  EXPECT_EQ(has, VARIANT_FALSE);
  EXPECT_EQ(domain->HasType(1, nullptr), E_POINTER);
}

TEST_F(NeighborhoodDomainTest, MembershipMessages) {
  auto domain = Make();
  // An empty value, then a value that is no neighborhood.
  auto empty = New<IUnknown>(CLSID_GPKaMapAlgebraExp);
  EXPECT_EQ(Membership(domain.Get(), empty.Get()), 893);
  auto cellSize = New<IGPValue>(CLSID_GPKaCellSize);
  ASSERT_EQ(SetText(cellSize.Get(), "10").code, 0);
  EXPECT_EQ(Membership(domain.Get(), cellSize.Get()), 10384);
  // A variable is judged by what it holds.
  ComPtr<IGPVariable> variable;
  ASSERT_EQ(CreateAndRun(CLSID_GPVariable, &variable), S_OK);
  auto neighborhood = Neighborhood("WEDGE 3 0 90");
  // The variable holds a wedge, and wedge is then removed from the domain. Code 10385, not 10384,
  // shows that the held neighborhood was judged and not the variable as a foreign value.
  ASSERT_EQ(variable->putref_Value(neighborhood.Get()), S_OK);
  ASSERT_EQ(domain->RemoveType(GPKaNbrWedge), S_OK);
  EXPECT_EQ(Membership(domain.Get(), variable.Get()), 10385);
  ComPtr<IGPMessage> message;
  EXPECT_EQ(domain.As<IGPDomain>()->CheckMembership(nullptr, message.Put()), E_POINTER);
  EXPECT_EQ(domain.As<IGPDomain>()->CheckMembership(neighborhood.Get(), nullptr), E_POINTER);
}

TEST_F(NeighborhoodDomainTest, WithoutMessageObjectsThereIsNoAnswer) {
  auto domain = Make();
  auto value = Neighborhood("CIRCLE 2");
  // The domain and the value are made before creation of message objects is set to fail, so the
  // failure meets just the membership check. It is cleared before the expectations so that it does
  // not outlast the call.
  SetCreationFailure(CLSID_GPMessage, true);
  HRESULT status = S_OK;
  LONG code = Membership(domain.Get(), value.Get(), &status);
  ClearCreationFailures();
  // S_FALSE counts as success for SUCCEEDED, so a caller has to look at the message pointer as
  // well as the status.
  EXPECT_EQ(status, S_FALSE);
  EXPECT_EQ(code, -2);
}

TEST_F(NeighborhoodDomainTest, AssignCollapsesRepeatsAndEqualityIgnoresOrder) {
  auto a = Make();
  auto b = Make();
  // b holds the same codes in another order.
  for (LONG c : {1, 2, 3}) {
    // Removing and adding again moves each code to the end, which leaves b as 4, 5, 6, 8, 7, 1, 2,
    // 3.
    b->RemoveType(c);
    b->AddType(c);
  }
  EXPECT_NE(Codes(a.Get()), Codes(b.Get()));
  EXPECT_TRUE(Equal(a.Get(), b.Get()));
  b->RemoveType(1);
  EXPECT_FALSE(Equal(a.Get(), b.Get()));

  // A loaded record may repeat a code; Assign keeps each once.
  ComPtr<IStream> s;
  ASSERT_EQ(CreateMemoryStream(s.Put()), S_OK);
  // The record is a 16-bit version, a 32-bit count and then that many 32-bit codes.
  EXPECT_EQ(gp::WriteU16(s.Get(), 1), S_OK);
  EXPECT_EQ(gp::WriteI32(s.Get(), 4), S_OK);
  for (LONG c : {2, 2, 5, 2}) EXPECT_EQ(gp::WriteI32(s.Get(), c), S_OK);
  Bytes record;
  StreamContent(s.Get(), &record);
  auto repeated = Make();
  ASSERT_EQ(LoadRecord(repeated.Get(), record), S_OK);
  EXPECT_EQ(Codes(repeated.Get()), (std::vector<LONG>{2, 2, 5, 2}));
  ASSERT_EQ(a.As<IClone>()->Assign(repeated.As<IClone>().Get()), S_OK);
  // The first occurrence sets the place: 2, 2, 5, 2 becomes 2, 5. Loading keeps the repeats, so a
  // loaded list and its assigned copy can differ in length.
  EXPECT_EQ(Codes(a.Get()), (std::vector<LONG>{2, 5}));
  // Assigning a domain to itself must not empty the list before reading it.
  ASSERT_EQ(a.As<IClone>()->Assign(a.As<IClone>().Get()), S_OK);
  EXPECT_EQ(Codes(a.Get()), (std::vector<LONG>{2, 5}));

  auto other = New<IClone>(CLSID_GPKaNameDomain);
  // A source of another class is refused before the list is touched, so the old codes are still
  // there.
  EXPECT_EQ(a.As<IClone>()->Assign(other.Get()), E_INVALIDARG);
  EXPECT_EQ(Codes(a.Get()), (std::vector<LONG>{2, 5}));
  EXPECT_FALSE(Equal(a.Get(), other.Get()));
  ComPtr<IClone> copy;
  ASSERT_EQ(a.As<IClone>()->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), a.Get()));
}

TEST_F(NeighborhoodDomainTest, StreamRecords) {
  // Besides the full list these cover no codes, a single code, and codes that name no shape, which
  // the record keeps unchanged.
  const std::vector<std::vector<LONG>> lists = {{1, 2, 3, 4, 5, 6, 8, 7}, {}, {7}, {42, -3}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    auto saved = Make(&list);
    Bytes record = SaveRecord(saved.Get());
    // Version, count and four bytes a code: 6 bytes for the empty list, 38 for eight codes.
    EXPECT_EQ(record.size(), 2 + 4 + 4 * list.size());
    EXPECT_EQ(RecordVersion(record), 1);
    // The target starts with the full default list, so loading has to replace the codes, not add
    // to them.
    auto loaded = Make();
    ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
    EXPECT_EQ(Codes(loaded.Get()), list);
    EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);
    // Every truncation fails.
    for (std::size_t n = 0; n < record.size(); ++n) {
      Bytes prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_EQ(LoadRecord(Make().Get(), prefix), E_FAIL) << n;
    }
    Bytes future = record;
    // Version 1 is the one written; a record marked 2 is refused although its content is otherwise
    // intact.
    SetRecordVersion(&future, 2);
    EXPECT_EQ(LoadRecord(Make().Get(), future), E_FAIL);
  }
  // Counts below one leave the list empty; a count beyond the record stops
  // at its end with the codes read so far.
  struct Case {
    std::int32_t count;
    std::vector<LONG> codes;
    HRESULT status;
    std::vector<LONG> kept;
  } cases[] = {{0, {}, S_OK, {}}, {-5, {3}, S_OK, {}}, {0x7FFFFFFF, {3, 4}, E_FAIL, {3, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ComPtr<IStream> s;
    ASSERT_EQ(CreateMemoryStream(s.Put()), S_OK);
    EXPECT_EQ(gp::WriteU16(s.Get(), 1), S_OK);
    EXPECT_EQ(gp::WriteI32(s.Get(), c.count), S_OK);
    for (LONG code : c.codes) EXPECT_EQ(gp::WriteI32(s.Get(), code), S_OK);
    Bytes record;
    StreamContent(s.Get(), &record);
    auto loaded = Make();
    // With count -5 the code 3 that follows is ignored. With 0x7FFFFFFF the load fails after two
    // codes but keeps them, so a failed load does not restore the former list; the count must not
    // be trusted for reserving memory either.
    EXPECT_EQ(LoadRecord(loaded.Get(), record), c.status);
    EXPECT_EQ(Codes(loaded.Get()), c.kept);
  }
}

TEST_F(NeighborhoodDomainTest, XmlForm) {
  const std::vector<std::vector<LONG>> lists = {{1, 2, 3, 4, 5, 6, 8, 7}, {6, 1}};
  for (const auto& list : lists) {
    auto saved = Make(&list);
    std::string xml = ToXml(saved.Get());
    EXPECT_NE(xml.find("NbdTypeArray"), std::string::npos) << xml;
    // The target starts as 6, 1, so an old code left in place would show up in the order of the
    // first list.
    auto loaded = Make(&lists[1]);
    ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK) << xml;
    EXPECT_EQ(Codes(loaded.Get()), list);
  }
  // No codes: no array; reading that back refuses every neighborhood.
  const std::vector<LONG> none;
  std::string xml = ToXml(Make(&none).Get());
  EXPECT_EQ(xml.find("NbdTypeArray"), std::string::npos) << xml;
  // The target starts with eight codes; a missing array must clear them rather than leave the
  // default.
  auto loaded = Make();
  ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK);
  EXPECT_TRUE(Codes(loaded.Get()).empty());
  EXPECT_EQ(Membership(loaded.Get(), Neighborhood("RECTANGLE 3 3").Get()), 10385);
  // Codes outside the table are written as the rectangle.
  const std::vector<LONG> odd = {42};
  auto back = Make();
  ASSERT_EQ(gp::ReadXmlString(ToXml(Make(&odd).Get()), back.Get()), S_OK);
  // Code 42 comes back as 1, so the XML form loses codes that the stream record keeps.
  EXPECT_EQ(Codes(back.Get()), (std::vector<LONG>{1}));
}

TEST_F(NeighborhoodDomainTest, XmlKeywordsInAnyCaseAndUnknownWords) {
  ComPtr<IStringArray> names;
  ASSERT_EQ(CreateAndRun(CLSID_StrArray, &names), S_OK);
  for (const char16_t* word : {u"circle", u"Octagon", u"HighPass"}) names->Add(Bstr(word).Get());
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  // The array is stored by hand under the name the domain reads, because the domain itself would
  // not write a word like Octagon.
  ASSERT_EQ(data->AddObject(Bstr(u"NbdTypeArray").Get(), names.Get()), S_OK);
  std::string xml;
  ASSERT_EQ(gp::XmlDataToString(data.Get(), &xml), S_OK);
  ComPtr<IXMLSerializeData> parsed;
  ASSERT_EQ(gp::XmlDataFromString(xml, parsed.Put()), S_OK) << xml;
  auto domain = Make();
  ASSERT_EQ(domain.As<IXMLSerialize>()->Deserialize(parsed.Get()), S_OK) << xml;
  // Keywords match in any case, giving 2 for circle and 8 for HighPass. The unknown Octagon is not
  // dropped or refused but becomes the rectangle, 1.
  EXPECT_EQ(Codes(domain.Get()), (std::vector<LONG>{2, 1, 8}));
}

}  // namespace
}  // namespace ka::test
