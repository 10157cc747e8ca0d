// Domains that are a list of accepted codes (remap kinds, neighborhood
// shapes): the list, its copy and comparison, its stream record (version,
// count, codes) and its XML form (an array of keywords). The domain class
// derives from CodeListDomain<Domain, List>, forwards its own interface's
// count, item, add, remove and has operations to the protected helpers, and
// keeps its membership rule.
//
// List names: Interface (the domain's own), kRecordVersion, kXmlArray (the
// element of the keyword array), Count and At (read another domain through
// Interface), Keyword and CodeOf (a code's XML word and back), and two ways
// the domains have always differed:
//   kCheckCountFirst  a stream count is checked against the bytes left
//                     before any code is read (a short record then leaves
//                     the list empty, not partly read);
//   kNotAStringArray  the answer of Deserialize when the element holds an
//                     object that is no string array.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "library/skeleton/value_skeleton.h"

namespace ka::skel {

template <class Domain, class List>
class CodeListDomain : public frame::Unknown, public GPDomain, public List::Interface {
 public:
  // IClone
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    auto source = QueryAs<typename List::Interface>(other);
    if (!source) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      // Read first: a domain may be assigned to itself.
      LONG count = 0;
      HRESULT hr = List::Count(source.Get(), &count);
      if (FAILED(hr)) return hr;
      std::vector<LONG> theirs;
      for (LONG i = 0; i < count; ++i) {
        LONG code = 0;
        hr = List::At(source.Get(), i, &code);
        if (FAILED(hr)) return hr;
        theirs.push_back(code);
      }
      // The copy is made whole before it replaces ours: a failure on the way
      // leaves the domain as it was. Codes are kept once, in their order.
      std::vector<LONG> unique;
      unique.reserve(theirs.size());
      std::unordered_set<LONG> seen;
      seen.reserve(theirs.size());
      for (LONG code : theirs)
        if (seen.insert(code).second) unique.push_back(code);
      codes_.swap(unique);
      dirty_ = true;
      return S_OK;
    });
  }

  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      auto source = QueryAs<typename List::Interface>(other);
      if (!source) return S_OK;
      LONG count = 0;
      HRESULT hr = List::Count(source.Get(), &count);
      if (FAILED(hr)) return hr;
      if (count != static_cast<LONG>(codes_.size())) return S_OK;
      // The order does not matter.
      for (LONG i = 0; i < count; ++i) {
        LONG code = 0;
        hr = List::At(source.Get(), i, &code);
        if (FAILED(hr)) return hr;
        if (!Has(code)) return S_OK;
      }
      *equal = VARIANT_TRUE;
      return S_OK;
    });
  }

  // IPersistStream
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      HRESULT hr = gp::WriteU16(stream, List::kRecordVersion);
      if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, static_cast<std::int32_t>(codes_.size()));
      for (std::size_t i = 0; SUCCEEDED(hr) && i < codes_.size(); ++i) hr = gp::WriteI32(stream, codes_[i]);
      if (FAILED(hr)) return ::ka::skel::FailureOf(hr);
      if (clearDirty) dirty_ = false;
      return S_OK;
    });
  }

  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      std::uint16_t version = 0;
      if (FAILED(gp::ReadU16(stream, &version)) || version > List::kRecordVersion) return E_FAIL;
      codes_.clear();
      std::int32_t count = 0;
      if (HRESULT failed_ = gp::ReadI32(stream, &count); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
      // Every code takes four bytes.
      if (List::kCheckCountFirst && count > 0 &&
          FAILED(gp::CheckAvailable(stream, static_cast<std::uint64_t>(count) * 4)))
        return E_FAIL;
      // Codes are appended as they are read, so a count larger than the
      // record stops at the record's end; nothing is reserved for it.
      for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t code = 0;
        if (HRESULT failed_ = gp::ReadI32(stream, &code); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
        codes_.push_back(code);
      }
      dirty_ = false;
      return S_OK;
    });
  }

  // IXMLSerialize: no array at all for an empty list.
  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      HRESULT hr = SetXmlType(data, Domain::kClassName);
      if (FAILED(hr)) return hr;
      if (codes_.empty()) return S_OK;
      auto names = MakeHostObject<IStringArray>(CLSID_StrArray);
      if (!names) return E_FAIL;
      for (LONG code : codes_) {
        hr = names->Add(Bstr(List::Keyword(code)).Get());
        if (FAILED(hr)) return hr;
      }
      hr = AddXmlObject(data, List::kXmlArray, names.Get());
      return FAILED(hr) ? hr : S_OK;
    });
  }

  HRESULT Deserialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      codes_.clear();
      ComPtr<IUnknown> object;
      HRESULT hr = ReadXmlObject(data, List::kXmlArray, u"ArrayOfString", object.Put());
      if (FAILED(hr)) return ::ka::skel::FailureOf(hr);
      if (hr != S_OK) return S_OK;
      auto names = object.As<IStringArray>();
      if (!names) return List::kNotAStringArray;
      LONG count = 0;
      if (HRESULT failed_ = names->get_Count(&count); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
      for (LONG i = 0; i < count; ++i) {
        Bstr name;
        if (HRESULT failed_ = names->get_Element(i, name.Out()); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
        codes_.push_back(List::CodeOf(name.View()));
      }
      return S_OK;
    });
  }

 protected:
  CodeListDomain() = default;

  bool Has(LONG code) const { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); }

  // The domain's own interface, in list terms.
  [[nodiscard]] HRESULT CodeCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(codes_.size());
    return S_OK;
  }
  [[nodiscard]] HRESULT CodeAt(LONG index, LONG* code) {
    if (!code) return E_POINTER;
    // Callers are meant to stay within the count; one that does not gets a
    // status rather than someone else's memory.
    if (index < 0 || static_cast<std::size_t>(index) >= codes_.size()) return E_INVALIDARG;
    *code = codes_[static_cast<std::size_t>(index)];
    return S_OK;
  }
  [[nodiscard]] HRESULT AddCode(LONG code) {
    return Guarded([&]() -> HRESULT {
      if (!Has(code)) {
        codes_.push_back(code);
        dirty_ = true;
      }
      return S_OK;
    });
  }
  [[nodiscard]] HRESULT RemoveCode(LONG code) {
    auto at = std::find(codes_.begin(), codes_.end(), code);
    if (at != codes_.end()) {
      codes_.erase(at);
      dirty_ = true;
    }
    return S_OK;
  }
  [[nodiscard]] HRESULT HasCode(LONG code, VARIANT_BOOL* has) {
    if (!has) return E_POINTER;
    *has = Has(code) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  std::vector<LONG> codes_;
};

}  // namespace ka::skel
