/*
 * Answers requests for data types from one constant table, with two host factories and one extra
 * name behind it. GetDataType tries these sources in turn and creates the type object, while
 * GetDataTypeName and GetDataTypeNames use the table alone and describe types without creating
 * them. Both build their name objects through MakeName, which loads the texts from string
 * resources. The enumeration collects raw references first, then hands them to a SimpleEnumerator
 * that holds its own and keeps its own position.
 */
#include "library/values/simple/data_type_factory.h"

#include <array>

#include "library/frame/class_table.h"
#include "library/frame/module.h"

namespace ka::values {

namespace {

// Display name, description and group text are string resources. The map
// algebra expression type is made by name below but deliberately neither
// described nor enumerated; the number and string remap types are not
// served at all.
constexpr std::array<DataTypeEntry, 15> kTable{{
    {u"GPKaNeighborhood", &CLSID_GPKaNeighborhoodType, 1054, 1053, 1052},
    {u"GPKaRadius", &CLSID_GPKaRadiusType, 1057, 1056, 1055},
    {u"GPKaCellSize", &CLSID_GPKaCellSizeType, 1012, 1011, 1010},
    {u"GPKaRemap", &CLSID_GPKaRemapType, 1072, 1071, 1070},
    {u"GPKaSemiVariogram", &CLSID_GPKaSemiVariogramType, 1079, 1078, 1077},
    {u"GPEvaluationScale", &CLSID_GPEvaluationScaleType, 1030, 1029, 1028},
    {u"GPKaWeightedOverlayTable", &CLSID_GPKaWeightedOverlayTableType, 1085, 1084, 1083},
    {u"GPKaWeightedSum", &CLSID_GPKaWeightedSumType, 1104, 1103, 1102},
    {u"GPKaTopoFeatures", &CLSID_GPKaTopoFeaturesType, 1082, 1081, 1080},
    {u"GPKaHorizontalFactor", &CLSID_GPKaHorizontalFactorType, 1091, 1090, 1089},
    {u"GPKaVerticalFactor", &CLSID_GPKaVerticalFactorType, 1088, 1087, 1086},
    {u"GPKaTimeConfiguration", &CLSID_GPKaTimeConfigurationType, 1101, 1100, 1099},
    {u"GPKaFuzzyFunction", &CLSID_GPKaFuzzyFunctionType, 1031, 1032, 1033},
    {u"GPKaExtractValues", &CLSID_GPKaExtractValuesType, 1106, 1105, 1033},
    {u"GPRasterCalculatorExpression", &CLSID_GPRasterCalculatorExpressionType, 1013, 1014, 1015},
}};

// Host factories asked, in this order, for names not in the table.
constexpr std::array<const CLSID*, 2> kHostFactories{&CLSID_GPCoreDataTypeFactory, &CLSID_GPDataElementTypeFactory};

constexpr char16_t kMapAlgebraName[] = u"GPKaMapAlgebraExp";

}  // namespace

std::span<const DataTypeEntry> DataTypeTable() { return kTable; }

const DataTypeEntry* FindDataType(std::u16string_view name) {
  // Scans in table order, so the first match would win if two names differed in case alone. The
  // result points into the constant table: it stays valid for the life of the module and must not
  // be freed.
  for (const DataTypeEntry& e : kTable)
    if (EqualsNoCase(name, e.name)) return &e;
  return nullptr;
}

// ---- GPKaDataTypeFactory -------------------------------------------------------

HRESULT GPKaDataTypeFactory::MakeName(const DataTypeEntry& entry, IGPName** nameObject) {
  *nameObject = nullptr;
  ComPtr<IGPName> name = skel::MakeHostObject<IGPName>(CLSID_GPName);
  if (!name) return E_FAIL;
  name->put_Name(Bstr(entry.name).Get());
  name->put_DisplayName(Bstr(frame::LoadResourceString(entry.displayNameId)).Get());
  name->put_Description(Bstr(frame::LoadResourceString(entry.descriptionId)).Get());
  name->put_Category(Bstr(frame::LoadResourceString(entry.groupId)).Get());
  // Ties the name object to this factory, so that a holder of the name can get back to the object
  // that described it.
  name->putref_Factory(this);
  // The query gives the caller a reference of its own; the local pointer drops the first one on
  // return.
  return name->QueryInterface(IGPName::iid, reinterpret_cast<void**>(nameObject));
}

HRESULT GPKaDataTypeFactory::GetFactoryClassID(IUID** id) {
  if (!id) return E_POINTER;
  *id = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IUID> uid = skel::MakeHostObject<IUID>(CLSID_UID);
    if (!uid) return E_FAIL;
    std::string text = GuidToString(CLSID_GPKaDataTypeFactory);
    Variant value = Variant::Text(Utf8ToUtf16(text));
    // The identifier goes in as GUID text held in a variant. Ownership passes to the caller after
    // this succeeds, so a failure leaves *id null.
    HRESULT hr = uid->put_Value(&value);
    if (FAILED(hr)) return hr;
    *id = uid.Detach();
    return S_OK;
  });
}

