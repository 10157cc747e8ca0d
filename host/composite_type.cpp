// The composite data type: accepts what any of its members accepts.
#include <vector>

#include "framework/gp_bases.h"
#include "framework/host_clsids.h"
#include "framework/host_composite.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "platform/creation.h"

namespace ka::host {

namespace {

// A composite may hold composites, and a careless caller may add one to
// itself; checks stop descending here.
constexpr int kMaxCompositeDepth = 16;
// Counts the guarded composite checks now running on this thread, over all composites together. It
// has to live outside the objects because a nested check arrives through IGPDataType or IClone,
// whose methods carry no depth argument.
thread_local int tDepth = 0;

// The constructor counts even when the limit is passed and the destructor always takes it back, so
// create the guard first, then test Ok, and return freely. Sixteen nested guards pass; the
// seventeenth does not.
struct DepthGuard {
  DepthGuard() { ++tDepth; }
  ~DepthGuard() { --tDepth; }
  bool Ok() const { return tDepth <= kMaxCompositeDepth; }
};

// A missing message, or one whose IsError call fails, counts as no error; callers therefore test
// the HRESULT of the validation as well.
bool IsErrorMessage(IGPMessage* m) {
  VARIANT_BOOL error = VARIANT_FALSE;
  return m && SUCCEEDED(m->IsError(&error)) && error;
}

class CompositeDataType : public GPDataType, public IGPCompositeDataType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPCompositeDataType>;

  // No value class is set here, because a composite has none of its own; CreateValue asks a member
  // instead.
  CompositeDataType() {
    Fields f;
    f.name = u"Composite";
    f.displayName = u"Composite";
    f.category = u"Basic";
    f.typeClsid = CLSID_GPCompositeDataType;
    f.typeIid = IGPCompositeDataType::iid;
    SetFields(std::move(f));
  }
  virtual ~CompositeDataType() = default;

