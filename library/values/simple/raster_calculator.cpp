/*
 * Holds a raster calculator statement as text, with the model variables it refers to kept as
 * records of a one-column table, and supplies the data type that checks such values. The statement
 * in expression_ leads: emptiness, equality and the plain text form are taken from it alone, while
 * the records travel beside it through copying, streams and XML. Records enter by
 * putref_Variables, Assign, Load and Deserialize, which share AddVariableRecord, and SetValue ties
 * one to the statement by rewriting a quoted text into an inline variable. Work on inline
 * variables goes to a host expander made anew for each call.
 */
#include "library/values/simple/raster_calculator.h"

#include <vector>

#include "framework/host_composite.h"
#include "library/frame/class_table.h"
#include "library/frame/module.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kRasterCalculatorType{
    u"GPRasterCalculatorExpression",         1013,
    &CLSID_GPRasterCalculatorExpressionType, &CLSID_GPRasterCalculatorExpression,
    &CLSID_GPRasterCalculatorExpressionCtrl, &IGPRasterCalculatorExpressionType::iid,
    &IGPRasterCalculatorExpression::iid,
};

// The host's message code for a table whose first column has no type.
constexpr LONG kNoColumnTypeCode = 367;
constexpr std::uint32_t kRasterColumnName = 2517;
constexpr LONG kColumnWidth = 45;
// Each persisted object takes at least its 16-byte class identifier.
constexpr std::uint64_t kMinObjectBytes = 16;

// The column's type: a host composite of the seven host data types a
// statement's inputs may have, in this order; a member that cannot be made
// is added as none.
ComPtr<IGPDataType> MakeColumnType() {
  // Without the composite the result is null, and the constructors hand it on as it is. The type's
  // two checks therefore test the column type before they use it.
  auto composite = skel::MakeHostObject<IGPCompositeDataType>(CLSID_GPCompositeDataType);
  if (!composite) return {};
  const CLSID* members[] = {&CLSID_GPRasterLayerType, &CLSID_DERasterDatasetType, &CLSID_DEFeatureClassType,
                            &CLSID_GPDoubleType,      &CLSID_GPLongType,          &CLSID_GPStringType,
                            &CLSID_GPFeatureLayerType};
  for (const CLSID* member : members) {
    auto type = skel::MakeHostObject<IGPDataType>(*member);
    composite->AddDataType(type.Get());
  }
  return composite.As<IGPDataType>();
}

ComPtr<IGPVariableExpander> MakeExpander() {
  return skel::MakeHostObject<IGPVariableExpander>(CLSID_GPVariableExpander);
}

[[nodiscard]] HRESULT NoColumnTypeMessage(IGPMessage** message) {
  auto builder = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
  return skel::BuildMessage(builder.Get(), E_FAIL, kNoColumnTypeCode, message);
}

// A new host array holding one element.
[[nodiscard]] HRESULT OneElementArray(IUnknown* element, ComPtr<IArray>* array) {
  *array = skel::MakeHostObject<IArray>(CLSID_Array);
  if (!*array) return E_FAIL;
  return (*array)->Add(element);
}

}  // namespace

// ---- GPRasterCalculatorExpressionType -------------------------------------------------

GPRasterCalculatorExpressionType::GPRasterCalculatorExpressionType() {
  SetFields(skel::MakeTypeFields(kRasterCalculatorType));
  // The value's constructor adds the same column with the same name and width. Keep the two alike:
  // this type judges by column 0, and the value stores its variables in column 0.
  DeclareColumn(MakeColumnType(), frame::LoadResourceString(kRasterColumnName), kColumnWidth);
}

HRESULT GPRasterCalculatorExpressionType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // An expression type is left to the table base. Anything else, a null candidate included, goes
    // on to the column's composite type.
    if (candidate && QueryAs<IGPRasterCalculatorExpressionType>(candidate))
      return GPValueTableTypeBase::ValidateDataType(candidate, message);
    // Any of the column's member types may stand where an expression is
    // expected.
    ComPtr<IGPDataType> column;
    if (FAILED(GPValueTableTypeBase::get_DataType(0, column.Put())) || !column) return NoColumnTypeMessage(message);
    return column->ValidateDataType(candidate, message);
  });
}

