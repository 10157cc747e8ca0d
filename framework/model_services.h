// The host's model-building services as the legacy model importer sees them:
// the model with its variables and processes, tool parameters with their
// altered flags, environment lists, the tool lookup service, the derived
// environment store, the data values the importer builds for legacy data
// (data elements described without reading the disk, layers, fields,
// extents), the unit converter, the producer lookup and the import report.
// Host objects are made by the class identifiers of
// framework/host_model_clsids.h; every object made that way starts empty.
//
// Texts cross as BSTR (the receiver frees what it is given back); "none" is
// a null out pointer with S_FALSE unless an operation says otherwise.
#pragma once

#include "framework/data_services.h"
#include "framework/host_framework.h"
#include "framework/host_layers.h"

struct IGPModel;
struct IGPEnvironmentList;
struct IGPTool;
struct IGPProcessParameters;
struct IGPProcessParameter;
struct IFields;

// ---- Model ------------------------------------------------------------------

// The model-building interface of a host model (CLSID_GPModel). Elements are
// model variables and model processes (objects answering IGPModelElement).
struct IGPModel : IUnknown {
  KA_IID("0E8B5C5A-6C0B-4E77-9F1E-5B8D1B4C2A71");
  virtual HRESULT SetModelName(BSTR name) = 0;
  virtual HRESULT get_ModelName(BSTR* name) = 0;
  // Appends a variable or a process. Adding an element that the model holds
  // already changes nothing (S_FALSE). Several elements may share a name.
  virtual HRESULT AddElement(IUnknown* element) = 0;
  // The first element added under that name, compared without regard to
  // case; none (S_FALSE) when there is no such element or the name is
  // empty. Constant time: the model keeps its names indexed.
  virtual HRESULT FindModelElement(BSTR name, IUnknown** element) = 0;
  // The model's own environment list (always there).
  virtual HRESULT ModelEnvironments(IGPEnvironmentList** list) = 0;
  // Elements in the order they were added.
  virtual HRESULT get_ElementCount(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, IUnknown** element) = 0;
};

// What a model variable and a model process share.
struct IGPModelElement : IUnknown {
  KA_IID("7A0C3D41-1B9E-4F2C-8D6A-2E4F9B7C5D13");
  virtual HRESULT ElementName(BSTR* name) = 0;
  virtual HRESULT SetElementName(BSTR name) = 0;
};

// A model variable (CLSID_GPModelVariable): a named holder of a data type
// and a value, and the derived flag (written by a process of the model). A
// variable also answers IGPValue (it can be given to a parameter as a value;
// its text is the held value's text) and IGPVariable.
struct IGPModelVariable : IUnknown {
  KA_IID("3F6E1A92-8C4D-4B0E-A5F7-1D2C3B4A5E60");
  virtual HRESULT SetVariableDataType(IGPDataType* type) = 0;
  virtual HRESULT VariableDataType(IGPDataType** type) = 0;
  virtual HRESULT SetVariableValue(IGPValue* value) = 0;
  // None (S_FALSE) while the variable holds no value.
  virtual HRESULT VariableValue(IGPValue** value) = 0;
  virtual HRESULT SetDerived(VARIANT_BOOL derived) = 0;
  virtual HRESULT get_Derived(VARIANT_BOOL* derived) = 0;
};

// A model process (CLSID_GPModelProcess): one tool run with its parameters
// and its own environment list.
struct IGPModelProcess : IUnknown {
  KA_IID("B1D7E5C3-2A9F-4E61-8C0B-4F3A6D2E1B97");
  // Binds the tool: the parameter list is rebuilt from the tool's parameter
  // descriptions and every parameter holds the tool's default value (a new
  // value of the parameter's data type when the tool gives no default).
  // E_POINTER for a null tool.
  virtual HRESULT SetProcessTool(IGPTool* tool) = 0;
  // None (S_FALSE) before a tool is bound.
  virtual HRESULT ProcessTool(IGPTool** tool) = 0;
  // The parameter list (empty before a tool is bound).
  virtual HRESULT ProcessParameters(IGPProcessParameters** parameters) = 0;
  // The process's own environment list; starts empty.
  virtual HRESULT ProcessEnvironments(IGPEnvironmentList** list) = 0;
};

