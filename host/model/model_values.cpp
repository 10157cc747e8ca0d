// The data values the model-building services make: raster band elements,
// fields collections, extent values, planned outputs, and the unit
// converter.
#include <cmath>
#include <string_view>
#include <vector>

#include "framework/gp_bases.h"
#include "framework/gp_stream.h"
#include "framework/host_clsids.h"
#include "framework/host_model_clsids.h"
#include "host/data_support.h"
#include "host/envelope.h"
#include "host/host_class.h"
#include "host/model/model_support.h"
#include "host/model/model_values.h"
#include "platform/creation.h"
#include "platform/number_rule.h"
#include "platform/variant.h"

namespace ka::host::model {
namespace {

using data::CopyOut;

// ---- raster band --------------------------------------------------------------

// A band of a raster dataset described by a model: path, flags, cell size,
// column and row counts, extent and fields, as told.
class DERasterBand : public IDataElement, public IDEGeoDataset, public IDataElementEdit, public IDERasterBandEdit {
 public:
  using Interfaces = InterfaceList<IDataElement, IDEGeoDataset, IDataElementEdit, IDERasterBandEdit>;
  virtual ~DERasterBand() = default;

  // IDataElement
  HRESULT get_CatalogPath(BSTR* path) override { return CopyOut(path_, path); }
  // The name is cut from the path at each call, so it follows put_CatalogPath without a second
  // field to keep in step.
  HRESULT get_Name(BSTR* name) override { return CopyOut(data::LastComponent(path_), name); }
  HRESULT get_Kind(LONG* kind) override { return Answer(kind, LONG{DataElementUnknown}); }

  // IDEGeoDataset
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    // The first argument says whether the envelope is empty. A band that was told no extent
    // therefore hands out an empty envelope with S_OK, not a null pointer; GPExtent::QueryExtent
    // below answers null in the same case.
    return MakeEnvelope(!hasExtent_, box_[0], box_[1], box_[2], box_[3], nullptr, extent);
  }
  // Null and an empty envelope both clear the extent. The old numbers stay in box_, which is why
  // readers must go by hasExtent_.
  HRESULT put_Extent(IEnvelope* extent) override {
    if (!extent) {
      hasExtent_ = false;
      return S_OK;
    }
    VARIANT_BOOL empty = VARIANT_TRUE;
    HRESULT hr = extent->get_IsEmpty(&empty);
    if (FAILED(hr)) return hr;
    if (empty) {
      hasExtent_ = false;
      return S_OK;
    }
    // The coordinates are read into a local array first, so a getter that fails halfway leaves the
    // former extent whole instead of mixing old and new corners.
    double b[4];
    if (FAILED(hr = extent->get_XMin(&b[0])) || FAILED(hr = extent->get_YMin(&b[1])) ||
        FAILED(hr = extent->get_XMax(&b[2])) || FAILED(hr = extent->get_YMax(&b[3])))
      return hr;
    for (int i = 0; i < 4; ++i) box_[i] = b[i];
    hasExtent_ = true;
    return S_OK;
  }
  // A band holds no spatial reference: reading gives null and E_FAIL, and setting one is refused
  // with E_NOTIMPL.
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    return E_FAIL;
  }
  HRESULT put_SpatialReference(ISpatialReference*) override { return E_NOTIMPL; }

