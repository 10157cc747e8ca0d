// The raster calculator expression: its statement and the model variables
// it names, inline variables listed, expanded and replaced from a
// model-like context, the stream record, XML and the type's checks.
#include <cstring>

#include "test_table_values_support.h"

namespace ka::test {
namespace {

using namespace table_values;

// Keeps the two halves of an expression apart: its statement, set as text, and its records, set
// through putref_Variables or SetValue. Setting a statement leaves the records alone, and emptying
// the value drops the records but not the statement. The helpers build expressions, rasters and a
// two-variable model, whose array serves either as stored records or as the context passed to
// GetAsText and ResolveValue. In the SetValue test the array must be stored first, so that the
// rows it addresses exist.
class RasterCalculator : public LeakChecked<ModuleTest> {
 protected:
  // Checks with EXPECT, not ASSERT, because a fatal assertion can't be used in a function that
  // returns a value. The status is enough here, since the expression takes unparsable text too.
  ComPtr<IGPValue> Expression(const std::string& text) {
    auto e = New<IGPValue>(CLSID_GPRasterCalculatorExpression);
    EXPECT_EQ(SetText(e.Get(), text).status, S_OK);
    return e;
  }
  // Unlike Expression, this checks the answer's code: a path that is refused shows up here and not
  // later as a puzzling text mismatch.
  static ComPtr<IGPValue> Raster(const std::string& path) {
    ComPtr<IGPValue> v;
    EXPECT_EQ(CreateAndRun(CLSID_DERasterDataset, &v), S_OK);
    EXPECT_EQ(SetText(v.Get(), path).code, 0);
    return v;
  }
  // A model-like context: the model's variables in a host array.
  struct Model {
    // The members and the array refer to the same two variable objects, so a test can ask with
    // SameObject whether a record is the model's own variable.
    ComPtr<IGPVariable> landuse, slope;
    ComPtr<IArray> variables;
  };
  static Model MakeModel() {
    Model m;
    m.landuse = Variable(u"landuse", Raster(Data().landuse).Get());
    // The capital S matters: one test looks this variable up as %SLOPE%, and another expects
    // %Slope%, the spelling given here, when a path is turned into its variable.
    m.slope = Variable(u"Slope", Raster(Data().slope).Get());
    EXPECT_EQ(CreateAndRun(CLSID_Array, &m.variables), S_OK);
    m.variables->Add(m.landuse.Get());
    m.variables->Add(m.slope.Get());
    return m;
  }
  static ComPtr<IArray> NewArray() {
    ComPtr<IArray> a;
    EXPECT_EQ(CreateAndRun(CLSID_Array, &a), S_OK);
    return a;
  }
  // Copies the host's strings in order into a vector, so one comparison covers count, order and
  // spelling. If the count can't be read, n stays 0 and the result is empty.
  static std::vector<std::string> Names(IStringArray* names) {
    std::vector<std::string> out;
    LONG n = 0;
    names->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      Bstr b;
      names->get_Element(i, b.Out());
      out.push_back(b.Utf8());
    }
    return out;
  }
};

TEST_F(RasterCalculator, ANewValueAndAnyStatement) {
  auto e = New<IGPValue>(CLSID_GPRasterCalculatorExpression);
  EXPECT_TRUE(IsEmptyValue(e.Get()));
  EXPECT_EQ(Records(e.Get()), 0);
  EXPECT_EQ(TextOf(e.Get()), "");
  ComPtr<IGPValue> resolved;
  // Without a context there is nothing to resolve against: the call succeeds and hands back no
  // value, so callers must test the pointer as well as the status.
  EXPECT_EQ(QueryAs<IGPValueExpression>(e.Get())->ResolveValue(nullptr, resolved.Put()), S_OK);
  EXPECT_FALSE(resolved);
  EXPECT_FALSE(QueryAs<IGPDescribe>(e.Get()));
  // Any text is a statement; the message is a new host message.
  auto answer = SetText(e.Get(), "this is ((not a statement");
  EXPECT_EQ(answer.status, S_OK);
  EXPECT_TRUE(answer.message);
  EXPECT_FALSE(answer.error);
  EXPECT_FALSE(IsEmptyValue(e.Get()));
  Bstr tip;
  ASSERT_EQ(QueryAs<IGPToolTip>(e.Get())->get_ToolTip(tip.Out()), S_OK);
  EXPECT_EQ(tip.Utf8(), "this is ((not a statement");
  // Record editing other than SetValue is not offered.
  auto table = QueryAs<IGPValueTable>(e.Get());
  auto edit = QueryAs<IGPValueTableEdit>(e.Get());
  auto array = NewArray();
  EXPECT_EQ(table->AddRecord(array.Get()), E_NOTIMPL);
  EXPECT_EQ(table->RemoveRecord(0), E_NOTIMPL);
  EXPECT_EQ(edit->InsertRecord(0, array.Get()), E_NOTIMPL);
  EXPECT_EQ(edit->ReplaceRecord(0, array.Get()), E_NOTIMPL);
  EXPECT_EQ(edit->RemoveValue(e.Get()), E_NOTIMPL);
  // Success here doesn't mean a column was added: the call takes null arguments, and the column
  // count read right after it is still 1.
  EXPECT_EQ(table->AddDataType(nullptr, nullptr, 0, nullptr), S_OK);
  LONG columns = 0;
  table->get_ColumnCount(&columns);
  EXPECT_EQ(columns, 1);
  // Statements differing in letter case differ.
  EXPECT_FALSE(Equal(e.Get(), Expression("THIS IS ((NOT A STATEMENT").Get()));
  EXPECT_TRUE(Equal(e.Get(), Expression("this is ((not a statement").Get()));
  // The other value is a raster in both calls, so the differing answers show the order of the
  // checks: a null result pointer is reported before the wrong kind of value.
  EXPECT_EQ(QueryAs<IClone>(e.Get())->IsEqual(QueryAs<IClone>(Raster(Data().slope).Get()).Get(), nullptr), E_POINTER);
  VARIANT_BOOL equal = VARIANT_TRUE;
  EXPECT_EQ(QueryAs<IClone>(e.Get())->IsEqual(QueryAs<IClone>(Raster(Data().slope).Get()).Get(), &equal), E_INVALIDARG);
  for (LONG document = 0; document <= gp::DocumentVersionCurrent; ++document) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    // The answer starts as false, so a call that fails to write it counts as unsupported. Versions
    // 0 to 3 must answer no, and 4 onwards yes.
    QueryAs<IDocumentVersionSupport>(e.Get())->IsSupportedAt(document, &supported);
    EXPECT_EQ(supported != VARIANT_FALSE, document >= 4) << document;
  }
}

