// The host geoprocessing framework as the library sees it: the interfaces
// of types, values, domains, messages, XML data, tokenizer and the host's
// plain values, arrays and name objects. Host objects are reached only by
// class identifier (framework/host_clsids.h) and these interfaces.
#pragma once

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/errorinfo.h"
#include "platform/stream.h"
#include "platform/variant.h"

struct IGPMessage;
struct IGPDomain;
struct IGPValue;
struct IGPName;
struct IXMLSerializeData;

// Message types of IGPMessage.
enum GPMessageType : LONG {
  GPMessageTypeInformative = 0,
  GPMessageTypeWarning = 50,
  GPMessageTypeError = 100,
  GPMessageTypeAbort = 101,
};

struct IGPMessage : IUnknown {
  KA_IID("6F0705FD-5389-444A-AC82-773FEB663CB0");
  virtual HRESULT get_Type(LONG* type) = 0;
  virtual HRESULT put_Type(LONG type) = 0;
  virtual HRESULT get_ErrorCode(LONG* code) = 0;  // 0: success
  virtual HRESULT put_ErrorCode(LONG code) = 0;
  virtual HRESULT get_Description(BSTR* text) = 0;
  virtual HRESULT put_Description(BSTR text) = 0;
  virtual HRESULT IsError(VARIANT_BOOL* error) = 0;
};

// A list of messages a tool-side check fills, one per problem.
struct IGPMessages : IUnknown {
  KA_IID("2827229D-D0D4-478D-BBFD-6A36B3BC346B");
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT GetMessage(LONG index, IGPMessage** message) = 0;
  virtual HRESULT Add(IGPMessage* message) = 0;
  virtual HRESULT AddError(LONG code, BSTR text) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT get_MaxSeverity(LONG* type) = 0;
};

struct IClone : IUnknown {
  KA_IID("9BFF8AEB-E415-11D0-943C-080009EEBECB");
  virtual HRESULT Clone(IClone** copy) = 0;
  virtual HRESULT Assign(IClone* other) = 0;
  virtual HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) = 0;
  virtual HRESULT IsSameObject(IClone* other, VARIANT_BOOL* same) = 0;
};

struct IGPDataType : IUnknown {
  KA_IID("6CBAAC2B-B083-47D9-B20F-F582FD8330BE");
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_DisplayName(BSTR* name) = 0;
  virtual HRESULT get_ControlCLSID(CLSID* control) = 0;
  virtual HRESULT get_FullName(IGPName** name) = 0;
  virtual HRESULT get_HelpFile(BSTR* file) = 0;
  virtual HRESULT get_HelpContext(LONG* context) = 0;
  virtual HRESULT get_MetadataFile(BSTR* file) = 0;
  virtual HRESULT CreateValue(IGPValue** value) = 0;
  virtual HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) = 0;
  virtual HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) = 0;
};

struct IGPValue : IUnknown {
  KA_IID("8C08F77F-3215-40ED-970B-8560F813A473");
  virtual HRESULT get_DataType(IGPDataType** type) = 0;
  virtual HRESULT IsEmpty(VARIANT_BOOL* empty) = 0;
  virtual HRESULT Empty() = 0;
  virtual HRESULT GetAsText(BSTR* text) = 0;
  virtual HRESULT SetAsText(BSTR text, IGPMessage** message) = 0;
};

struct IGPDescribe : IUnknown {
  KA_IID("89B65C23-3E11-4A66-9828-AD0457C95718");
  virtual HRESULT Describe(BSTR name, VARIANT* value) = 0;
};

struct IGPDomain : IUnknown {
  KA_IID("BD2CDEC9-4C37-411B-A2BE-8DA31A72737A");
  virtual HRESULT CheckMembership(IGPValue* value, IGPMessage** message) = 0;
};