HRESULT GPRasterCalculatorExpressionType::ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // A host variable or parameter is judged by the value it holds, as every
    // other type judges it; the base check unwraps it again for the domain.
    ComPtr<IGPValue> held;
    // A failed unpacking is not an error here: held is cleared, so that the value itself is judged
    // in its place.
    if (value && FAILED(gp::UnpackValue(value, held.Put()))) held.Reset();
    IGPValue* judged = held ? held.Get() : value;
    // The unpacked object only chooses the branch. Both branches pass on the original value, not
    // the unpacked one, and a null value ends with the column type.
    if (judged && QueryAs<IGPRasterCalculatorExpression>(judged))
      return GPValueTableTypeBase::ValidateValue(value, domain, message);
    ComPtr<IGPDataType> column;
    if (FAILED(GPValueTableTypeBase::get_DataType(0, column.Put())) || !column) return NoColumnTypeMessage(message);
    return column->ValidateValue(value, domain, message);
  });
}

HRESULT GPRasterCalculatorExpressionType::Assign(IClone*) { return S_OK; }
// Column edits answer S_OK and change nothing, so a caller that tries one can go on. The
// constructor declares its column through DeclareColumn instead.
HRESULT GPRasterCalculatorExpressionType::AddDataType(IGPDataType*, BSTR, LONG, const CLSID*) { return S_OK; }
HRESULT GPRasterCalculatorExpressionType::RemoveDataType(LONG) { return S_OK; }

// ---- GPRasterCalculatorExpression -----------------------------------------------------

GPRasterCalculatorExpression::GPRasterCalculatorExpression() {
  SetClassIds(CLSID_GPRasterCalculatorExpression, CLSID_GPRasterCalculatorExpressionType);
  AddColumn(MakeColumnType(), frame::LoadResourceString(kRasterColumnName), kColumnWidth);
}

// The base Empty clears the table and may touch empty_ as well, hence the copy taken before and
// put back after. The statement in expression_ is not affected.
void GPRasterCalculatorExpression::DropRecords() {
  const bool wasEmpty = empty_;
  GPValueTableBase::Empty();
  empty_ = wasEmpty;
}

// A record is an array with one element per column, so a single variable is wrapped in an array of
// one. The call names the base class on purpose: this class's own AddRecord answers E_NOTIMPL, and
// an unqualified call would end there.
HRESULT GPRasterCalculatorExpression::AddVariableRecord(IGPValue* value) {
  ComPtr<IArray> array;
  HRESULT hr = OneElementArray(value, &array);
  if (FAILED(hr)) return hr;
  return GPValueTableBase::AddRecord(array.Get());
}

HRESULT GPRasterCalculatorExpression::get_DataType(IGPDataType** type) {
  if (!type) return E_POINTER;
  return GPValueTableBase::get_DataType(type);
}

// Goes by the text and not by empty_ or the record count: a value with records but no statement
// answers VARIANT_TRUE.
HRESULT GPRasterCalculatorExpression::IsEmpty(VARIANT_BOOL* empty) {
  return Answer(empty, expression_.empty() ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT GPRasterCalculatorExpression::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&] {
    *text = Bstr(expression_).Detach();
    return S_OK;
  });
}

// Only the statement changes here. The records stay as they are until putref_Variables or another
// loader replaces them, so a caller giving a new statement with other variables has to set both.
HRESULT GPRasterCalculatorExpression::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // Every text is a statement, except one holding U+0000, which no form
    // of the value could hold: refused with the invalid-value message, and
    // the value is left as it was.
    if (View(text).find(u'\0') != std::u16string_view::npos) {
      auto builder = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
      return skel::BuildInvalidValue(builder.Get(), this, message);
    }
    // Every other text is a statement: the answer is a new host message as
    // the host makes it.
    auto made = skel::MakeHostObject<IGPMessage>(CLSID_GPMessage);
    // The message is made before expression_ is assigned, so that a failure here leaves the old
    // statement in place.
    if (!made) return E_FAIL;
    expression_.assign(View(text));
    SetModified();
    *message = made.Detach();
    return S_OK;
  });
}

