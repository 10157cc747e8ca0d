// The time configuration parameter of the solar tools: the solstice and
// equinox days, hours within one day, a range of days of a year, or a whole
// year. Host time configuration objects know the kinds, their keywords,
// their text and their record; the value parses the parameter list,
// remembers the last parameters given to each kind and persists its
// current configuration.
#pragma once

#include <array>
#include <string>

#include "interfaces/ka_surface_models.h"
#include "library/skeleton/value_skeleton.h"
#include "library/values/surface/own_interface_type.h"

namespace ka::values {

struct TimeConfigurationTypeTraits {
  static constexpr const CLSID& kClsid = CLSID_GPKaTimeConfigurationType;
  static constexpr char16_t kClassName[] = u"GPKaTimeConfigurationType";
  static constexpr skel::TypeDescriptor kDescriptor{
      u"GPKaTimeConfiguration",         1101,
      &CLSID_GPKaTimeConfigurationType, &CLSID_GPKaTimeConfiguration,
      &CLSID_GPKaTimeConfigurationCtrl, &IGPKaTimeConfigurationType::iid,
      &IGPKaTimeConfiguration::iid,
  };
  using TypeInterface = IGPKaTimeConfigurationType;
  using ValueInterface = IGPKaTimeConfiguration;
};
using GPKaTimeConfigurationType = OwnInterfaceType<TimeConfigurationTypeTraits>;

class GPKaTimeConfiguration : public frame::Unknown,
                              public GPValue,
                              public IGPKaTimeConfiguration,
                              public IGPKaTimeConfigurationPS,
                              public IDocumentVersionSupport {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaTimeConfiguration;
  static constexpr char16_t kClassName[] = u"GPKaTimeConfiguration";
  using Interfaces = InterfaceList<IGPKaTimeConfiguration, IGPKaTimeConfigurationPS, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>, IDocumentVersionSupport>;

  // Throws (the factory then answers E_FAIL) when the current configuration
  // cannot be made or refuses its default.
  GPKaTimeConfiguration();

  // IGPKaTimeConfiguration
  HRESULT SetDefault() override;
  HRESULT SetWithinDay(LONG day, double startTime, double endTime) override;
  HRESULT SetKind1() override;
  HRESULT SetMultiDay(LONG year, LONG startDay, LONG endDay) override;
  HRESULT SetWholeYear(LONG year) override;
  HRESULT get_ConfigurationKind(LONG* kind) override;

  // IGPKaTimeConfigurationPS
  HRESULT get_HostConfiguration(ITimeConfiguration** host) override;
  HRESULT QueryWithinDay(LONG* day, double* startTime, double* endTime) override;
  HRESULT QueryMultiDay(LONG* year, LONG* startDay, LONG* endDay) override;
  HRESULT QueryWholeYear(LONG* year) override;
  HRESULT QueryHostConfiguration(ITimeConfiguration** host) override;
  HRESULT get_BoundedNumber(double* number) override;
  HRESULT put_BoundedNumber(double number) override;
  HRESULT QueryHostDetail(LONG* days) override;

  // IDocumentVersionSupport
  HRESULT IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) override;
  HRESULT ConvertForVersion(LONG docVersion, IUnknown** converted) override;

  // IGPValue
  HRESULT IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT Empty() override;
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
  static constexpr std::uint16_t kRecordVersion = 1;

  // The memory of a kind 1 to 4, made on first use; null when it cannot be.
  ITimeConfiguration* Memory(LONG kind);
  // A setter of kinds 2 to 4: `set` gives the parameters to a configuration.
  template <class Set>
  [[nodiscard]] HRESULT SetKind(LONG kind, Set set);
  bool MakeCurrent();
  // The current configuration's second face, asked once for each object.
  ITimeConfigurationQuery* CurrentQuery();
  // What Assign and Load do with a host configuration.
  [[nodiscard]] HRESULT Apply(ITimeConfiguration* source);
  [[nodiscard]] HRESULT ParseText(BSTR text, IGPMessage** message);

  LONG kind_ = TimeConfigurationSolsticeDays;
  ComPtr<ITimeConfiguration> current_;
  ComPtr<ITimeConfigurationQuery> currentQuery_;
  ITimeConfiguration* queryOf_ = nullptr;  // the object currentQuery_ was asked of
  std::array<ComPtr<ITimeConfiguration>, 4> memories_;
  double boundedNumber_ = -120;
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
