// One builder per kind of legacy process node (the overlays are in
// overlay_conversion.cpp), the Reclassify chain, reclass tables as remap
// values, and distances between units.
#include "framework/host_model_clsids.h"
#include "framework/remap_services.h"
#include "library/import/host_objects.h"
#include "library/import/library_values.h"
#include "library/import/pex_import.h"

namespace ka::import {

namespace {

// ReadReclassTable compares the field type with this to choose between a text and a number remap.
constexpr LONG kTextFieldType = GPFieldTypeString;

LONG FieldType(IGPField* field) {
  // Without an input there is no field type: number tables are the natural
  // reading then.
  LONG type = GPFieldTypeDouble;
  if (field) field->get_Type(&type);
  return type;
}

// These tables serve the report only: VisitSettings passes them on for settings that did not
// occur. The values a tool really gets come from the local variables of the builders, so a default
// changed here must be changed there as well, and the other way round.
constexpr SettingDefault kInterpolationDefaults[] = {{Tag::INTERPOLATIONTYPE, u""}};
constexpr SettingDefault kIdwDefaults[] = {{Tag::RADIUSTYPE, u"VARIABLE"},
                                           {Tag::RADIUS, u"100"},
                                           {Tag::MAXIMUMRADIUS, u"0"},
                                           {Tag::USEMAXIMUMRADIUS, u"FALSE"},
                                           {Tag::NUMBEROFPOINTS, u"12"},
                                           {Tag::MINIMUMNUMBEROFPOINTS, u"0"},
                                           {Tag::POWER, u"1"},
                                           {Tag::BARRIER, u"FALSE"},
                                           {Tag::CONVERTUNITS, u"FALSE"},
                                           {Tag::UNITSTYPE, u"Unknown"}};
constexpr SettingDefault kSplineDefaults[] = {
    {Tag::SPLINETYPE, u"REGULARIZED"}, {Tag::NUMBERNEIGHBORS, u"12"}, {Tag::WEIGHT, u"0.1"}};
constexpr SettingDefault kSlopeDefaults[] = {{Tag::SLOPETYPE, u"DEGREES"},
                                             {Tag::LAYERTYPE, u"FLOATGRID"},
                                             {Tag::ZFACTOR, u"1"},
                                             {Tag::CONVERTUNITS, u"FALSE"},
                                             {Tag::UNITSTYPE, u"Unknown"}};
constexpr SettingDefault kAspectDefaults[] = {{Tag::LAYERTYPE, u"FLOATGRID"}};
constexpr SettingDefault kContourDefaults[] = {{Tag::CONTOURINTERVAL, u"100"}, {Tag::BASECONTOUR, u"0"}};
constexpr SettingDefault kReclassDefaults[] = {{Tag::MDRECLASSTABLE, u""}};
constexpr SettingDefault kBufferDefaults[] = {
    {Tag::MDRECLASSTABLE, u""}, {Tag::CONVERTUNITS, u"FALSE"}, {Tag::UNITSTYPE, u"Unknown"}};
constexpr SettingDefault kReclassTableDefaults[] = {{Tag::RECLASSTYPE, u"RANGE"}};
constexpr SettingDefault kNumberBreakDefaults[] = {
    {Tag::MIN, u"0"}, {Tag::MAX, u"0"}, {Tag::INVALUE, u"0"}, {Tag::OUTVALUE, u"0"}};
constexpr SettingDefault kTextBreakDefaults[] = {{Tag::INVALUE, u""}, {Tag::OUTVALUE, u"0"}};

// Settings handled by ConvertProcessNode itself.
bool IsNodeLink(Tag tag) { return tag == Tag::INPUTLIST || tag == Tag::OUTPUTLIST; }

}  // namespace

// ---- Kinds without settings --------------------------------------------------------

// The input, its field and the output at the first three positions, as the
// conversion and interpolation tools take them.
void PexImport::SetInputFieldOutput(const NodeRecord& r) {
  // BuildIdw and BuildSpline add their own values from position 4 on. Position 3 is set neither
  // here nor by them.
  SetToolParameter(r.process.Get(), 0, r.input.Get(), false);
  SetToolParameter(r.process.Get(), 1, r.field.Get(), true);
  SetToolParameter(r.process.Get(), 2, r.output.Get(), true);
}

// The tool has to be on the process before parameters can be set, so a failing AddTool ends the
// builder at once. SetToolParameter answers nothing, which makes the status of AddTool the status
// of the node. The other builders follow the same pattern.
HRESULT PexImport::BuildDataConversion(const NodeRecord& r) {
  HRESULT hr = AddTool(r.process.Get(), u"FeatureToRaster_conversion");
  if (FAILED(hr)) return hr;
  SetInputFieldOutput(r);
  return hr;
}

// This tool takes no field, so the output stands at position 1 and SetInputFieldOutput does not
// fit.
HRESULT PexImport::BuildDemConversion(const NodeRecord& r) {
  HRESULT hr = AddTool(r.process.Get(), u"DEMToRaster_conversion");
  if (FAILED(hr)) return hr;
  SetToolParameter(r.process.Get(), 0, r.input.Get(), false);
  SetToolParameter(r.process.Get(), 1, r.output.Get(), true);
  return hr;
}

// Gets no node element, so no settings are read and the tool receives just its input and output.
HRESULT PexImport::BuildHillshade(const NodeRecord& r) {
  HRESULT hr = AddTool(r.process.Get(), u"HillShade_ka");
  if (FAILED(hr)) return hr;
  SetToolParameter(r.process.Get(), 0, r.input.Get(), false);
  SetToolParameter(r.process.Get(), 1, r.output.Get(), true);
  return hr;
}

// ---- Interpolation -------------------------------------------------------------------

HRESULT PexImport::BuildInterpolation(DocElement node, const NodeRecord& r) {
  // The type decides which settings element builds the tool, and it is tested as each element is
  // met, so INTERPOLATIONTYPE has to come first. With type IDW followed by MDSPLINE and MDIDW, the
  // spline element is reported ignored and BuildIdw runs. If no element matches the type, no tool
  // is added and the status stays S_OK.
  HRESULT status = S_OK;
  std::u16string type;
  VisitSettings(node, u"", kInterpolationDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::INTERPOLATIONTYPE:
        type = std::u16string(Text(child).View());
        return PexImportSettingMapped;
      case Tag::MDIDW:
        if (!IsKeyword(type, u"IDW")) {
          // Reported here so that the tag appears as written. The answer -1 keeps VisitSettings
          // from reporting the child a second time, yet still marks the tag as seen.
          ReportChild(child, u"", PexImportSettingIgnored);
          return -1;
        }
        status = BuildIdw(child, r);
        return -1;
      case Tag::MDSPLINE:
        if (!IsKeyword(type, u"SPLINE")) {
          ReportChild(child, u"", PexImportSettingIgnored);
          return -1;
        }
        status = BuildSpline(child, r);
        return -1;
      default:
        return IsNodeLink(tag) ? -1 : 0;
    }
  });
  return status;
}

