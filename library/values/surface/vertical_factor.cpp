/*
 * Defines the class entries for the vertical factor value and its data type.
 */
#include "library/values/surface/vertical_factor.h"

#include "library/frame/class_table.h"

KA_DEFINE_CLASS(GPKaVerticalFactor, ::ka::values::GPKaVerticalFactor)
KA_DEFINE_CLASS(GPKaVerticalFactorType, ::ka::values::GPKaVerticalFactorType)