struct IGPProcessParameters : IUnknown {
  KA_IID("C84F2B16-7D3E-4A5C-9B81-6E0D2F4A3C58");
  virtual HRESULT get_Count(LONG* count) = 0;
  // None (S_FALSE) for an index out of range.
  virtual HRESULT ParameterAt(LONG index, IGPProcessParameter** parameter) = 0;
};

// Parameter directions of a tool's parameters.
enum GPParameterDirection : LONG {
  GPParameterDirectionInput = 1,
  GPParameterDirectionOutput = 2,
};

struct IGPProcessParameter : IUnknown {
  KA_IID("5E2A9D70-4C1B-4F83-A6E2-9B7D0C1F3A45");
  // Holds the value as given (a model variable is held as itself, not
  // copied); null empties the parameter.
  virtual HRESULT SetParameterValue(IGPValue* value) = 0;
  // The held value; none (S_FALSE) when the parameter holds none.
  virtual HRESULT ParameterValue(IGPValue** value) = 0;
  // The altered flag: the value was set by the user rather than left at the
  // tool's default.
  virtual HRESULT SetAltered(VARIANT_BOOL altered) = 0;
  virtual HRESULT get_Altered(VARIANT_BOOL* altered) = 0;
  // From the tool's description.
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_DataType(IGPDataType** type) = 0;
  virtual HRESULT get_Direction(LONG* direction) = 0;
};

// ---- Tools --------------------------------------------------------------------

// A tool of the host's tool catalogue.
struct IGPTool : IUnknown {
  KA_IID("9D3B6F28-0E5A-4C17-B2D4-7A8E1C6F0B39");
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_ParameterCount(LONG* count) = 0;
  // E_INVALIDARG for an index out of range.
  virtual HRESULT get_ParameterName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_ParameterDataType(LONG index, IGPDataType** type) = 0;
  virtual HRESULT get_ParameterDirection(LONG index, LONG* direction) = 0;
  // A new value holding the parameter's default; none (S_FALSE) when the
  // tool gives no default.
  virtual HRESULT get_ParameterDefault(LONG index, IGPValue** value) = 0;
};

// The tool lookup service.
struct IGPToolLookup : IUnknown {
  KA_IID("2C7E4A19-5B3D-4E8F-9A60-D1F2B3C4A586");
  // The tool of that exact name; none (S_FALSE) when the catalogue has none.
  virtual HRESULT FindTool(BSTR name, IGPTool** tool) = 0;
  // The session's current environment settings (a list the caller may read
  // and copy from).
  virtual HRESULT CurrentEnvironments(IGPEnvironmentList** list) = 0;
};

// The object that hands out the tool lookup service
// (CLSID_GPToolLookupProvider).
struct IGPToolLookupProvider : IUnknown {
  KA_IID("E6A1C4F2-3D8B-4B90-8E57-0C9A2D6F1B34");
  virtual HRESULT get_ToolLookup(IGPToolLookup** lookup) = 0;
};

// ---- Environments -------------------------------------------------------------

// One environment setting (CLSID_GPEnvironment): a name and a value.
struct IGPEnvironment : IUnknown {
  KA_IID("4B8D2E63-A1C7-4F05-9D3E-6C2B8A0F7E19");
  virtual HRESULT SetEnvironmentName(BSTR name) = 0;
  virtual HRESULT EnvironmentName(BSTR* name) = 0;
  // Null empties it.
  virtual HRESULT SetEnvironmentValue(IGPValue* value) = 0;
  // None (S_FALSE) when it holds no value.
  virtual HRESULT EnvironmentValue(IGPValue** value) = 0;
  // The host's boolean state of a setting (true: the value still follows
  // the session's default); cleared when a setting is updated.
  virtual HRESULT get_FollowsDefault(VARIANT_BOOL* state) = 0;
  virtual HRESULT put_FollowsDefault(VARIANT_BOOL state) = 0;
};