TEST_F(RasterCalculator, SetValueTurnsAValueIntoItsVariable) {
  const std::string landuse = Data().landuse;
  auto e = Expression("\"" + landuse + "\" + \"" + landuse + "\" * \"" + Data().slope + "\"");
  Model model = MakeModel();
  QueryAs<IGPValueExpression>(e.Get())->putref_Variables(model.variables.Get());
  // The statement has three quoted operands, but the array holds two variables. The count is 2
  // because records come from the array and not from parsing the text.
  ASSERT_EQ(Records(e.Get()), 2);
  // A plain raster is no model element: nothing changes.
  const std::string before = TextOf(e.Get());
  EXPECT_EQ(QueryAs<IGPValueTable>(e.Get())->SetValue(0, 0, Raster(landuse).Get()), S_OK);
  EXPECT_EQ(TextOf(e.Get()), before);
  // Null is an error, while the plain raster above is ignored with S_OK. A caller can't tell from
  // S_OK alone that the statement was changed.
  EXPECT_EQ(QueryAs<IGPValueTable>(e.Get())->SetValue(0, 0, nullptr), E_INVALIDARG);
  // A model variable: every quoted occurrence of its text becomes the
  // variable, and the variable is stored.
  ASSERT_EQ(QueryAs<IGPValueTable>(e.Get())->SetValue(0, 0, QueryAs<IGPValue>(model.landuse.Get()).Get()), S_OK);
  EXPECT_EQ(TextOf(e.Get()), "\"%landuse%\" + \"%landuse%\" * \"" + Data().slope + "\"");
  ComPtr<IGPValue> stored;
  QueryAs<IGPValueTable>(e.Get())->GetValue(0, 0, stored.Put());
  // The record gives back the variable object itself, neither a copy nor the raster it holds, so
  // its link to the model is kept.
  EXPECT_TRUE(SameObject(stored.Get(), model.landuse.Get()));
  // The slope operand was left alone by the call for row 0, because its path differs from the land
  // use path. It takes a call with its own variable to replace it.
  ASSERT_EQ(QueryAs<IGPValueTable>(e.Get())->SetValue(1, 0, QueryAs<IGPValue>(model.slope.Get()).Get()), S_OK);
  EXPECT_EQ(TextOf(e.Get()), "\"%landuse%\" + \"%landuse%\" * \"%Slope%\"");
  // A new statement leaves the records as they are.
  ASSERT_EQ(SetText(e.Get(), "\"%landuse%\" - 1").status, S_OK);
  // The new statement names one variable, yet both records remain: the rows aren't recomputed from
  // the text.
  EXPECT_EQ(Records(e.Get()), 2);
  // Empty drops the records and keeps the statement.
  e->Empty();
  EXPECT_EQ(Records(e.Get()), 0);
  // With no records left the value still isn't empty, because it has a statement. The record count
  // therefore can't stand in for the emptiness check.
  EXPECT_FALSE(IsEmptyValue(e.Get()));
}