// Collects all settings first and sets the parameters afterwards, because the radius value depends
// on up to six of them and the unit settings may follow the distances they apply to.
HRESULT PexImport::BuildIdw(DocElement element, const NodeRecord& r) {
  HRESULT hr = AddTool(r.process.Get(), u"IDW_ka");
  if (FAILED(hr)) return hr;
  std::u16string radiusType = u"VARIABLE";
  double radius = 100.0;
  double maximumRadius = 0.0;
  bool useMaximum = false;
  LONG points = 12;
  LONG minimumPoints = 0;
  double power = 1.0;
  bool barrier = false;
  bool convertUnits = false;
  LONG units = 0;
  ComPtr<IGPValue> barrierLayer;
  VisitSettings(element, u"MDIDW", kIdwDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::RADIUSTYPE:
        radiusType = std::u16string(Text(child).View());
        break;
      case Tag::RADIUS:
        radius = ReadDouble(Text(child).View());
        break;
      case Tag::MAXIMUMRADIUS:
        maximumRadius = ReadDouble(Text(child).View());
        break;
      case Tag::USEMAXIMUMRADIUS:
        useMaximum = ReadBool(Text(child).View());
        break;
      case Tag::NUMBEROFPOINTS:
        points = ReadLong(Text(child).View());
        break;
      case Tag::MINIMUMNUMBEROFPOINTS:
        minimumPoints = ReadLong(Text(child).View());
        break;
      case Tag::POWER:
        power = ReadDouble(Text(child).View());
        break;
      case Tag::BARRIER:
        barrier = ReadBool(Text(child).View());
        break;
      case Tag::CONVERTUNITS:
        convertUnits = ReadBool(Text(child).View());
        break;
      case Tag::UNITSTYPE:
        (void)UnitsCode(Text(child).View(), &units);  // an unknown word is code 0, unknown units
        break;
      // BARRIER must have been read as true before this element is met. Otherwise the layer is not
      // even opened for the report.
      case Tag::MDLAYER:
        // The barrier layer is read, but the tool takes no barrier.
        if (!barrier) return PexImportSettingIgnored;
        (void)ReadLayer(child, u"grid", nullptr, &barrierLayer, u"MDIDW/MDLAYER");  // read for the report only
        ReportChild(child, u"MDIDW", PexImportSettingIgnored);
        return -1;
      default:
        return 0;
    }
    return PexImportSettingMapped;
  });
  // Both distances are given in the node's units and needed in the map's. Equal codes need no
  // conversion, and if either code is 0, ConvertDistance hands the value back unchanged.
  if (convertUnits && r.mapUnits != units) {
    radius = ConvertDistance(radius, r.mapUnits, units);
    maximumRadius = ConvertDistance(maximumRadius, r.mapUnits, units);
  }
  // FIXED pairs the radius with the minimum number of points, and any other word is taken as
  // variable. With nothing set in the document the result is VariableRadius(12, 0.0). A maximum
  // radius counts only if USEMAXIMUMRADIUS is true as well.
  ComPtr<IGPValue> radiusValue = IsKeyword(radiusType, u"FIXED")
                                     ? FixedRadius(radius, minimumPoints)
                                     : VariableRadius(points, useMaximum ? maximumRadius : 0.0);
  auto powerValue = RealValue(power);
  SetInputFieldOutput(r);
  SetToolParameter(r.process.Get(), 4, powerValue.Get(), true);
  SetToolParameter(r.process.Get(), 5, radiusValue.Get(), true);
  return hr;
}

