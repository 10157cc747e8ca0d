// The map algebra expression: its type, the text it holds and the empty
// flag that follows it, statement files, support numbers, copy, compare,
// stream records and XML.
#include <string>

#include "interfaces/ka_expressions.h"
#include "interfaces/ka_simple.h"
#include "test_neighborhood_support.h"

namespace ka::test {
namespace {

// Creates map algebra values through their class ids and checks them from outside, by text, by
// typed interface, and by round trips through streams and XML. A value holds a statement and a
// separate empty flag, and many checks turn on how the two move together or apart. Make supplies a
// fresh value for each case, often with an old text in it, so that a setter or loader that leaves
// something behind is noticed. The leak-checking base fixture surrounds every test, so strings
// handed out raw are adopted and released.
class MapAlgebraTest : public LeakChecked<ModuleTest> {
 protected:
  // A null text leaves the value as it was created, whereas "" is really set as a text; the tests
  // need both ways to reach an empty value.
  ComPtr<IGPValue> Make(const char* text = nullptr) {
    auto value = New<IGPValue>(CLSID_GPKaMapAlgebraExp);
    if (value && text) {
      EXPECT_EQ(SetText(value.Get(), text).code, 0) << text;
    }
    return value;
  }
  // Reads the statement through the typed interface, where TextOf goes by the general value text,
  // so a copy is checked by a second route.
  static std::string Expression(IUnknown* value) {
    Bstr text;
    EXPECT_EQ(QueryAs<IGPKaMapAlgebraExp>(value)->get_Expression(text.Out()), S_OK);
    return text.Utf8();
  }
};

TEST_F(MapAlgebraTest, TypeNamesItselfAndKeepsTheBaseRules) {
  auto type = New<IGPDataType>(CLSID_GPKaMapAlgebraExpType);
  ASSERT_TRUE(type);
  Bstr name, display;
  type->get_Name(name.Out());
  type->get_DisplayName(display.Out());
  EXPECT_EQ(name.Utf8(), "GPKaMapAlgebraExp");
  EXPECT_EQ(display.Utf8(), "MapAlgebra Expression");
  CLSID control{};
  type->get_ControlCLSID(&control);
  EXPECT_EQ(control, CLSID_GPKaMapAlgebraExpCtrl);
  EXPECT_TRUE(type.As<IGPKaMapAlgebraExpType>());
  EXPECT_TRUE(type.As<IClone>());
  ComPtr<IGPMessage> message;
  ASSERT_EQ(type->ValidateDataType(type.Get(), message.Put()), S_OK);
  EXPECT_FALSE(message);
  auto cellType = New<IGPDataType>(CLSID_GPKaCellSizeType);
  // The call succeeds even though the type is refused: the verdict is whether a message comes
  // back, not the HRESULT.
  ASSERT_EQ(type->ValidateDataType(cellType.Get(), message.Put()), S_OK);
  EXPECT_TRUE(message);
  auto value = Make("a + b");
  ASSERT_EQ(type->ValidateValue(value.Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
}

TEST_F(MapAlgebraTest, ANewValueIsEmptyWithItsSupportNumbers) {
  auto value = Make();
  EXPECT_TRUE(IsEmptyValue(value.Get()));
  EXPECT_EQ(TextOf(value.Get()), "");
  // Both start at 7, which is neither default, so each output must have been written.
  LONG first = 7, second = 7;
  ASSERT_EQ(value.As<IGPKaMapAlgebraExpPS>()->GetSupportValues(&first, &second), S_OK);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(value.As<IGPKaMapAlgebraExpPS>()->GetSupportValues(&first, nullptr), E_POINTER);
  EXPECT_TRUE(value.As<IGPKaMapAlgebraExpPS>());
  EXPECT_TRUE(value.As<IPersist>());
  EXPECT_FALSE(value.As<IGPDescribe>());
}

TEST_F(MapAlgebraTest, TheEmptyFlagFollowsTheText) {
  struct Case {
    const char* text;
    bool empty;
  } cases[] = {{"", true}, {"Slope(dem) * 2", false}, {"  ", false}, {"x", false}};
  // Only the text of length zero makes the value empty; two blanks count as a statement. Starting
  // from "before" shows that "" replaces the old text and does not merely set the flag.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Make("before");
    TextAnswer answer = SetText(value.Get(), c.text);
    EXPECT_EQ(answer.status, S_OK);
    // A message object comes back on success as well, and its code 0 tells that nothing is wrong.
    EXPECT_TRUE(answer.message);
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(IsEmptyValue(value.Get()), c.empty);
    EXPECT_EQ(TextOf(value.Get()), c.text);
  }
  // Empty keeps the statement but marks the value unset: the XML then
  // carries no statement.
  auto value = Make("Slope(dem)");
  ASSERT_EQ(value->Empty(), S_OK);
  EXPECT_TRUE(IsEmptyValue(value.Get()));
  EXPECT_EQ(TextOf(value.Get()), "Slope(dem)");
  EXPECT_EQ(ToXml(value.Get()).find("MapAlgebraExpression"), std::string::npos);
}

TEST_F(MapAlgebraTest, ReadExpressionFile) {
  TempFolder folder;
  // Longer than two full pieces of 255 characters: 600 = 255 + 255 + 90, and each piece gets a
  // line end of its own.
  const std::string longLine(600, 'x');
  // 200 two-byte characters: a piece must not cut one in half.
  std::string accents;
  // Each pair is the UTF-8 form of U+00E9, 400 bytes in all. 127 characters fill 254 bytes, so a
  // plain cut after 255 bytes would split the 128th character.
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
  struct Case {
    const char* what;
    std::string name;  // empty: a text naming no file
    std::string content;
    bool none;  // no answer at all
    // In the case without a file this is also the input, since a text that names no file is
    // answered unchanged. For files, blanks and tabs at both ends of a line are dropped and each
    // line ends in one line feed, even the last.
    std::string answer;
  } cases[] = {
      {"a text naming no file", "", "", false, "Slope(" + folder.Path("none") + ")"},
      {"two lines with blanks", "two lines.txt", "  a + b  \n\tc\t\n", false, "a + b\nc\n"},
      {"no final line end", "last.txt", "x = 1\ny", false, "x = 1\ny\n"},
      {"an empty file", "empty.txt", "", true, ""},
      {"a long line in pieces", "long.txt", longLine + "\n", false,
       std::string(255, 'x') + "\n" + std::string(255, 'x') + "\n" + std::string(90, 'x') + "\n"},
  };
  auto ps = Make().As<IGPKaMapAlgebraExpPS>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.name.empty() ? c.answer : folder.File(c.name, c.content);
    // A non-null start value, so that a null answer must have been written by the call.
    BSTR answer = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(ps->ReadExpressionFile(Bstr::FromUtf8(text).Get(), &answer), S_OK);
    Bstr owned = Bstr::Adopt(answer);
    if (c.none) {
      EXPECT_EQ(answer, nullptr);
    } else {
      EXPECT_EQ(owned.Utf8(), c.answer);
    }
  }
  // Two-byte characters come through whole, however the pieces fall.
  std::string path = folder.File("accents.txt", accents + "\n");
  Bstr answer;
  ASSERT_EQ(ps->ReadExpressionFile(Bstr::FromUtf8(path).Get(), answer.Out()), S_OK);
  std::u16string got(answer.View());
  // Line ends inserted between pieces are removed first; where the pieces divide is not checked,
  // just that 200 whole characters remain.
  std::erase(got, u'\n');
  EXPECT_EQ(got, std::u16string(200, u'\u00E9'));
  // What cannot be read as a file answers nothing.
  BSTR none = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(ps->ReadExpressionFile(Bstr::FromUtf8(folder.Path("")).Get(), &none), S_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ps->ReadExpressionFile(Bstr(u"x").Get(), nullptr), E_POINTER);
  // A file larger than any statement (16 MB) is refused, not read.
  std::string huge = folder.File("huge.txt", "Slope(dem)\n");
  // One byte over the limit, 16777217 bytes, reached by extending the file and not by writing that
  // much. Unlike an unreadable path, which answers S_OK with null, this must fail.
  std::filesystem::resize_file(huge, (16u << 20) + 1);
  BSTR refused = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(ps->ReadExpressionFile(Bstr::FromUtf8(huge).Get(), &refused), E_FAIL);
  EXPECT_EQ(refused, nullptr);
}

TEST_F(MapAlgebraTest, CopyAndCompareTheStatementOnly) {
  auto source = Make("Con(a > 1, 1, 0)");
  // Set to other than the defaults, so that the 0 and -1 read from the target below show that
  // Assign does not carry them over.
  ASSERT_EQ(source.As<IGPKaMapAlgebraExpPS>()->SetSupportValues(5, 6), S_OK);
  auto target = Make("other");
  ASSERT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
  EXPECT_EQ(Expression(target.Get()), "Con(a > 1, 1, 0)");
  LONG first = 0, second = 0;
  target.As<IGPKaMapAlgebraExpPS>()->GetSupportValues(&first, &second);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, -1);
  EXPECT_TRUE(Equal(target.Get(), source.Get()));
  // Comparison ignores letter case, while a different number in the statement still counts as a
  // difference.
  EXPECT_TRUE(Equal(Make("CON(A > 1, 1, 0)").Get(), source.Get()));
  EXPECT_FALSE(Equal(Make("Con(a > 2, 1, 0)").Get(), source.Get()));
  // The empty flag travels with the base.
  auto emptied = Make("kept");
  emptied->Empty();
  ASSERT_EQ(target.As<IClone>()->Assign(emptied.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(IsEmptyValue(target.Get()));
  EXPECT_EQ(TextOf(target.Get()), "kept");
  auto other = New<IClone>(CLSID_GPKaNeighborhood);
  // An object of another class is refused, and the target keeps the text it had.
  EXPECT_EQ(target.As<IClone>()->Assign(other.Get()), E_INVALIDARG);
  EXPECT_EQ(TextOf(target.Get()), "kept");
  EXPECT_FALSE(Equal(target.Get(), other.Get()));
}

TEST_F(MapAlgebraTest, StreamRecords) {
  for (const char* text : {"", "Slope(dem) + 1", "line 1\nline 2\n"}) {
    SCOPED_TRACE(text);
    auto saved = Make(text);
    Bytes record = SaveRecord(saved.Get());
    EXPECT_EQ(RecordVersion(record), 2);
    auto loaded = Make("something else");
    ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
    EXPECT_EQ(TextOf(loaded.Get()), text);
    EXPECT_EQ(IsEmptyValue(loaded.Get()), IsEmptyValue(saved.Get()));
    // Cuts the record after each possible byte. A short record must fail, and the value must not
    // end up flagged as empty.
    for (std::size_t n = 0; n < record.size(); ++n) {
      Bytes prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
      auto damaged = Make("kept");
      EXPECT_EQ(LoadRecord(damaged.Get(), prefix), E_FAIL) << n;
      EXPECT_FALSE(IsEmptyValue(damaged.Get()));
    }
    Bytes future = record;
    // A version above the current 2 is refused, since its layout is unknown here.
    SetRecordVersion(&future, 3);
    EXPECT_EQ(LoadRecord(loaded.Get(), future), E_FAIL);
    // Version 0 has the layout of version 2: no name object (it was
    // refused before, read as if it held one).
    Bytes zero = record;
    SetRecordVersion(&zero, 0);
    auto fromZero = Make("something else");
    ASSERT_EQ(LoadRecord(fromZero.Get(), zero), S_OK);
    EXPECT_EQ(TextOf(fromZero.Get()), text);
  }
  // Version 1 holds a name object between the base record and the text.
  Bytes record = SaveRecord(Make("a * b").Get());
  // Rebuilds the record by hand: a version number of 2 bytes, then bytes 2 to 5 of the saved
  // record as its base part, then the object, then everything from byte 6 on. The offsets depend
  // on the base part being 4 bytes long.
  auto versionOne = [&](IUnknown* object) {
    ComPtr<IStream> s;
    EXPECT_EQ(CreateMemoryStream(s.Put()), S_OK);
    EXPECT_EQ(gp::WriteU16(s.Get(), 1), S_OK);
    EXPECT_EQ(gp::WriteBytes(s.Get(), record.data() + 2, 4), S_OK);
    EXPECT_EQ(gp::SaveObject(s.Get(), object), S_OK);
    EXPECT_EQ(gp::WriteBytes(s.Get(), record.data() + 6, static_cast<std::uint32_t>(record.size() - 6)), S_OK);
    Bytes b;
    StreamContent(s.Get(), &b);
    return b;
  };
  auto loaded = Make();
  // A null object stands for no name, and the statement after it must still be found at the right
  // place.
  ASSERT_EQ(LoadRecord(loaded.Get(), versionOne(nullptr)), S_OK);
  EXPECT_TRUE(Equal(loaded.Get(), Make("a * b").Get()));
  // An object that is no name is a damaged record.
  auto notAName = Make("x");
  EXPECT_EQ(LoadRecord(loaded.Get(), versionOne(notAName.Get())), E_FAIL);
}

TEST_F(MapAlgebraTest, XmlForm) {
  for (const char* text : {"", "Slope(dem) + 1", "<&>\"'"}) {
    SCOPED_TRACE(text);
    auto saved = Make(text);
    std::string xml = ToXml(saved.Get());
    auto loaded = Make("other");
    ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK) << xml;
    EXPECT_EQ(IsEmptyValue(loaded.Get()), IsEmptyValue(saved.Get()));
    // An empty value writes no statement, so there is no text to bring back and the flag alone is
    // compared.
    if (*text) {
      EXPECT_EQ(TextOf(loaded.Get()), text);
    }
  }
  // Line ends as given: a carriage return is not read back as a line feed.
  for (const char* text : {"a = 1\r\nb = 2", "a\rb", "\r"}) {
    SCOPED_TRACE(text);
    auto loaded = Make("other");
    ASSERT_EQ(gp::ReadXmlString(ToXml(Make(text).Get()), loaded.Get()), S_OK);
    EXPECT_EQ(TextOf(loaded.Get()), text);
  }
  // XML has no U+0000: such a statement is refused rather than cut short.
  auto withNul = New<IGPKaMapAlgebraExp>(CLSID_GPKaMapAlgebraExp);
  // The length 3 is given explicitly; otherwise the text would end at the zero character and the
  // case would test "a".
  ASSERT_EQ(withNul->put_Expression(Bstr(std::u16string_view(u"a\0b", 3)).Get()), S_OK);
  HRESULT written = S_OK;
  EXPECT_TRUE(ToXml(withNul.Get(), &written).empty());
  EXPECT_EQ(written, E_INVALIDARG);
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  // The flag promises a statement that the data lacks, so reading must fail and not yield an empty
  // text.
  data->AddBoolean(Bstr(u"IsEmpty").Get(), VARIANT_FALSE);
  EXPECT_EQ(Make().As<IXMLSerialize>()->Deserialize(data.Get()), E_FAIL);
}

}  // namespace
}  // namespace ka::test