TEST_F(RasterCalculator, InlineVariablesListedExpandedAndResolved) {
  Model model = MakeModel();
  // Covers four cases at once: landuse appears twice, SLOPE differs in case from the model's
  // Slope, unknown has no variable, and the last percent sign is an operator that must not be read
  // as the start of a name.
  auto e = Expression("Con(\"%landuse%\" == 2, \"%SLOPE%\", \"%landuse%\") + \"%unknown%\" % 3");
  auto expression = QueryAs<IGPValueExpression>(e.Get());
  ComPtr<IStringArray> names;
  ASSERT_EQ(expression->GetVariableNames(names.Put()), S_OK);
  // Names come once each, in order of first appearance and in the statement's own spelling. No
  // model has been given to the expression yet, so unknown is listed like the others.
  EXPECT_EQ(Names(names.Get()), (std::vector<std::string>{"landuse", "SLOPE", "unknown"}));
  // Lookup ignores case, so %SLOPE% gives the slope path. The quotes around each operand stay, and
  // a name the model lacks is left as written, percent signs included.
  const std::string expanded =
      "Con(\"" + Data().landuse + "\" == 2, \"" + Data().slope + "\", \"" + Data().landuse + "\") + \"%unknown%\" % 3";
  Bstr text;
  ASSERT_EQ(expression->GetAsText(model.variables.Get(), text.Out()), S_OK);
  EXPECT_EQ(text.Utf8(), expanded);
  ComPtr<IGPValue> resolved;
  ASSERT_EQ(expression->ResolveValue(model.variables.Get(), resolved.Put()), S_OK);
  ASSERT_TRUE(resolved);
  // The resolved value is again an expression, holding the expanded text, and not the raster a
  // variable stands for.
  EXPECT_TRUE(QueryAs<IGPRasterCalculatorExpression>(resolved.Get()));
  EXPECT_EQ(TextOf(resolved.Get()), expanded);
  // Nothing to expand: no new value.
  auto plain = Expression("\"" + Data().slope + "\" * 2");
  ComPtr<IGPValue> none;
  ASSERT_EQ(QueryAs<IGPValueExpression>(plain.Get())->ResolveValue(model.variables.Get(), none.Put()), S_OK);
  EXPECT_FALSE(none);
  ComPtr<IArray> variables;
  // The model was passed as an argument to the calls above and never stored, so the expression
  // still has no variables. Expanding against a context must not attach it.
  EXPECT_EQ(expression->get_Variables(variables.Put()), S_OK);
  EXPECT_FALSE(variables);
}