// Reads the source through its interfaces and not its fields, so that another implementation of
// them can be copied too. The statement is taken first, then column 0 of each record.
HRESULT GPRasterCalculatorExpression::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto marker = QueryAs<IGPRasterCalculatorExpression>(other);
  auto table = QueryAs<IGPValueTable>(other);
  auto value = QueryAs<IGPValue>(other);
  // Refused before Empty runs, so an object of the wrong class costs this value nothing.
  if (!marker || !table || !value) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    Empty();
    Bstr text;
    HRESULT hr = value->GetAsText(text.Out());
    if (FAILED(hr)) return hr;
    expression_.assign(text.View());
    LONG count = 0;
    if (FAILED(hr = table->get_RecordCount(&count))) return hr;
    for (LONG r = 0; r < count; ++r) {
      ComPtr<IGPValue> held;
      if (FAILED(hr = table->GetValue(r, 0, held.Put()))) return hr;
      ComPtr<IGPValue> kept;
      // A variable is shared, not cloned: the copy must refer to the same model variable as the
      // source. A null cell is kept as a null record, so the record positions match the source.
      // Other values are cloned, and later changes to one side do not reach the other.
      if (!held || gp::IsVariable(held.Get())) {
        kept = held;
      } else {
        auto clone = held.As<IClone>();
        ComPtr<IClone> copy;
        if (!clone) return E_FAIL;
        if (FAILED(hr = clone->Clone(copy.Put()))) return skel::FailureOf(hr);
        if (!(kept = copy.As<IGPValue>())) return E_FAIL;
      }
      if (FAILED(hr = AddVariableRecord(kept.Get()))) return hr;
    }
    // The records are copied already; the value base copies the flags.
    return GPValue::Assign(other);
  });
}

// Two values are equal when their statements match exactly, case included; the records are not
// compared. An object of another class gives E_INVALIDARG with *equal already set to
// VARIANT_FALSE.
HRESULT GPRasterCalculatorExpression::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto marker = QueryAs<IGPRasterCalculatorExpression>(other);
  auto value = QueryAs<IGPValue>(other);
  if (!marker || !value) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    Bstr theirs;
    HRESULT hr = value->GetAsText(theirs.Out());
    if (FAILED(hr)) return hr;
    *equal = theirs.View() == expression_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

// Writes, in this order, the 16-bit record version, the base value's part, the statement, a 32-bit
// record count and then one object per record. Load depends on this order; a change to it needs a
// new kRecordVersion.
HRESULT GPRasterCalculatorExpression::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = gp::WriteU16(stream, kRecordVersion);
    if (FAILED(hr)) return hr;
    // FALSE keeps the base from clearing the dirty flag now. It is cleared below only once the
    // last record is written, so a save that fails halfway still leaves the value marked as
    // changed.
    hr = GPValue::Save(stream, FALSE);
    if (SUCCEEDED(hr)) hr = gp::WriteText(stream, expression_);
    const std::size_t count = RecordCount();
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, static_cast<std::int32_t>(count));
    for (std::size_t r = 0; r < count && SUCCEEDED(hr); ++r) {
      ComPtr<IGPValue> value;
      hr = GPValueTableBase::GetValue(static_cast<LONG>(r), 0, value.Put());
      if (SUCCEEDED(hr)) hr = gp::SaveObject(stream, value.Get());
    }
    if (FAILED(hr)) return skel::FailureOf(hr);
    if (clearDirty) dirty_ = false;
    return S_OK;
  });
}

// Collects the statement and the values in locals and replaces the members only after the whole
// record has been read.
HRESULT GPRasterCalculatorExpression::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    std::u16string expression;
    std::vector<ComPtr<IGPValue>> values;
    HRESULT hr = LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t) -> HRESULT {
      Bstr text;
      std::int32_t count = 0;
      HRESULT read = gp::ReadText(stream, text.Out());
      if (SUCCEEDED(read)) read = gp::ReadI32(stream, &count);
      if (FAILED(read)) return skel::FailureOf(read);
      if (count < 0) return E_FAIL;
      // Checks the count against the stream before it drives the reserve below: 1000 records need
      // at least 16000 bytes. The product is taken in 64 bits, because the largest count,
      // 2147483647, times 16 is 34359738352 and would not fit in 32.
      if (FAILED(gp::CheckAvailable(stream, std::uint64_t(count) * kMinObjectBytes))) return E_FAIL;
      expression.assign(text.View());
      values.reserve(static_cast<std::size_t>(count));
      for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IGPValue> value;
        HRESULT loaded = gp::LoadObject(stream, IGPValue::iid, value.PutVoid());
        if (FAILED(loaded) || !value) return skel::FailureOf(loaded);
        values.push_back(value);
      }
      return S_OK;
    });
    // Up to here expression_ and the records are still the old ones, so a short or damaged record
    // does not cost the value its statement.
    if (FAILED(hr)) return hr;
    // Read whole: the statement and its records replace the old ones.
    const bool loadedEmpty = empty_;
    expression_ = std::move(expression);
    DropRecords();
    for (const auto& value : values)
      if (FAILED(hr = AddVariableRecord(value.Get()))) return skel::FailureOf(hr);
    // Adding records through the base may alter the flag, so the state that came from the stream
    // is put back.
    empty_ = loadedEmpty;
    dirty_ = false;
    return S_OK;
  });
}