HRESULT GPKaDataTypeFactory::GetDataType(BSTR name, IGPDataType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    if (const DataTypeEntry* entry = FindDataType(View(name))) {
      // A type whose class is not part of this build cannot be made; the
      // answer is then no type, which is not an error.
      ComPtr<IGPDataType> made;
      if (SUCCEEDED(
              CoCreateInstance(*entry->typeClsid, nullptr, CLSCTX_INPROC_SERVER, IGPDataType::iid, made.PutVoid())))
        *type = made.Detach();
      // A name found in the table ends the search here, even when creation failed. Callers must
      // therefore test the pointer as well as the result: S_OK with a null type is possible.
      return S_OK;
    }
    for (const CLSID* clsid : kHostFactories) {
      ComPtr<IGPDataTypeFactory> factory = skel::MakeHostObject<IGPDataTypeFactory>(*clsid);
      if (!factory) continue;
      ComPtr<IGPDataType> made;
      HRESULT hr = factory->GetDataType(name, made.Put());
      // The pointer decides, not the result code: a factory that leaves it null is passed over,
      // whatever it returned, and the next one is asked.
      if (made) {
        *type = made.Detach();
        return hr;
      }
    }
    // Reached after both host factories have declined, so a host type of this name would take
    // precedence.
    if (EqualsNoCase(View(name), kMapAlgebraName))
      return CoCreateInstance(CLSID_GPKaMapAlgebraExpType, nullptr, CLSCTX_INPROC_SERVER, IGPDataType::iid,
                              reinterpret_cast<void**>(type));
    return E_FAIL;
  });
}

HRESULT GPKaDataTypeFactory::GetDataTypeName(BSTR name, IGPName** nameObject) {
  if (!nameObject) return E_POINTER;
  *nameObject = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    const DataTypeEntry* entry = FindDataType(View(name));
    // Names served by the host factories or by the map algebra branch of GetDataType fail here,
    // since they have no table entry to describe.
    if (!entry) return E_FAIL;
    return MakeName(*entry, nameObject);
  });
}

HRESULT GPKaDataTypeFactory::GetDataTypeNames(IEnumGPName** names) {
  if (!names) return E_POINTER;
  *names = nullptr;
  // Declared outside the guarded body so that releaseAll can reach the references however that
  // body ends.
  skel::PointerArray made;
  // The array holds one reference per name object until the enumerator has
  // its own copies.
  auto releaseAll = [&] {
    for (std::size_t i = 0; i < made.Count(); ++i) static_cast<IGPName*>(made[i])->Release();
  };
  HRESULT hr = skel::Guarded([&]() -> HRESULT {
    made.Reserve(8);
    for (const DataTypeEntry& entry : kTable) {
      IGPName* name = nullptr;
      HRESULT step = MakeName(entry, &name);
      if (FAILED(step)) return step;
      if (!name) return E_FAIL;
      // Until Add succeeds the array does not know this reference and releaseAll would miss it, so
      // it is released here before the exception travels on.
      try {
        made.Add(name);
      } catch (...) {
        name->Release();
        throw;
      }
    }
    auto* enumerator = new frame::Object<SimpleEnumerator>(nullptr);
    try {
      enumerator->CopyFrom(made);
    } catch (...) {
      enumerator->InternalRelease();
      throw;
    }
    // On success the caller's reference keeps the enumerator alive once the creating reference is
    // dropped on the next line. The drop is needed on failure too, or the object would leak.
    HRESULT answer = enumerator->InternalQueryInterface(IEnumGPName::iid, reinterpret_cast<void**>(names));
    enumerator->InternalRelease();
    return answer;
  });
  releaseAll();
  return hr;
}

// ---- SimpleEnumerator ------------------------------------------------------------

void SimpleEnumerator::CopyFrom(const skel::PointerArray& items) {
  // Refilling discards the earlier items and rewinds, so the position never refers to an old list.
  items_.clear();
  items_.reserve(items.Count());
  for (std::size_t i = 0; i < items.Count(); ++i) items_.emplace_back(static_cast<IGPName*>(items[i]));
  position_ = 0;
}

HRESULT SimpleEnumerator::Next(IGPName** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  // The end is S_FALSE with a null item, not an error. With the fifteen table entries, the
  // sixteenth call gets this answer, and so do later calls until Reset.
  if (position_ >= items_.size()) return S_FALSE;
  return items_[position_++].CopyTo(item);
}

HRESULT SimpleEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaDataTypeFactory, ::ka::values::GPKaDataTypeFactory)
