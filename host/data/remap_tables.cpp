// Remap tables by path: three workspace kinds on OGR (a folder of CSV
// files, a GeoPackage file, an OpenDocument spreadsheet), the opened table
// read row by row, and the tables they open (the two remap table layouts are read in
// remap_table_rows.cpp). docs/remap_tables.md.
#include <gdal.h>
#include <ogr_api.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "framework/host_layers.h"
#include "framework/remap_services.h"
#include "host/data/data_open.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/remap_records.h"

namespace ka::host::remap {

namespace {

using data::DatasetCloser;
using data::PathState;

// One opened OGR dataset, shared by a workspace and the tables it opened.
using SharedDataset = std::shared_ptr<void>;

// Opens a dataset read-only with the one named driver, so a file of another format gives null
// instead of being read by whichever driver claims it. Ownership passes from the unique pointer to
// a shared one with the same closer; the shared pointer runs that closer itself if its own
// allocation fails, so release() here cannot leak the dataset.
SharedDataset OpenVectorWith(const std::string& path, const char* driver, const char* const* options) {
  const char* drivers[] = {driver, nullptr};
  data::DatasetPtr opened = data::OpenLocal(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options);
  if (!opened) return {};
  return SharedDataset(opened.release(), DatasetCloser());
}

// Features from OGR_L_GetNextFeature belong to the caller and must go back through OGR_F_Destroy,
// not delete.
struct FeatureCloser {
  void operator()(OGRFeatureH f) const {
    if (f) OGR_F_Destroy(f);
  }
};
using FeaturePtr = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureCloser>;

// Maps an OGR column type to the code get_FieldType reports. The subtype narrows it: a plain
// OFTInteger gives Integer, one marked OFSTInt16 gives SmallInteger. Types without a case, such as
// times and lists, are reported as strings, which matches GetValue handing them out as text.
LONG FieldTypeCode(OGRFieldDefnH f) {
  switch (OGR_Fld_GetType(f)) {
    case OFTInteger:
      return OGR_Fld_GetSubType(f) == OFSTInt16 ? GPFieldTypeSmallInteger : GPFieldTypeInteger;
    // 64-bit columns share the code of 32-bit ones, so a reader must look at the VARIANT's own
    // type: GetValue switches to a double for values beyond 32 bits.
    case OFTInteger64:
      return GPFieldTypeInteger;
    case OFTReal:
      return OGR_Fld_GetSubType(f) == OFSTFloat32 ? GPFieldTypeSingle : GPFieldTypeDouble;
    case OFTDate:
    case OFTDateTime:
      return GPFieldTypeDate;
    case OFTBinary:
      return GPFieldTypeBlob;
    default:
      return GPFieldTypeString;
  }
}

bool EndsWithNoCase(std::u16string_view s, std::u16string_view tail) {
  // The size test comes first because the subtraction is unsigned: "csv" against ".csv" would
  // otherwise wrap around. For "a.csv" the compared part starts at 5 - 4 = 1.
  return s.size() >= tail.size() && EqualsNoCase(s.substr(s.size() - tail.size()), tail);
}

// A path text that can name something on disk, as UTF-8.
bool UsablePath(BSTR text, std::u16string* path, std::string* utf8) {
  return data::NormalizePath(View(text), path, utf8);
}

// A table's name is a plain file or layer name: no separators, not "." or "..".
bool UsableName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // A NUL is refused as well, since the name later reaches C string calls that would stop at it
  // and open something other than what was asked for.
  return name.find_first_of(u"/\\") == std::u16string_view::npos && name.find(u'\0') == std::u16string_view::npos;
}

// ---- The opened table ----------------------------------------------------------

class WorkspaceTable : public IWorkspaceTable {
 public:
  using Interfaces = InterfaceList<IWorkspaceTable>;