HRESULT PexImport::BuildSpline(DocElement element, const NodeRecord& r) {
  HRESULT hr = AddTool(r.process.Get(), u"Spline_ka");
  if (FAILED(hr)) return hr;
  std::u16string splineType = u"REGULARIZED";
  LONG neighbors = 12;
  double weight = 0.1;
  VisitSettings(element, u"MDSPLINE", kSplineDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::SPLINETYPE:
        splineType = std::u16string(Text(child).View());
        break;
      case Tag::NUMBERNEIGHBORS:
        neighbors = ReadLong(Text(child).View());
        break;
      case Tag::WEIGHT:
        weight = ReadDouble(Text(child).View());
        break;
      default:
        return 0;
    }
    return PexImportSettingMapped;
  });
  // The spline type goes to the tool as the document spells it, without a check against known
  // words.
  auto typeValue = TextValue(splineType);
  auto weightValue = RealValue(weight);
  auto neighborValue = IntegerValue(neighbors);
  SetInputFieldOutput(r);
  SetToolParameter(r.process.Get(), 4, typeValue.Get(), true);
  SetToolParameter(r.process.Get(), 5, weightValue.Get(), true);
  SetToolParameter(r.process.Get(), 6, neighborValue.Get(), true);
  return hr;
}

// ---- Slope and aspect ------------------------------------------------------------------

