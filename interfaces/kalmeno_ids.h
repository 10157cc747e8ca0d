// Class identifiers of the library's 44 classes, of the host editing
// controls its types name, and of its type library. Saved documents store
// these values: they never change once written.
#pragma once

#include "platform/com.h"

// In class-table order.
inline constexpr CLSID CLSID_GPKaDataTypeFactory = ka::MakeGuid("6F851833-14A9-4299-A43E-3DE78F293520");
// The list in class_list.h marks this class and GPKaDataTypeFactory as singletons, so both are
// served by SingletonClassFactory: repeated creation on one thread answers the same object,
// another thread gets its own, and a non-null outer is refused with CLASS_E_NOAGGREGATION.
inline constexpr CLSID CLSID_GPKaUtil = ka::MakeGuid("9C36F3A4-154F-40A6-B3FD-F80B1DD3D1E0");
inline constexpr CLSID CLSID_GPKaNeighborhood = ka::MakeGuid("82549802-1631-42BD-A25D-BFE071A29062");
inline constexpr CLSID CLSID_GPKaNeighborhoodType = ka::MakeGuid("CA1D08C0-25E9-45B0-A241-02214E7F1EAA");
inline constexpr CLSID CLSID_GPKaRadius = ka::MakeGuid("D6DD3E72-AC8A-4E9E-9E88-04D1D59F05E7");
inline constexpr CLSID CLSID_GPKaRadiusType = ka::MakeGuid("BE83D30A-8400-478D-A597-5375AD82A150");
inline constexpr CLSID CLSID_GPKaRemap = ka::MakeGuid("CC27B6BC-99A9-4EB6-A78F-D358137E8CF0");
inline constexpr CLSID CLSID_GPKaRemapType = ka::MakeGuid("3C61F416-AE44-455C-A550-188A61116305");
// The number and string remaps are classes of their own beside GPKaRemap, each with its own type
// class. Only the editing control is shared, so these identifiers are not interchangeable.
inline constexpr CLSID CLSID_GPKaNumberRemap = ka::MakeGuid("0CC179C1-EAB8-4A5A-89B9-291A22001D53");
inline constexpr CLSID CLSID_GPKaNumberRemapType = ka::MakeGuid("07443A47-DE66-40B1-AFB8-4ADDD636997D");
inline constexpr CLSID CLSID_GPKaStringRemap = ka::MakeGuid("C0222374-5385-4FAA-B6BC-4DD933873F7D");
inline constexpr CLSID CLSID_GPKaStringRemapType = ka::MakeGuid("2218D356-7F79-4AE4-BC33-352529FB0F42");
inline constexpr CLSID CLSID_GPKaSemiVariogram = ka::MakeGuid("D2E55637-BB12-438B-853B-4C5E2C65A230");
inline constexpr CLSID CLSID_GPKaSemiVariogramType = ka::MakeGuid("81673737-A108-40CA-990B-BC9FC9DCDE50");
// The name has no Ka, and the same spelling has to stay in KA_CLASS_LIST, because the row's text
// is also the string that FindCreateFunction compares: u"GPEvaluationScale" matches,
// u"GPKaEvaluationScale" finds nothing.
inline constexpr CLSID CLSID_GPEvaluationScale = ka::MakeGuid("FBF1BCCD-A1A5-49D6-8FF8-046ACF4A1876");
inline constexpr CLSID CLSID_GPEvaluationScaleType = ka::MakeGuid("CB20E5F4-12A4-4BCA-B0A7-45DFBD359490");
// This identifies the class to create, not an interface to ask for. IGPKaWeightedOverlayTable has
// a separate IID, and passing one where the other is expected matches nothing.
inline constexpr CLSID CLSID_GPKaWeightedOverlayTable = ka::MakeGuid("71D5F735-2E95-4101-A128-91ECED563804");
inline constexpr CLSID CLSID_GPKaWeightedOverlayTableType = ka::MakeGuid("CE12ABCE-7CCC-4B7F-9CFD-5C917FA0ABDF");
inline constexpr CLSID CLSID_GPKaWeightedSum = ka::MakeGuid("36896B2B-9F1A-47FB-9240-517C33F7D611");
inline constexpr CLSID CLSID_GPKaWeightedSumType = ka::MakeGuid("FFC61CCA-E4A6-4963-899A-BA8B49755D54");
inline constexpr CLSID CLSID_GPKaCellSize = ka::MakeGuid("E57BDA33-CFCF-4D59-A279-222B8E4699E1");
inline constexpr CLSID CLSID_GPKaCellSizeType = ka::MakeGuid("9F5E3BC0-CB1C-4E7F-B22C-795144430782");
// The four domain classes from here to GPKaRemapDomain have no companion type class, so the
// value-then-type pairing of the lines above does not hold for them.
inline constexpr CLSID CLSID_GPKaNeighborhoodDomain = ka::MakeGuid("36E7098D-1C96-42E7-B8D7-04D959EA4309");
inline constexpr CLSID CLSID_GPKaNameDomain = ka::MakeGuid("97EEB705-CF7A-4D70-8CDA-866643264881");
inline constexpr CLSID CLSID_GPKaTextTableNameDomain = ka::MakeGuid("269360D0-C71F-4C56-8049-E2052D30A4C6");
inline constexpr CLSID CLSID_GPKaRemapDomain = ka::MakeGuid("09F19AEE-9110-4F2A-ADBE-20B5E987D795");
inline constexpr CLSID CLSID_GPKaMapAlgebraExp = ka::MakeGuid("82D1D992-7A91-4EE0-8948-BC3C679DE84B");
inline constexpr CLSID CLSID_GPKaMapAlgebraExpType = ka::MakeGuid("CF13F8D8-CFA2-4C0D-A3BD-F79DC406875A");
inline constexpr CLSID CLSID_GPKaTopoFeatures = ka::MakeGuid("46706A1A-D9C0-4F0E-9C26-DCB00FF77CAB");
inline constexpr CLSID CLSID_GPKaTopoFeaturesType = ka::MakeGuid("C68CE68E-1274-4D06-A71F-3BE760C1F6EB");
inline constexpr CLSID CLSID_GPKaTopoFeaturesTypeName = ka::MakeGuid("3BB66611-A3CE-41D0-9238-4A7910B3785B");
// Despite its different prefix, this class gets its table entry and factory through the same
// macros as the others.
inline constexpr CLSID CLSID_PexImport = ka::MakeGuid("3DBD7815-2247-4EB2-BC98-D39599446F66");
inline constexpr CLSID CLSID_GPKaHorizontalFactor = ka::MakeGuid("24BCB99C-9843-4856-B71F-6A7BB5489991");
inline constexpr CLSID CLSID_GPKaHorizontalFactorType = ka::MakeGuid("EA1954B4-0B00-47E4-BC3E-2C61D92F9456");
inline constexpr CLSID CLSID_GPKaVerticalFactor = ka::MakeGuid("275ECC63-7456-40DC-9E27-20DBD6AE3484");
inline constexpr CLSID CLSID_GPKaVerticalFactorType = ka::MakeGuid("AB9FF733-D4AD-4FB0-A3F9-983161F84211");
inline constexpr CLSID CLSID_GPKaTimeConfiguration = ka::MakeGuid("F8A00F11-FF2C-440C-B80B-DC8A9A36A3BC");
inline constexpr CLSID CLSID_GPKaTimeConfigurationType = ka::MakeGuid("F6ACD017-52DD-421B-A135-262B2292637E");
inline constexpr CLSID CLSID_GPKaFuzzyFunction = ka::MakeGuid("3C53DB84-468D-4A02-9941-185F25326BD7");
inline constexpr CLSID CLSID_GPKaFuzzyFunctionType = ka::MakeGuid("DC71EE92-5903-4334-A676-666C81389567");
inline constexpr CLSID CLSID_GPKaExtractValues = ka::MakeGuid("811D748D-14A9-42DD-8F6A-46B051B9FC06");
inline constexpr CLSID CLSID_GPKaExtractValuesType = ka::MakeGuid("2974C3A2-C93F-487E-9E19-5A0DD7C606B4");
inline constexpr CLSID CLSID_GPRasterCalculatorExpression = ka::MakeGuid("69FD440A-26D4-4707-A92B-43EECFEB3202");
// Last of the 44 classes. A further class needs a constant here, a row in KA_CLASS_LIST and a new
// number in the static_assert of class_table.cpp, which otherwise fails the build.
inline constexpr CLSID CLSID_GPRasterCalculatorExpressionType = ka::MakeGuid("A1C94896-FC31-4785-BD87-4CCFEA8A288A");