// A list of environment settings (CLSID_GPEnvironmentList), names unique
// without regard to case.
struct IGPEnvironmentList : IUnknown {
  KA_IID("8F0C6B35-2E7D-4A19-B4C8-3D5E9F1A0C72");
  // Makes this list a copy of the other (new environment objects with the
  // same names, values and states). E_POINTER for a null list.
  virtual HRESULT CopyEnvironmentsFrom(IGPEnvironmentList* other) = 0;
  // The setting of that name (without regard to case); none (S_FALSE).
  virtual HRESULT FindEnvironment(BSTR name, IGPEnvironment** environment) = 0;
  // Puts the setting into the list, replacing one of the same name (the
  // list then holds the given object). E_POINTER for null, E_INVALIDARG for
  // a setting without a name.
  virtual HRESULT PutEnvironment(IGPEnvironment* environment) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Environment(LONG index, IGPEnvironment** environment) = 0;
};

// A property set (CLSID_PropertySet): variants by name, names compared
// exactly. The importer keeps the environment lists of derived data in one.
struct IPropertySet : IUnknown {
  KA_IID("A7E3F0B2-6C94-4D1A-8B25-E4F7C0D93A61");
  // Stores a copy of the variant (an object reference is held counted).
  virtual HRESULT SetProperty(BSTR name, const VARIANT* value) = 0;
  // Writes a copy into `value` (raw storage the caller clears); VT_EMPTY and
  // S_FALSE when the set holds no such name.
  virtual HRESULT GetProperty(BSTR name, VARIANT* value) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
};

// ---- Data values the importer builds ------------------------------------------

// Filling a data element made by class identifier (CLSID_DEFolder,
// CLSID_DEFile, CLSID_DEFeatureClass, CLSID_DERasterDataset,
// CLSID_DERasterBand) from a legacy description: nothing is read from the
// disk, the element holds what it is told. IDataElement answers the path
// given; IDEGeoDataset (feature classes, datasets and bands) its extent.
struct IDataElementEdit : IUnknown {
  KA_IID("D2F8A6C1-9B3E-4E70-A5D4-1C7B0E2F3968");
  virtual HRESULT put_CatalogPath(BSTR path) = 0;
  // The element flag: the element stands for data the model reads or
  // writes itself (not a child of another element).
  virtual HRESULT put_ElementFlag(VARIANT_BOOL flag) = 0;
  virtual HRESULT get_ElementFlag(VARIANT_BOOL* flag) = 0;
  // The dataset flag: the element is a whole dataset.
  virtual HRESULT put_DatasetFlag(VARIANT_BOOL flag) = 0;
  virtual HRESULT get_DatasetFlag(VARIANT_BOOL* flag) = 0;
  // Child elements (a raster dataset's bands); none by default.
  virtual HRESULT putref_Children(IArray* children) = 0;
  virtual HRESULT get_Children(IArray** children) = 0;
  // The fields of a table, feature class or band; none by default.
  virtual HRESULT putref_Fields(IFields* fields) = 0;
  virtual HRESULT get_Fields(IFields** fields) = 0;
};

// Feature class geometry codes.
enum GPGeometryCode : LONG {
  GPGeometryNull = 0,
  GPGeometryPoint = 1,
  GPGeometryMultipoint = 2,
  GPGeometryPolyline = 3,
  GPGeometryPolygon = 4,
};

struct IDEFeatureClassEdit : IUnknown {
  KA_IID("61B0E9D4-7C2A-4F38-9E15-B8D3A6C04F27");
  virtual HRESULT put_GeometryCode(LONG code) = 0;
  virtual HRESULT get_GeometryCode(LONG* code) = 0;
};