HRESULT PexImport::BuildSlope(DocElement node, const NodeRecord& r) {
  // An integer result takes two tools: Slope writes to an intermediate variable, and a Reclassify
  // process turns that into the node's output. Any other layer type is written to the output
  // directly.
  HRESULT hr = AddTool(r.process.Get(), u"Slope_ka");
  if (FAILED(hr)) return hr;
  std::u16string slopeType = u"DEGREES";
  std::u16string layerType = u"FLOATGRID";
  double zFactor = 1.0;
  bool convertUnits = false;
  LONG units = 0;
  ComPtr<IGPKaRemap> remap;
  VisitSettings(node, u"", kSlopeDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::SLOPETYPE:
        slopeType = std::u16string(Text(child).View());
        break;
      case Tag::LAYERTYPE:
        layerType = std::u16string(Text(child).View());
        break;
      case Tag::ZFACTOR:
        zFactor = ReadDouble(Text(child).View());
        break;
      case Tag::CONVERTUNITS:
        convertUnits = ReadBool(Text(child).View());
        break;
      case Tag::UNITSTYPE:
        (void)UnitsCode(Text(child).View(), &units);  // an unknown word is code 0, unknown units
        break;
      case Tag::MDRECLASSTABLE:
        // Only an integer result is reclassified, and only a layer type read
        // before the table says so.
        if (!IsKeyword(layerType, u"INTEGERGRID")) return PexImportSettingIgnored;
        // The type of the input field decides whether the table is read as text or as numbers.
        // ReadReclassTable reports the table itself, hence the -1 that follows.
        remap = ReadReclassTable(child, FieldType(r.field.Get()), u"MDRECLASSTABLE");
        return -1;
      default:
        return IsNodeLink(tag) ? -1 : 0;
    }
    return PexImportSettingMapped;
  });
  // The factor is scaled like a distance: a factor of 1 given in feet on a map in metres becomes
  // about 0.3048.
  if (convertUnits && r.mapUnits != units) zFactor = ConvertDistance(zFactor, r.mapUnits, units);
  // Any word other than DEGREES selects percent rise. An absent setting keeps the initial DEGREES.
  auto measurement = TextValue(IsKeyword(slopeType, u"DEGREES") ? u"DEGREE" : u"PERCENT_RISE");
  auto zValue = RealValue(zFactor);
  SetToolParameter(r.process.Get(), 0, r.input.Get(), false);
  SetToolParameter(r.process.Get(), 2, measurement.Get(), true);
  SetToolParameter(r.process.Get(), 3, zValue.Get(), true);
  // For an integer grid, position 1 is left to ChainReclassify. The remap passed there is null if
  // no table was read, which includes a table placed before LAYERTYPE.
  if (!IsKeyword(layerType, u"INTEGERGRID")) {
    SetToolParameter(r.process.Get(), 1, r.output.Get(), true);
  } else {
    ChainReclassify(r, remap.Get());
  }
  return hr;
}

// Has the same one-step and two-step forms as BuildSlope, but no unit or factor settings.
HRESULT PexImport::BuildAspect(DocElement node, const NodeRecord& r) {
  HRESULT hr = AddTool(r.process.Get(), u"Aspect_ka");
  if (FAILED(hr)) return hr;
  std::u16string layerType = u"FLOATGRID";
  ComPtr<IGPKaRemap> remap;
  VisitSettings(node, u"", kAspectDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::LAYERTYPE:
        layerType = std::u16string(Text(child).View());
        return PexImportSettingMapped;
      case Tag::MDRECLASSTABLE:
        // The layer type must already have been read: a table that precedes LAYERTYPE is tested
        // against FLOATGRID and ignored, and ChainReclassify then gets a null remap.
        if (!IsKeyword(layerType, u"INTEGERGRID")) return PexImportSettingIgnored;
        remap = ReadReclassTable(child, FieldType(r.field.Get()), u"MDRECLASSTABLE");
        return -1;
      default:
        return IsNodeLink(tag) ? -1 : 0;
    }
  });
  SetToolParameter(r.process.Get(), 0, r.input.Get(), false);
  if (!IsKeyword(layerType, u"INTEGERGRID")) {
    SetToolParameter(r.process.Get(), 1, r.output.Get(), true);
  } else {
    ChainReclassify(r, remap.Get());
  }
  return hr;
}