  // IDataElementEdit
  HRESULT put_CatalogPath(BSTR path) override {
    // The copy of the path allocates and can throw, which must not cross the interface, hence
    // Guarded. The path is kept as given, with no trimming or length check.
    return Guarded([&] {
      path_ = std::u16string(View(path));
      return S_OK;
    });
  }
  // Whatever is not VARIANT_FALSE counts as true and is normalised on the way out: a caller that
  // puts 1 reads back VARIANT_TRUE, which is -1.
  HRESULT put_ElementFlag(VARIANT_BOOL flag) override { return Set(elementFlag_, flag != VARIANT_FALSE); }
  HRESULT get_ElementFlag(VARIANT_BOOL* flag) override { return Answer(flag, AsBool(elementFlag_)); }
  HRESULT put_DatasetFlag(VARIANT_BOOL flag) override { return Set(datasetFlag_, flag != VARIANT_FALSE); }
  HRESULT get_DatasetFlag(VARIANT_BOOL* flag) override { return Answer(flag, AsBool(datasetFlag_)); }
  // The array is held, not copied, so later changes to it show through get_Children. Null is
  // accepted and drops the held one; the getter then answers S_FALSE. putref_Fields works the same
  // way.
  HRESULT putref_Children(IArray* children) override { return Set(children_, ComPtr<IArray>(children)); }
  HRESULT get_Children(IArray** children) override { return HandOutHeld(children_, children); }
  HRESULT putref_Fields(IFields* fields) override { return Set(fields_, ComPtr<IFields>(fields)); }
  HRESULT get_Fields(IFields** fields) override { return HandOutHeld(fields_, fields); }

  // IDERasterBandEdit
  HRESULT put_IntegerValued(VARIANT_BOOL flag) override { return Set(integerValued_, flag != VARIANT_FALSE); }
  HRESULT get_IntegerValued(VARIANT_BOOL* flag) override { return Answer(flag, AsBool(integerValued_)); }
  HRESULT put_CellSize(double width, double height) override {
    cellWidth_ = width;
    cellHeight_ = height;
    return S_OK;
  }
  HRESULT get_CellSize(double* width, double* height) override {
    // Both pointers are checked before either is written, so a refused call leaves the caller's
    // variables alone.
    if (!width || !height) return E_POINTER;
    *width = cellWidth_;
    *height = cellHeight_;
    return S_OK;
  }
  HRESULT put_ColumnCount(LONG count) override { return SetCount(columns_, count); }
  HRESULT get_ColumnCount(LONG* count) override { return Answer(count, columns_); }
  HRESULT put_RowCount(LONG count) override { return SetCount(rows_, count); }
  HRESULT get_RowCount(LONG* count) override { return Answer(count, rows_); }

 private:
  // The value is taken by copy and moved in, so one helper serves flags and interface pointers
  // alike; assigning a ComPtr lets go of the reference held before.
  template <class F, class V>
  [[nodiscard]] static HRESULT Set(F& field, V value) {
    field = std::move(value);
    return S_OK;
  }
  // Zero is a valid count and also the initial one. A negative count is refused and the former
  // value stays.
  [[nodiscard]] static HRESULT SetCount(LONG& field, LONG count) {
    if (count < 0) return E_INVALIDARG;
    field = count;
    return S_OK;
  }

  std::u16string path_;
  bool elementFlag_ = false, datasetFlag_ = false, integerValued_ = false, hasExtent_ = false;
  // Order: XMin, YMin, XMax, YMax. The numbers mean something only while hasExtent_ is set.
  double box_[4] = {0, 0, 0, 0};
  double cellWidth_ = 0, cellHeight_ = 0;
  LONG columns_ = 0, rows_ = 0;
  ComPtr<IArray> children_;
  ComPtr<IFields> fields_;
};

// ---- fields collection --------------------------------------------------------

class Fields : public IFields {
 public:
  using Interfaces = InterfaceList<IFields>;
  virtual ~Fields() = default;

  // Valid indexes run from 0 to this count less one, in the order the fields were added.
  HRESULT get_FieldCount(LONG* count) override { return Answer(count, static_cast<LONG>(fields_.size())); }
  HRESULT get_Field(LONG index, IGPField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    // An index out of range is answered with S_FALSE and null, which SUCCEEDED() lets through, so
    // callers must test the pointer. With two fields, 0 and 1 give a field and 2 or -1 give
    // S_FALSE. The sign is tested before the cast, which would turn -1 into a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= fields_.size()) return S_FALSE;
    return fields_[static_cast<std::size_t>(index)].CopyTo(field);
  }
  HRESULT AddField(IGPField* field) override {
    if (!field) return E_POINTER;
    return Guarded([&] {
      // Fields are appended without a look at their names, so duplicates are kept as separate
      // entries.
      fields_.emplace_back(field);
      return S_OK;
    });
  }