  // Reads the column list once, so the field methods answer from fields_ without going back to
  // OGR. The layer handle is borrowed from the dataset, which is why the table holds a share of
  // it.
  WorkspaceTable(SharedDataset dataset, OGRLayerH layer, std::u16string name)
      : dataset_(std::move(dataset)), layer_(layer), name_(std::move(name)) {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer_);
    int n = defn ? OGR_FD_GetFieldCount(defn) : 0;
    for (int i = 0; i < n; ++i) {
      OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
      const char* fieldName = f ? OGR_Fld_GetNameRef(f) : "";
      // A column without a definition still gets an entry, nameless and typed as a string.
      // Skipping it would shift later entries, and GetValue relies on a position in fields_ being
      // the OGR field index.
      fields_.push_back({Utf8ToUtf16(fieldName ? fieldName : ""), f ? FieldTypeCode(f) : GPFieldTypeString,
                         f ? OGR_Fld_GetType(f) : OFTString});
    }
    // The read position belongs to the layer, not to this object, so it is rewound here to make
    // the first NextRow return the first row.
    OGR_L_ResetReading(layer_);
  }
  virtual ~WorkspaceTable() = default;

  HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }
  HRESULT get_FieldCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(fields_.size());
    return S_OK;
  }
  HRESULT get_FieldName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // The output is already null at this point, so a bad index leaves no stale pointer with the
    // caller.
    if (!ValidField(index)) return E_INVALIDARG;
    return OutText(fields_[static_cast<std::size_t>(index)].name, name);
  }
  HRESULT get_FieldType(LONG index, LONG* type) override {
    if (!type) return E_POINTER;
    if (!ValidField(index)) return E_INVALIDARG;
    *type = fields_[static_cast<std::size_t>(index)].type;
    return S_OK;
  }
  HRESULT FindField(BSTR name, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    // Names compare without regard to case and the lowest index wins when two columns match. A
    // miss is S_FALSE with -1, which SUCCEEDED() counts as success, so callers must look at the
    // index or at the exact code.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (EqualsNoCase(fields_[i].name, View(name))) {
        *index = static_cast<LONG>(i);
        return S_OK;
      }
    }
    return S_FALSE;
  }
  HRESULT ResetRows() override {
    // The current row is dropped along with the position: after a reset, GetValue fails until
    // NextRow has been called again.
    current_.reset();
    OGR_L_ResetReading(layer_);
    return S_OK;
  }
  HRESULT NextRow() override {
    // Moves to the next row and destroys the previous one. At the end current_ becomes null, so
    // S_FALSE here goes together with E_FAIL from GetValue.
    current_.reset(OGR_L_GetNextFeature(layer_));
    return current_ ? S_OK : S_FALSE;
  }
  HRESULT GetValue(LONG field, VARIANT* value) override {
    if (!value) return E_POINTER;
    // Initialised before the checks, so the caller can clear the VARIANT whatever this returns.
    VariantInit(value);
    if (!ValidField(field)) return E_INVALIDARG;
    if (!current_) return E_FAIL;
    return Guarded([&]() -> HRESULT {
      OGRFeatureH f = current_.get();
      int i = static_cast<int>(field);
      // An unset or null cell is a success with the VARIANT left as VT_EMPTY, which keeps it apart
      // from zero and from an empty text.
      if (!OGR_F_IsFieldSetAndNotNull(f, i)) return S_OK;
      // Chosen by the OGR type, not by the reported code, because that code merges types that need
      // different getters.
      switch (fields_[static_cast<std::size_t>(field)].ogrType) {
        case OFTInteger:
          value->vt = VT_I4;
          value->lVal = OGR_F_GetFieldAsInteger(f, i);
          return S_OK;
        case OFTInteger64: {
          GIntBig big = OGR_F_GetFieldAsInteger64(f, i);
          // Values that fit 32 bits go out as VT_I4, the rest as a double. 2147483647 stays an
          // integer while 3000000000 becomes 3000000000.0; beyond 2^53 the double may round.
          if (big >= INT32_MIN && big <= INT32_MAX) {
            value->vt = VT_I4;
            value->lVal = static_cast<std::int32_t>(big);
          } else {
            value->vt = VT_R8;
            value->dblVal = static_cast<double>(big);
          }
          return S_OK;
        }
        case OFTReal:
          value->vt = VT_R8;
          value->dblVal = OGR_F_GetFieldAsDouble(f, i);
          return S_OK;
        // Dates, binary cells and the remaining types go out in OGR's text form, so a column
        // reported as GPFieldTypeDate still yields a VT_BSTR.
        default: {
          const char* text = OGR_F_GetFieldAsString(f, i);
          std::u16string wide = Utf8ToUtf16(text ? text : "");
          BSTR b = SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
          if (!b) return E_OUTOFMEMORY;
          // The type is set after the allocation has succeeded, so running out of memory leaves
          // the value VT_EMPTY.
          value->vt = VT_BSTR;
          value->bstrVal = b;
          return S_OK;
        }
      }
    });
  }

 private:
  // type is what callers are told; ogrType is what GetValue reads by.
  struct Field {
    std::u16string name;
    LONG type;
    OGRFieldType ogrType;
  };
  bool ValidField(LONG index) const { return index >= 0 && static_cast<std::size_t>(index) < fields_.size(); }

  SharedDataset dataset_;  // keeps the layer alive
  OGRLayerH layer_;
  std::u16string name_;
  std::vector<Field> fields_;
  // Declared last so that it is destroyed first: the row goes while the dataset and its layer
  // still exist.
  FeaturePtr current_;
};