struct IDERasterDatasetEdit : IUnknown {
  KA_IID("F3C5A8E7-1D0B-4B62-A9F4-2E6D8C1B5A03");
  // The raster format text ("GRID" for legacy rasters).
  virtual HRESULT put_Format(BSTR format) = 0;
  virtual HRESULT get_Format(BSTR* format) = 0;
  // The dataset's integer property (1 for legacy rasters: one band).
  virtual HRESULT put_IntegerProperty(LONG value) = 0;
  virtual HRESULT get_IntegerProperty(LONG* value) = 0;
};

struct IDERasterBandEdit : IUnknown {
  KA_IID("0A9E3C6B-5F27-4D81-B3E0-7C4A1D9F2B56");
  // True: the band holds whole numbers.
  virtual HRESULT put_IntegerValued(VARIANT_BOOL flag) = 0;
  virtual HRESULT get_IntegerValued(VARIANT_BOOL* flag) = 0;
  virtual HRESULT put_CellSize(double width, double height) = 0;
  virtual HRESULT get_CellSize(double* width, double* height) = 0;
  virtual HRESULT put_ColumnCount(LONG count) = 0;
  virtual HRESULT get_ColumnCount(LONG* count) = 0;
  virtual HRESULT put_RowCount(LONG count) = 0;
  virtual HRESULT get_RowCount(LONG* count) = 0;
};

// A fields collection (CLSID_Fields): host field values (IGPField) in order.
struct IFields : IUnknown {
  KA_IID("7C4E1B08-A3D6-4F92-8B57-E0C9D2A6F314");
  virtual HRESULT get_FieldCount(LONG* count) = 0;
  // None (S_FALSE) out of range.
  virtual HRESULT get_Field(LONG index, IGPField** field) = 0;
  // E_POINTER for null.
  virtual HRESULT AddField(IGPField* field) = 0;
};

// Naming a layer value (CLSID_GPRasterLayer, CLSID_GPFeatureLayer): the
// layer's own name, independent of its element's name.
// IGPLayerAccess::get_Name answers it once set.
struct IGPLayerEdit : IUnknown {
  KA_IID("B5D02F7A-4E18-4C6B-9A3D-8F1E6C0B2D45");
  virtual HRESULT put_LayerName(BSTR name) = 0;
};

// An extent value (CLSID_GPExtent): a type code (1 MAXOF, 2 MINOF, 3 an
// explicit envelope) with an envelope or none. Its text: "MAXOF", "MINOF",
// or the four coordinates "xmin ymin xmax ymax".
struct IGPExtentEdit : IUnknown {
  KA_IID("2E7F9C14-B6A3-4D05-8E1C-5A0D3F7B9E62");
  // `envelope`: a variant holding an IEnvelope object reference, a null
  // reference, or nothing (VT_EMPTY); null pointer is nothing.
  virtual HRESULT SetExtent(LONG type, const VARIANT* envelope) = 0;
  // The envelope is none (null) when it holds none.
  virtual HRESULT QueryExtent(LONG* type, IEnvelope** envelope) = 0;
};

// The map layers of the session, looked up by name; answered by the data
// utilities object (CLSID_GPUtilities) beside IGPUtilities.
struct IGPLayerLookup : IUnknown {
  KA_IID("94A6D3E0-2C5F-4B17-B8E9-1F0C7A2D6B38");
  // The map layer of that name (exact text); none (S_FALSE). `flags` is 0.
  virtual HRESULT FindLayer(BSTR name, LONG flags, IUnknown** layer) = 0;
  // Makes a layer value known under a name for the rest of the process
  // (what an open map shows); null removes the name.
  virtual HRESULT PutMapLayer(BSTR name, IUnknown* layer) = 0;
};

// Host units codes.
enum GPUnitsCode : LONG {
  GPUnitsUnknown = 0,
  GPUnitsInches = 1,
  GPUnitsPoints = 2,
  GPUnitsFeet = 3,
  GPUnitsYards = 4,
  GPUnitsMiles = 5,
  GPUnitsNauticalMiles = 6,
  GPUnitsMillimeters = 7,
  GPUnitsCentimeters = 8,
  GPUnitsMeters = 9,
  GPUnitsKilometers = 10,
  GPUnitsDecimalDegrees = 11,
  GPUnitsDecimeters = 12,
};

