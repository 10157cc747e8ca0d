// Class identifiers of the host stand-in's objects, the host's editing
// controls and component categories, and the marker interfaces of the
// host's own data types. Fixed once written: saved documents hold them.
#pragma once

#include "platform/com.h"

// Messages and text services.
inline constexpr CLSID CLSID_GPMessage = ka::MakeGuid("50866B59-C8EC-4CEE-BC32-C4FA39FE9413");
// Inline gives each identifier a single definition shared by the sources that include it, and
// constexpr makes MakeGuid run at compile time, so the value is ready before any static
// initializer could use it.
inline constexpr CLSID CLSID_GPMessages = ka::MakeGuid("91F0067A-D0A8-4498-84DA-9319960DB4E2");
inline constexpr CLSID CLSID_GPMessageBuilder = ka::MakeGuid("1ECEB4B5-FA9E-462B-8B3F-59108D0D6FBA");
// There is no second identifier for the span operations: IGPTokenizerSpans is queried from the
// object made with this one, and that query may fail.
inline constexpr CLSID CLSID_GPTokenizer = ka::MakeGuid("629D0716-90A4-4266-B74C-F6175B28D410");
inline constexpr CLSID CLSID_XMLSerializeData = ka::MakeGuid("AF12A4C0-B8C0-4232-A637-BB827EA29802");

// Plain values and their types.
inline constexpr CLSID CLSID_GPString = ka::MakeGuid("FEF39AB5-F72E-47F2-8DD5-C5554274B989");
// A value and its type are separate classes with separate identifiers. At run time get_DataType
// leads from value to type and CreateValue from type to value, so mixing up the two here yields an
// object that answers the wrong interface.
inline constexpr CLSID CLSID_GPStringType = ka::MakeGuid("D55DE9CD-A59E-4F14-86C3-90BFC894B3EC");
inline constexpr CLSID CLSID_GPDouble = ka::MakeGuid("B184B61C-346A-4BD2-9531-5C951556837A");
inline constexpr CLSID CLSID_GPDoubleType = ka::MakeGuid("09B81E85-3A70-4FE7-9CF8-84AE28B2AA87");
inline constexpr CLSID CLSID_GPLong = ka::MakeGuid("397059E8-3340-4769-9BE7-AE3636137743");
inline constexpr CLSID CLSID_GPLongType = ka::MakeGuid("658421A3-F52E-48B7-8DEB-D9624B580390");
inline constexpr CLSID CLSID_GPBoolean = ka::MakeGuid("B21EB835-4E7A-4C50-BC95-1720870CEB7D");
inline constexpr CLSID CLSID_GPBooleanType = ka::MakeGuid("416A0BA7-CC85-4085-8120-E5C40ED67FCC");
// A variable wraps another value and may wrap a further variable, so code that needs the plain
// value goes through ka::gp::VariableValue first.
inline constexpr CLSID CLSID_GPVariable = ka::MakeGuid("9054C559-51A1-4334-A80D-99994AA4EC77");
// IGPParameter can set the value but not the data type or the name; those two are set through
// IGPParameterEdit.
inline constexpr CLSID CLSID_GPParameter = ka::MakeGuid("623A9B7D-E291-450C-A780-BCAAF3BD44F7");