 private:
  std::vector<ComPtr<IGPField>> fields_;
};

// ---- extent value ---------------------------------------------------------------

constexpr LONG kExtentMaxOf = 1, kExtentMinOf = 2, kExtentExplicit = 3;
// Save writes this number and Load hands it to the record reader. A changed layout needs a new
// number and a branch in Load, whose callback ignores the version it is given.
constexpr std::uint16_t kExtentRecordVersion = 1;

// Text: "MAXOF", "MINOF", or the four coordinates; stream record: version,
// base record, type, envelope flag and the four coordinates; XML: base
// elements, "ExtentType", then "XMin" "YMin" "XMax" "YMax" when it holds
// an envelope.
class GPExtent : public GPValue, public IGPExtentEdit {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPDescribe, IClone, IPersistStream, Alias<IPersist, IPersistStream>,
                                   IXMLSerialize, IGPExtentEdit>;
  GPExtent() { SetClassIds(CLSID_GPExtent, CLSID_GPExtentType); }
  virtual ~GPExtent() = default;

  // The type decides before the box does: a MAXOF value that also holds an envelope still reads
  // "MAXOF", so text alone does not carry such a box. An explicit extent without a box reads as
  // empty text.
  HRESULT GetAsText(BSTR* text) override {
    return Guarded([&]() -> HRESULT {
      if (empty_) return OutText(u"", text);
      if (type_ == kExtentMaxOf) return OutText(u"MAXOF", text);
      if (type_ == kExtentMinOf) return OutText(u"MINOF", text);
      if (!hasBox_) return OutText(u"", text);
      std::u16string s;
      for (int i = 0; i < 4; ++i) {
        if (i) s += u' ';
        s += DoubleToText(box_[i]);
      }
      return OutText(s, text);
    });
  }

  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    return Guarded([&]() -> HRESULT {
      // The old value is dropped before the text is looked at, so text that is refused leaves the
      // value empty, not as it was.
      Empty();
      std::string t = ToUtf8(text);
      std::size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
      // Text that is empty or all spaces is not an error of format: it gets the message for an
      // empty value, and the value stays empty.
      if (a == std::string::npos) return data::EmptyValueMessage(message);
      t = t.substr(a, b - a + 1);
      // The keywords are matched without regard to case and must be the whole text; Empty() has
      // already cleared the box, so a keyword leaves a type without an envelope.
      if (EqualsNoCase(Utf8ToUtf16(t), u"MAXOF") || EqualsNoCase(Utf8ToUtf16(t), u"MINOF")) {
        type_ = EqualsNoCase(Utf8ToUtf16(t), u"MAXOF") ? kExtentMaxOf : kExtentMinOf;
        SetModified();
        return data::SuccessMessage(message);
      }
      // Four numbers apart by blanks, read by the runtime's number rule
      // (a point in every locale), each a whole token.
      double b4[4];
      std::string_view rest = t;
      auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
      // Each pass skips blanks, measures one token and reads it. "0 0 10 5" gives XMin 0, YMin 0,
      // XMax 10, YMax 5; "0 0 10" fails on the fourth pass, where the token has length 0.
      for (double& d : b4) {
        while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
        std::size_t n = 0;
        while (n < rest.size() && !blank(rest[n])) ++n;
        // The test is against S_OK and not FAILED, so any other success code refuses the token
        // too. Infinities and NaN are refused even when they parse.
        if (n == 0 || ka::ParseLeadingNumber(rest.substr(0, n), &d) != S_OK || !std::isfinite(d))
          return data::InvalidValueMessage(this, message);
        rest.remove_prefix(n);
      }
      while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
      // Anything left after the fourth number, as in "0 0 10 5 7", refuses the whole text. Type
      // and box are set below this point, so no half-read extent is stored.
      if (!rest.empty()) return data::InvalidValueMessage(this, message);
      type_ = kExtentExplicit;
      Box(b4);
      SetModified();
      return data::SuccessMessage(message);
    });
  }

  // box_ keeps its old numbers; clearing hasBox_ is what takes them out of use.
  HRESULT Empty() override {
    type_ = kExtentMaxOf;
    hasBox_ = false;
    return GPValue::Empty();
  }

  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      auto theirs = QueryAs<IGPExtentEdit>(other);
      if (!theirs) return E_INVALIDARG;
      LONG type = 0;
      ComPtr<IEnvelope> envelope;
      // The other value's type and envelope are read before anything here changes, so a source
      // that cannot be read leaves this value as it was.
      HRESULT hr = theirs->QueryExtent(&type, envelope.Put());
      if (FAILED(hr)) return hr;
      if (FAILED(hr = GPValue::Assign(other))) return hr;
      // Take runs after the base Assign so that the type and box read above are what remains. It
      // does not call SetModified here, which leaves the value's state as the base Assign made it.
      return Take(type, envelope.Get(), false);
    });
  }

  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    auto theirs = QueryAs<IGPExtentEdit>(other);
    // An object of another kind is simply not equal: the answer is S_OK with VARIANT_FALSE.
    if (!theirs) return S_OK;
    return Guarded([&]() -> HRESULT {
      LONG type = 0;
      ComPtr<IEnvelope> envelope;
      HRESULT hr = theirs->QueryExtent(&type, envelope.Put());
      if (FAILED(hr)) return hr;
      VARIANT_BOOL theirEmpty = VARIANT_TRUE;
      if (auto v = QueryAs<IGPValue>(other)) v->IsEmpty(&theirEmpty);
      // Empty state, type and presence of a box must all agree before coordinates are compared.
      // MAXOF with an envelope therefore differs from MAXOF without one, though both have the same
      // text.
      bool same = (theirEmpty != VARIANT_FALSE) == empty_ && type == type_ && (envelope != nullptr) == hasBox_;
      if (same && envelope) {
        double b[4];
        envelope->get_XMin(&b[0]);
        envelope->get_YMin(&b[1]);
        envelope->get_XMax(&b[2]);
        envelope->get_YMax(&b[3]);
        // Coordinates are compared exactly, with no tolerance.
        for (int i = 0; i < 4; ++i) same = same && b[i] == box_[i];
      }
      *equal = AsBool(same);
      return S_OK;
    });
  }

  // IGPExtentEdit
  HRESULT SetExtent(LONG type, const VARIANT* envelope) override {
    return Guarded([&]() -> HRESULT {
      if (type < kExtentMaxOf || type > kExtentExplicit) return E_INVALIDARG;
      ComPtr<IEnvelope> box;
      // A null pointer, VT_EMPTY, VT_NULL and a null object all mean "no envelope" and are
      // accepted with every type, explicit included. An object that is not an envelope, or a
      // variant of another type, is E_INVALIDARG.
      if (envelope) {
        const VARIANT* v = envelope;
        // One level of reference is followed, for callers that pass a variant holding a variant.
        if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
        // punkVal serves for VT_DISPATCH too: the two pointers share the variant's storage and
        // IDispatch derives from IUnknown.
        if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
          if (v->punkVal) {
            box = QueryAs<IEnvelope>(v->punkVal);
            if (!box) return E_INVALIDARG;
          }
        } else if (v->vt != VT_EMPTY && v->vt != VT_NULL) {
          return E_INVALIDARG;
        }
      }
      return Take(type, box.Get(), true);
    });
  }
  HRESULT QueryExtent(LONG* type, IEnvelope** envelope) override {
    if (!type || !envelope) return E_POINTER;
    *envelope = nullptr;
    *type = type_;
    // No box is a normal answer: S_OK, the type, and a null envelope. Assign and IsEqual rely on
    // the null to tell the two cases apart.
    if (!hasBox_) return S_OK;
    return MakeEnvelope(false, box_[0], box_[1], box_[2], box_[3], nullptr, envelope);
  }

  // Persistence
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return SaveValueRecord(stream, kExtentRecordVersion, clearDirty, [&]() -> HRESULT {
      HRESULT hr = gp::WriteI32(stream, type_);
      if (SUCCEEDED(hr)) hr = gp::WriteBool(stream, AsBool(hasBox_));
      // The four numbers are written even without a box, which keeps the record's length fixed;
      // the flag before them tells Load to ignore them. Order and widths must match Load and
      // GetSizeMax.
      for (int i = 0; i < 4 && SUCCEEDED(hr); ++i) hr = gp::WriteDouble(stream, box_[i]);
      return hr;
    });
  }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&] {
      return LoadValueRecord(stream, kExtentRecordVersion, [&](std::uint16_t) -> HRESULT {
        std::int32_t type = 0;
        VARIANT_BOOL has = VARIANT_FALSE;
        double b[4];
        HRESULT hr = gp::ReadI32(stream, &type);
        if (SUCCEEDED(hr)) hr = gp::ReadBool(stream, &has);
        for (int i = 0; i < 4 && SUCCEEDED(hr); ++i) hr = gp::ReadDouble(stream, &b[i]);
        // Everything is read and the type checked before a member is set. The range test matters
        // because the type comes straight from the stream and later chooses the text.
        if (FAILED(hr) || type < kExtentMaxOf || type > kExtentExplicit) return E_FAIL;
        type_ = type;
        hasBox_ = has != VARIANT_FALSE;
        if (hasBox_) Box(b);
        return S_OK;
      });
    });
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    // The base gives its own size first; the additions are the version (2), type (4), flag (2) and
    // four doubles (32), 40 bytes in all.
    HRESULT hr = GPValue::GetSizeMax(size);
    if (FAILED(hr)) return hr;
    *size += 2 + 4 + 2 + 32;
    return S_OK;
  }
  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      HRESULT hr = GPValue::Serialize(data);
      // An empty value writes the base elements alone, and Deserialize stops at the same point.
      if (FAILED(hr) || empty_) return hr;
      if (FAILED(hr = data->AddInteger(Bstr(u"ExtentType").Get(), type_)) || !hasBox_) return hr;
      static constexpr const char16_t* kNames[4] = {u"XMin", u"YMin", u"XMax", u"YMax"};
      for (int i = 0; i < 4 && SUCCEEDED(hr); ++i) hr = data->AddDouble(Bstr(kNames[i]).Get(), box_[i]);
      return hr;
    });
  }
  HRESULT Deserialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      Empty();
      HRESULT hr = GPValue::Deserialize(data);
      if (FAILED(hr) || empty_) return hr;
      // A missing "ExtentType" leaves the default, MAXOF; one that is present but unreadable or
      // outside 1 to 3 fails the load.
      LONG i = -1, type = kExtentMaxOf;
      if (data->Find(Bstr(u"ExtentType").Get(), &i) == S_OK &&
          (FAILED(data->GetInteger(i, &type)) || type < kExtentMaxOf || type > kExtentExplicit))
        return E_FAIL;
      static constexpr const char16_t* kNames[4] = {u"XMin", u"YMin", u"XMax", u"YMax"};
      double b[4];
      int found = 0;
      for (int k = 0; k < 4; ++k) {
        if (data->Find(Bstr(kNames[k]).Get(), &i) != S_OK) continue;
        if (FAILED(data->GetDouble(i, &b[k]))) return E_FAIL;
        ++found;
      }
      // The corners come as a set: none means no box, four mean a box, and for example three is a
      // damaged element. The check precedes the first assignment to type_ and box_.
      if (found != 0 && found != 4) return E_FAIL;
      type_ = type;
      if (found == 4) Box(b);
      return S_OK;
    });
  }

 private:
  void Box(const double* b) {
    for (int i = 0; i < 4; ++i) box_[i] = b[i];
    hasBox_ = true;
  }
  // The common end of Assign and SetExtent. All that can fail happens on locals first, then the
  // members change together. An empty envelope counts as no box.
  [[nodiscard]] HRESULT Take(LONG type, IEnvelope* envelope, bool modified) {
    double b[4] = {0, 0, 0, 0};
    bool has = false;
    if (envelope) {
      VARIANT_BOOL empty = VARIANT_TRUE;
      HRESULT hr = envelope->get_IsEmpty(&empty);
      if (FAILED(hr)) return hr;
      if (!empty) {
        if (FAILED(hr = envelope->get_XMin(&b[0])) || FAILED(hr = envelope->get_YMin(&b[1])) ||
            FAILED(hr = envelope->get_XMax(&b[2])) || FAILED(hr = envelope->get_YMax(&b[3])))
          return hr;
        has = true;
      }
    }
    type_ = type;
    hasBox_ = false;
    if (has) Box(b);
    if (modified) SetModified();
    return S_OK;
  }

  LONG type_ = kExtentMaxOf;
  // Independent of type_: SetExtent can store a box with any of the three types, and the stream
  // and XML forms keep both.
  bool hasBox_ = false;
  double box_[4] = {0, 0, 0, 0};
};