struct IXMLSerialize : IUnknown {
  KA_IID("6801027B-26DE-4BC4-ABB7-FDD936424FB1");
  virtual HRESULT Serialize(IXMLSerializeData* data) = 0;
  virtual HRESULT Deserialize(IXMLSerializeData* data) = 0;
};

// One element of an XML document as the values see it: its children are
// named elements holding texts, numbers, booleans, variants or objects.
struct IXMLSerializeData : IUnknown {
  KA_IID("967E9011-7FC1-45A6-9D68-9FD011BEAE44");
  virtual HRESULT put_TypeName(BSTR name) = 0;
  virtual HRESULT put_TypeNamespaceURI(BSTR uri) = 0;
  virtual HRESULT get_TypeName(BSTR* name) = 0;
  virtual HRESULT get_TypeNamespaceURI(BSTR* uri) = 0;
  // S_OK and the element's index when a child of that name exists, else
  // S_FALSE and -1.
  virtual HRESULT Find(BSTR name, LONG* index) = 0;
  virtual HRESULT GetString(LONG index, BSTR* value) = 0;
  virtual HRESULT GetInteger(LONG index, LONG* value) = 0;
  virtual HRESULT GetBoolean(LONG index, VARIANT_BOOL* value) = 0;
  virtual HRESULT GetDouble(LONG index, double* value) = 0;
  virtual HRESULT GetVariant(LONG index, VARIANT* value) = 0;
  // Reads the element as an object. The type comes from the element itself;
  // when the element names none, from the namespace and type name given.
  virtual HRESULT GetObject(LONG index, BSTR ns, BSTR typeName, IUnknown** object) = 0;
  virtual HRESULT AddString(BSTR name, BSTR value) = 0;
  virtual HRESULT AddInteger(BSTR name, LONG value) = 0;
  virtual HRESULT AddBoolean(BSTR name, VARIANT_BOOL value) = 0;
  virtual HRESULT AddDouble(BSTR name, double value) = 0;
  virtual HRESULT AddVariant(BSTR name, const VARIANT* value) = 0;
  virtual HRESULT AddObject(BSTR name, IUnknown* object) = 0;
};

// Host plain values.
struct IGPString : IUnknown {
  KA_IID("5469BEFE-357E-4FBF-9E70-92685DA234D7");
  virtual HRESULT get_Value(BSTR* value) = 0;
  virtual HRESULT put_Value(BSTR value) = 0;
};
struct IGPDouble : IUnknown {
  KA_IID("11B4EAE5-FE6A-45DF-A625-4DC9CC7B5671");
  virtual HRESULT get_Value(double* value) = 0;
  virtual HRESULT put_Value(double value) = 0;
};
struct IGPLong : IUnknown {
  KA_IID("AA09979C-0EE6-4BFF-88B2-6259787D74E6");
  virtual HRESULT get_Value(LONG* value) = 0;
  virtual HRESULT put_Value(LONG value) = 0;
};
struct IGPBoolean : IUnknown {
  KA_IID("DA9A9C29-DA99-4067-AEEF-A65D95E216EB");
  virtual HRESULT get_Value(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Value(VARIANT_BOOL value) = 0;
};

// What a model variable or a tool parameter holds.
struct IGPVariable : IUnknown {
  KA_IID("0C4D887F-2442-47CC-9E29-8D1D41600495");
  virtual HRESULT get_Value(IGPValue** value) = 0;
  virtual HRESULT putref_Value(IGPValue* value) = 0;
  virtual HRESULT get_DataType(IGPDataType** type) = 0;
  virtual HRESULT putref_DataType(IGPDataType* type) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
};
struct IGPParameter : IUnknown {
  KA_IID("C5CB6C24-9FE3-44A2-8EF3-341F32EFCCE6");
  virtual HRESULT get_Value(IGPValue** value) = 0;
  virtual HRESULT putref_Value(IGPValue* value) = 0;
  virtual HRESULT get_DataType(IGPDataType** type) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
};

// Arrays of objects.
struct IArray : IUnknown {
  KA_IID("BAEB330D-278B-4213-A1F0-2E64ECD7B7FB");
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, IUnknown** element) = 0;
  virtual HRESULT Add(IUnknown* element) = 0;
  virtual HRESULT Insert(LONG index, IUnknown* element) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;
};
struct IStringArray : IUnknown {
  KA_IID("89B942D6-EE13-4DEC-83E6-7F5575B55A71");
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, BSTR* element) = 0;
  virtual HRESULT Add(BSTR element) = 0;
  virtual HRESULT Insert(LONG index, BSTR element) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;
};
// Host array of values (the value a multi-value parameter holds).
struct IGPValueArray : IUnknown {
  KA_IID("0C5290CD-8E64-4E51-BF5A-C8FBC0AB5309");
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, IGPValue** element) = 0;
  virtual HRESULT Add(IGPValue* element) = 0;
  virtual HRESULT RemoveAll() = 0;
};

