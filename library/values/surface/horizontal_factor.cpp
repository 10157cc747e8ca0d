/*
 * Enters the horizontal factor value and its data type in the class table.
 */
#include "library/values/surface/horizontal_factor.h"

#include "library/frame/class_table.h"

KA_DEFINE_CLASS(GPKaHorizontalFactor, ::ka::values::GPKaHorizontalFactor)
KA_DEFINE_CLASS(GPKaHorizontalFactorType, ::ka::values::GPKaHorizontalFactorType)
