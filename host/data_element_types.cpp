// Data types of the data element, layer and field values, and the data
// type factory that makes them by name.
#include <array>

#include "framework/gp_bases.h"
#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "host/data_support.h"
#include "host/host_class.h"
#include "platform/creation.h"

namespace ka::host::data {
namespace {

constexpr char16_t kCategory[] = u"Data Elements";

// One row describes one data type: the names it is found and shown by, the classes to create, and
// what it accepts. The identifiers are held by address and read when a type object is built or
// validates something.
struct TypeEntry {
  const char16_t* name;
  const char16_t* displayName;
  const CLSID* typeClsid;
  const CLSID* valueClsid;
  const IID* typeIid;
  // Values of these classes are accepted (the type's own first); a layer
  // stands for the element it shows and the other way round, and a feature
  // class is a table.
  std::array<const CLSID*, 3> acceptedValues;
  // Types answering one of these interfaces are accepted.
  std::array<const IID*, 3> acceptedTypes;
};

// Rows must stay in the order of TypeIndex, which indexes this table. In acceptedTypes the nulls
// must come last, because ValidateDataType stops at the first one. Acceptance is not symmetric:
// DETable takes feature classes, but DEFeatureClass does not take tables. The DETable row fills
// its three slots, so a fourth entry needs larger arrays.
const TypeEntry kTypes[] = {
    {u"DERasterDataset",
     u"Raster Dataset",
     &CLSID_DERasterDatasetType,
     &CLSID_DERasterDataset,
     &IDERasterDatasetType::iid,
     {&CLSID_DERasterDataset, &CLSID_GPRasterLayer, nullptr},
     {&IDERasterDatasetType::iid, &IGPRasterLayerType::iid, nullptr}},
    {u"DEFeatureClass",
     u"Feature Class",
     &CLSID_DEFeatureClassType,
     &CLSID_DEFeatureClass,
     &IDEFeatureClassType::iid,
     {&CLSID_DEFeatureClass, &CLSID_GPFeatureLayer, nullptr},
     {&IDEFeatureClassType::iid, &IGPFeatureLayerType::iid, nullptr}},
    {u"DETable",
     u"Table",
     &CLSID_DETableType,
     &CLSID_DETable,
     &IDETableType::iid,
     {&CLSID_DETable, &CLSID_DEFeatureClass, &CLSID_GPFeatureLayer},
     {&IDETableType::iid, &IDEFeatureClassType::iid, &IGPFeatureLayerType::iid}},
    {u"DEFile",
     u"File",
     &CLSID_DEFileType,
     &CLSID_DEFile,
     &IDEFileType::iid,
     {&CLSID_DEFile, nullptr, nullptr},
     {&IDEFileType::iid, nullptr, nullptr}},
    {u"DEFolder",
     u"Folder",
     &CLSID_DEFolderType,
     &CLSID_DEFolder,
     &IDEFolderType::iid,
     {&CLSID_DEFolder, nullptr, nullptr},
     {&IDEFolderType::iid, nullptr, nullptr}},
    {u"GPRasterLayer",
     u"Raster Layer",
     &CLSID_GPRasterLayerType,
     &CLSID_GPRasterLayer,
     &IGPRasterLayerType::iid,
     {&CLSID_GPRasterLayer, &CLSID_DERasterDataset, nullptr},
     {&IGPRasterLayerType::iid, &IDERasterDatasetType::iid, nullptr}},
    {u"GPFeatureLayer",
     u"Feature Layer",
     &CLSID_GPFeatureLayerType,
     &CLSID_GPFeatureLayer,
     &IGPFeatureLayerType::iid,
     {&CLSID_GPFeatureLayer, &CLSID_DEFeatureClass, nullptr},
     {&IGPFeatureLayerType::iid, &IDEFeatureClassType::iid, nullptr}},
    {u"Field",
     u"Field",
     &CLSID_FieldType,
     &CLSID_Field,
     &IFieldType::iid,
     {&CLSID_Field, nullptr, nullptr},
     {&IFieldType::iid, nullptr, nullptr}},
};

// Positions in kTypes: kTable is 2 and picks the DETable row. A row inserted in the middle needs
// its name at the same place here, or the later types would take on each other's data.
enum TypeIndex { kRaster, kFeatureClass, kTable, kFile, kFolder, kRasterLayer, kFeatureLayer, kField };

// Shared body of the data types. The index is fixed at compile time, so the classes below differ
// just in their row and in the interfaces they add.
template <TypeIndex I>
class DataElementType : public GPDataType {
 public:
  DataElementType() {
    // Copies the row into the base class's fields. Category, factory, control and value interface
    // are the same for the eight types; the rest comes from the table.
    const TypeEntry& e = kTypes[I];
    Fields f;
    f.name = e.name;
    f.displayName = e.displayName;
    f.category = kCategory;
    f.typeClsid = *e.typeClsid;
    f.factoryClsid = CLSID_GPDataElementTypeFactory;
    f.valueClsid = *e.valueClsid;
    f.controlClsid = CLSID_MdStringCtrl;
    f.typeIid = *e.typeIid;
    f.valueIid = IGPValue::iid;
    SetFields(std::move(f));
  }
  virtual ~DataElementType() = default;

