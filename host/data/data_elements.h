// Data elements of the host stand-in: what a path names, described through
// GDAL/OGR, and the value objects that hold such a description. Part of
// the data module (host/data_module.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/data_services.h"
#include "framework/host_layers.h"
#include "framework/model_services.h"
#include "host/data/data_open.h"

namespace ka::host::data {

struct FieldInfo {
  std::u16string name;
  LONG type = GPFieldTypeString;
};

// A raster's coordinate system, read from its file when it is first asked
// for: building one (for an EPSG code, through PROJ's database) costs many
// times what the rest of a description does, and most who describe a
// raster never ask. The copies of a description share one, so that the
// file is read at most once, by whoever asks first, from any thread.
class DeferredSpatialReference {
 public:
  explicit DeferredSpatialReference(std::string path) : path_(std::move(path)) {}
  // S_OK and the reference (null when the file has none), kept for every
  // later question; E_FAIL, asked again next time, while the file does not
  // open as a raster (it is gone, as for an element whose dataset is gone).
  [[nodiscard]] HRESULT Get(ComPtr<ISpatialReference>* out);

 private:
  const std::string path_;  // UTF-8, as described
  std::mutex mutex_;
  bool read_ = false;
  ComPtr<ISpatialReference> sr_;
};

// Everything a data element reads once, when it is given its path (a
// raster's coordinate system when first asked for).
struct Description {
  DataElementKind kind = DataElementUnknown;
  std::u16string path;  // the text given, surrounding blanks dropped
  std::u16string name;  // last component of the path
  bool hasExtent = false;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  ComPtr<ISpatialReference> sr;                          // null: the unknown coordinate system, unless deferred
  std::shared_ptr<DeferredSpatialReference> deferredSr;  // set: `sr` is read when asked for
  double cellWidth = 0, cellHeight = 0;
  LONG bandCount = 0;
  std::vector<FieldInfo> fields;
  // A raster's first band as read with the rest (the same open): its cell
  // type and its attribute table's columns, with the file's identity then,
  // so that a field looked up later needs no second open while the file
  // is unchanged.
  struct FirstBand {
    bool read = false;
    std::string openedPath;  // UTF-8, as opened
    bool present = false;
    int cellType = 0;  // GDALDataType
    struct Column {
      std::string name;  // UTF-8, as GDAL names it
      int type = 0;      // GDALRATFieldType
    };
    std::vector<Column> columns;
  };
  using FileStamp = FileIdentity;
  FileStamp stamp;
  struct BandRead {
    FirstBand firstBand;
    // The other files GDAL read the raster from (its side files, and the
    // side file of its own metadata whether it was there or not), with
    // their identities then.
    std::vector<std::pair<std::string, FileStamp>> sideStamps;
  };
  // Never changed once read: the copies of a description share it.
  std::shared_ptr<const BandRead> band;
  // What a model tells an element it describes without reading the disk
  // (IDataElementEdit and the kind's edit interface).
  struct Told {
    bool elementFlag = false;
    bool datasetFlag = false;
    LONG geometryCode = 0;
    std::u16string format;
    LONG integerProperty = 0;
    ComPtr<IArray> children;
    ComPtr<IFields> fields;
  } told;
};

// The spatial reference of a description (null: none), read now when it
// was deferred.
[[nodiscard]] HRESULT SpatialReferenceOf(const Description& d, ComPtr<ISpatialReference>* out);

// Describes what a path names as the wanted kind. DataElementUnknown takes
// the first kind that fits, in this order: folder, raster dataset, feature
// class or table, file. E_FAIL when nothing of that kind is there (and for
// every unusable path text).
[[nodiscard]] HRESULT DescribePath(std::u16string_view text, DataElementKind wanted, Description* out);

// A new data element value of the description's kind, holding it.
[[nodiscard]] HRESULT MakeElement(Description description, IDataElement** out);

// The identity of the file at a path now (not known for anything but a
// regular file).
Description::FileStamp StampOf(const std::string& path);

// DescribePath, then MakeElement.
[[nodiscard]] HRESULT MakeElementFromPath(std::u16string_view text, DataElementKind wanted, IDataElement** out);

// The data element an object stands for: the object itself when it is one,
// otherwise what the host's utilities decode from it as a value.
// E_INVALIDARG for an object that is neither; E_FAIL when nothing decodes.
[[nodiscard]] HRESULT ElementOf(IUnknown* object, ComPtr<IDataElement>* element);

// Answered by the host's own data elements: a copy of what they hold.
struct IDataElementState : IUnknown {
  KA_IID("BD2E1F12-5CF0-4A0F-A7E6-F81B635E349F");
  // The element's kind is answered even when it is empty; `described` is
  // false for an element whose path could not be read (a dataset that was
  // removed since the element was saved).
  virtual HRESULT CopyState(Description* out, bool* empty, bool* described) = 0;
};

}  // namespace ka::host::data