class GPExtentType : public GPDataType, public IGPExtentType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPExtentType>;
  GPExtentType() {
    // This Fields is the record of type properties inherited from GPDataType, found before the
    // collection class of the same name above because base class members are looked up first.
    Fields f;
    f.name = u"GPExtent";
    f.displayName = u"Extent";
    f.category = u"Basic";
    f.typeClsid = CLSID_GPExtentType;
    f.factoryClsid = CLSID_GPCoreDataTypeFactory;
    f.valueClsid = CLSID_GPExtent;
    f.controlClsid = CLSID_MdStringCtrl;
    f.typeIid = IGPExtentType::iid;
    f.valueIid = IGPExtentEdit::iid;
    SetFields(std::move(f));
  }
  virtual ~GPExtentType() = default;
};

// ---- planned output ---------------------------------------------------------------

constexpr std::uint16_t kOutputRecordVersion = 1;

// The one list of kinds a planned output may have. Null means "not allowed", and put_Kind, Load
// and Deserialize all refuse a kind by it, so a new kind is added here.
const CLSID* TypeOfKind(LONG kind) {
  switch (kind) {
    case DataElementRasterDataset:
      return &CLSID_DERasterDatasetType;
    case DataElementFeatureClass:
      return &CLSID_DEFeatureClassType;
    case DataElementTable:
      return &CLSID_DETableType;
    case DataElementFile:
      return &CLSID_DEFileType;
    case DataElementFolder:
      return &CLSID_DEFolderType;
    default:
      return nullptr;
  }
}

