// Class identifiers of the host's model-building objects and of the data
// values the legacy model importer builds (framework/model_services.h).
// Fixed once written: saved models and hosts rely on them. Document objects
// are in framework/legacy_documents.h.
#pragma once

#include "platform/com.h"

// Model, its elements and settings.
inline constexpr CLSID CLSID_GPModel = ka::MakeGuid("9C2E7A41-5B08-4D36-A1F9-3E6B0D8C2F57");
inline constexpr CLSID CLSID_GPModelVariable = ka::MakeGuid("3A8F1D6C-E247-4B05-9D3A-7C1E5B9F0A24");
inline constexpr CLSID CLSID_GPModelProcess = ka::MakeGuid("E41B9C07-6D3A-4F58-B2E1-0A7D4C8F3B96");
inline constexpr CLSID CLSID_GPEnvironment = ka::MakeGuid("7B5D0E38-1F9C-4A62-8E47-C3A6B2D10F85");
inline constexpr CLSID CLSID_GPEnvironmentList = ka::MakeGuid("2F96C4A1-8E3B-4D70-A5C9-6B1D0E7F4A38");
inline constexpr CLSID CLSID_GPToolLookupProvider = ka::MakeGuid("D8A3F615-0C7E-4B29-9F64-1E5B2C8A7D03");
inline constexpr CLSID CLSID_PropertySet = ka::MakeGuid("61C0B7E4-A95D-4F13-B8A2-4D7E3F0C9B15");
inline constexpr CLSID CLSID_GPProducerLookup = ka::MakeGuid("A5E72D19-3B6F-4C84-9A0D-F2C8E1B4736A");
inline constexpr CLSID CLSID_PexImportReport = ka::MakeGuid("4F1A8E62-D7B3-4095-8C6E-B0A92F5D1E47");

// Data values of legacy data (CLSID_DEFolder, CLSID_DEFile,
// CLSID_DEFeatureClass, CLSID_DERasterDataset, CLSID_GPRasterLayer,
// CLSID_GPFeatureLayer, CLSID_Field, CLSID_Envelope and CLSID_Array are in
// framework/host_clsids.h).
inline constexpr CLSID CLSID_DERasterBand = ka::MakeGuid("C36D9F02-4E81-4A7B-B5D3-8F0E2A6C1B79");
inline constexpr CLSID CLSID_Fields = ka::MakeGuid("0B7E4C93-6A2D-4F15-9E80-D3C5A1B7F264");
inline constexpr CLSID CLSID_GPExtent = ka::MakeGuid("8D2F6A05-B1C4-4E97-A3D8-5E0F9C2B7A16");
inline constexpr CLSID CLSID_UnitConverter = ka::MakeGuid("F6904B3E-2D7A-4C51-8B9F-A1E3C5D0762B");
