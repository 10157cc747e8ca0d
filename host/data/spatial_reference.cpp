// The host's spatial references over OGR, and the unknown coordinate system.
#include "host/data/spatial_reference.h"

#include <cpl_conv.h>
#include <cpl_string.h>

#include <memory>
#include <mutex>

#include "framework/data_module_services.h"
#include "framework/host_clsids.h"
#include "host/data/data_open.h"
#include "host/host_class.h"
#include "platform/creation.h"
#include "platform/object.h"

namespace ka::host {
namespace {

using data::CopyOut;
using data::Guarded;

// Definitions longer than this are refused unread; real ones are a few
// kilobytes at most.
constexpr std::size_t kMaxDefinitionUnits = 256 * 1024;

// Keeps x as easting or longitude. Without it OGR follows the authority's order, and for EPSG:4326
// that puts latitude first.
void UseGisAxisOrder(OGRSpatialReference* srs) { srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER); }

// Starts without a definition and gets one through ImportFromUserInput or Adopt. Until then the
// name and the WKT are empty texts, and CopyDefinition fails.
class SpatialReference : public ISpatialReference, public ISpatialReferenceSetup, public IOgrSpatialReference {
 public:
  using Interfaces = InterfaceList<ISpatialReference, ISpatialReferenceSetup, IOgrSpatialReference>;
  virtual ~SpatialReference() = default;

  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    return Guarded([&] {
      std::lock_guard lock(mutex_);
      // GetName returns a pointer into the definition, so the text is converted while the lock is
      // still held.
      const char* n = srs_ ? srs_->GetName() : nullptr;
      return CopyOut(Utf8ToUtf16(n ? n : ""), name);
    });
  }

  HRESULT ExportToWkt(BSTR* wkt) override {
    if (!wkt) return E_POINTER;
    *wkt = nullptr;
    return Guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      // Having no definition is not an error here; callers tell it by the empty text.
      if (!srs_) return CopyOut(u"", wkt);
      char* text = nullptr;
      const char* const options[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
      OGRErr err = srs_->exportToWkt(&text, options);
      // Taken over before the error check, so text that OGR allocated is freed on the failure path
      // too.
      std::unique_ptr<char, decltype(&CPLFree)> owned(text, &CPLFree);
      if (err != OGRERR_NONE || !text) return E_FAIL;
      return CopyOut(Utf8ToUtf16(text), wkt);
    });
  }

  HRESULT IsSame(ISpatialReference* other, VARIANT_BOOL* same) override {
    if (!same) return E_POINTER;
    *same = VARIANT_FALSE;
    return Guarded([&]() -> HRESULT {
      // Null, or a reference without a readable definition, is a successful "not the same". Two
      // references that both lack a definition therefore do not match either.
      if (!other) return S_OK;
      OGRSpatialReference theirs;
      // Their definition first: holding our lock while asking them would
      // deadlock when they are us.
      if (!ToOgr(other, &theirs)) return S_OK;
      std::lock_guard lock(mutex_);
      // OGR's comparison also looks at the axis mapping. Both sides have the traditional order, so
      // a difference found here lies in the definitions.
      if (srs_ && srs_->IsSame(&theirs)) *same = VARIANT_TRUE;
      return S_OK;
    });
  }

  HRESULT ImportFromUserInput(BSTR text) override {
    return Guarded([&]() -> HRESULT {
      std::u16string_view t = View(text);
      // The limit counts UTF-16 units, not bytes. An embedded NUL is refused because c_str() below
      // would cut the text there and import just its first part.
      if (t.empty() || t.size() > kMaxDefinitionUnits || t.find(u'\0') != std::u16string_view::npos) return E_FAIL;
      data::EnsureGdal();
      auto srs = std::make_unique<OGRSpatialReference>();
      UseGisAxisOrder(srs.get());
      // No file and no network: a definition is a text, nothing it names.
      if (srs->SetFromUserInput(Utf16ToUtf8(t).c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
          OGRERR_NONE)
        return E_FAIL;
      // Parsing is done on a local object without the lock. If two threads import at once, the
      // first to get here stores its definition and the other gets E_UNEXPECTED.
      std::lock_guard lock(mutex_);
      if (srs_) return E_UNEXPECTED;
      srs_ = std::move(srs);
      return S_OK;
    });
  }

  // Gives ToOgr an independent copy, so the caller can use it without this object's lock.
  HRESULT CopyDefinition(OGRSpatialReference* out) override {
    if (!out) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      if (!srs_) return E_FAIL;
      *out = *srs_;
      UseGisAxisOrder(out);
      return S_OK;
    });
  }

  // Takes a definition directly (WrapOgr).
  void Adopt(std::unique_ptr<OGRSpatialReference> srs) {
    // Replaces whatever is held, unlike ImportFromUserInput. WrapOgr calls it on a new object
    // before handing that out.
    std::lock_guard lock(mutex_);
    srs_ = std::move(srs);
  }

 private:
  // OGR's definition objects compute derived state lazily even in const
  // calls, so every use goes through the lock.
  std::mutex mutex_;
  std::unique_ptr<OGRSpatialReference> srs_;
};