  HRESULT AddDataType(IGPDataType* type) override {
    return Guarded([&] {
      // A null type is stored as an empty slot. It counts in get_Count and keeps its index, and
      // the loops over members_ have to test for it.
      members_.emplace_back(type);
      return S_OK;
    });
  }
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(members_.size());
    return S_OK;
  }
  HRESULT get_DataType(LONG index, IGPDataType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= members_.size()) return E_INVALIDARG;
    return members_[index].CopyTo(type);
  }

  HRESULT CreateValue(IGPValue** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    // The first member that is not null decides, even if its call fails, so the order of
    // AddDataType calls sets the kind of the default value.
    for (auto& m : members_)
      if (m) return m->CreateValue(value);
    return E_FAIL;
  }

  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    if (!candidate) return E_POINTER;
    DepthGuard guard;
    // When this composite is itself a member, the outer one reads this failure as "not accepted"
    // and goes on to its next member.
    if (!guard.Ok()) return E_FAIL;
    return ka::gp::MakeDataTypeErrorMessage(AcceptsType(candidate, 0), candidate, message);
  }

  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    if (!value) return E_POINTER;
    DepthGuard guard;
    if (!guard.Ok()) return E_FAIL;
    ComPtr<IGPValue> unpacked;
    HRESULT hr = ka::gp::UnpackValue(value, unpacked.Put());
    if (FAILED(hr)) return hr;
    bool accepted = false;
    for (auto& m : members_) {
      if (!m) continue;
      ComPtr<IGPMessage> answer;
      // Members are asked without the domain, so this loop settles the type question alone. The
      // domain is asked once afterwards, and its refusal is not mistaken for a type mismatch that
      // sends the search on to another member.
      if (SUCCEEDED(m->ValidateValue(unpacked.Get(), nullptr, answer.Put())) && !IsErrorMessage(answer.Get())) {
        accepted = true;
        break;
      }
    }
    if (accepted && domain) return domain->CheckMembership(unpacked.Get(), message);
    return ka::gp::MakeValueErrorMessage(accepted, value, message);
  }

  // The copy is shallow: the clone gets its own list, but the member types in it are the same
  // objects. Adding a member to one composite does not show in the other, while a change to a
  // member object does.
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    return Guarded([&] {
      CompositeDataType* concrete = nullptr;
      auto made = MakeHeld<CompositeDataType, IClone>(&concrete);
      concrete->members_ = members_;
      *copy = made.Detach();
      return S_OK;
    });
  }
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    // Reads the source through its interface, so any implementation of IGPCompositeDataType will
    // do, not only this class.
    auto composite = QueryAs<IGPCompositeDataType>(other);
    if (!composite) return E_INVALIDARG;
    return Guarded([&] {
      std::vector<ComPtr<IGPDataType>> copy;
      LONG n = 0;
      HRESULT hr = composite->get_Count(&n);
      for (LONG i = 0; i < n && SUCCEEDED(hr); ++i) {
        ComPtr<IGPDataType> t;
        hr = composite->get_DataType(i, t.Put());
        copy.push_back(t);
      }
      if (FAILED(hr)) return hr;
      // The list is replaced only after all members were read, so a failure half-way leaves the
      // old members in place. Assigning a composite to itself works for the same reason.
      members_ = std::move(copy);
      return S_OK;
    });
  }
  // Compares members pairwise by position, so {A, B} and {B, A} are unequal. Apart from null
  // arguments, whatever stops the comparison is answered as S_OK with VARIANT_FALSE.
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    auto composite = QueryAs<IGPCompositeDataType>(other);
    LONG n = 0;
    if (!composite || FAILED(composite->get_Count(&n)) || static_cast<std::size_t>(n) != members_.size()) return S_OK;
    DepthGuard guard;
    // Too deep a nesting counts as unequal, not as a failure.
    if (!guard.Ok()) return S_OK;
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGPDataType> theirs;
      if (FAILED(composite->get_DataType(i, theirs.Put()))) return S_OK;
      const auto& mine = members_[i];
      if (!mine || !theirs) {
        // Two empty slots at the same position match; an empty slot against a type does not.
        if (mine || theirs) return S_OK;
        continue;
      }
      auto clone = mine.As<IClone>();
      auto other_clone = theirs.As<IClone>();
      VARIANT_BOOL same = VARIANT_FALSE;
      if (!clone || !other_clone || FAILED(clone->IsEqual(other_clone.Get(), &same)) || !same) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  }

 private:
  // Takes a composite candidate apart and asks the members of this object about each plain type.
  // With members A, B and C, a candidate {A, B} fits and {A, D} does not. The recursion stays
  // inside this object, where tDepth does not count it, hence the separate depth argument.
  bool AcceptsType(IGPDataType* candidate, int depth) {
    if (depth > kMaxCompositeDepth) return false;
    // A composite candidate fits when each of its members fits.
    if (auto composite = QueryAs<IGPCompositeDataType>(candidate)) {
      LONG n = 0;
      // Without this test a candidate with no members would pass, since the loop below would find
      // nothing to refuse.
      if (FAILED(composite->get_Count(&n)) || n == 0) return false;
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IGPDataType> member;
        if (FAILED(composite->get_DataType(i, member.Put()))) return false;
        if (member && !AcceptsType(member.Get(), depth + 1)) return false;
      }
      return true;
    }
    for (auto& m : members_) {
      if (!m) continue;
      ComPtr<IGPMessage> answer;
      // A member may be a composite too; its ValidateDataType then takes a DepthGuard of its own,
      // which ends a chain that leads back to this object.
      if (SUCCEEDED(m->ValidateDataType(candidate, answer.Put())) && !IsErrorMessage(answer.Get())) return true;
    }
    return false;
  }

  std::vector<ComPtr<IGPDataType>> members_;
};

}  // namespace

}  // namespace ka::host

KA_HOST_CLASS(CLSID_GPCompositeDataType, ka::host::CompositeDataType)