// Text: the path as given, blanks around it dropped. Stream record:
// version, base record, kind, path; XML: base elements, "Kind" and
// "CatalogPath".
class GPOutputData : public GPValue, public IDataElement, public IGPOutputDataEdit {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPDescribe, IClone, IPersistStream, Alias<IPersist, IPersistStream>,
                                   IXMLSerialize, IDataElement, IGPOutputDataEdit>;
  // The second ID, the data type, starts as the raster dataset type to match the initial kind_;
  // put_Kind changes the two together.
  GPOutputData() { SetClassIds(CLSID_GPOutputData, CLSID_DERasterDatasetType); }
  virtual ~GPOutputData() = default;

  HRESULT GetAsText(BSTR* text) override { return CopyOut(path_, text); }
  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    return Guarded([&]() -> HRESULT {
      // Empty() clears the path but not the kind, so a kind set beforehand survives new text,
      // whether that is accepted or refused.
      Empty();
      std::u16string_view t = View(text);
      while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
      if (t.empty()) return data::EmptyValueMessage(message);
      // The length is counted in UTF-16 units after trimming. A BSTR can carry a zero character
      // inside it, which would cut the path short wherever it is read as a C string.
      if (t.size() > data::kMaxPathUnits || t.find(u'\0') != std::u16string_view::npos)
        return data::InvalidValueMessage(this, message);
      path_ = std::u16string(t);
      SetModified();
      return data::SuccessMessage(message);
    });
  }
  HRESULT Empty() override {
    path_.clear();
    return GPValue::Empty();
  }
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      auto element = QueryAs<IDataElement>(other);
      auto persist = QueryAs<IPersist>(other);
      CLSID theirs{};
      // The class ID is compared because other data elements also have a path and a kind; being an
      // IDataElement is not enough to be assigned from.
      if (!element || !persist || FAILED(persist->GetClassID(&theirs)) || theirs != CLSID_GPOutputData)
        return E_INVALIDARG;
      Bstr path;
      LONG kind = DataElementUnknown;
      HRESULT hr;
      if (FAILED(hr = element->get_CatalogPath(path.Out())) || FAILED(hr = element->get_Kind(&kind))) return hr;
      if (FAILED(hr = GPValue::Assign(other))) return hr;
      path_ = std::u16string(path.View());
      // The kind is set after the base Assign, so the data type ID ends up matching it.
      return put_Kind(kind);
    });
  }

  // IDataElement
  HRESULT get_CatalogPath(BSTR* path) override { return CopyOut(path_, path); }
  HRESULT get_Name(BSTR* name) override { return CopyOut(data::LastComponent(path_), name); }
  HRESULT get_Kind(LONG* kind) override { return Answer(kind, kind_); }

  // IGPOutputDataEdit
  HRESULT put_Kind(LONG kind) override {
    const CLSID* type = TypeOfKind(kind);
    if (!type) return E_INVALIDARG;
    kind_ = kind;
    // kind_ and the data type ID must stay in step, so every change of kind after construction
    // goes through here.
    SetClassIds(CLSID_GPOutputData, *type);
    return S_OK;
  }

  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return SaveValueRecord(stream, kOutputRecordVersion, clearDirty, [&]() -> HRESULT {
      HRESULT hr = gp::WriteI32(stream, kind_);
      return SUCCEEDED(hr) ? gp::WriteText(stream, std::u16string_view(path_)) : hr;
    });
  }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&] {
      return LoadValueRecord(stream, kOutputRecordVersion, [&](std::uint16_t) -> HRESULT {
        std::int32_t kind = 0;
        Bstr path;
        if (FAILED(gp::ReadI32(stream, &kind)) || FAILED(gp::ReadText(stream, path.Out()))) return E_FAIL;
        // A kind outside the list fails before the path or kind is touched; it also means that
        // put_Kind below cannot refuse, so its result is not looked at.
        if (!TypeOfKind(kind)) return E_FAIL;
        put_Kind(kind);
        path_ = std::u16string(path.View());
        return S_OK;
      });
    });
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    // Two bytes are added for the version, four for the kind, four for the text besides its
    // characters, and two per UTF-16 unit: a path of 10 units adds 30.
    HRESULT hr = GPValue::GetSizeMax(size);
    if (FAILED(hr)) return hr;
    *size += 2 + 4 + 4 + 2 * static_cast<std::uint64_t>(path_.size());
    return S_OK;
  }
  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      HRESULT hr = GPValue::Serialize(data);
      if (FAILED(hr)) return hr;
      // The kind is written even for an empty value, so a planned output without a path still
      // keeps its data type; the path follows only when there is a value.
      if (FAILED(hr = data->AddInteger(Bstr(u"Kind").Get(), kind_)) || empty_) return hr;
      return data->AddString(Bstr(u"CatalogPath").Get(), Bstr(path_).Get());
    });
  }
  HRESULT Deserialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      Empty();
      HRESULT hr = GPValue::Deserialize(data);
      if (FAILED(hr)) return hr;
      // Starts from the present kind, which Empty() did not reset, so XML without "Kind" leaves it
      // unchanged.
      LONG i = -1, kind = kind_;
      if (data->Find(Bstr(u"Kind").Get(), &i) == S_OK && (FAILED(data->GetInteger(i, &kind)) || !TypeOfKind(kind)))
        return E_FAIL;
      put_Kind(kind);
      if (empty_) return S_OK;
      Bstr path;
      // A value that is not empty must have its path; without one the load fails rather than
      // giving a value with nothing in it.
      if (data->Find(Bstr(u"CatalogPath").Get(), &i) != S_OK || FAILED(data->GetString(i, path.Out()))) return E_FAIL;
      path_ = std::u16string(path.View());
      return S_OK;
    });
  }

 private:
  std::u16string path_;
  LONG kind_ = DataElementRasterDataset;
};

