// The library's 44 classes, in class-table order: the one place that names
// them. KA_CLASS(name, singleton).
//
// Each class's source defines its creation function with
// KA_DEFINE_CLASS(name, Type) (library/frame/class_table.h); the table holds an
// entry only for classes whose function exists in this build.
#pragma once

#define KA_CLASS_LIST(KA_CLASS)                 \
  KA_CLASS(GPKaDataTypeFactory, true)           \
  KA_CLASS(GPKaUtil, true)                      \
  KA_CLASS(GPKaNeighborhood, false)             \
  KA_CLASS(GPKaNeighborhoodType, false)         \
  KA_CLASS(GPKaRadius, false)                   \
  KA_CLASS(GPKaRadiusType, false)               \
  KA_CLASS(GPKaRemap, false)                    \
  KA_CLASS(GPKaRemapType, false)                \
  KA_CLASS(GPKaNumberRemap, false)              \
  KA_CLASS(GPKaNumberRemapType, false)          \
  KA_CLASS(GPKaStringRemap, false)              \
  KA_CLASS(GPKaStringRemapType, false)          \
  KA_CLASS(GPKaSemiVariogram, false)            \
  KA_CLASS(GPKaSemiVariogramType, false)        \
  KA_CLASS(GPEvaluationScale, false)            \
  KA_CLASS(GPEvaluationScaleType, false)        \
  KA_CLASS(GPKaWeightedOverlayTable, false)     \
  KA_CLASS(GPKaWeightedOverlayTableType, false) \
  KA_CLASS(GPKaWeightedSum, false)              \
  KA_CLASS(GPKaWeightedSumType, false)          \
  KA_CLASS(GPKaCellSize, false)                 \
  KA_CLASS(GPKaCellSizeType, false)             \
  KA_CLASS(GPKaNeighborhoodDomain, false)       \
  KA_CLASS(GPKaNameDomain, false)               \
  KA_CLASS(GPKaTextTableNameDomain, false)      \
  KA_CLASS(GPKaRemapDomain, false)              \
  KA_CLASS(GPKaMapAlgebraExp, false)            \
  KA_CLASS(GPKaMapAlgebraExpType, false)        \
  KA_CLASS(GPKaTopoFeatures, false)             \
  KA_CLASS(GPKaTopoFeaturesType, false)         \
  KA_CLASS(GPKaTopoFeaturesTypeName, false)     \
  KA_CLASS(PexImport, false)                    \
  KA_CLASS(GPKaHorizontalFactor, false)         \
  KA_CLASS(GPKaHorizontalFactorType, false)     \
  KA_CLASS(GPKaVerticalFactor, false)           \
  KA_CLASS(GPKaVerticalFactorType, false)       \
  KA_CLASS(GPKaTimeConfiguration, false)        \
  KA_CLASS(GPKaTimeConfigurationType, false)    \
  KA_CLASS(GPKaFuzzyFunction, false)            \
  KA_CLASS(GPKaFuzzyFunctionType, false)        \
  KA_CLASS(GPKaExtractValues, false)            \
  KA_CLASS(GPKaExtractValuesType, false)        \
  KA_CLASS(GPRasterCalculatorExpression, false) \
  KA_CLASS(GPRasterCalculatorExpressionType, false)