// Gives the caller a table through IUnknown. QueryInterface adds the caller's reference and the
// local pointer drops its own on return, so a failed query destroys the table and its share of the
// dataset.
[[nodiscard]] HRESULT HandOutTable(SharedDataset dataset, OGRLayerH layer, std::u16string name, IUnknown** table) {
  auto made = ComPtr<ComObject<WorkspaceTable>>::Adopt(
      new ComObject<WorkspaceTable>(std::move(dataset), layer, std::move(name)));
  return made->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(table));
}

// ---- Workspaces ------------------------------------------------------------------

class WorkspaceBase : public ITableWorkspace {
 public:
  using Interfaces = InterfaceList<ITableWorkspace>;
  HRESULT get_Path(BSTR* path) override { return OutText(path_, path); }

 protected:
  virtual ~WorkspaceBase() = default;
  std::u16string path_;
  std::string utf8_;
};

// A folder whose CSV files are its tables; a table is named with or without
// its ".csv" extension.
class CsvFolderWorkspace : public WorkspaceBase {
 public:
  CsvFolderWorkspace(std::u16string path, std::string utf8) {
    path_ = std::move(path);
    utf8_ = std::move(utf8);
  }
  // Each call opens the CSV file afresh, so two tables from one folder have separate datasets and
  // read positions, even for the same file.
  HRESULT OpenTable(BSTR name, IUnknown** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    return Guarded([&]() -> HRESULT {
      std::u16string file(View(name));
      if (!UsableName(file)) return E_FAIL;
      // "codes" becomes "codes.csv" while "Codes.CSV" stays as written. The table's get_Name
      // returns this completed form, not the name that was passed in.
      if (!EndsWithNoCase(file, u".csv")) file += u".csv";
      std::string path = utf8_ + "/" + Utf16ToBytes(file);
      // Checked before OGR sees the path, because the CSV driver can also open a whole folder as a
      // dataset.
      if (data::StateOf(path) != PathState::File) return E_FAIL;
      // Every line after the first is a row; empty cells read as empty.
      const char* options[] = {"HEADERS=YES", "EMPTY_STRING_AS_NULL=YES", "AUTODETECT_TYPE=NO", nullptr};
      // With type detection off, OGR does not guess column types from the cells, so a code such as
      // "007" keeps its zeros. Empty cells become nulls, which GetValue returns as VT_EMPTY.
      SharedDataset ds = OpenVectorWith(path, "CSV", options);
      if (!ds) return E_FAIL;
      OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
      if (!layer) return E_FAIL;
      // Moving the shared pointer leaves the dataset where it is, so the layer handle taken above
      // stays valid.
      return HandOutTable(std::move(ds), layer, file, table);
    });
  }
};