// Data element values and their types.
inline constexpr CLSID CLSID_DERasterDataset = ka::MakeGuid("0732BF8F-CF82-4F42-AD44-92FAB6A9FB00");
inline constexpr CLSID CLSID_DERasterDatasetType = ka::MakeGuid("7D5B4329-3B45-4819-9949-54E29136ABF2");
inline constexpr CLSID CLSID_DEFeatureClass = ka::MakeGuid("258F8D6F-70D4-419B-A553-3C6FFB7C86F9");
inline constexpr CLSID CLSID_DEFeatureClassType = ka::MakeGuid("8995F807-7508-41A1-B177-461C9484E44E");
inline constexpr CLSID CLSID_DETable = ka::MakeGuid("541B1C5D-7694-462F-8989-C6A877565D67");
inline constexpr CLSID CLSID_DETableType = ka::MakeGuid("D2BF6825-79E8-47A5-82BF-B48D3EC9383B");
inline constexpr CLSID CLSID_DEFile = ka::MakeGuid("6273B865-7A20-4712-807C-43381F4C379E");
inline constexpr CLSID CLSID_DEFileType = ka::MakeGuid("7239B42F-5D4B-4AD4-B12A-BD06B79FDAE7");
inline constexpr CLSID CLSID_DEFolder = ka::MakeGuid("4255973E-D00E-4BA1-ABB5-DF4B750FB878");
inline constexpr CLSID CLSID_DEFolderType = ka::MakeGuid("2B33DDDA-0209-402E-945F-82D4458E22D7");
inline constexpr CLSID CLSID_GPRasterLayer = ka::MakeGuid("558E9429-FD70-4CD9-88F8-552AE4E598EF");
inline constexpr CLSID CLSID_GPRasterLayerType = ka::MakeGuid("2506DA12-B7B2-4287-9056-53F68304587E");
inline constexpr CLSID CLSID_GPFeatureLayer = ka::MakeGuid("CECB0602-BD38-4BAB-AE41-145726177FD3");
inline constexpr CLSID CLSID_GPFeatureLayerType = ka::MakeGuid("E37BE293-0062-49F8-A551-1BB8E4B1842F");
inline constexpr CLSID CLSID_Field = ka::MakeGuid("7D4D6E11-FF84-4E30-B661-F30DDA0F7611");
inline constexpr CLSID CLSID_FieldType = ka::MakeGuid("C8303BD5-E685-4E86-A4A0-10D56F4284D0");

// Arrays, identifiers, names, factories.
inline constexpr CLSID CLSID_Array = ka::MakeGuid("F065C064-4FBA-4087-BED5-7C99D51DEFD8");
// Holds texts through IStringArray, whose elements are BSTR, while IArray hands out IUnknown
// pointers; the two cannot stand in for each other.
inline constexpr CLSID CLSID_StrArray = ka::MakeGuid("193DAFFD-4438-4DB1-A3F8-DC0B17ED6D23");
// IGPValueArray can only append or clear: unlike IArray it has no Insert or Remove, so changing
// one element means rebuilding the list.
inline constexpr CLSID CLSID_GPValueArray = ka::MakeGuid("3E61D390-DE0F-4B26-AFBD-CF54F3680006");
inline constexpr CLSID CLSID_UID = ka::MakeGuid("000E5086-ED11-403B-9391-8D98D60E3012");
inline constexpr CLSID CLSID_GPName = ka::MakeGuid("885C1F97-0B2A-40CF-A255-5CE3AEAC7E64");
// Members are added after creation through IGPCompositeDataType. A null member still takes an
// index, so adding A, null, B gives B index 2.
inline constexpr CLSID CLSID_GPCompositeDataType = ka::MakeGuid("D95856E5-0F05-4F6F-95FF-3EBE10FA9BC6");
// The two host data type factories that receive names the library does not
// know: the first serves plain values, the second data elements and layers.
inline constexpr CLSID CLSID_GPCoreDataTypeFactory = ka::MakeGuid("B02B139B-46B9-49CD-B5C7-016E07B13872");
inline constexpr CLSID CLSID_GPDataElementTypeFactory = ka::MakeGuid("5C2551B2-435C-4905-9E73-63A3638846CE");

// Data services.
inline constexpr CLSID CLSID_GPUtilities = ka::MakeGuid("D703E7E7-3E86-4F5E-BE60-F76A9B11121E");
inline constexpr CLSID CLSID_Envelope = ka::MakeGuid("EDF0F0FE-8101-4FCD-9CFC-A7B8E6A424DF");
// An object made from this identifier is unusable as a reference until ISpatialReferenceSetup
// defines it; a second definition gives E_UNEXPECTED.
inline constexpr CLSID CLSID_SpatialReference = ka::MakeGuid("AFD68DE9-20D9-490D-81F8-8B131528CBDF");
inline constexpr CLSID CLSID_UnknownCoordinateSystem = ka::MakeGuid("C6803FE5-6FB4-4085-96B7-BBA147366F30");

