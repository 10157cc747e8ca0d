// What the three remap values share: the held host remap and the forwarding
// of IGPKaRemap to it, document version support, the records of their
// stream form and the record array of their XML form.
#pragma once

#include <cstdint>
#include <span>

#include "framework/gp_stream.h"
#include "interfaces/ka_remap.h"
#include "library/skeleton/value_skeleton.h"
#include "library/values/remap/remap_text.h"

namespace ka::values::remap {

// A new empty host remap of the kind (number for kind 1, string otherwise).
[[nodiscard]] HRESULT NewHostRemap(LONG kind, ComPtr<IRemap>* out);
// The kind a remap object is: 1 number, 2 string, 3 other.
LONG KindOf(IRemap* remap);
// Equal when both are absent, or the host remaps say so.
[[nodiscard]] HRESULT RemapsEqual(IRemap* a, IRemap* b, bool* equal);
// A copy of the remap through its IClone.
[[nodiscard]] HRESULT CloneRemap(IRemap* remap, ComPtr<IRemap>* copy);

// ---- Stream records --------------------------------------------------------------

// The part of the record after the base record, up to and including the
// records: [name object of the type, version 1], kind, count, [NoData flag
// and value, version 3 on], records.
[[nodiscard]] HRESULT SaveRemapBody(IStream* s, std::uint16_t version, LONG kind, IRemap* remap);

struct LoadedBody {
  LONG kind = 0;
  ComPtr<IRemap> remap;  // a new host remap holding the records
  bool noDataMapped = false;
  LONG noDataValue = 0;
};
// `forceKind` 0 builds the remap of the stored kind (1 number, else
// string); 1 or 2 read the records as that kind whatever is stored.
[[nodiscard]] HRESULT LoadRemapBody(IStream* s, std::uint16_t version, LONG forceKind, LoadedBody* body);

// ---- XML ----------------------------------------------------------------------------

// "RemapType", "HasNoDataTo", "NoDataValue" and "RemapArray" of a number
// (kind 1) or string (kind 2) remap value.
[[nodiscard]] HRESULT SerializeRemapElements(IXMLSerializeData* data, LONG kind, IRemap* remap);
// Reads them back into a new host remap of that kind.
[[nodiscard]] HRESULT DeserializeRemapElements(IXMLSerializeData* data, LONG kind, ComPtr<IRemap>* remap);

// ---- The shared value base ------------------------------------------------------------

class RemapValueBase : public frame::Unknown,
                       public GPValue,
                       public IGPKaRemap,
                       public IGPKaRemapPS,
                       public IDocumentVersionSupport {
 public:
  // IGPKaRemap 1 to 12: forwarded to the held remap.
  HRESULT get_Count(LONG* count) override;
  HRESULT MapNoData(LONG newValue) override;
  HRESULT QueryRecordText(LONG index, BSTR* input, BSTR* output) override;
  HRESULT QueryNoData(VARIANT_BOOL* mapped, LONG* newValue) override;
  HRESULT get_MaxNewValue(LONG* value) override;
  HRESULT UnmapNoData() override;
  HRESULT Clear() override;
  HRESULT LoadFromTable(IUnknown* table) override;
  HRESULT RemoveRecord(LONG index) override;
  HRESULT AddRecordText(BSTR input, BSTR output) override;
  HRESULT get_MinNewValue(LONG* value) override;
  HRESULT MoveRecord(LONG from, LONG to) override;
  HRESULT get_Remap(IRemap** remap) override;

  // IDocumentVersionSupport: every document version from 0, no conversion.
  HRESULT IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) override;
  HRESULT ConvertForVersion(LONG docVersion, IUnknown** converted) override;

  // Hidden from the host: the held remap, for the library's own callers.
  IRemap* HeldRemap() const { return remap_.Get(); }

 protected:
  // `lenient`: without a remap the forwarders do nothing and answer S_OK,
  // and the remap's own status is not passed on (GPKaRemap). Otherwise the
  // remap's status is answered, E_FAIL without one.
  explicit RemapValueBase(bool lenient) : lenient_(lenient) {}

  template <class F>
  [[nodiscard]] HRESULT Forward(F&& call) {
    if (!remap_) return lenient_ ? S_OK : E_FAIL;
    HRESULT hr = call(remap_.Get());
    return lenient_ ? S_OK : hr;
  }

  // The text of the held remap, read as `kind`.
  [[nodiscard]] HRESULT Text(LONG kind, BSTR* text);

  // IClone's common part: a copy of the other value's remap, when it holds
  // one, becomes ours.
  [[nodiscard]] HRESULT TakeCopyOfRemap(IGPKaRemap* other);
  // Whether the other value's remap equals ours (both absent counts).
  [[nodiscard]] HRESULT SameRemapAs(IGPKaRemap* other, bool* same);

  // The stream record: version, base record and remap body, then what
  // `tail(version)` adds. `hold(&remap, &kind)` names what is written: a
  // value is never saved without a remap.
  template <class Hold, class Tail>
  [[nodiscard]] HRESULT SaveRecord(IStream* stream, BOOL clearDirty, std::span<const std::uint16_t> versions,
                                   Hold&& hold, Tail&& tail) {
    if (!stream) return E_POINTER;
    return skel::Guarded([&]() -> HRESULT {
      std::uint16_t version = gp::SaveVersionFor(stream, versions);
      if (version == gp::kCannotWrite) return E_FAIL;
      ComPtr<IRemap> held;
      LONG kind = 0;
      HRESULT hr = hold(&held, &kind);
      if (FAILED(hr)) return hr;
      return SaveValueRecord(stream, version, clearDirty, [&] {
        HRESULT written = SaveRemapBody(stream, version, kind, held.Get());
        return SUCCEEDED(written) ? tail(version) : written;
      });
    });
  }

  // Reads the record back (`forceKind` as LoadRemapBody takes it), with
  // `tail(version)` reading what follows the body; the remap is held only
  // when all of it was read.
  template <class Tail>
  [[nodiscard]] HRESULT LoadRecord(IStream* stream, std::uint16_t newest, LONG forceKind, Tail&& tail) {
    if (!stream) return E_POINTER;
    return skel::Guarded([&]() -> HRESULT {
      return LoadValueRecord(stream, newest, [&](std::uint16_t version) -> HRESULT {
        LoadedBody body;
        HRESULT hr = LoadRemapBody(stream, version, forceKind, &body);
        if (SUCCEEDED(hr)) hr = tail(version);
        if (FAILED(hr)) return skel::FailureOf(hr);
        if (body.noDataMapped && FAILED(body.remap->MapNoData(body.noDataValue))) return E_FAIL;
        put_Remap(body.remap.Get());
        return S_OK;
      });
    });
  }

  ComPtr<IRemap> remap_;

 private:
  bool lenient_;
};

}  // namespace ka::values::remap