TEST_F(RasterCalculator, CopyStreamAndXml) {
  Model model = MakeModel();
  auto e = Expression("\"%landuse%\" + \"%Slope%\"");
  auto records = NewArray();
  records->Add(model.landuse.Get());
  // A plain raster sits beside a variable so that the copy has to treat both kinds. The statement
  // names %Slope% but no slope record exists: the two need not agree.
  records->Add(Raster(Data().distance).Get());
  QueryAs<IGPValueExpression>(e.Get())->putref_Variables(records.Get());
  ASSERT_EQ(Records(e.Get()), 2);
  // Assign shares variables and clones the rest.
  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(e.Get())->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), e.Get()));
  ComPtr<IGPValue> first, second, original;
  QueryAs<IGPValueTable>(copy.Get())->GetValue(0, 0, first.Put());
  QueryAs<IGPValueTable>(copy.Get())->GetValue(1, 0, second.Put());
  QueryAs<IGPValueTable>(e.Get())->GetValue(1, 0, original.Put());
  EXPECT_TRUE(SameObject(first.Get(), model.landuse.Get()));
  // Equal text alone would not tell a clone from a shared object, so row 1 is checked both for
  // being a different object and for having the same path.
  EXPECT_FALSE(SameObject(second.Get(), original.Get()));
  EXPECT_EQ(TextOf(second.Get()), Data().distance);
  EXPECT_EQ(QueryAs<IClone>(e.Get())->Assign(New<IClone>(CLSID_GPKaTopoFeatures).Get()), E_INVALIDARG);
  // The stream keeps the statement and the record values in order (the
  // host's variables are no persisted objects: the records are values).
  records->RemoveAll();
  records->Add(Raster(Data().landuse).Get());
  records->Add(Raster(Data().distance).Get());
  QueryAs<IGPValueExpression>(e.Get())->putref_Variables(records.Get());
  const Bytes record = SaveRecord(e.Get());
  EXPECT_EQ(RecordVersion(record), 1);
  auto loaded = New<IGPValue>(CLSID_GPRasterCalculatorExpression);
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_EQ(TextOf(loaded.Get()), TextOf(e.Get()));
  ASSERT_EQ(Records(loaded.Get()), 2);
  EXPECT_EQ(CellText(loaded.Get(), 1, 0), Data().distance);
  Bytes newer = record;
  // Version 2 is one above what the value writes. A record with a newer version is refused
  // outright, not read as far as it is understood.
  SetRecordVersion(&newer, 2);
  EXPECT_EQ(LoadRecord(loaded.Get(), newer), E_FAIL);
  ExpectEveryTruncationFails(loaded.Get(), record);
  // The count follows the version, the base record and the statement.
  const std::size_t countAt = 2 + 4 + 4 + 2 * TextOf(e.Get()).size();
  // The statement has 23 characters of two bytes each, so the count sits at 10 + 46 = 56. Using
  // the text's byte length works because the statement is plain ASCII. As signed numbers the three
  // counts are the lowest value, -1 and the highest value.
  for (std::uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    EXPECT_EQ(LoadRecord(loaded.Get(), WithCount(record, countAt, count)), E_FAIL) << count;
  }
  // None of the refused loads may touch the value: it still has the two records of the last good
  // load.
  EXPECT_EQ(Records(loaded.Get()), 2);
  // XML: the statement and the values.
  const std::string xml = ToXml(e.Get());
  EXPECT_NE(xml.find("Expression"), std::string::npos);
  EXPECT_NE(xml.find("Values"), std::string::npos);
  auto back = New<IGPValue>(CLSID_GPRasterCalculatorExpression);
  ASSERT_EQ(gp::ReadXmlString(xml, back.Get()), S_OK);
  EXPECT_EQ(TextOf(back.Get()), TextOf(e.Get()));
  EXPECT_EQ(Records(back.Get()), 2);
  // A statement without records survives a stream and an XML round trip.
  auto lone = Expression("1 + 1");
  auto again = New<IGPValue>(CLSID_GPRasterCalculatorExpression);
  ASSERT_EQ(LoadRecord(again.Get(), SaveRecord(lone.Get())), S_OK);
  // The XML is written from the value that came out of the stream, so the final text proves both
  // trips. The target still holds the earlier statement, which reading must replace.
  ASSERT_EQ(gp::ReadXmlString(ToXml(again.Get()), back.Get()), S_OK);
  EXPECT_EQ(TextOf(back.Get()), "1 + 1");
}

