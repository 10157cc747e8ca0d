// Environment settings, their lists and the property set: the session's
// and the model's settings (workspace, scratch workspace, cell size,
// extent), a process's own settings, and the store of settings by name.
#include <map>
#include <unordered_map>
#include <vector>

#include "framework/host_model_clsids.h"
#include "host/host_class.h"
#include "host/model/model_support.h"
#include "platform/creation.h"
#include "platform/variant.h"

namespace ka::host::model {
namespace {

// Holds named settings in memory: one object for a setting, a list that finds settings by name or
// by position, and a separate store of variants by name. A list keeps its settings in order beside
// an index from name key to position, and both are updated together. Settings enter a list one at
// a time, as the caller's own objects, or by copying a whole other list, which makes new setting
// objects. The free functions at the end make a setting or an empty list for other host code.
class GPEnvironment : public IGPEnvironment {
 public:
  using Interfaces = InterfaceList<IGPEnvironment>;
  virtual ~GPEnvironment() = default;

  HRESULT SetEnvironmentName(BSTR name) override {
    return Guarded([&] {
      name_ = std::u16string(View(name));
      return S_OK;
    });
  }
  HRESULT EnvironmentName(BSTR* name) override { return OutText(name_, name); }
  // Storing a value leaves followsDefault_ as it was; that flag changes only through
  // put_FollowsDefault, so a caller that means both must make both calls.
  HRESULT SetEnvironmentValue(IGPValue* value) override {
    value_ = value;
    return S_OK;
  }
  HRESULT EnvironmentValue(IGPValue** value) override { return HandOutHeld(value_, value); }
  HRESULT get_FollowsDefault(VARIANT_BOOL* state) override { return Answer(state, AsBool(followsDefault_)); }
  HRESULT put_FollowsDefault(VARIANT_BOOL state) override {
    followsDefault_ = state != VARIANT_FALSE;
    return S_OK;
  }

 private:
  std::u16string name_;
  ComPtr<IGPValue> value_;
  // A new setting follows the session's default until it is updated.
  bool followsDefault_ = true;
};

// A copy of a value for another list: its own object when the value can be
// cloned, so that changing one list's setting leaves the other's alone.
ComPtr<IGPValue> CopyOfValue(IGPValue* value) {
  if (!value) return {};
  if (auto clone = QueryAs<IClone>(value)) {
    ComPtr<IClone> copy;
    if (SUCCEEDED(clone->Clone(copy.Put())) && copy)
      if (auto v = copy.As<IGPValue>()) return v;
  }
  // With no usable clone both lists share one object, and a change made inside it shows in both.
  return ComPtr<IGPValue>(value);
}

class GPEnvironmentList : public IGPEnvironmentList {
 public:
  using Interfaces = InterfaceList<IGPEnvironmentList>;
  virtual ~GPEnvironmentList() = default;