// Identifier object.
struct IUID : IUnknown {
  KA_IID("2825432D-307E-4C32-BBAD-6D105106AEBB");
  virtual HRESULT get_Value(VARIANT* value) = 0;  // text form of the identifier
  virtual HRESULT put_Value(const VARIANT* value) = 0;
  virtual HRESULT Generate() = 0;
};

// Name objects.
struct IName : IUnknown {
  KA_IID("BF7AAFF9-80B7-41A6-AA3D-C4ACA8A5C19B");
  virtual HRESULT put_NameString(BSTR text) = 0;
  virtual HRESULT get_NameString(BSTR* text) = 0;
  virtual HRESULT Open(IUnknown** object) = 0;
};

struct IGPDataTypeFactory;

struct IGPName : IUnknown {
  KA_IID("2B32AC25-2A56-4DCB-98BD-7A5AD4703241");
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_DisplayName(BSTR* name) = 0;
  virtual HRESULT put_DisplayName(BSTR name) = 0;
  virtual HRESULT get_Description(BSTR* text) = 0;
  virtual HRESULT put_Description(BSTR text) = 0;
  virtual HRESULT get_Category(BSTR* text) = 0;
  virtual HRESULT put_Category(BSTR text) = 0;
  virtual HRESULT get_Factory(IGPDataTypeFactory** factory) = 0;
  virtual HRESULT putref_Factory(IGPDataTypeFactory* factory) = 0;
};

// Marker of data type name objects.
struct IGPDataTypeName : IUnknown {
  KA_IID("1D368DFF-D46D-468C-9B70-08502CB07093");
};

struct IEnumGPName : IUnknown {
  KA_IID("5790989F-6D06-4EDD-B12F-79AEE11B5775");
  virtual HRESULT Next(IGPName** item) = 0;
  virtual HRESULT Reset() = 0;
};

struct IGPDataTypeFactory : IUnknown {
  KA_IID("0DC8D0F4-69FA-409B-8839-4F24AD2E0E38");
  virtual HRESULT GetFactoryClassID(IUID** id) = 0;
  virtual HRESULT GetDataType(BSTR name, IGPDataType** type) = 0;
  virtual HRESULT GetDataTypeName(BSTR name, IGPName** name_object) = 0;
  virtual HRESULT GetDataTypeNames(IEnumGPName** names) = 0;
};

// Document version support of values.
struct IDocumentVersionSupportGEN : IUnknown {
  KA_IID("99B0D2AF-48CF-438F-A3D2-DFA335B6AD48");
  virtual HRESULT IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) = 0;
  virtual HRESULT ConvertForVersion(LONG docVersion, VARIANT* converted) = 0;
};
struct IDocumentVersionSupport : IUnknown {
  KA_IID("15C58FE2-3E56-4E7E-B38E-F3763F9AFAA1");
  virtual HRESULT IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) = 0;
  virtual HRESULT ConvertForVersion(LONG docVersion, IUnknown** converted) = 0;
};