// Splits one legacy node into two processes. The intermediate variable stands for the first tool's
// result at position 1 and is the input of the second process, which alone is given the node's
// real output.
void PexImport::ChainReclassify(const NodeRecord& r, IGPKaRemap* remap) {
  auto intermediate = CreateIntermediateVariable(r.process.Get(), 1, r.output.Get(), 1);
  auto second = NewProcess();
  // A failing second step leaves the first in place and is not reported.
  (void)AddReclassify(second.Get(), intermediate.Get(), r.field.Get(), remap, r.output.Get());
}

// ---- Contour, reclass, buffer --------------------------------------------------------

HRESULT PexImport::BuildContour(DocElement node, const NodeRecord& r) {
  HRESULT hr = AddTool(r.process.Get(), u"Contour_ka");
  if (FAILED(hr)) return hr;
  double interval = 100.0;
  double base = 0.0;
  VisitSettings(node, u"", kContourDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::CONTOURINTERVAL:
        interval = ReadDouble(Text(child).View());
        return PexImportSettingMapped;
      case Tag::BASECONTOUR:
        base = ReadDouble(Text(child).View());
        return PexImportSettingMapped;
      default:
        return IsNodeLink(tag) ? -1 : 0;
    }
  });
  // Both numbers go to the tool as read, since this kind has no unit settings. A CONVERTUNITS
  // child here would reach the default case and be reported dropped.
  auto intervalValue = RealValue(interval);
  auto baseValue = RealValue(base);
  SetToolParameter(r.process.Get(), 0, r.input.Get(), false);
  SetToolParameter(r.process.Get(), 1, r.output.Get(), true);
  SetToolParameter(r.process.Get(), 2, intervalValue.Get(), true);
  SetToolParameter(r.process.Get(), 3, baseValue.Get(), true);
  return hr;
}

// The settings are visited before any tool is added, because AddReclassify adds it. They are
// therefore in the report even if the tool cannot be added. Without a table the remap is null.
HRESULT PexImport::BuildReclass(DocElement node, const NodeRecord& r) {
  ComPtr<IGPKaRemap> remap;
  VisitSettings(node, u"", kReclassDefaults, [&](Tag tag, DocElement child) -> LONG {
    if (tag == Tag::MDRECLASSTABLE) {
      remap = ReadReclassTable(child, FieldType(r.field.Get()), u"MDRECLASSTABLE");
      return -1;
    }
    return IsNodeLink(tag) ? -1 : 0;
  });
  return AddReclassify(r.process.Get(), r.input.Get(), r.field.Get(), remap.Get(), r.output.Get());
}

// Computes distances first and then reclassifies them into the buffer zones of the table, so this
// kind always makes two processes.
HRESULT PexImport::BuildBuffer(DocElement node, const NodeRecord& r) {
  HRESULT hr = AddTool(r.process.Get(), u"EucDistance_ka");
  if (FAILED(hr)) return hr;
  ComPtr<IGPKaRemap> remap;
  bool convertUnits = false;
  LONG units = 0;
  VisitSettings(node, u"", kBufferDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::MDRECLASSTABLE:
        remap = ReadReclassTable(child, FieldType(r.field.Get()), u"MDRECLASSTABLE");
        return -1;
      case Tag::CONVERTUNITS:
        // Only the keyword TRUE counts here, whereas BuildIdw and BuildSlope read the same setting
        // through ReadBool.
        convertUnits = IsKeyword(Text(child).View(), u"TRUE");
        return PexImportSettingMapped;
      case Tag::UNITSTYPE:
        (void)UnitsCode(Text(child).View(), &units);  // an unknown word is code 0, unknown units
        return PexImportSettingMapped;
      default:
        return IsNodeLink(tag) ? -1 : 0;
    }
  });
  // Waits until all children are visited, as the unit settings may follow the table. Equal units
  // are not tested here, because ConvertRemapUnits does so for each record.
  if (convertUnits && remap) ConvertRemapUnits(remap.Get(), r.mapUnits, units);
  SetToolParameter(r.process.Get(), 0, r.input.Get(), false);
  auto intermediate = CreateIntermediateVariable(r.process.Get(), 1, r.output.Get(), 1);
  auto second = NewProcess();
  // A failing second step becomes the status of the node here, while ChainReclassify discards it.
  if (HRESULT second_hr = AddReclassify(second.Get(), intermediate.Get(), r.field.Get(), remap.Get(), r.output.Get());
      FAILED(second_hr))
    return second_hr;
  return hr;
}