// Host editing controls.
inline constexpr CLSID CLSID_MdStringCtrl = ka::MakeGuid("E998B8B4-5156-42A7-96E4-6DC35718F2E3");
inline constexpr CLSID CLSID_MdTableCtrl = ka::MakeGuid("D6A6ED36-0B3A-4BF0-9DC1-DFEF0BE6657B");

// Host component categories of data types and data type factories.
inline constexpr CATID CATID_GPDataTypeFactories = ka::MakeGuid("DCE02C57-0B00-4FFA-A51C-2655ADD9A1FC");
// Categories group classes and are not themselves created. They are built by the same MakeGuid as
// the class identifiers, so do not count on the compiler to notice one passed for the other.
inline constexpr CATID CATID_GPDataTypes = ka::MakeGuid("0F88AAB3-B14C-4F1F-A525-68C7EB96EDE6");

// Marker interfaces of the host's data types (no operations).
struct IGPStringType : IUnknown {
  // With no operations declared, a successful QueryInterface is the whole answer. The marker
  // derives from IUnknown, not IGPDataType, so names, validation and CreateValue need a separate
  // query.
  KA_IID("758722D6-3700-4534-9341-E2CFA154C51F");
};
struct IGPDoubleType : IUnknown {
  KA_IID("598015B2-D1C0-4617-8771-F1D4C45C5C4B");
};
struct IGPLongType : IUnknown {
  KA_IID("0717CCCD-DCD1-4FFE-B634-FA0C10D3A19E");
};
struct IGPBooleanType : IUnknown {
  KA_IID("A708D1AE-9F7E-428C-971B-209EE6CC9BCB");
};
// Every raster or feature dataset type answers this.
struct IDEGeoDatasetType : IUnknown {
  // Narrows a type to the geographic datasets without telling which kind; IDERasterDatasetType or
  // IDEFeatureClassType settles that.
  KA_IID("FAE66F82-529C-49B3-ACC5-454DFE256A7F");
};
struct IDERasterDatasetType : IUnknown {
  KA_IID("707A381C-D4DF-4363-9243-AC4C152CFDCE");
};
struct IDEFeatureClassType : IUnknown {
  KA_IID("921F115B-8693-486A-A53B-3E7DC99E15C6");
};
struct IDETableType : IUnknown {
  KA_IID("E44D89A1-BFC1-4696-90EC-ECE20E60ED11");
};
struct IDEFileType : IUnknown {
  KA_IID("D0A7FA63-5399-4B52-A718-C40A38FDC70B");
};
struct IDEFolderType : IUnknown {
  KA_IID("704EEB2E-9C2A-4238-8DAD-473AE6226810");
};
struct IGPRasterLayerType : IUnknown {
  // Marks the type of a layer, which has its own identifier apart from the type of the dataset
  // shown, so code accepting both must test for both.
  KA_IID("1094AF1D-2F4A-4247-822B-C618C1B57383");
};
struct IGPFeatureLayerType : IUnknown {
  KA_IID("D0C54C5E-B056-40FA-A4D1-81F7B3E03E76");
};
struct IFieldType : IUnknown {
  KA_IID("19564C45-1474-4B4C-8840-A76EDE7417C3");
};
// Layers answer this beside IGPValue; get_DataElement gives what they show.
struct IGPLayer : IUnknown {
  // Declares no operations itself: get_DataElement belongs to IGPLayerAccess, so query that
  // interface to reach the element, and expect E_FAIL from a layer that shows none.
  KA_IID("616F9E71-6D7D-4981-8DC0-3DF46AC88322");
};