// The document version a stream is being written for; a stream that does
// not answer this interface is written for the current version.
struct IDocumentVersion : IUnknown {
  KA_IID("F219AFF6-763A-447D-9D66-3E27977361B6");
  virtual HRESULT get_DocumentVersion(LONG* version) = 0;
  virtual HRESULT put_DocumentVersion(LONG version) = 0;
};

// Host tokenizer.
struct IGPTokenizer : IUnknown {
  KA_IID("74873C6E-5E52-4E38-896E-98FD2DE29E33");
  // Starts on a text with a set of single-character delimiters.
  virtual HRESULT Start(BSTR text, BSTR delimiters) = 0;
  // Next token between delimiters; each delimiter ends one token, so runs
  // of delimiters give empty tokens. At the end: S_FALSE and no text.
  virtual HRESULT NextToken(BSTR* token) = 0;
  // Next token, merging runs of delimiters and trimming blanks; past the
  // last token it answers one empty token (S_OK, empty text), then S_FALSE.
  virtual HRESULT NextTokenMerged(BSTR* token) = 0;
  // The untouched rest of the text after the last token taken.
  virtual HRESULT RestOfText(BSTR* rest) = 0;
  // Number conversion of a token: the longest leading number (the C
  // library's strtod rule, "." separator); 0 when the token has none.
  // S_OK when the whole token was a number, S_FALSE otherwise.
  virtual HRESULT TokenToDouble(BSTR token, double* value) = 0;
};

// A second face a host tokenizer may also answer (reached by
// QueryInterface): the same operations over texts given as a pointer and a
// length, and tokens handed out as views of the tokenizer's own copy of its
// text, so that reading a short text allocates nothing. A view stays valid
// until the tokenizer is started again or released. The tokenizer answers
// it on itself (no separate object): a reference through either face holds
// the same object. Callers fall back to IGPTokenizer when a tokenizer does
// not answer it.
struct IGPTokenizerSpans : IUnknown {
  KA_IID("77AFF518-098D-4A24-A35C-F86DCB0E96E0");
  // Start over `length` units of `text` with `count` single-character
  // delimiters; the tokenizer copies both.
  virtual HRESULT StartSpan(const OLECHAR* text, ULONG length, const OLECHAR* delimiters, ULONG count) = 0;
  // NextTokenMerged as a view: S_OK with the token (an empty one, length 0,
  // once past the last token), then S_FALSE with no token.
  virtual HRESULT NextTokenMergedSpan(const OLECHAR** token, ULONG* length) = 0;
  // TokenToDouble of `length` units.
  virtual HRESULT SpanToDouble(const OLECHAR* token, ULONG length, double* value) = 0;
};

// The message builder: turns a status and a host message code into a
// message, and answers the dataset questions values ask while parsing.
struct IGPMessageBuilder : IUnknown {
  KA_IID("060C590A-9825-4BB9-97FC-E069E7A2445C");
  // (0, 0) gives the success message; (E_FAIL, code) that host error.
  // Returns the status of building the message (S_OK normally).
  virtual HRESULT Message(HRESULT status, LONG code, IGPMessage** message) = 0;
  // Error message naming the value's text as invalid for its type.
  virtual HRESULT InvalidValueMessage(IGPValue* value, IGPMessage** message) = 0;
  // Cell size of a dataset (an object answering IDEGeoDataset); E_FAIL when
  // it has none.
  virtual HRESULT DatasetCellSize(IUnknown* dataset, double* size) = 0;
  // Extent of a dataset as a new envelope.
  virtual HRESULT DatasetExtent(IUnknown* dataset, IUnknown** envelope) = 0;
  // A raster dataset behind a value (a path text, a layer, a dataset).
  virtual HRESULT ResolveRasterDataset(IGPValue* value, IUnknown** dataset) = 0;
  // Feature source of a data element, with a field text.
  virtual HRESULT FeatureSource(IUnknown* element, BSTR field, IUnknown** source) = 0;
};