// ---- Shared routines ---------------------------------------------------------------------

HRESULT PexImport::AddReclassify(IGPModelProcess* process, IUnknown* input, IUnknown* field, IUnknown* remap,
                                 IUnknown* output) {
  HRESULT hr = AddTool(process, u"Reclassify_ka");
  if (FAILED(hr)) return hr;
  auto flag = BooleanValue(true);
  SetToolParameter(process, 0, input, false);
  SetToolParameter(process, 1, field, false);
  SetToolParameter(process, 2, remap, true);
  // Without an output variable, position 3 stays as AddTool left it.
  if (output) SetToolParameter(process, 3, output, true);
  SetToolParameter(process, 4, flag.Get(), true);
  return hr;
}

// Fills a remap of the kind that suits the field, one mapping per break, then hands its inner
// remap to a general remap object for the caller. The result is null if either host object cannot
// be made, so callers must be ready for that.
ComPtr<IGPKaRemap> PexImport::ReadReclassTable(DocElement element, LONG fieldType, std::u16string_view path) {
  bool text = fieldType == kTextFieldType;
  auto own = MakeHost<IGPKaRemap>(text ? CLSID_GPKaStringRemap : CLSID_GPKaNumberRemap);
  // The callers answer -1 for the table, so its own entry in the report has to be made here.
  report_.Setting(path, PexImportSettingMapped);
  if (!own) return {};
  // The object is made as one kind, so one of these two may be null. Each is tested before it is
  // used.
  auto numbers = own.As<IGPKaNumberRemap>();
  auto texts = own.As<IGPKaStringRemap>();
  std::u16string reclassType = u"RANGE";
  std::u16string breakPath = ImportReport::Path(path, TagName(Tag::MDCLASSBREAK));
  VisitSettings(element, path, kReclassTableDefaults, [&](Tag tag, DocElement child) -> LONG {
    if (tag == Tag::RECLASSTYPE) {
      // Applies to the breaks that come after it. Breaks met earlier are read as ranges, the
      // initial type.
      reclassType = std::u16string(Text(child).View());
      return PexImportSettingMapped;
    }
    if (tag != Tag::MDCLASSBREAK) return 0;
    // A missing item of a break reads as 0 (or the empty text).
    double min = 0, max = 0;
    DocText in;
    // Tells a missing INVALUE from an empty one: MapText gets null for the first and the result of
    // InText for the second.
    bool inRead = false;
    LONG out = 0;
    auto readBreak = [&](Tag t, DocElement item) -> LONG {
      switch (t) {
        case Tag::MIN:
          // A text table has no bounds, so the answer 0 makes VisitSettings report MIN and MAX as
          // dropped.
          if (text) return 0;
          min = ReadDouble(Text(item).View());
          break;
        case Tag::MAX:
          if (text) return 0;
          max = ReadDouble(Text(item).View());
          break;
        case Tag::INVALUE:
          in = Text(item);
          inRead = true;
          break;
        case Tag::OUTVALUE:
          out = ReadLong(Text(item).View());
          break;
        default:
          return 0;
      }
      return PexImportSettingMapped;
    };
    if (text) {
      VisitSettings(child, breakPath, kTextBreakDefaults, readBreak);
    } else {
      VisitSettings(child, breakPath, kNumberBreakDefaults, readBreak);
    }
    // Tested before the kind of table, so it holds for text and numbers and overrides any bounds.
    // MIN 0, MAX 10 and OUTVALUE 3 give MapRange(0, 10, 3), but with INVALUE NODATA added the same
    // break gives MapNoData(3) and its bounds are not used.
    if (IsKeyword(in.View(), u"NODATA")) {
      own->MapNoData(out);
    } else if (text) {
      if (texts) texts->MapText(inRead ? InText(in.View()).Get() : nullptr, out);
    } else if (numbers) {
      if (IsKeyword(reclassType, u"RANGE")) {
        numbers->MapRange(min, max, out);
      } else {
        // Every type other than RANGE maps single values: INVALUE 7 with OUTVALUE 2 gives
        // MapValue(7, 2), and MIN and MAX have no effect.
        numbers->MapValue(ReadDouble(in.View()), out);
      }
    }
    return -1;
  });
  // Wrapping the inner remap gives callers the same class of object for text and for number
  // tables.
  auto result = MakeHost<IGPKaRemap>(CLSID_GPKaRemap);
  if (!result) return {};
  ComPtr<IRemap> held;
  own->get_Remap(held.Put());
  result->put_Remap(held.Get());
  return result;
}