// The unit converter (CLSID_UnitConverter): a distance in a units code,
// read back in another. Linear units convert exactly by their lengths;
// E_INVALIDARG when either code is unknown (0), decimal degrees (11) or
// outside the table.
struct IUnitConverter : IUnknown {
  KA_IID("C0B8E2D5-7A41-4F6E-9C13-4D2A8B6F0E97");
  virtual HRESULT put_Distance(double distance) = 0;
  virtual HRESULT put_Units(LONG units) = 0;
  virtual HRESULT get_DistanceIn(LONG units, double* distance) = 0;
};

// The producer lookup service (CLSID_GPProducerLookup): which process of a
// model writes a variable (the process with an output parameter that holds
// that variable).
struct IGPProducerLookup : IUnknown {
  KA_IID("6D1F4A8C-E3B2-4C70-A9D5-2B8E0F6C3A14");
  // The model searched; set before FindProducer.
  virtual HRESULT putref_Model(IGPModel* model) = 0;
  // The first such process in model order; none (S_FALSE). `flags` is 0.
  virtual HRESULT FindProducer(IUnknown* variable, LONG flags, IUnknown** process) = 0;
};

// ---- Import report ----------------------------------------------------------------

// What became of a legacy node.
enum PexImportResultKind : LONG {
  PexImportResultVariable = 1,  // a model variable (data nodes, intermediates)
  PexImportResultProcess = 2,   // a model process that joined the model
  PexImportResultTool = 3,      // the tool bound to that process
};

// What became of a setting (a child element of a legacy node).
enum PexImportSettingState : LONG {
  PexImportSettingMapped = 1,     // read and used
  PexImportSettingDefaulted = 2,  // absent in the document: the default holds
  PexImportSettingDropped = 3,    // unknown tag or node kind: not read at all
  PexImportSettingIgnored = 4,    // known but not used (out of order, or not
                                  // wanted by the node's other settings)
};

// The import report sink (CLSID_PexImportReport), implemented by the host.
// The importer makes one for each ImportModel; when it cannot be made the
// import runs without a report. When the import succeeds the importer hands
// it to the model through IGPImportReportHolder (when the model answers it).
// Model-level settings are reported as a node of tag "MDDOC" and index -1.
struct IPexImportReport : IUnknown {
  KA_IID("1B7C9E3A-4D62-4F08-B5A1-E8D0C2F6A937");
  // Starts the record of a legacy node: its position among all children of
  // the node lists (from 0), its tag and its name (the text of its "NAME",
  // empty when it has none).
  virtual HRESULT BeginNode(LONG index, BSTR tag, BSTR name) = 0;
  // Something the current node became; `name` is the variable's or
  // process's name, or the tool's name.
  virtual HRESULT AddResult(LONG kind, BSTR name) = 0;
  // A setting of the current node: its path below the node ("MDIDW/RADIUS",
  // "MDOVERLAYTABLE/MDOVERLAYELEMENT/WEIGHT"), its state and the text read
  // (empty for defaulted settings, or the default written as text).
  virtual HRESULT AddSetting(BSTR path, LONG state, BSTR text) = 0;
  // Ends the node's record with the status its conversion answered.
  virtual HRESULT EndNode(HRESULT status) = 0;
  // The import's overall status, once, at the end.
  virtual HRESULT Finish(HRESULT status) = 0;
};

// Answered by a host model that keeps the report of the import that built it.
struct IGPImportReportHolder : IUnknown {
  KA_IID("8E2A5D07-C9F1-4B36-A4E8-0D7B3C1F5A62");
  virtual HRESULT putref_ImportReport(IPexImportReport* report) = 0;
  // None (S_FALSE) when the model was not built by an import.
  virtual HRESULT get_ImportReport(IPexImportReport** report) = 0;
};