// ---- unit converter ------------------------------------------------------------------

// Metres per unit of the linear units codes; 0 where the code is not a
// length (unknown, decimal degrees) or outside the table.
double MetresPer(LONG units) {
  switch (units) {
    case GPUnitsInches:
      return 0.0254;
    case GPUnitsPoints:
      // A point is 1/72 inch, about 0.000353 m.
      return 0.0254 / 72.0;
    case GPUnitsFeet:
      return 0.3048;
    case GPUnitsYards:
      return 0.9144;
    case GPUnitsMiles:
      return 1609.344;
    case GPUnitsNauticalMiles:
      return 1852.0;
    case GPUnitsMillimeters:
      return 0.001;
    case GPUnitsCentimeters:
      return 0.01;
    case GPUnitsMeters:
      return 1.0;
    case GPUnitsKilometers:
      return 1000.0;
    case GPUnitsDecimeters:
      return 0.1;
    default:
      return 0.0;
  }
}

// Holds a distance and its units and converts through metres on request. put_Units must have
// succeeded before get_DistanceIn can; the distance may be set before or after it. Changing the
// units does not convert the stored distance, it reinterprets it.
class UnitConverter : public IUnitConverter {
 public:
  using Interfaces = InterfaceList<IUnitConverter>;
  virtual ~UnitConverter() = default;