// Editing controls of the library's types (the three remap types share one).
inline constexpr CLSID CLSID_GPKaCellSizeCtrl = ka::MakeGuid("8E208D44-4A74-42FF-AC05-43D98672A924");
// The control identifiers have no row in KA_CLASS_LIST, so the class table holds no factory for
// them and this library does not create the controls itself.
inline constexpr CLSID CLSID_GPRasterCalculatorExpressionCtrl = ka::MakeGuid("A1E10108-BECA-4BDB-9AE8-B542A636103B");
inline constexpr CLSID CLSID_GPKaFuzzyFunctionCtrl = ka::MakeGuid("CBF8E204-D6E8-41E9-AA2E-449CB3B7CECB");
inline constexpr CLSID CLSID_GPKaMapAlgebraExpCtrl = ka::MakeGuid("96563416-A9A7-4C2D-B95F-8F99A8E5ED12");
inline constexpr CLSID CLSID_GPKaNeighborhoodCtrl = ka::MakeGuid("9F0A98E1-5E7B-43C0-B62A-2BA876A23E8F");
inline constexpr CLSID CLSID_GPKaRadiusCtrl = ka::MakeGuid("FC5B7F6A-78E9-4AC9-99D0-C392AE1E50F1");
inline constexpr CLSID CLSID_GPKaRemapCtrl = ka::MakeGuid("B44EBE70-CB92-4D1E-8E9B-16C5D64A99ED");
inline constexpr CLSID CLSID_GPKaSemiVariogramCtrl = ka::MakeGuid("A5BB0648-10DE-47EA-82AE-B9A148D4FFC2");
// The weighted overlay table has a control identifier here, while the weighted sum, evaluation
// scale, topo features and extract values types have none.
inline constexpr CLSID CLSID_GPKaWeightedOverlayTableCtrl = ka::MakeGuid("D632C650-0BE2-437D-B570-A1ED848B5052");
inline constexpr CLSID CLSID_GPKaVerticalFactorCtrl = ka::MakeGuid("D058BA84-A1CF-4198-B137-F894F173E3C2");
// Vertical stands before horizontal here, the reverse of the class list. Nothing walks these
// constants in sequence, so their order carries no meaning.
inline constexpr CLSID CLSID_GPKaHorizontalFactorCtrl = ka::MakeGuid("F9FD6AD5-8785-4B4D-BD64-6D128D2D970D");
inline constexpr CLSID CLSID_GPKaTimeConfigurationCtrl = ka::MakeGuid("2A4757E3-C2E8-458B-86CC-B2E9A867546F");

// Type library identifier written at registration (no type library ships).
inline constexpr GUID LIBID_Kalmeno = ka::MakeGuid("85C844D3-1CBB-4BB9-B01B-DBE7630294F6");

// ProgID prefix of every class: "zelvarKalmeno.<class name>".
inline constexpr char16_t kProgIdPrefix[] = u"zelvarKalmeno";
