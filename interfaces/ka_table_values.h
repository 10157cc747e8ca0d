// The library's own interfaces of the table values built on the host's
// table bases: weighted sum, extract values, topo features and the raster
// calculator expression. Their identifiers are fixed once written: hosts
// and saved documents rely on them.
#pragma once

#include "platform/bstr.h"
#include "platform/com.h"

struct IArray;

// Marks the weighted sum data type and value; no operations of their own.
struct IGPKaWeightedSumType : IUnknown {
  KA_IID("45AB70B5-4D43-4DC3-B82D-B07EED1BA7E0");
};
struct IGPKaWeightedSum : IUnknown {
  KA_IID("6FB0E6CE-BC30-4A68-AD8B-97E99759DA17");
};

// Marks the extract values data type and value.
struct IGPKaExtractValuesType : IUnknown {
  KA_IID("2B7B9DDC-B7E1-4F11-8EC3-830A3CA23452");
};
struct IGPKaExtractValues : IUnknown {
  KA_IID("C11F0E07-AF4B-4E8E-995D-68AF2FFFD099");
};

// Marks the topo features data type.
struct IGPKaTopoFeaturesType : IUnknown {
  KA_IID("712E10D7-E872-4E8E-8397-F09D2F2C1316");
};

// The topographic inputs of a surface-building tool, kind by kind. Kind
// codes are those of IGPKaUtil::TopoFeatureCode (1 PointElevation to 9
// Coast).
struct IGPKaTopoFeatures : IUnknown {
  KA_IID("0162BBB5-F1CB-4938-9196-0D24AE065A75");
  // The feature sources of every record of one kind, in record order.
  virtual HRESULT GetFeatureSources(LONG kind, IArray** sources) = 0;
  // What the tool needs of one record: its dataset's path, its type text
  // ("POINT" for a point elevation) and, for the kinds below 4, its field.
  virtual HRESULT GetFeatureRecord(LONG record, BSTR* path, BSTR* type, BSTR* field) = 0;
  // The text of the first record's layer; "out" without records.
  virtual HRESULT GetFirstLayerText(BSTR* text) = 0;
};

// Marks the raster calculator expression data type and value.
struct IGPRasterCalculatorExpressionType : IUnknown {
  KA_IID("E851456D-E467-4DCC-945E-08929E873AA4");
};
struct IGPRasterCalculatorExpression : IUnknown {
  KA_IID("D1EA80EF-EBAB-484D-98CD-189D92488E7D");
};