  HRESULT put_Distance(double distance) override {
    distance_ = distance;
    return S_OK;
  }
  HRESULT put_Units(LONG units) override {
    // Codes that are not lengths are refused here, and the former units stay.
    if (MetresPer(units) == 0.0) return E_INVALIDARG;
    units_ = units;
    return S_OK;
  }
  HRESULT get_DistanceIn(LONG units, double* distance) override {
    if (!distance) return E_POINTER;
    const double to = MetresPer(units), from = MetresPer(units_);
    // A zero factor marks a code without a length, so this test also keeps the division below from
    // dividing by zero. It catches a converter whose units were never set. Otherwise 2 miles in
    // kilometres is 2 * 1609.344 / 1000 = 3.218688.
    if (to == 0.0 || from == 0.0) return E_INVALIDARG;
    // The same units give back the distance exactly.
    *distance = units == units_ ? distance_ : distance_ * from / to;
    return S_OK;
  }

 private:
  double distance_ = 0.0;
  // Unknown has no factor, so conversion fails until put_Units is called instead of assuming
  // metres.
  LONG units_ = GPUnitsUnknown;
};

}  // namespace

// The classes sit in an unnamed namespace and cannot be named from other source files; these lines
// tie each to its class ID.
KA_HOST_CLASS(CLSID_DERasterBand, DERasterBand)
KA_HOST_CLASS(CLSID_Fields, Fields)
KA_HOST_CLASS(CLSID_GPExtent, GPExtent)
KA_HOST_CLASS(CLSID_GPExtentType, GPExtentType)
KA_HOST_CLASS(CLSID_GPOutputData, GPOutputData)
KA_HOST_CLASS(CLSID_UnitConverter, UnitConverter)

}  // namespace ka::host::model