// Has no state and so no lock. Other code recognises it by its IUnknownCoordinateSystem interface,
// not by its name or its empty WKT.
class UnknownCoordinateSystem : public ISpatialReference, public IUnknownCoordinateSystem {
 public:
  using Interfaces = InterfaceList<ISpatialReference, IUnknownCoordinateSystem>;
  virtual ~UnknownCoordinateSystem() = default;

  HRESULT get_Name(BSTR* name) override { return CopyOut(u"Unknown", name); }
  HRESULT ExportToWkt(BSTR* wkt) override { return CopyOut(u"", wkt); }
  // The unknown coordinate system is the same as any other unknown one.
  HRESULT IsSame(ISpatialReference* other, VARIANT_BOOL* same) override {
    if (!same) return E_POINTER;
    *same = (other && QueryAs<IUnknownCoordinateSystem>(other)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

}  // namespace

bool IsUnknownSpatialReference(ISpatialReference* sr) {
  if (!sr || QueryAs<IUnknownCoordinateSystem>(sr)) return true;
  OGRSpatialReference probe;
  // Tries a full conversion, so a reference whose WKT OGR cannot read counts as unknown too. For
  // references from elsewhere this means parsing their text at each call.
  return !ToOgr(sr, &probe);
}

// Use the output only after true: the text route clears it before parsing, so a failure can leave
// it changed.
bool ToOgr(ISpatialReference* sr, OGRSpatialReference* out) {
  if (!sr || QueryAs<IUnknownCoordinateSystem>(sr)) return false;
  try {
    // An object with this interface gives the final answer; there is no second try through WKT
    // when it has no definition.
    if (auto own = QueryAs<IOgrSpatialReference>(sr)) return SUCCEEDED(own->CopyDefinition(out));
    Bstr wkt;
    if (FAILED(sr->ExportToWkt(wkt.Out())) || wkt.Empty()) return false;
    data::EnsureGdal();
    // The caller's object may hold an earlier definition, which must not mix with the new one.
    out->Clear();
    UseGisAxisOrder(out);
    return out->SetFromUserInput(wkt.Utf8().c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) ==
           OGRERR_NONE;
  } catch (...) {
    // The result is a plain bool, so an exception, such as one from a failed allocation, also
    // becomes "no definition".
    return false;
  }
}

[[nodiscard]] HRESULT WrapOgr(const OGRSpatialReference& srs, ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    // A private copy, so setting the axis order does not touch the caller's object and later
    // changes there do not reach the new reference.
    auto copy = std::make_unique<OGRSpatialReference>(srs);
    UseGisAxisOrder(copy.get());
    auto obj = data::NewObject<SpatialReference>();
    obj->Adopt(std::move(copy));
    return data::HandOut(obj, out);
  });
}

[[nodiscard]] HRESULT NewSpatialReference(const std::string& userInput, ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> HRESULT {
    auto obj = data::NewObject<SpatialReference>();
    HRESULT hr = obj->ImportFromUserInput(Bstr::FromUtf8(userInput).Get());
    // A refused definition returns the import's own error, and the output stays null.
    if (FAILED(hr)) return hr;
    return data::HandOut(obj, out);
  });
}

[[nodiscard]] HRESULT NewUnknownSpatialReference(ISpatialReference** out) {
  return Guarded([&] { return ComObject<UnknownCoordinateSystem>::Create(out); });
}

namespace {

// The geometry tests of libkahost ask here: reading a definition needs OGR.
class SpatialReferenceTests : public ISpatialReferenceTests {
 public:
  using Interfaces = InterfaceList<ISpatialReferenceTests>;
  HRESULT IsKnown(ISpatialReference* sr, VARIANT_BOOL* known) override {
    // The exact opposite of IsUnknownSpatialReference, so null gives VARIANT_FALSE with S_OK.
    if (!known) return E_POINTER;
    *known = IsUnknownSpatialReference(sr) ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
};

}  // namespace

KA_HOST_CLASS(CLSID_SpatialReference, SpatialReference)
KA_HOST_CLASS(CLSID_UnknownCoordinateSystem, UnknownCoordinateSystem)
KA_HOST_SHARED_CLASS(CLSID_SpatialReferenceTests, SpatialReferenceTests)

}  // namespace ka::host
