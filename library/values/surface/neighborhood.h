// The neighborhood parameter of the focal and block tools: the moving
// window (rectangle, circle, annulus, wedge, irregular or weighted kernel,
// low-pass or high-pass filter) and its data type. The value keeps its own
// copy of every parameter and forwards each shape to the host
// raster-neighborhood object, which also renders it as text.
#pragma once

#include <functional>

#include <string>

#include "framework/host_surface_clsids.h"
#include "interfaces/ka_surface.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

// The shape keywords of the text and XML forms: the keyword of a code 1 to
// 8 (null for any other code), and the code of a keyword in any letter
// case (0 for a word that is no shape keyword).
const char16_t* NeighborhoodKeyword(LONG shape);
LONG NeighborhoodCode(std::u16string_view keyword);

class GPKaNeighborhoodType : public frame::Unknown, public GPDataType, public IGPKaNeighborhoodType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaNeighborhoodType;
  static constexpr char16_t kClassName[] = u"GPKaNeighborhoodType";
  using Interfaces = InterfaceList<IGPKaNeighborhoodType, IGPDataType, IClone>;

  GPKaNeighborhoodType();

  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override;
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override;
};

class GPKaNeighborhood : public frame::Unknown, public GPValue, public IGPKaNeighborhood2, public IGPKaNeighborhoodPS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaNeighborhood;
  static constexpr char16_t kClassName[] = u"GPKaNeighborhood";
  using Interfaces =
      InterfaceList<Alias<IGPKaNeighborhood, IGPKaNeighborhood2>, IGPKaNeighborhood2, IGPKaNeighborhoodPS, IGPValue,
                    IXMLSerialize, IClone, IPersistStream, Alias<IPersist, IPersistStream>>;

  GPKaNeighborhood();

  // IGPKaNeighborhood, IGPKaNeighborhood2
  HRESULT get_NeighborhoodType(LONG* shape) override;
  HRESULT get_Units(LONG* units) override;
  HRESULT SetDefault() override;
  HRESULT SetAnnulus(double inner, double outer, LONG units) override;
  HRESULT SetCircle(double radius, LONG units) override;
  HRESULT SetIrregular(LONG rows, LONG columns, const VARIANT* matrix) override;
  HRESULT SetRectangle(double width, double height, LONG units) override;
  HRESULT SetWedge(double radius, double startAngle, double endAngle, LONG units) override;
  HRESULT SetWeight(LONG rows, LONG columns, const VARIANT* matrix) override;
  HRESULT SetHighPass() override;
  HRESULT SetLowPass() override;
  HRESULT SetIrregularFile(BSTR path) override;
  HRESULT SetWeightFile(BSTR path) override;

  // IGPKaNeighborhoodPS
  HRESULT get_HostNeighborhood(IRasterNeighborhood** host) override;
  HRESULT QueryAnnulus(double* inner, double* outer, LONG* units) override;
  HRESULT QueryCircle(double* radius, LONG* units) override;
  HRESULT QueryRectangle(double* width, double* height, LONG* units) override;
  HRESULT QueryWedge(double* radius, double* startAngle, double* endAngle, LONG* units) override;
  HRESULT get_Option(VARIANT_BOOL* option) override;
  HRESULT put_Option(VARIANT_BOOL option) override;
  HRESULT get_TextParameter(double* parameter) override;
  HRESULT put_TextParameter(double parameter) override;
  HRESULT get_IrregularKernelFile(BSTR* path) override;
  HRESULT get_WeightKernelFile(BSTR* path) override;
  HRESULT Validate(LONG* code) override;
  HRESULT ApplyDefaults(double cellSize, IEnvelope* extent) override;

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
  static constexpr std::uint16_t kRecordVersion = 2;

  // Everything the value holds besides the base and its host objects; kept
  // together so that a failed load can put it back whole.
  struct Fields {
    LONG kernelSource = GPKaNbrKernelInline;
    LONG shape = GPKaNbrNone;
    bool option = true;
    LONG units = GPKaNbrCells;
    LONG annulusUnits = GPKaNbrCells;
    LONG circleUnits = GPKaNbrCells;
    LONG rectangleUnits = GPKaNbrCells;
    LONG wedgeUnits = GPKaNbrCells;
    double circleRadius = 3;
    double wedgeRadius = 3;
    double annulusInner = 1;
    double annulusOuter = 3;
    double wedgeStart = 0;
    double wedgeEnd = 90;
    double rectangleWidth = 3;
    double rectangleHeight = 3;
    double irregularColumns = 3;
    double irregularRows = 3;
    double weightColumns = 3;
    double weightRows = 3;
    Variant irregularKernel;
    Variant weightKernel;
    std::u16string irregularFile;
    std::u16string weightFile;
    std::u16string lastText;
    double textParameter = 0;
  };

  // What a shape's setter reports when there is no host object.
  [[nodiscard]] HRESULT HostStatus() const { return FAILED(hostStatus_) ? hostStatus_ : E_FAIL; }
  void MakeHost();
  // The host object's answer to a call, or why there is no host object.
  [[nodiscard]] HRESULT Forward(const std::function<HRESULT(IRasterNeighborhood*)>& call);
  // A shape was applied: the value is set and changed.
  void Applied(LONG shape);
  [[nodiscard]] HRESULT SetKernel(LONG shape, LONG rows, LONG columns, const VARIANT* matrix);
  // SetKernel's storing part: takes the contents of `matrix` (a copy the
  // caller owns), leaving it the kernel kept before.
  [[nodiscard]] HRESULT StoreKernel(LONG shape, LONG rows, LONG columns, Variant* matrix);
  [[nodiscard]] HRESULT SetKernelFile(LONG shape, BSTR path);
  [[nodiscard]] HRESULT ParseText(BSTR text, IGPMessage** message);
  [[nodiscard]] HRESULT Render(std::u16string* text);
  [[nodiscard]] HRESULT LoadRecord(IStream* stream);
  [[nodiscard]] HRESULT ReadXml(IXMLSerializeData* data);
  [[nodiscard]] HRESULT WriteXml(IXMLSerializeData* data);

  Fields f_;
  ComPtr<IRasterNeighborhood> host_;
  HRESULT hostStatus_ = E_FAIL;
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