  // Replaces the whole content of this list, not a merge. The copies are built in locals and moved
  // in at the end, so a failure halfway leaves the list as it was, and a list may be copied from
  // itself.
  HRESULT CopyEnvironmentsFrom(IGPEnvironmentList* other) override {
    if (!other) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      LONG count = 0;
      HRESULT hr = other->get_Count(&count);
      if (FAILED(hr)) return hr;
      std::vector<ComPtr<IGPEnvironment>> items;
      std::unordered_map<std::u16string, std::size_t> index;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IGPEnvironment> theirs;
        if (FAILED(hr = other->get_Environment(i, theirs.Put()))) return hr;
        if (!theirs) continue;
        Bstr name;
        ComPtr<IGPValue> value;
        VARIANT_BOOL state = VARIANT_TRUE;
        if (FAILED(hr = theirs->EnvironmentName(name.Out())) || FAILED(hr = theirs->EnvironmentValue(value.Put())) ||
            FAILED(hr = theirs->get_FollowsDefault(&state)))
          return hr;
        auto mine = MakeObject<GPEnvironment>();
        mine->SetEnvironmentName(name.Get());
        mine->SetEnvironmentValue(CopyOfValue(value.Get()).Get());
        mine->put_FollowsDefault(state);
        auto key = NameKey(name.View());
        if (auto it = index.find(key); it != index.end()) {
          // A repeated name takes the place of the earlier one: A, B, A gives two settings, with
          // the third at position 0 and B still at 1.
          items[it->second] = ComPtr<IGPEnvironment>(mine.Get());
        } else {
          index.emplace(std::move(key), items.size());
          items.emplace_back(mine.Get());
        }
      }
      items_ = std::move(items);
      index_ = std::move(index);
      return S_OK;
    });
  }

  // A miss is S_FALSE with a null result, which SUCCEEDED accepts, so callers must test for S_OK
  // or look at the pointer. A hit is the list's own object, not a copy.
  HRESULT FindEnvironment(BSTR name, IGPEnvironment** environment) override {
    if (!environment) return E_POINTER;
    *environment = nullptr;
    return Guarded([&]() -> HRESULT {
      auto it = index_.find(NameKey(View(name)));
      if (it == index_.end()) return S_FALSE;
      return items_[it->second].CopyTo(environment);
    });
  }

  HRESULT PutEnvironment(IGPEnvironment* environment) override {
    if (!environment) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      Bstr name;
      HRESULT hr = environment->EnvironmentName(name.Out());
      if (FAILED(hr)) return hr;
      if (name.Empty()) return E_INVALIDARG;
      auto key = NameKey(name.View());
      if (auto it = index_.find(key); it != index_.end()) {
        // Replacing in place keeps the position and the count, so the index needs no change.
        items_[it->second] = ComPtr<IGPEnvironment>(environment);
        return S_OK;
      }
      items_.emplace_back(environment);
      // The setting is already appended, so its position is the size less one: the third setting
      // gets 2.
      index_.emplace(std::move(key), items_.size() - 1);
      return S_OK;
    });
  }

  HRESULT get_Count(LONG* count) override { return Answer(count, static_cast<LONG>(items_.size())); }
  HRESULT get_Environment(LONG index, IGPEnvironment** environment) override {
    if (!environment) return E_POINTER;
    *environment = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return E_INVALIDARG;
    return items_[static_cast<std::size_t>(index)].CopyTo(environment);
  }

 private:
  std::vector<ComPtr<IGPEnvironment>> items_;
  // Positions stay valid because settings are never removed one by one; only CopyEnvironmentsFrom
  // drops any, and it replaces both members.
  std::unordered_map<std::u16string, std::size_t> index_;
};

class PropertySet : public IPropertySet {
 public:
  using Interfaces = InterfaceList<IPropertySet>;
  virtual ~PropertySet() = default;

  HRESULT SetProperty(BSTR name, const VARIANT* value) override {
    if (!value) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      Variant copy;
      // VariantCopyInd follows a by-reference variant, so the set keeps the value itself and not a
      // pointer into the caller's variable. Copying to a local first leaves an earlier property
      // intact on failure.
      HRESULT hr = VariantCopyInd(copy.Out(), value);
      if (FAILED(hr)) return hr;
      // The key is the name exactly as spelled, without the NameKey step the environment list
      // uses.
      properties_[std::u16string(View(name))] = std::move(copy);
      return S_OK;
    });
  }
  HRESULT GetProperty(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    // VariantCopy clears its destination first, so the caller's variant must be initialised before
    // it. Whatever it held is not freed here; a missing name leaves it VT_EMPTY with S_FALSE.
    VariantInit(value);
    return Guarded([&]() -> HRESULT {
      auto it = properties_.find(std::u16string(View(name)));
      if (it == properties_.end()) return S_FALSE;
      return VariantCopy(value, &it->second);
    });
  }
  HRESULT get_Count(LONG* count) override { return Answer(count, static_cast<LONG>(properties_.size())); }

 private:
  std::map<std::u16string, Variant> properties_;
};

}  // namespace

[[nodiscard]] HRESULT NewEnvironment(std::u16string_view name, IGPValue* value, IGPEnvironment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> HRESULT {
    auto e = MakeObject<GPEnvironment>();
    e->SetEnvironmentName(Bstr(name).Get());
    // The setting holds the very object passed in, without CopyOfValue, and still follows the
    // default.
    e->SetEnvironmentValue(value);
    return e->QueryInterface(IGPEnvironment::iid, reinterpret_cast<void**>(out));
  });
}

[[nodiscard]] HRESULT NewEnvironmentList(IGPEnvironmentList** out) {
  return Guarded([&] { return ComObject<GPEnvironmentList>::Create(out); });
}

KA_HOST_CLASS(CLSID_GPEnvironment, GPEnvironment)
KA_HOST_CLASS(CLSID_GPEnvironmentList, GPEnvironmentList)
KA_HOST_CLASS(CLSID_PropertySet, PropertySet)

}  // namespace ka::host::model
