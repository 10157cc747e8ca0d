// Work directory, environments, data variables and the common handling of
// every process node: tool attachment, parameters, intermediate variables.
#include <cmath>
#include <limits>

#include "framework/host_model_clsids.h"
#include "interfaces/ka_simple.h"
#include "library/import/host_objects.h"
#include "library/import/pex_import.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::import {

namespace {

constexpr char16_t kWorkspace[] = u"workspace";
constexpr char16_t kScratchWorkspace[] = u"scratchWorkspace";
// ReadSpatialEnvironment stores a derived variable's settings under kCellSize and kExtent, and
// ApplyDerivedEnvironment looks them up again under the same two names, so both sides have to keep
// using these constants.
constexpr char16_t kCellSize[] = u"cellSize";
constexpr char16_t kExtent[] = u"extent";

// An object without the model element interface leaves the string unfilled, so its name comes back
// empty rather than as an error.
std::u16string NameOf(IUnknown* element) {
  Bstr name;
  if (auto e = QueryAs<IGPModelElement>(element)) e->ElementName(name.Out());
  return std::u16string(name.View());
}

// The flag is set for files and left alone for the two work directory folders. An empty result
// means the element could not be made, which SetEnvironment takes as nothing to do.
ComPtr<IGPValue> DataElement(REFCLSID clsid, std::u16string_view path, bool elementFlag) {
  auto edit = MakeHost<IDataElementEdit>(clsid);
  if (!edit) return {};
  edit->put_CatalogPath(InText(path).Get());
  if (elementFlag) edit->put_ElementFlag(VARIANT_TRUE);
  return edit.As<IGPValue>();
}

ComPtr<IGPDataType> DataTypeOf(IGPValue* value) {
  ComPtr<IGPDataType> type;
  if (value) value->get_DataType(type.Put());
  return type;
}

// Integer part of a quotient as a count; 0 where it means nothing.
LONG CountOf(double extent, double cell) {
  // An extent of 1000 with a cell of 30 gives 33.33, truncated to 33 whole cells. The zero test
  // has to come before the division.
  if (cell == 0) return 0;
  double q = std::trunc(extent / cell);
  // Catches infinities and NaN. A NaN would pass both range tests below, as every ordered
  // comparison with it is false, and reach the cast.
  if (!std::isfinite(q)) return 0;
  // Converting a double outside the range of LONG is undefined in C++, so the quotient is clamped
  // first: an extent of 1e12 with a cell of 1 gives 2147483647.
  if (q > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  if (q < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(q);
}

// These tables only feed the report. Their texts have to agree with the starting values in the
// readers: MAXOF here stands for the 1 that ReadSpatialEnvironment gives both type codes before it
// reads anything.
constexpr SettingDefault kSpatialDefaults[] = {
    {Tag::CELLSIZE, u"0"}, {Tag::CELLSIZETYPE, u"MAXOF"}, {Tag::EXTENTTYPE, u"MAXOF"}, {Tag::MDEXTENT, u""}};
constexpr SettingDefault kExtentDefaults[] = {
    {Tag::XMIN, u"0"}, {Tag::YMIN, u"0"}, {Tag::XMAX, u"0"}, {Tag::YMAX, u"0"}};
// TEXT matches ReadField, where a missing type falls through to the string field type.
constexpr SettingDefault kFieldDefaults[] = {{Tag::USERNAME, u""}, {Tag::FIELDNAME, u""}, {Tag::FIELDTYPE, u"TEXT"}};
constexpr SettingDefault kProcessDefaults[] = {{Tag::INPUTLIST, u""}, {Tag::OUTPUTLIST, u""}};

}  // namespace

// ---- Work directory and environments --------------------------------------------------

HRESULT PexImport::ReadWorkDirectory(DocElement element) {
  // Kept as a member because ReadLayer joins it with each layer's file name. It has to be read
  // before the layers are, or their paths are built without this folder.
  workDirectory_ = std::u16string(Text(element).View());
  report_.ModelSetting(u"WORKDIR", PexImportSettingMapped, workDirectory_);
  ComPtr<IGPEnvironmentList> list;
  model_->ModelEnvironments(list.Put());
  // Each environment gets a folder object of its own, so a later change to one value cannot show
  // up in the other.
  auto first = DataElement(CLSID_DEFolder, workDirectory_, false);
  auto second = DataElement(CLSID_DEFolder, workDirectory_, false);
  if (HRESULT hr = SetEnvironment(list.Get(), kWorkspace, first.Get(), false); FAILED(hr)) return hr;
  return SetEnvironment(list.Get(), kScratchWorkspace, second.Get(), false);
}

// Changes an environment the list already has, or adds a new one when create is set. A null value
// counts as success, so callers can pass on the result of a failed creation unchecked; with a
// value to set, a null list is an error.
HRESULT PexImport::SetEnvironment(IGPEnvironmentList* list, const char16_t* name, IGPValue* value, bool create) {
  if (!value) return S_OK;
  if (!list) return E_POINTER;
  InText text(name);
  ComPtr<IGPEnvironment> environment;
  HRESULT hr = list->FindEnvironment(text.Get(), environment.Put());
  if (environment) {
    environment->put_FollowsDefault(VARIANT_FALSE);
    environment->SetEnvironmentValue(value);
    // Putting the environment back makes the change reach the list even if the look-up handed out
    // a copy.
    return list->PutEnvironment(environment.Get());
  }
  // The look-up's own result is returned, so a missing environment is a failure here only if
  // FindEnvironment reported it as one.
  if (!create) return hr;
  environment = MakeHost<IGPEnvironment>(CLSID_GPEnvironment);
  if (!environment) return E_FAIL;
  environment->SetEnvironmentName(text.Get());
  environment->SetEnvironmentValue(value);
  return list->PutEnvironment(environment.Get());
}

// Reads cell size and extent settings into locals first and writes the two environments after the
// walk, so the order of the children does not matter and a repeated setting takes its last value.
// With create set the list may start out empty, as it does for derived data; without it only
// environments already in the list are changed.
HRESULT PexImport::ReadSpatialEnvironment(DocElement element, IGPEnvironmentList* list, bool create,
                                          std::u16string_view path) {
  double cellSize = 0.0;
  LONG cellSizeType = 1;
  LONG extentType = 1;
  ComPtr<IEnvelope> envelope;
  SeenSettings seen;
  for (DocElement child = First(element); child; child = Next(child)) {
    Tag tag = TagOf(child);
    seen.See(tag);
    switch (tag) {
      case Tag::CELLSIZE:
      case Tag::CELLSIZETYPE:
      case Tag::EXTENTTYPE: {
        DocText text = Text(child);
        if (tag == Tag::CELLSIZE) cellSize = ReadDouble(text.View());
        if (tag == Tag::CELLSIZETYPE) cellSizeType = ExtentTypeCode(text.View());
        if (tag == Tag::EXTENTTYPE) extentType = ExtentTypeCode(text.View());
        report_.SettingAt(path, TagName(tag), PexImportSettingMapped, text.View());
        break;
      }
      case Tag::MDEXTENT:
        envelope = ReadExtent(child, ImportReport::Path(path, TagName(tag)));
        break;
      default:
        ReportAsWritten(child, path, PexImportSettingDropped);
        break;
    }
  }
  seen.ReportDefaults(report_, path, kSpatialDefaults);

  // Runs even when the node gave no cell size: the environment then gets size 0 with type 1. A
  // failure to store it returns at once and leaves the extent environment untouched.
  if (auto cell = MakeHost<IGPKaCellSize>(CLSID_GPKaCellSize)) {
    Variant size = Variant::Double(cellSize);
    cell->SetCellSize(cellSizeType, &size);
    if (HRESULT hr = SetEnvironment(list, kCellSize, cell.As<IGPValue>().Get(), create); FAILED(hr)) return hr;
  }
  ComPtr<IGPValue> extentValue;
  if (auto extent = MakeHost<IGPExtentEdit>(CLSID_GPExtent)) {
    // Without an MDEXTENT child the envelope is null and the extent carries its type code with a
    // null object.
    Variant box = Variant::Object(envelope.Get());
    extent->SetExtent(extentType, &box);
    extentValue = extent.As<IGPValue>();
  }
  // When no extent object could be made, extentValue is null and SetEnvironment returns S_OK
  // without changing the list.
  return SetEnvironment(list, kExtent, extentValue.Get(), create);
}

// ---- Data variables ---------------------------------------------------------------------

void PexImport::CreateDataVariable(DocElement node, Tag tag) {
  // The name comes from the NAME child or, failing that, from the node's own tag as written. A
  // NAME that is present but empty still counts and gives an empty name. Process nodes later find
  // the variable by this name through FindVariable, so data nodes have to be converted before the
  // processes that refer to them.
  std::u16string name;
  if (DocElement nameElement = Child(node, Tag::NAME)) {
    name = std::u16string(Text(nameElement).View());
  } else {
    Bstr own;
    reader_->ElementTag(node, own.Out());
    name = std::u16string(own.View());
  }
  auto variable = MakeHost<IGPModelVariable>(CLSID_GPModelVariable);
  if (!variable) return;
  if (auto element = variable.As<IGPModelElement>()) element->SetElementName(InText(name).Get());
  model_->AddElement(variable.Get());
  report_.Result(PexImportResultVariable, name);

  // Which children this kind reads (each through FindChild: the first of a
  // tag counts, any later one is not read).
  auto reads = [tag](Tag t) {
    // Serves only the report walk at the end and has to be kept in step with the branches below: a
    // child they read but this list lacks would be reported as dropped.
    switch (t) {
      case Tag::NAME:
      case Tag::FILENAME:
      case Tag::MDLAYER:
        return true;
      case Tag::MDFIELD:
        return tag == Tag::MDLAYERNODE;
      case Tag::MDDEM:
        return tag == Tag::MDDEMNODE;
      case Tag::MDSPATIALENV:
        return tag == Tag::MDDERIVEDDATA;
      // Not used for conversion. It is listed so that the walk below can report it as ignored
      // documentation instead of as dropped.
      case Tag::MDNODEDOC:
        return tag == Tag::MDDERIVEDDATA;
      default:
        return false;
    }
  };

  if (tag == Tag::MDLAYERNODE) {
    // An empty file name is allowed here, since ReadLayer then uses the layer's own name in its
    // place.
    std::u16string fileName(Text(Child(node, Tag::FILENAME)).View());
    ComPtr<IGPField> field;
    if (DocElement f = Child(node, Tag::MDFIELD)) field = ReadField(f, u"MDFIELD");
    if (DocElement l = Child(node, Tag::MDLAYER)) {
      ComPtr<IGPValue> layer;
      (void)ReadLayer(l, fileName, field.Get(), &layer, u"MDLAYER");  // no layer read: none is set
      if (layer) {
        // The data type is taken from the very value that is set next, so the variable's type and
        // value cannot disagree.
        variable->SetVariableDataType(DataTypeOf(layer.Get()).Get());
        variable->SetVariableValue(layer.Get());
      }
    }
  } else if (tag == Tag::MDDEMNODE) {
    if (DocElement dem = Child(node, Tag::MDDEM)) {
      DocElement file = Child(dem, Tag::FILE);
      DocText path = Text(file);
      // FILE is used as written; unlike a layer's file name it is not joined with the work
      // directory.
      report_.Setting(u"MDDEM/FILE", file ? PexImportSettingMapped : PexImportSettingDefaulted, path.View());
      if (auto element = DataElement(CLSID_DEFile, path.View(), true)) {
        variable->SetVariableDataType(DataTypeOf(element.Get()).Get());
        variable->SetVariableValue(element.Get());
      }
    }
  } else if (tag == Tag::MDDERIVEDDATA) {
    variable->SetDerived(VARIANT_TRUE);
    std::u16string fileName(Text(Child(node, Tag::FILENAME)).View());
    if (DocElement l = Child(node, Tag::MDLAYER)) {
      ComPtr<IGPValue> layer;
      (void)ReadLayer(l, fileName, nullptr, &layer, u"MDLAYER");  // no layer read: none is shown
      ComPtr<IDataElement> shown;
      // A derived variable holds the data element behind the layer, not the layer itself. If the
      // layer gives access to none, the variable stays in the model without type or value.
      if (auto access = layer.As<IGPLayerAccess>()) access->get_DataElement(shown.Put());
      if (auto element = shown.As<IGPValue>()) {
        variable->SetVariableDataType(DataTypeOf(element.Get()).Get());
        variable->SetVariableValue(element.Get());
      }
    }
    if (DocElement env = Child(node, Tag::MDSPATIALENV)) {
      // The new list belongs to this variable alone, hence create is set when reading into it. The
      // model's own environments are not touched; ApplyDerivedEnvironment later brings these
      // settings to the process that has this variable as its output.
      if (auto list = MakeHost<IGPEnvironmentList>(CLSID_GPEnvironmentList)) {
        // A setting that cannot be kept is in the report; the variable keeps
        // what was read.
        (void)ReadSpatialEnvironment(env, list.Get(), true, u"MDSPATIALENV");
        Variant held = Variant::Object(list.Get());
        // The key is read back from the variable instead of taken from name, so it matches the
        // look-up in ApplyDerivedEnvironment, which also uses NameOf, even if the model changed
        // the name when the variable was added.
        derivedEnvironments_->SetProperty(Bstr(NameOf(variable.Get())).Get(), &held);
        derivedStored_ = true;
      }
    }
  }

  // A second walk, for the report alone, skipped when there is no sink. MDFIELD, MDLAYER and
  // MDSPATIALENV fall through the chain without a record of their own, because their readers have
  // already reported the settings inside them.
  if (report_.Active()) {
    SeenSettings seen;
    for (DocElement child = First(node); child; child = Next(child)) {
      Tag t = TagOf(child);
      DocText tagText = WrittenTag(child);
      if (!reads(t)) {
        ReportChild(child, u"", PexImportSettingDropped);
      } else if (seen.Seen(t)) {
        report_.Setting(tagText.View(), PexImportSettingIgnored);
      } else if (t == Tag::NAME || t == Tag::FILENAME) {
        report_.Setting(tagText.View(), PexImportSettingMapped, Text(child).View());
      } else if (t == Tag::MDNODEDOC) {
        report_.Setting(tagText.View(), PexImportSettingIgnored, u"documentation");
      } else if (t == Tag::MDDEM) {
        report_.Setting(tagText.View(), PexImportSettingMapped);
      }
      // Marked only after the tests above; done earlier, the first child of a tag would be taken
      // for a repeat. With two NAME children the first is reported as mapped and the second as
      // ignored.
      seen.See(t);
    }
    if (!seen.Seen(Tag::NAME)) report_.Setting(u"NAME", PexImportSettingDefaulted, name);
    if (tag != Tag::MDDEMNODE && !seen.Seen(Tag::FILENAME)) report_.Setting(u"FILENAME", PexImportSettingDefaulted);
    if (!seen.Seen(tag == Tag::MDDEMNODE ? Tag::MDDEM : Tag::MDLAYER))
      report_.Setting(tag == Tag::MDDEMNODE ? u"MDDEM" : u"MDLAYER", PexImportSettingDefaulted);
  }
}

// Collects the children into a LayerDescription, then builds a raster or feature layer from it.
// Every path returns S_OK, so callers have to test the layer itself: it is empty when the type is
// UNKNOWN or the object could not be made. The file name is taken by value because it may be
// replaced by the layer's name.
HRESULT PexImport::ReadLayer(DocElement element, std::u16string fileName, IGPField* field, ComPtr<IGPValue>* layer,
                             std::u16string_view path) {
  layer->Reset();
  LayerDescription d;
  for (DocElement child = First(element); child; child = Next(child)) {
    Tag tag = TagOf(child);
    std::u16string_view name = TagName(tag);
    switch (tag) {
      case Tag::NAME: {
        d.name = std::u16string(Text(child).View());
        report_.SettingAt(path, name, PexImportSettingMapped, d.name);
        ComPtr<IUnknown> found;
        // One data utilities object serves every layer of the document.
        if (!layers_) layers_ = MakeHost<IGPLayerLookup>(CLSID_GPUtilities);
        // The look-up happens as soon as NAME is reached. A match ends the walk there, and neither
        // the file name nor the field passed in has any effect on the layer returned.
        if (IGPLayerLookup* lookup = layers_.Get()) lookup->FindLayer(InText(d.name).Get(), 0, found.Put());
        if (auto value = found.As<IGPValue>()) {
          // A layer of the open map stands for the description.
          if (report_.Active()) {
            for (DocElement rest = Next(child); rest; rest = Next(rest))
              ReportAsWritten(rest, path, PexImportSettingIgnored, u"map layer found");
          }
          *layer = value;
          return S_OK;
        }
        break;
      }
      case Tag::LAYERTYPE:
        d.type = std::u16string(Text(child).View());
        report_.SettingAt(path, name, PexImportSettingMapped, d.type);
        break;
      case Tag::CELLSIZE: {
        DocText text = Text(child);
        d.cellSize = ReadLong(text.View());
        report_.SettingAt(path, name, PexImportSettingMapped, text.View());
        break;
      }
      case Tag::DERIVED: {
        DocText text = Text(child);
        d.derived = ReadBool(text.View());
        report_.SettingAt(path, name, PexImportSettingMapped, text.View());
        break;
      }
      case Tag::MDEXTENT:
        d.envelope = ReadExtent(child, ImportReport::Path(path, name));
        break;
      case Tag::MDFIELDLIST:
        d.fields = ReadFieldList(child, ImportReport::Path(path, name));
        break;
      case Tag::MAPUNITSTYPE:
        // Read by the process nodes that take this data as input.
        report_.SettingAt(path, name, PexImportSettingMapped, Text(child).View());
        break;
      default:
        ReportAsWritten(child, path, PexImportSettingDropped);
        break;
    }
  }
  // For a layer that is not derived, the node's single MDFIELD replaces whatever MDFIELDLIST gave.
  // A derived layer keeps its list, and this has to wait until the walk has settled the derived
  // flag.
  if (!d.derived && field) {
    d.fields = MakeHost<IFields>(CLSID_Fields);
    if (d.fields) d.fields->AddField(field);
  }
  // The fallback has to precede the join. With work directory C:/work, no file name and the layer
  // name roads, the path becomes C:/work/roads; a file name starting with a slash is used alone.
  if (fileName.empty()) fileName = d.name;
  d.path = JoinPath(workDirectory_, fileName);
  // Only the written word UNKNOWN stops here. A missing type equals no keyword, so it goes on to
  // ReadFeatureLayer and ends up as polygons.
  if (IsKeyword(d.type, u"UNKNOWN")) return S_OK;
  if (IsKeyword(d.type, u"INTEGERGRID") || IsKeyword(d.type, u"FLOATGRID")) {
    *layer = ReadRasterLayer(d);
  } else {
    *layer = ReadFeatureLayer(d);
  }
  return S_OK;
}

ComPtr<IGPValue> PexImport::ReadFeatureLayer(const LayerDescription& d) {
  auto layer = MakeHost<IGPLayerEdit>(CLSID_GPFeatureLayer);
  if (!layer) return {};
  layer->put_LayerName(InText(d.name).Get());
  if (auto element = MakeHost<IDataElementEdit>(CLSID_DEFeatureClass)) {
    element->put_CatalogPath(InText(d.path).Get());
    element->put_ElementFlag(VARIANT_TRUE);
    // Polygon is the fallback for any type other than LINE and POINT, the empty one included.
    LONG geometry = IsKeyword(d.type, u"LINE")    ? GPGeometryPolyline
                    : IsKeyword(d.type, u"POINT") ? GPGeometryPoint
                                                  : GPGeometryPolygon;
    if (auto fc = element.As<IDEFeatureClassEdit>()) fc->put_GeometryCode(geometry);
    if (auto geo = element.As<IDEGeoDataset>(); geo && d.envelope) geo->put_Extent(d.envelope.Get());
    if (d.fields) element->putref_Fields(d.fields.Get());
    // The element is attached after its path, geometry, extent and fields are set, for the same
    // reason as in ReadRasterLayer.
    if (auto access = layer.As<IGPLayerAccess>()) access->putref_DataElement(element.As<IDataElement>().Get());
  }
  return layer.As<IGPValue>();
}

// Describes a grid as a dataset with one child band, both under the same path. The band is filled
// first, then placed in the dataset's child array, and the dataset is given to the layer at the
// end. If the band cannot be made the dataset gets an empty array, and if the dataset cannot, the
// layer is returned without a data element.
ComPtr<IGPValue> PexImport::ReadRasterLayer(const LayerDescription& d) {
  auto layer = MakeHost<IGPLayerEdit>(CLSID_GPRasterLayer);
  if (!layer) return {};
  layer->put_LayerName(InText(d.name).Get());
  auto dataset = MakeHost<IDataElementEdit>(CLSID_DERasterDataset);
  auto band = MakeHost<IDataElementEdit>(CLSID_DERasterBand);
  InText path(d.path);
  if (band) {
    band->put_CatalogPath(path.Get());
    band->put_ElementFlag(VARIANT_TRUE);
    if (auto b = band.As<IDERasterBandEdit>()) {
      // ReadLayer sends only INTEGERGRID and FLOATGRID here, so whatever is not FLOATGRID is an
      // integer grid.
      b->put_IntegerValued(IsKeyword(d.type, u"FLOATGRID") ? VARIANT_FALSE : VARIANT_TRUE);
      double cell = static_cast<double>(d.cellSize);
      b->put_CellSize(cell, cell);
      // Both stay 0 without an envelope, which makes both counts 0 as well.
      double width = 0, height = 0;
      if (d.envelope) {
        d.envelope->get_Width(&width);
        d.envelope->get_Height(&height);
      }
      // A cell size of 0 gives no counts rather than a division by zero.
      b->put_ColumnCount(CountOf(width, cell));
      b->put_RowCount(CountOf(height, cell));
    }
    if (d.fields) band->putref_Fields(d.fields.Get());
    if (auto geo = band.As<IDEGeoDataset>(); geo && d.envelope) geo->put_Extent(d.envelope.Get());
  }
  if (dataset) {
    dataset->put_CatalogPath(path.Get());
    dataset->put_ElementFlag(VARIANT_TRUE);
    dataset->put_DatasetFlag(VARIANT_TRUE);
    if (auto children = MakeHost<IArray>(CLSID_Array)) {
      if (band) children->Add(band.Get());
      dataset->putref_Children(children.Get());
    }
    if (auto r = dataset.As<IDERasterDatasetEdit>()) {
      r->put_IntegerProperty(1);
      r->put_Format(InText(u"GRID").Get());
    }
    if (auto geo = dataset.As<IDEGeoDataset>(); geo && d.envelope) geo->put_Extent(d.envelope.Get());
    // Shown last, once complete, so that a layer that copies what it is
    // given sees the whole description.
    if (auto access = layer.As<IGPLayerAccess>()) access->putref_DataElement(dataset.As<IDataElement>().Get());
  }
  return layer.As<IGPValue>();
}

ComPtr<IGPField> PexImport::ReadField(DocElement element, std::u16string_view path) {
  // The field is made before anything is read, since the way its settings are reported depends on
  // whether there is an object to carry them.
  auto field = MakeHost<IGPField>(CLSID_Field);
  if (!field) {
    // No field can be made here (the host's data module is not there): its
    // settings are carried into nothing, and the report says so rather
    // than leave them out.
    for (DocElement child = First(element); child; child = Next(child))
      ReportAsWritten(child, path, PexImportSettingDropped);
    return {};
  }
  std::u16string alias, name, type;
  SeenSettings seen;
  for (DocElement child = First(element); child; child = Next(child)) {
    Tag tag = TagOf(child);
    std::u16string* target = tag == Tag::USERNAME    ? &alias
                             : tag == Tag::FIELDNAME ? &name
                             : tag == Tag::FIELDTYPE ? &type
                                                     : nullptr;
    if (target) {
      *target = std::u16string(Text(child).View());
      seen.See(tag);
      report_.SettingAt(path, TagName(tag), PexImportSettingMapped, *target);
    } else {
      ReportAsWritten(child, path, PexImportSettingDropped);
    }
  }
  // A process input whose data node has no MDFIELD arrives here without an element. A field with
  // empty names and string type is still returned, but no defaults are reported for a node that
  // does not exist.
  if (element) seen.ReportDefaults(report_, path, kFieldDefaults);
  LONG code = IsKeyword(type, u"INTEGER") ? GPFieldTypeInteger
              : IsKeyword(type, u"FLOAT") ? GPFieldTypeDouble
              : IsKeyword(type, u"DATE")  ? GPFieldTypeDate
                                          : GPFieldTypeString;
  field->put_Name(InText(name).Get());
  field->put_AliasName(InText(alias).Get());
  field->put_Type(code);
  return field;
}

// Takes each child as a field whatever its tag is.
ComPtr<IFields> PexImport::ReadFieldList(DocElement element, std::u16string_view path) {
  auto fields = MakeHost<IFields>(CLSID_Fields);
  for (DocElement child = First(element); child; child = Next(child)) {
    Bstr t;
    // The tag text is needed only for the report path, so the call is saved when no report is
    // kept.
    if (report_.Active()) reader_->ElementTag(child, t.Out());
    auto field = ReadField(child, ImportReport::Path(path, t.View()));
    // Children are read even if the collection could not be made, so that their settings still
    // reach the report.
    if (fields && field) fields->AddField(field.Get());
  }
  return fields;
}

// Coordinates are read and reported even when no envelope could be made; the caller then gets an
// empty pointer. A missing coordinate counts as 0.
ComPtr<IEnvelope> PexImport::ReadExtent(DocElement element, std::u16string_view path) {
  auto envelope = MakeHost<IEnvelope>(CLSID_Envelope);
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  SeenSettings seen;
  for (DocElement child = First(element); child; child = Next(child)) {
    Tag tag = TagOf(child);
    double* target = tag == Tag::XMIN   ? &xmin
                     : tag == Tag::YMIN ? &ymin
                     : tag == Tag::XMAX ? &xmax
                     : tag == Tag::YMAX ? &ymax
                                        : nullptr;
    if (target) {
      DocText text = Text(child);
      *target = ReadDouble(text.View());
      seen.See(tag);
      report_.SettingAt(path, TagName(tag), PexImportSettingMapped, text.View());
    } else {
      ReportAsWritten(child, path, PexImportSettingDropped);
    }
  }
  seen.ReportDefaults(report_, path, kExtentDefaults);
  // The four values are set together after the walk, so the order of the corners in the document
  // does not matter.
  if (envelope) envelope->PutCoords(xmin, ymin, xmax, ymax);
  return envelope;
}

LONG PexImport::ReadMapUnits(DocElement node) {
  DocElement layer = Child(node, Tag::MDLAYER);
  DocElement units = Child(layer, Tag::MAPUNITSTYPE);
  // A data node without a layer or without units gives 0, the same code as the word Unknown. Feet
  // gives 3.
  if (!layer || !units) return 0;
  LONG code = 0;
  (void)UnitsCode(Text(units).View(), &code);  // an unknown word is code 0, unknown units
  return code;
}

// ---- Process nodes -------------------------------------------------------------------------

ComPtr<IGPModelVariable> PexImport::FindVariable(std::u16string_view name) {
  ComPtr<IUnknown> element;
  // The result of the call is not looked at: an unknown name, or an element that is not a
  // variable, gives an empty pointer, and callers have to allow for that.
  model_->FindModelElement(InText(name).Get(), element.Put());
  return element.As<IGPModelVariable>();
}

ComPtr<IGPModelProcess> PexImport::NewProcess() { return MakeHost<IGPModelProcess>(CLSID_GPModelProcess); }

HRESULT PexImport::ConvertProcessNode(DocElement node, Tag tag) {
  // The record gathers what the children say about input, output, field and units. Derived
  // settings are applied once the output is known, and then the builder for the node's kind takes
  // over with the filled record.
  NodeRecord r;
  r.process = NewProcess();
  bool overlay = tag == Tag::MDWEIGHTEDOVERLAY || tag == Tag::MDADDITIVEOVERLAY;
  // Kinds whose builders read further children report those themselves.
  bool hasSettings = tag == Tag::MDINTERPOLATION || tag == Tag::MDSLOPE || tag == Tag::MDASPECT ||
                     tag == Tag::MDCONTOUR || tag == Tag::MDRECLASS || tag == Tag::MDBUFFER || overlay;
  // A new kind has to be added here or to hasSettings as well as to the switch below; otherwise
  // its lists are reported as dropped although a builder runs.
  bool known = hasSettings || tag == Tag::MDDATACONVERSION || tag == Tag::MDDEMCONVERSION || tag == Tag::MDHILLSHADE;
  // The walk still goes on, so that the children are reported too. The switch has no builder for
  // such a kind, and its process is not added to the model here.
  if (!known) report_.Setting(u"", PexImportSettingDropped, u"unknown node kind");

  HRESULT last = S_OK;
  SeenSettings seen;
  for (DocElement child = First(node); child; child = Next(child)) {
    HRESULT tagStatus = S_OK;
    Tag childTag = TagOf(child, &tagStatus);
    // Overwritten for each child and returned only for an unknown kind; the other kinds return
    // their builder's result.
    last = tagStatus;
    if (childTag == Tag::INPUTLIST) {
      DocText text = Text(child, &last);
      seen.See(childTag);
      report_.Setting(u"INPUTLIST", known ? PexImportSettingMapped : PexImportSettingDropped, text.View());
      // An overlay's input text goes to ReadOverlayInputs. For other kinds the whole text is one
      // name, used twice: for the variable in the model and for the data node that supplies field
      // and map units.
      if (overlay) {
        last = ReadOverlayInputs(text.View(), &r);
      } else {
        r.input = FindVariable(text.View());
        DocElement dataNode = FindDataNode(text.View());
        r.field = ReadField(Child(dataNode, Tag::MDFIELD), u"INPUTLIST/MDFIELD");
        r.mapUnits = ReadMapUnits(dataNode);
      }
    } else if (childTag == Tag::OUTPUTLIST) {
      DocText text = Text(child, &last);
      seen.See(childTag);
      report_.Setting(u"OUTPUTLIST", known ? PexImportSettingMapped : PexImportSettingDropped, text.View());
      r.output = FindVariable(text.View());
    } else if (!hasSettings || !known) {
      ReportChild(child, u"", PexImportSettingDropped);
    }
  }
  // Lists are marked as seen in the walk above, so only those absent from the node are reported as
  // defaulted.
  if (known) seen.ReportDefaults(report_, u"", kProcessDefaults);
  // The walk goes on past a process whose derived settings cannot be applied:
  // it keeps the model's.
  (void)ApplyDerivedEnvironment(r.process.Get(), r.output.Get());

  switch (tag) {
    case Tag::MDDATACONVERSION:
      return BuildDataConversion(r);
    case Tag::MDDEMCONVERSION:
      return BuildDemConversion(r);
    case Tag::MDINTERPOLATION:
      return BuildInterpolation(node, r);
    case Tag::MDSLOPE:
      return BuildSlope(node, r);
    case Tag::MDASPECT:
      return BuildAspect(node, r);
    case Tag::MDHILLSHADE:
      return BuildHillshade(r);
    case Tag::MDCONTOUR:
      return BuildContour(node, r);
    case Tag::MDRECLASS:
      return BuildReclass(node, r);
    case Tag::MDBUFFER:
      return BuildBuffer(node, r);
    case Tag::MDADDITIVEOVERLAY:
      return ConvertAdditiveOverlay(node, r);
    case Tag::MDWEIGHTEDOVERLAY:
      return ConvertWeightedOverlay(node, r);
    default:
      return last;
  }
}

// Gives a process the cell size and extent stored for its output variable. S_FALSE means there was
// nothing to apply or nowhere to put it, and the process is left unchanged.
HRESULT PexImport::ApplyDerivedEnvironment(IGPModelProcess* process, IGPModelVariable* output) {
  if (!process || !output) return S_FALSE;
  // Most documents give no derived data an environment of its own: then
  // there is nothing to look up.
  if (!derivedStored_) return S_FALSE;
  Variant held;
  HRESULT hr = derivedEnvironments_->GetProperty(InText(NameOf(output)).Get(), &held);
  if (FAILED(hr)) return hr;
  // IDispatch derives from IUnknown, so punkVal can be read for either type. An empty variant or a
  // null object means nothing was stored under this name.
  if ((held.vt != VT_UNKNOWN && held.vt != VT_DISPATCH) || !held.punkVal) return S_FALSE;
  auto stored = QueryAs<IGPEnvironmentList>(held.punkVal);
  if (!stored) return S_FALSE;
  ComPtr<IGPEnvironmentList> own;
  process->ProcessEnvironments(own.Put());
  if (!own) return S_FALSE;
  ComPtr<IGPEnvironmentList> modelList;
  model_->ModelEnvironments(modelList.Put());
  // The model's environments are copied first and the derived ones put over them. In the other
  // order the copy could overwrite the derived values.
  if (modelList) own->CopyEnvironmentsFrom(modelList.Get());
  for (const char16_t* name : {kCellSize, kExtent}) {
    ComPtr<IGPEnvironment> environment;
    stored->FindEnvironment(InText(name).Get(), environment.Put());
    // A setting the derived data does not have keeps the value copied from the model.
    if (!environment) continue;
    ComPtr<IGPValue> value;
    environment->EnvironmentValue(value.Put());
    if (FAILED(hr = SetEnvironment(own.Get(), name, value.Get(), false))) return hr;
  }
  return S_OK;
}

HRESULT PexImport::AddTool(IGPModelProcess* process, const char16_t* toolName) {
  if (!process) return E_FAIL;
  ComPtr<IGPTool> tool;
  HRESULT hr = tools_->FindTool(InText(toolName).Get(), tool.Put());
  if (FAILED(hr)) return hr;
  // A look-up can succeed and still give no tool; that is made a failure so that the caller does
  // not go on to set parameters on a process without one.
  if (!tool) {
    report_.Setting(u"", PexImportSettingDropped, std::u16string(u"unknown tool ") + toolName);
    return E_FAIL;
  }
  // The result is kept until the end: the process is added to the model and reported in either
  // case, and the caller learns from the return value whether the tool was attached.
  hr = process->SetProcessTool(tool.Get());
  model_->AddElement(process);
  // The name is read after AddElement, so the report shows the one the process has in the model.
  report_.Result(PexImportResultProcess, NameOf(process));
  report_.Result(PexImportResultTool, toolName);
  return hr;
}

// Gives the caller no sign of an ordinary failure: a missing process, parameter list or index
// leaves things as they are. Each call's result goes through ThrowIfOutOfMemory, so that a memory
// shortage is not lost among them.
void PexImport::SetToolParameter(IGPModelProcess* process, LONG index, IUnknown* value, bool altered) {
  if (!process) return;
  ComPtr<IGPProcessParameters> parameters;
  skel::ThrowIfOutOfMemory(process->ProcessParameters(parameters.Put()));
  if (!parameters) return;
  ComPtr<IGPProcessParameter> parameter;
  skel::ThrowIfOutOfMemory(parameters->ParameterAt(index, parameter.Put()));
  if (!parameter) return;
  skel::ThrowIfOutOfMemory(parameter->SetParameterValue(QueryAs<IGPValue>(value).Get()));
  if (altered) skel::ThrowIfOutOfMemory(parameter->SetAltered(VARIANT_TRUE));
}

// Empty when the process, its parameters or the one at this index is missing, or when the
// parameter holds no value.
ComPtr<IGPValue> PexImport::GetToolParameter(IGPModelProcess* process, LONG index) {
  ComPtr<IGPValue> value;
  if (!process) return value;
  ComPtr<IGPProcessParameters> parameters;
  process->ProcessParameters(parameters.Put());
  if (!parameters) return value;
  ComPtr<IGPProcessParameter> parameter;
  parameters->ParameterAt(index, parameter.Put());
  if (parameter) parameter->ParameterValue(value.Put());
  return value;
}

// Puts a new derived variable, named like the given one, into a tool parameter, with a numbered
// path taken from the given variable's text. For C:/data/hillshade_out.tif and number 2, the base
// is cut from 13 to 12 characters to make room for the digit, which gives
// C:/data/hillshade_ou2.tif.
ComPtr<IGPModelVariable> PexImport::CreateIntermediateVariable(IGPModelProcess* process, LONG index,
                                                               IGPModelVariable* variable, LONG number) {
  std::u16string name = NameOf(variable);
  Bstr text;
  if (auto v = QueryAs<IGPValue>(variable)) v->GetAsText(text.Out());
  // Has to be fetched before the new variable is set as the parameter below, because from then on
  // the parameter holds the variable instead of the tool's own value.
  ComPtr<IGPValue> value = GetToolParameter(process, index);
  std::u16string path = MakeIntermediatePath(text.View(), number);
  if (value) {
    ComPtr<IGPMessage> dropped;
    // The host requires somewhere to put a message; it is released unread, and a path the value
    // refuses does not stop the variable from being made.
    value->SetAsText(InText(path).Get(), dropped.Put());
  }
  auto created = MakeHost<IGPModelVariable>(CLSID_GPModelVariable);
  if (!created) return created;
  if (auto element = created.As<IGPModelElement>()) element->SetElementName(InText(name).Get());
  model_->AddElement(created.Get());
  created->SetDerived(VARIANT_TRUE);
  created->SetVariableDataType(DataTypeOf(value.Get()).Get());
  // The variable takes over the value fetched from the parameter, with the new path already in it.
  // If the parameter had none, the variable is still made and linked, without a value.
  created->SetVariableValue(value.Get());
  SetToolParameter(process, index, created.Get(), true);
  report_.Result(PexImportResultVariable, name + u" (" + path + u")");
  return created;
}

}  // namespace ka::import
