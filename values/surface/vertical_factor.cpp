/*
 * Puts the vertical factor value and its type into class definitions.
 */
#include "values/surface/vertical_factor.h"

#include "frame/class_table.h"

KA_DEFINE_CLASS(GPKaVerticalFactor, ::ka::values::GPKaVerticalFactor)
KA_DEFINE_CLASS(GPKaVerticalFactorType, ::ka::values::GPKaVerticalFactorType)