  // Judges another data type by the interfaces it answers, not by its name or class. With kTable,
  // a feature class type passes through IDEFeatureClassType, the second entry; a folder type
  // answers none of the three and is refused.
  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    if (!candidate) return E_POINTER;
    bool accepted = false;
    for (const IID* iid : kTypes[I].acceptedTypes) {
      if (!iid) break;
      ComPtr<IUnknown> probe;
      // The probe just tests for the interface; its reference is released at the end of each turn.
      if (SUCCEEDED(candidate->QueryInterface(*iid, probe.PutVoid()))) accepted = true;
    }
    // The verdict goes to the message builder either way, so its result and message are what the
    // caller gets.
    return gp::MakeDataTypeErrorMessage(accepted, candidate, message);
  }

  // Unpacked, a value is accepted by its class; then the domain decides.
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    if (!value) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      ComPtr<IGPValue> plain;
      // Works on the unpacked value from here on, so a wrapped value is judged by the class of
      // what it holds.
      HRESULT hr = gp::UnpackValue(value, plain.Put());
      if (FAILED(hr)) return hr;
      CLSID clsid{};
      bool accepted = false;
      // The class comes from IPersist. A value without that interface, or whose GetClassID fails,
      // is refused, because nothing else is consulted. For example, a GPRasterLayer value passes
      // for DERasterDataset as the second entry of its row.
      if (auto p = plain.As<IPersist>(); p && SUCCEEDED(p->GetClassID(&clsid)))
        for (const CLSID* c : kTypes[I].acceptedValues)
          if (c && *c == clsid) accepted = true;
      // The class check comes before the domain, so a domain is not asked about a value of the
      // wrong class.
      if (!accepted) return gp::MakeValueErrorMessage(false, plain.Get(), message);
      // With a domain, its answer and message are returned as they are; the success message below
      // is for calls without one.
      if (domain) return domain->CheckMembership(plain.Get(), message);
      return gp::MakeValueErrorMessage(true, plain.Get(), message);
    });
  }
};

// The concrete types add the interfaces that the acceptedTypes lists ask for. Leaving one out of
// Interfaces would make other types' ValidateDataType refuse this one. The raster dataset and
// feature class types also carry IDEGeoDatasetType, which the table, file and folder types do not.
class DERasterDatasetType : public DataElementType<kRaster>, public IDERasterDatasetType, public IDEGeoDatasetType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IDERasterDatasetType, IDEGeoDatasetType>;
};
class DEFeatureClassType : public DataElementType<kFeatureClass>, public IDEFeatureClassType, public IDEGeoDatasetType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IDEFeatureClassType, IDEGeoDatasetType>;
};
class DETableType : public DataElementType<kTable>, public IDETableType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IDETableType>;
};
class DEFileType : public DataElementType<kFile>, public IDEFileType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IDEFileType>;
};
class DEFolderType : public DataElementType<kFolder>, public IDEFolderType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IDEFolderType>;
};
class GPRasterLayerType : public DataElementType<kRasterLayer>, public IGPRasterLayerType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPRasterLayerType>;
};
class GPFeatureLayerType : public DataElementType<kFeatureLayer>, public IGPFeatureLayerType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPFeatureLayerType>;
};
class FieldType : public DataElementType<kField>, public IFieldType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IFieldType>;
};

// Walks a fixed list of names. The factory fills names_ directly before handing the object out,
// which is why that member is public.
class NameEnumerator : public IEnumGPName {
 public:
  using Interfaces = InterfaceList<IEnumGPName>;
  virtual ~NameEnumerator() = default;

  HRESULT Next(IGPName** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // At the end the output is null and the position stays put, so further calls keep returning
    // S_FALSE until Reset.
    if (next_ >= names_.size()) return S_FALSE;
    // The position advances even if handing the item out fails, so a retry gets the following
    // name.
    return names_[next_++].CopyTo(item);
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

  std::vector<ComPtr<IGPName>> names_;

 private:
  std::size_t next_ = 0;
};

class GPDataElementTypeFactory : public IGPDataTypeFactory {
 public:
  using Interfaces = InterfaceList<IGPDataTypeFactory>;
  virtual ~GPDataElementTypeFactory() = default;