TEST_F(RasterCalculator, TheTypeAcceptsItselfAndEveryMemberOfItsColumn) {
  auto type = New<IGPDataType>(CLSID_GPRasterCalculatorExpressionType);
  Bstr name;
  type->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "GPRasterCalculatorExpression");
  type->get_DisplayName(name.Out());
  EXPECT_EQ(name.Utf8(), "Raster Calculator Expression");
  EXPECT_EQ(ColumnNames(type.Get()), (std::vector<std::string>{"Raster"}));
  // The expression type passes as itself and the next four through the Raster column, which thus
  // takes numbers and strings besides rasters. The boolean type shows that the column isn't open
  // to everything.
  struct Case {
    const CLSID* candidate;
    bool accepted;
  } cases[] = {{&CLSID_GPRasterCalculatorExpressionType, true},
               {&CLSID_GPRasterLayerType, true},
               {&CLSID_DERasterDatasetType, true},
               {&CLSID_GPDoubleType, true},
               {&CLSID_GPStringType, true},
               {&CLSID_GPBooleanType, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(GuidToString(*c.candidate));
    ComPtr<IGPDataType> candidate;
    ASSERT_EQ(CreateAndRun(*c.candidate, &candidate), S_OK);
    ComPtr<IGPMessage> message;
    // The call returns S_OK for accepted and refused types alike. The verdict is the message: none
    // means accepted.
    EXPECT_EQ(type->ValidateDataType(candidate.Get(), message.Put()), S_OK);
    EXPECT_EQ(!message, c.accepted);
  }
  // Values: an expression, a raster; not a boolean.
  ComPtr<IGPMessage> message;
  EXPECT_EQ(type->ValidateValue(Expression("1").Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
  EXPECT_EQ(type->ValidateValue(Raster(Data().slope).Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
  ComPtr<IGPValue> flag;
  ASSERT_EQ(CreateAndRun(CLSID_GPBoolean, &flag), S_OK);
  EXPECT_EQ(type->ValidateValue(flag.Get(), nullptr, message.Put()), S_OK);
  EXPECT_TRUE(message);
  // Missing pointers are a failure of the call itself, so here the status carries the answer and
  // not a message.
  EXPECT_EQ(type->ValidateDataType(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(QueryAs<IClone>(type.Get())->Assign(nullptr), S_OK);
  // A host variable is judged by what it holds: an expression passes, a
  // boolean does not.
  auto held = Variable(u"statement", Expression("\"%elevation%\" * 2").Get());
  // The message still holds the refusal of the boolean, so this also checks that no old message is
  // left behind on success. Nothing defines %elevation%, which doesn't matter: the kind of value
  // is judged, not whether it resolves.
  EXPECT_EQ(type->ValidateValue(QueryAs<IGPValue>(held.Get()).Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
  auto heldFlag = Variable(u"flag", flag.Get());
  EXPECT_EQ(type->ValidateValue(QueryAs<IGPValue>(heldFlag.Get()).Get(), nullptr, message.Put()), S_OK);
  EXPECT_TRUE(message);
}

}  // namespace
}  // namespace ka::test
