// The evaluation scale of a weighted overlay: minimum, maximum and integer
// increment of the output values (1 to 9 by 1 at first), with the code that
// "Restricted" stands for. A parameter value of its own and a part of every
// weighted overlay table.
#pragma once

#include "interfaces/ka_tables.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

class GPEvaluationScaleType : public frame::Unknown, public GPDataType, public IGPEvaluationScaleType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPEvaluationScaleType;
  static constexpr char16_t kClassName[] = u"GPEvaluationScaleType";
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPEvaluationScaleType>;

  GPEvaluationScaleType();
};

class GPEvaluationScale : public frame::Unknown,
                          public GPValue,
                          public IGPEvaluationScalePS,
                          public IGPEvaluationScale {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPEvaluationScale;
  static constexpr char16_t kClassName[] = u"GPEvaluationScale";
  using Interfaces = InterfaceList<IGPValue, IClone, IPersistStream, Alias<IPersist, IPersistStream>, IXMLSerialize,
                                   IGPEvaluationScalePS, IGPEvaluationScale>;

  // Scale value lists longer than this are refused (E_OUTOFMEMORY) rather
  // than allocated: the numbers may come from a hostile document.
  static constexpr std::int64_t kMaxScaleValues = std::int64_t{1} << 20;

  GPEvaluationScale();

  // IGPEvaluationScale
  HRESULT get_ScaleMin(double* value) override;
  HRESULT put_ScaleMin(double value) override;
  HRESULT get_ScaleMax(double* value) override;
  HRESULT put_ScaleMax(double value) override;
  HRESULT get_ScaleIncrement(LONG* value) override;
  HRESULT put_ScaleIncrement(LONG value) override;
  HRESULT get_RestrictedValue(double* value) override;
  HRESULT GetScaleValues(LONG min, LONG max, LONG increment, VARIANT* values) override;
  HRESULT MatchesScaleValues(const VARIANT* values, VARIANT_BOOL* matches) override;

  // IGPEvaluationScalePS
  HRESULT put_RestrictedValue(double value) override;

  // IGPValue
  HRESULT GetAsText(BSTR* text) override;
  HRESULT SetAsText(BSTR text, IGPMessage** message) override;

  // IClone
  HRESULT Assign(IClone* other) override;
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;

  // IPersistStream
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;

  // IXMLSerialize
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

 private:
  static constexpr std::uint16_t kRecordVersion = 2;

  double min_ = 1.0;
  double max_ = 9.0;
  double increment_ = 1.0;  // set and read as a 32-bit integer
  double restricted_ = 0.0;
  ComPtr<IGPMessageBuilder> builder_;
};

// Number of entries of the scale value list for (min, max, increment), as
// the list defines it: trunc((max - min) / increment) + 3, the difference
// taken in 32-bit integers. The increment must not be 0.
std::int64_t ScaleValueCount(LONG min, LONG max, LONG increment);
// Entry i of that list ("Restricted" and "NODATA" last).
std::u16string ScaleValueText(LONG min, LONG increment, std::int64_t count, std::int64_t i);
// A double truncated to a 32-bit integer the way the processor does it:
// toward zero, and NaN or anything out of range gives INT32_MIN.
LONG TruncateToLong(double d);

}  // namespace ka::values
