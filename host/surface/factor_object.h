// The body both host cost factor objects share: a kind with its
// parameters or its table path (and the table read from it), the text
// rendering, evaluation, the stream record and the copy and equality of
// IClone. What differs between the horizontal and the
// vertical factor (their kinds, keywords, defaults and formulas) comes in
// a traits class:
//
//   struct Traits {
//     using Interface = IRasterHorizontalFactor;
//     static constexpr const CLSID& kClsid = ...;
//     static constexpr std::array<FactorKindInfo, N> kKinds = ...;  // kinds 1 to N in order
//     static double Evaluate(LONG kind, const double* parameters, double angle);
//   };
//
// Internal to libkahost.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "framework/cost_factor_services.h"
#include "framework/gp_bases.h"
#include "framework/gp_stream.h"
#include "host/host_util.h"
#include "host/surface/factor_table_file.h"
#include "host/surface/number_text.h"
#include "platform/bstr.h"
#include "platform/errorinfo.h"
#include "platform/object.h"
#include "platform/stream.h"

namespace ka::host {

struct FactorKindInfo {
  const char16_t* keyword;
  LONG count;  // numbers the kind takes; 0 for the table kind
  std::array<double, kMaxCostFactorParameters> defaults;
};

inline constexpr double kImpassable = std::numeric_limits<double>::infinity();

// Makes `text` the calling thread's error description.
inline void PostError(const std::string& text) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.Put())) || !create) return;
  std::u16string wide = Utf8ToUtf16(text);
  create->SetDescription(wide.c_str());
  create->SetSource(u"CostFactor");
  if (auto info = create.template As<IErrorInfo>()) SetErrorInfo(0, info.Get());
}

template <class Traits>
class CostFactorObject : public Traits::Interface, public IClone, public IPersistStream {
 public:
  using Interface = typename Traits::Interface;
  using Interfaces = InterfaceList<Interface, Alias<IRasterCostFactor, Interface>, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>>;
  static constexpr LONG kKindCount = static_cast<LONG>(Traits::kKinds.size());
  static constexpr std::uint16_t kRecordVersion = 1;

  CostFactorObject() { Reset(); }
  virtual ~CostFactorObject() = default;

  // ---- IRasterCostFactor -------------------------------------------------------

  HRESULT SetDefault() override {
    Reset();
    dirty_ = true;
    return S_OK;
  }

  HRESULT SetKind(LONG kind, LONG count, const double* parameters) override {
    if (!IsNumberKind(kind) || count != Kind(kind).count) return E_INVALIDARG;
    if (!parameters) return E_POINTER;
    for (LONG i = 0; i < count; ++i)
      if (!std::isfinite(parameters[i])) return E_INVALIDARG;
    parameters_ = {};
    std::copy(parameters, parameters + count, parameters_.begin());
    kind_ = kind;
    DropTable();
    dirty_ = true;
    return S_OK;
  }

  HRESULT QueryKind(LONG kind, LONG count, double* parameters) override {
    if (!IsNumberKind(kind) || count != Kind(kind).count) return E_INVALIDARG;
    if (!parameters) return E_POINTER;
    if (kind != kind_) return S_FALSE;
    std::copy(parameters_.begin(), parameters_.begin() + count, parameters);
    return S_OK;
  }

  HRESULT DefaultParameters(LONG kind, LONG count, double* parameters) override {
    if (!IsNumberKind(kind) || count != Kind(kind).count) return E_INVALIDARG;
    if (!parameters) return E_POINTER;
    std::copy(Kind(kind).defaults.begin(), Kind(kind).defaults.begin() + count, parameters);
    return S_OK;
  }

  HRESULT SetTable(BSTR path) override {
    return Guarded([&]() -> HRESULT {
      std::u16string p(View(path));
      if (p.empty()) {
        PostError("no table file named");
        return E_INVALIDARG;
      }
      FactorTable table;
      std::string why;
      if (FAILED(ReadFactorTableFile(Utf16ToUtf8(p), &table, &why))) {
        PostError(why);
        return E_FAIL;
      }
      table_ = std::move(table);
      tableRead_ = true;
      path_ = std::move(p);
      kind_ = TableKind();
      parameters_ = {};
      dirty_ = true;
      return S_OK;
    });
  }