// The target unit comes before the source unit in the arguments. With feet as the source and
// metres as the target, 100 becomes about 30.48.
double PexImport::ConvertDistance(double value, LONG to, LONG from) {
  // With either unit unknown there is no ratio to apply, and a distance is not turned into decimal
  // degrees. Degrees as the source are not held back here and go on to the converter.
  if (to == 0 || from == 0 || to == GPUnitsDecimalDegrees) return value;
  auto converter = MakeHost<IUnitConverter>(CLSID_UnitConverter);
  if (!converter) return value;
  double converted = value;
  // The converter needs the distance and its unit before it can be asked for the target unit. The
  // first failing call ends the chain, and the value is then returned as it came.
  if (FAILED(converter->put_Distance(value)) || FAILED(converter->put_Units(from)) ||
      FAILED(converter->get_DistanceIn(to, &converted)))
    return value;
  return converted;
}

// Copies the records into a new number remap and puts that into the caller's object as the last
// step, so an early return leaves the old mapping as it was.
void PexImport::ConvertRemapUnits(IGPKaRemap* remap, LONG to, LONG from) {
  ComPtr<IRemap> held;
  remap->get_Remap(held.Put());
  // Text remaps have no distances: they stay as they are.
  auto numbers = held.As<INumberRemap>();
  if (!numbers) return;
  auto converted = MakeHost<INumberRemap>(CLSID_NumberRemap);
  if (!converted) return;
  LONG count = 0;
  remap->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    double low = 0, high = 0;
    LONG value = 0;
    VARIANT_BOOL toNoData = VARIANT_FALSE;
    // A record that cannot be read is left out, and the loop goes on with the next.
    if (FAILED(numbers->QueryRecord(i, &low, &high, &value, &toNoData))) continue;
    // Only the bounds are distances. A record from 0 to 100 feet with value 5 becomes 0 to about
    // 30.48 metres, still with value 5.
    if (to != from) {
      low = ConvertDistance(low, to, from);
      high = ConvertDistance(high, to, from);
    }
    // A range that leads to NoData has no usable output value, so it needs its own call to keep
    // that meaning.
    if (toNoData) {
      converted->MapRangeToNoData(low, high);
    } else {
      converted->MapRange(low, high, value);
    }
  }
  // The NoData mapping is carried over: dropping it would lose a setting the
  // user made.
  VARIANT_BOOL mapped = VARIANT_FALSE;
  LONG noData = 0;
  if (SUCCEEDED(held->QueryNoData(&mapped, &noData)) && mapped) {
    if (auto r = converted.As<IRemap>()) r->MapNoData(noData);
  }
  remap->put_Remap(converted.As<IRemap>().Get());
}

}  // namespace ka::import