  // Returns the factory's own class identifier as a UID object, the same identifier that each type
  // stores as its factoryClsid.
  HRESULT GetFactoryClassID(IUID** id) override {
    if (!id) return E_POINTER;
    *id = nullptr;
    return Guarded([&]() -> HRESULT {
      ComPtr<IUID> uid;
      HRESULT hr = CreateAndRun(CLSID_UID, &uid);
      if (FAILED(hr)) return hr;
      // The UID object is given its value as text, so the identifier is first written out as a
      // string.
      Variant text = Variant::Text(Utf8ToUtf16(GuidToString(CLSID_GPDataElementTypeFactory)));
      if (FAILED(hr = uid->put_Value(&text))) return hr;
      *id = uid.Detach();
      return S_OK;
    });
  }

  HRESULT GetDataType(BSTR name, IGPDataType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    // The name is looked up before anything is created; an unknown one gives E_FAIL with a null
    // output.
    const TypeEntry* e = Find(name);
    if (!e) return E_FAIL;
    return Guarded([&]() -> HRESULT {
      ComPtr<IGPDataType> t;
      // Created through the class identifier, so the object comes from the registrations at the
      // end of the file and a row without a registered class fails here.
      HRESULT hr = CreateAndRun(*e->typeClsid, &t);
      if (FAILED(hr)) return hr;
      *type = t.Detach();
      return S_OK;
    });
  }

  HRESULT GetDataTypeName(BSTR name, IGPName** nameObject) override {
    if (!nameObject) return E_POINTER;
    *nameObject = nullptr;
    const TypeEntry* e = Find(name);
    if (!e) return E_FAIL;
    return Guarded([&] { return MakeName(*e, nameObject); });
  }

  HRESULT GetDataTypeNames(IEnumGPName** names) override {
    if (!names) return E_POINTER;
    *names = nullptr;
    return Guarded([&]() -> HRESULT {
      // Builds the whole list first, in the order of kTypes. If one name cannot be made, the
      // caller gets the error and no partial list.
      auto list = NewObject<NameEnumerator>();
      for (const TypeEntry& e : kTypes) {
        ComPtr<IGPName> n;
        HRESULT hr = MakeName(e, n.Put());
        if (FAILED(hr)) return hr;
        list->names_.push_back(n);
      }
      return HandOut(list, names);
    });
  }

 private:
  // Matches the programmatic name without regard to case: "detable" finds the DETable row, while
  // the display name "Raster Dataset" finds nothing. The result points into the static table, so
  // it stays valid and is not freed.
  static const TypeEntry* Find(BSTR name) {
    for (const TypeEntry& e : kTypes)
      if (EqualsNoCase(View(name), e.name)) return &e;
    return nullptr;
  }

  // Makes a name object for one row. It describes the type without creating it, so listing the
  // names builds no data types.
  [[nodiscard]] HRESULT MakeName(const TypeEntry& e, IGPName** out) {
    ComPtr<IGPName> n;
    HRESULT hr = CreateAndRun(CLSID_GPName, &n);
    if (FAILED(hr)) return hr;
    // The chain stops at the first setter that fails, with its error in hr; the output is written
    // after the last one has succeeded. The factory passes itself along so that the name refers
    // back to the object that can make the type.
    if (FAILED(hr = n->put_Name(Bstr(e.name).Get())) || FAILED(hr = n->put_DisplayName(Bstr(e.displayName).Get())) ||
        FAILED(hr = n->put_Category(Bstr(kCategory).Get())) || FAILED(hr = n->putref_Factory(this)))
      return hr;
    *out = n.Detach();
    return S_OK;
  }
};

}  // namespace

// The type classes registered here must cover each typeClsid in kTypes, since GetDataType creates
// them by identifier.
KA_HOST_CLASS(CLSID_DERasterDatasetType, DERasterDatasetType)
KA_HOST_CLASS(CLSID_DEFeatureClassType, DEFeatureClassType)
KA_HOST_CLASS(CLSID_DETableType, DETableType)
KA_HOST_CLASS(CLSID_DEFileType, DEFileType)
KA_HOST_CLASS(CLSID_DEFolderType, DEFolderType)
KA_HOST_CLASS(CLSID_GPRasterLayerType, GPRasterLayerType)
KA_HOST_CLASS(CLSID_GPFeatureLayerType, GPFeatureLayerType)
KA_HOST_CLASS(CLSID_FieldType, FieldType)
KA_HOST_CLASS(CLSID_GPDataElementTypeFactory, GPDataElementTypeFactory)

}  // namespace ka::host::data