  HRESULT QueryTable(BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    if (kind_ != TableKind()) return S_FALSE;
    return Guarded([&] { return OutText(path_, path); });
  }

  HRESULT get_FactorKind(LONG* kind) override { return Answer(kind, kind_); }

  HRESULT get_ParameterCount(LONG kind, LONG* count) override {
    if (!count) return E_POINTER;
    if (kind < 1 || kind > kKindCount) return E_INVALIDARG;
    *count = Kind(kind).count;
    return S_OK;
  }

  HRESULT KindKeyword(LONG kind, BSTR* keyword) override {
    if (!keyword) return E_POINTER;
    *keyword = nullptr;
    if (kind < 1 || kind > kKindCount) return E_INVALIDARG;
    return Guarded([&] { return OutText(Kind(kind).keyword, keyword); });
  }

  HRESULT KeywordKind(BSTR keyword, LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = 0;
    const std::u16string_view given = View(keyword);
    for (LONG k = 1; k <= kKindCount; ++k) {
      if (SameKeyword(given, Kind(k).keyword)) {
        *kind = k;
        return S_OK;
      }
    }
    return S_FALSE;
  }

  HRESULT AsText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return Guarded([&] {
      RenderedText t;
      t.Append(Kind(kind_).keyword);
      if (kind_ == TableKind()) {
        t.Append(u" ");
        t.Append(path_);
      } else {
        for (LONG i = 0; i < Kind(kind_).count; ++i) {
          t.Append(u" ");
          t.AppendShortest(parameters_[static_cast<std::size_t>(i)]);
        }
      }
      return OutText(t.View(), text);
    });
  }

  HRESULT Evaluate(double angle, double* factor) override {
    if (!factor) return E_POINTER;
    *factor = 0;
    if (!std::isfinite(angle)) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      if (kind_ == TableKind()) {
        if (!tableRead_) {
          // A factor loaded from a record reads its table when first asked.
          std::string why;
          FactorTable table;
          if (FAILED(ReadFactorTableFile(Utf16ToUtf8(path_), &table, &why))) {
            PostError(why);
            return E_FAIL;
          }
          table_ = std::move(table);
          tableRead_ = true;
        }
        *factor = InterpolateFactor(table_, angle);
        return S_OK;
      }
      const double f = Traits::Evaluate(kind_, parameters_.data(), angle);
      // A formula that leaves the numbers (a power of 0 at 90 degrees, say)
      // makes the move impossible rather than free.
      *factor = std::isnan(f) ? kImpassable : std::max(0.0, f);
      return S_OK;
    });
  }

  // ---- IClone ---------------------------------------------------------------------

  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    return Guarded([&]() -> HRESULT {
      CostFactorObject* made = nullptr;
      auto clone = MakeHeld<CostFactorObject, IClone>(&made);
      HRESULT hr = clone->Assign(this);
      if (FAILED(hr)) return hr;
      *copy = clone.Detach();
      return S_OK;
    });
  }

  // Takes the kind and the parameters (or table path) of another factor
  // with the same interface. Read first, so that a factor can take itself.
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    auto source = QueryAs<Interface>(other);
    if (!source) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      LONG kind = 0;
      HRESULT hr = source->get_FactorKind(&kind);
      if (FAILED(hr)) return hr;
      if (kind < 1 || kind > kKindCount) return E_INVALIDARG;
      Parameters parameters{};
      Bstr path;
      if (kind == TableKind()) {
        hr = source->QueryTable(path.Out());
        if (hr == S_OK && path.Empty()) hr = E_FAIL;
      } else {
        hr = source->QueryKind(kind, Kind(kind).count, parameters.data());
      }
      if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
      for (double d : parameters)
        if (!std::isfinite(d)) return E_INVALIDARG;
      if (kind != TableKind() || path_ != path.View()) DropTable();
      kind_ = kind;
      parameters_ = parameters;
      path_.assign(path.View());
      dirty_ = true;
      return S_OK;
    });
  }

  // Equal when both are of the same kind with the same numbers (or the
  // same table path).
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    auto source = QueryAs<Interface>(other);
    if (!source) return S_OK;
    return Guarded([&]() -> HRESULT {
      LONG kind = 0;
      if (FAILED(source->get_FactorKind(&kind)) || kind != kind_) return S_OK;
      bool same = false;
      if (kind == TableKind()) {
        Bstr path;
        // A path that could not be copied out says nothing about equality.
        HRESULT hr = source->QueryTable(path.Out());
        if (hr == E_OUTOFMEMORY) return hr;
        same = hr == S_OK && path.View() == path_;
      } else {
        Parameters theirs{};
        const LONG count = Kind(kind).count;
        same = source->QueryKind(kind, count, theirs.data()) == S_OK &&
               std::equal(theirs.begin(), theirs.begin() + count, parameters_.begin());
      }
      *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

  HRESULT IsSameObject(IClone* other, VARIANT_BOOL* same) override {
    return gp::IsSameObject(static_cast<Interface*>(this), other, same);
  }

  // ---- IPersistStream ---------------------------------------------------------------
  // Record: version (16 bits), kind (32), the object's kind count (32),
  // four doubles (the kind's numbers, zeros after them), the table path as
  // a text (empty unless the kind is the table).

  HRESULT GetClassID(CLSID* clsid) override { return Answer(clsid, Traits::kClsid); }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }

  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      HRESULT hr = gp::WriteU16(stream, kRecordVersion);
      if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, kind_);
      if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, kKindCount);
      for (std::size_t i = 0; i < parameters_.size() && SUCCEEDED(hr); ++i)
        hr = gp::WriteDouble(stream, parameters_[i]);
      if (SUCCEEDED(hr)) hr = gp::WriteText(stream, path_);
      if (FAILED(hr)) return FailureOf(hr);
      if (clearDirty) dirty_ = false;
      return S_OK;
    });
  }

  // Everything is read and checked before anything changes: a record that
  // breaks off, names another kind count or kind, holds numbers that are
  // not finite, or a table kind without a path leaves the object as it was
  // (E_FAIL). The table file is not read here but on first evaluation.
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      std::uint16_t version = 0;
      std::int32_t kind = 0, count = 0;
      if (FAILED(gp::ReadU16(stream, &version)) || version > kRecordVersion) return E_FAIL;
      if (FAILED(gp::ReadI32(stream, &kind)) || FAILED(gp::ReadI32(stream, &count))) return E_FAIL;
      if (count != kKindCount || kind < 1 || kind > kKindCount) return E_FAIL;
      Parameters parameters{};
      for (std::size_t i = 0; i < parameters.size(); ++i) {
        double d = 0;
        if (FAILED(gp::ReadDouble(stream, &d)) || !std::isfinite(d)) return E_FAIL;
        if (static_cast<LONG>(i) < Kind(kind).count) parameters[i] = d;
      }
      Bstr path;
      if (HRESULT hr = gp::ReadText(stream, path.Out()); FAILED(hr)) return FailureOf(hr);
      const bool table = kind == TableKind();
      if (table && path.Empty()) return E_FAIL;
      kind_ = kind;
      parameters_ = parameters;
      DropTable();
      if (table) path_.assign(path.View());
      dirty_ = false;
      return S_OK;
    });
  }

  HRESULT GetSizeMax(std::uint64_t* size) override {
    return Answer(size, std::uint64_t{2 + 4 + 4 + 8 * kMaxCostFactorParameters + 4} + 2 * path_.size());
  }

 private:
  using Parameters = std::array<double, kMaxCostFactorParameters>;

  static const FactorKindInfo& Kind(LONG kind) { return Traits::kKinds[static_cast<std::size_t>(kind - 1)]; }
  static constexpr LONG TableKind() {
    for (LONG k = 1; k <= kKindCount; ++k)
      if (Traits::kKinds[static_cast<std::size_t>(k - 1)].count == 0) return k;
    return 0;
  }
  static bool IsNumberKind(LONG kind) { return kind >= 1 && kind <= kKindCount && kind != TableKind(); }

  void Reset() {
    kind_ = 1;
    parameters_ = Kind(1).defaults;
    DropTable();
  }
  void DropTable() {
    path_.clear();
    table_ = {};
    tableRead_ = false;
  }

  LONG kind_ = 1;
  Parameters parameters_{};
  std::u16string path_;
  FactorTable table_;
  bool tableRead_ = false;
  bool dirty_ = false;
};

}  // namespace ka::host