HRESULT GPRasterCalculatorExpression::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
    // An empty value writes its type and base part only. Deserialize stops at the same point, so
    // the two tests on empty_ must stay in step.
    if (FAILED(hr) || empty_) return hr;
    auto values = skel::MakeHostObject<IGPValueArray>(CLSID_GPValueArray);
    if (!values) return E_FAIL;
    for (std::size_t r = 0; r < RecordCount(); ++r) {
      ComPtr<IGPValue> value;
      hr = GPValueTableBase::GetValue(static_cast<LONG>(r), 0, value.Put());
      // Running out of memory ends the save, but a cell that fails otherwise or is null is passed
      // over. With three records and the second null, the array holds two elements and the third
      // record comes back as the second.
      if (hr == E_OUTOFMEMORY) return hr;
      if (SUCCEEDED(hr) && value && FAILED(hr = values->Add(value.Get()))) return hr;
    }
    if (FAILED(hr = skel::AddXmlText(data, u"Expression", expression_))) return hr;
    return skel::AddXmlObject(data, u"Values", values.Get());
  });
}

HRESULT GPRasterCalculatorExpression::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    Bstr text;
    if (FAILED(hr = skel::ReadXmlText(data, u"Expression", &text))) return skel::FailureOf(hr);
    ComPtr<IUnknown> object;
    hr = skel::ReadXmlObject(data, u"Values", u"GPValues", object.Put());
    if (FAILED(hr)) return skel::FailureOf(hr);
    std::vector<ComPtr<IGPValue>> values;
    // Success other than S_OK brings no array to read: the statement is then taken with no
    // records.
    if (hr == S_OK) {
      auto array = object.As<IGPValueArray>();
      LONG n = 0;
      if (!array || FAILED(array->get_Count(&n))) return E_FAIL;
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IGPValue> value;
        HRESULT got = array->get_Element(i, value.Put());
        if (FAILED(got) || !value) return skel::FailureOf(got);
        values.push_back(value);
      }
    }
    // Both elements have been read in full by now, so a failed read above leaves the old statement
    // and records untouched.
    expression_.assign(text.View());
    DropRecords();
    for (const auto& value : values)
      if (FAILED(hr = AddVariableRecord(value.Get()))) return skel::FailureOf(hr);
    empty_ = false;
    return S_OK;
  });
}

HRESULT GPRasterCalculatorExpression::AddDataType(IGPDataType*, BSTR, LONG, const CLSID*) { return S_OK; }
HRESULT GPRasterCalculatorExpression::RemoveDataType(LONG) { return S_OK; }
// Unlike the column edits above, the record edits answer an error, so a caller learns that nothing
// was changed.
HRESULT GPRasterCalculatorExpression::AddRecord(IArray*) { return E_NOTIMPL; }
HRESULT GPRasterCalculatorExpression::InsertRecord(LONG, IArray*) { return E_NOTIMPL; }
HRESULT GPRasterCalculatorExpression::ReplaceRecord(LONG, IArray*) { return E_NOTIMPL; }
HRESULT GPRasterCalculatorExpression::RemoveRecord(LONG) { return E_NOTIMPL; }
HRESULT GPRasterCalculatorExpression::RemoveValue(IGPValue*) { return E_NOTIMPL; }

// Binds a variable to a cell and makes the statement refer to it. With the statement "dem" + 1
// (quotes included) and a variable called In whose text is dem, the statement becomes "%In%" + 1,
// and the variable is then stored in the cell.
HRESULT GPRasterCalculatorExpression::SetValue(LONG record, LONG column, IGPValue* value) {
  if (!value) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    Bstr text;
    HRESULT hr = value->GetAsText(text.Out());
    if (FAILED(hr)) return hr;
    auto variable = QueryAs<IGPVariable>(value);
    Bstr name;
    // A plain value, or a variable without a name, cannot be referred to: the answer is S_OK with
    // statement and records unchanged.
    if (!variable || FAILED(variable->get_Name(name.Out())) || name.Empty()) return S_OK;
    // The statement names the variable's value in double quotes; it comes
    // to name the variable instead.
    const std::u16string quoted = u"\"" + std::u16string(text.View()) + u"\"";
    // The quotes belong to the text searched for, so dem does not match the start of "dem2".
    const std::u16string reference = u"\"%" + std::u16string(name.View()) + u"%\"";
    auto expander = MakeExpander();
    if (!expander) return E_FAIL;
    Bstr statement(expression_), from(quoted), to(reference), replaced;
    hr = expander->Replace(statement.Get(), from.Get(), to.Get(), replaced.Out());
    if (FAILED(hr)) return hr;
    expression_.assign(replaced.View());
    // Qualified because a plain SetValue would come back into this override.
    return GPValueTableBase::SetValue(record, column, value);
  });
}