// A file holding named tables: a GeoPackage, or a spreadsheet whose sheets
// are the tables.
class FileWorkspace : public WorkspaceBase {
 public:
  FileWorkspace(std::u16string path, std::string utf8, SharedDataset dataset) : dataset_(std::move(dataset)) {
    path_ = std::move(path);
    utf8_ = std::move(utf8);
  }
  HRESULT OpenTable(BSTR name, IUnknown** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    return Guarded([&]() -> HRESULT {
      std::u16string wanted(View(name));
      if (!UsableName(wanted)) return E_FAIL;
      // The layer is looked up in the dataset opened by the factory; nothing is reopened. The
      // handle belongs to that dataset.
      OGRLayerH layer = GDALDatasetGetLayerByName(dataset_.get(), Utf16ToUtf8(wanted).c_str());
      if (!layer) return E_FAIL;
      // The dataset pointer is copied, not moved: the workspace can open further tables, and a
      // table stays usable after the workspace is released.
      return HandOutTable(dataset_, layer, wanted, table);
    });
  }

 private:
  SharedDataset dataset_;
};

template <class Workspace>
[[nodiscard]] HRESULT HandOutWorkspace(ComPtr<ComObject<Workspace>> made, IUnknown** workspace) {
  return made->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(workspace));
}

class CsvFolderWorkspaceFactory : public ITableWorkspaceFactory {
 public:
  using Interfaces = InterfaceList<ITableWorkspaceFactory>;
  virtual ~CsvFolderWorkspaceFactory() = default;
  HRESULT OpenFromPath(BSTR path, IUnknown** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    return Guarded([&]() -> HRESULT {
      std::u16string p;
      std::string utf8;
      // The order matters: UsablePath fills utf8, which StateOf then reads. Only the folder's
      // existence is tested here; its CSV files are looked at when a table is opened.
      if (!UsablePath(path, &p, &utf8) || data::StateOf(utf8) != PathState::Directory) return E_FAIL;
      return HandOutWorkspace(ComPtr<ComObject<CsvFolderWorkspace>>::Adopt(
                                  new ComObject<CsvFolderWorkspace>(std::move(p), std::move(utf8))),
                              workspace);
    });
  }
};

// Opens files of one driver as workspaces of named tables.
template <const char* Driver, const char* const* Options>
class FileWorkspaceFactory : public ITableWorkspaceFactory {
 public:
  using Interfaces = InterfaceList<ITableWorkspaceFactory>;
  virtual ~FileWorkspaceFactory() = default;
  HRESULT OpenFromPath(BSTR path, IUnknown** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    return Guarded([&]() -> HRESULT {
      std::u16string p;
      std::string utf8;
      if (!UsablePath(path, &p, &utf8) || data::StateOf(utf8) != PathState::File) return E_FAIL;
      // The file is opened now, so one that the driver cannot read fails here and not at the first
      // OpenTable.
      SharedDataset ds = OpenVectorWith(utf8, Driver, Options);
      if (!ds) return E_FAIL;
      return HandOutWorkspace(ComPtr<ComObject<FileWorkspace>>::Adopt(
                                  new ComObject<FileWorkspace>(std::move(p), std::move(utf8), std::move(ds))),
                              workspace);
    });
  }
};

// Driver names and option lists are named arrays because a template argument cannot point to a
// string literal.
constexpr char kGpkgDriver[] = "GPKG";
// A list with just its terminator, meaning no open options.
constexpr const char* kGpkgOptions[] = {nullptr};
constexpr char kOdsDriver[] = "ODS";
// The first row of a sheet names its columns; cells keep their own types.
constexpr const char* kOdsOptions[] = {"HEADERS=FORCE", "FIELD_TYPES=AUTO", nullptr};

using GeoPackageWorkspaceFactory = FileWorkspaceFactory<kGpkgDriver, kGpkgOptions>;
using SpreadsheetWorkspaceFactory = FileWorkspaceFactory<kOdsDriver, kOdsOptions>;

}  // namespace

}  // namespace ka::host::remap

KA_HOST_CLASS(CLSID_CsvFolderWorkspaceFactory, ::ka::host::remap::CsvFolderWorkspaceFactory)
KA_HOST_CLASS(CLSID_GeoPackageWorkspaceFactory, ::ka::host::remap::GeoPackageWorkspaceFactory)
KA_HOST_CLASS(CLSID_SpreadsheetWorkspaceFactory, ::ka::host::remap::SpreadsheetWorkspaceFactory)