// S_OK with a null *value means there is nothing to resolve: the statement is empty or the
// expansion left it as it was. Otherwise the caller receives a new expression holding the expanded
// text and no records from this one, which itself stays unchanged.
HRESULT GPRasterCalculatorExpression::ResolveValue(IUnknown* context, IGPValue** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (expression_.empty()) return S_OK;
  return skel::Guarded([&]() -> HRESULT {
    auto expander = MakeExpander();
    if (!expander) return E_FAIL;
    Bstr statement(expression_), expanded;
    HRESULT hr = expander->Expand(statement.Get(), context, expanded.Out());
    if (FAILED(hr)) return hr;
    if (expanded.View() == expression_) return S_OK;
    ComPtr<IGPValue> resolved;
    hr = CreateAndRun(CLSID_GPRasterCalculatorExpression, &resolved);
    if (FAILED(hr)) return hr;
    // SetAsText answers E_POINTER without a place for its message, so one is given; the message is
    // then dropped and only the result code counts.
    ComPtr<IGPMessage> message;
    hr = resolved->SetAsText(expanded.Get(), message.Put());
    if (FAILED(hr)) return hr;
    *value = resolved.Detach();
    return S_OK;
  });
}

// The names come from the statement as it stands, not from the records, so the two lists can
// differ.
HRESULT GPRasterCalculatorExpression::GetVariableNames(IStringArray** names) {
  if (!names) return E_POINTER;
  *names = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    auto expander = MakeExpander();
    if (!expander) return E_FAIL;
    Bstr statement(expression_);
    return expander->ListVariables(statement.Get(), names);
  });
}

HRESULT GPRasterCalculatorExpression::get_Variables(IArray** variables) {
  if (!variables) return E_POINTER;
  *variables = nullptr;
  return S_OK;
}

// Replaces the records and leaves the statement alone; a null array just clears them. The elements
// are passed on without the cloning that Assign does for plain values.
HRESULT GPRasterCalculatorExpression::putref_Variables(IArray* variables) {
  return skel::Guarded([&]() -> HRESULT {
    DropRecords();
    if (!variables) return S_OK;
    LONG n = 0;
    HRESULT hr = variables->get_Count(&n);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IUnknown> element;
      if (FAILED(hr = variables->get_Element(i, element.Put()))) return hr;
      // What is no value cannot be a record.
      if (auto held = element.As<IGPValue>()) {
        if (FAILED(hr = AddVariableRecord(held.Get()))) return hr;
      }
    }
    return S_OK;
  });
}

// Gives the statement with its inline variables expanded in the context, where the overload
// without a context gives it as stored.
HRESULT GPRasterCalculatorExpression::GetAsText(IUnknown* context, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    auto expander = MakeExpander();
    if (!expander) return E_FAIL;
    Bstr statement(expression_);
    return expander->Expand(statement.Get(), context, text);
  });
}

HRESULT GPRasterCalculatorExpression::IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) {
  return Answer(supported, docVersion >= gp::DocumentVersion4 ? VARIANT_TRUE : VARIANT_FALSE);
}

// Offers no substitute for older documents: the caller gets S_OK and a null object.
HRESULT GPRasterCalculatorExpression::ConvertForVersion(LONG, IUnknown** converted) {
  if (converted) *converted = nullptr;
  return S_OK;
}

// Picks the overload without a context, so the tip shows inline variables unexpanded, as in
// "%In%".
HRESULT GPRasterCalculatorExpression::get_ToolTip(BSTR* text) { return GetAsText(text); }

}  // namespace ka::values

KA_DEFINE_CLASS(GPRasterCalculatorExpression, ::ka::values::GPRasterCalculatorExpression)
KA_DEFINE_CLASS(GPRasterCalculatorExpressionType, ::ka::values::GPRasterCalculatorExpressionType)
