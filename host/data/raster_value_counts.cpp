// Value-count lists, and the list a band may keep in its metadata, domain
// "VALUE_COUNTS": the item "COUNTS" holds "<value>:<count>" pairs separated
// by ";" in list order, the item "SOURCE" "<bytes>:<seconds>", the size and
// modification time of the file the list was made from
// (docs/raster_services.md). GDAL keeps metadata items sorted by name, so
// the order lives inside one item.
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "host/data/raster_internal.h"
#include "host/host_class.h"
#include "host/host_util.h"

namespace ka::host::raster {

namespace {

using data::Guarded;

constexpr char kDomain[] = "VALUE_COUNTS";
constexpr char kCountsKey[] = "COUNTS";
constexpr char kSourceKey[] = "SOURCE";

class ValueCountList : public IValueCountList, public IValueCountListReserve {
 public:
  using Interfaces = InterfaceList<IValueCountList, IValueCountListReserve>;
  virtual ~ValueCountList() = default;

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(entries_.size());
    return S_OK;
  }
  HRESULT GetEntry(LONG index, VARIANT* value, std::int64_t* count) override {
    if (!value || !count) return E_POINTER;
    VariantInit(value);
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return E_INVALIDARG;
    const Entry& e = entries_[static_cast<std::size_t>(index)];
    switch (e.kind) {
      case Kind::Integer:
        value->vt = VT_I4;
        value->lVal = e.integer;
        break;
      case Kind::Real:
        value->vt = VT_R8;
        value->dblVal = e.real;
        break;
      case Kind::Text: {
        BSTR b = nullptr;
        HRESULT hr = OutText(e.text, &b);
        if (FAILED(hr)) return hr;
        value->vt = VT_BSTR;
        value->bstrVal = b;
        break;
      }
    }
    *count = e.count;
    return S_OK;
  }
  HRESULT AddInteger(LONG value, std::int64_t count) override {
    return Add(count, [&](Entry* e) {
      e->kind = Kind::Integer;
      e->integer = value;
    });
  }
  HRESULT AddReal(double value, std::int64_t count) override {
    return Add(count, [&](Entry* e) {
      e->kind = Kind::Real;
      e->real = value;
    });
  }
  HRESULT AddText(BSTR value, std::int64_t count) override {
    return Add(count, [&](Entry* e) {
      e->kind = Kind::Text;
      e->text = std::u16string(View(value));
    });
  }
  HRESULT Clear() override {
    entries_.clear();
    return S_OK;
  }

  void Reserve(std::size_t n) override {
    try {
      entries_.reserve(n);
    } catch (...) {
      // Only a hint: the list still grows entry by entry.
    }
  }

 private:
  enum class Kind { Integer, Real, Text };
  struct Entry {
    Kind kind = Kind::Integer;
    LONG integer = 0;
    double real = 0;
    std::u16string text;
    std::int64_t count = 0;
  };

  template <class F>
  [[nodiscard]] HRESULT Add(std::int64_t count, F&& fill) {
    if (count < 0) return E_INVALIDARG;
    if (entries_.size() >= static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
    return Guarded([&]() -> HRESULT {
      Entry e;
      fill(&e);
      e.count = count;
      entries_.push_back(std::move(e));
      return S_OK;
    });
  }

  std::vector<Entry> entries_;
};

bool WholeText(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// One stored pair "<value>:<count>"; false when it does not read.
bool ReadPair(std::string_view pair, IValueCountList* list) {
  const std::size_t colon = pair.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view key = pair.substr(0, colon), count = pair.substr(colon + 1);
  std::int64_t n = 0;
  auto [pc, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  if (ec != std::errc() || pc != count.data() + count.size() || n < 0) return false;
  if (WholeText(key)) {
    std::string_view digits = key[0] == '+' ? key.substr(1) : key;
    LONG v = 0;
    auto [p, e] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (e == std::errc() && p == digits.data() + digits.size()) return SUCCEEDED(list->AddInteger(v, n));
  }
  double d = 0;
  auto [p, e] = std::from_chars(key.data(), key.data() + key.size(), d);
  if (e != std::errc() || p != key.data() + key.size() || !std::isfinite(d)) return false;
  return SUCCEEDED(list->AddReal(d, n));
}

// "<bytes>:<seconds>" of a file as it is now; empty when it cannot be read.
std::string Signature(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(static_cast<long long>(st.st_mtime));
}

}  // namespace

[[nodiscard]] HRESULT NewValueCountList(IValueCountList** out) {
  return data::HandOut(data::NewObject<ValueCountList>(), out);
}

[[nodiscard]] HRESULT ReadStoredValueCounts(const OpenedDataset& ds, int band, IValueCountList** out) {
  *out = nullptr;
  // A side file GDAL could not read is not one without counts.
  const data::GdalFailures failures;
  const char* stored = GDALGetMetadataItem(ds.Band(band), kCountsKey, kDomain);
  if (failures.Failed()) return failures.Answer("GDAL cannot read the band's stored value counts");
  if (!stored) return S_FALSE;
  ComPtr<IValueCountList> list;
  HRESULT hr = NewValueCountList(list.Put());
  if (SUCCEEDED(hr)) hr = ParseStoredValueCounts(stored, list.Get());
  if (FAILED(hr)) return hr;
  *out = list.Detach();
  return S_OK;
}

[[nodiscard]] HRESULT ParseStoredValueCounts(std::string_view rest, IValueCountList* list) {
  if (!list) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    // One pass over the text: the list grows with the pairs actually there.
    while (!rest.empty()) {
      const std::size_t semicolon = rest.find(';');
      if (!ReadPair(rest.substr(0, semicolon), list)) return E_FAIL;
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    }
    return S_OK;
  });
}

bool StoredValueCountsCurrent(const OpenedDataset& ds, int band) {
  const char* source = GDALGetMetadataItem(ds.Band(band), kSourceKey, kDomain);
  if (!source) return false;
  const std::string now = Signature(ds.utf8Path);
  return !now.empty() && now == source;
}

}  // namespace ka::host::raster

KA_HOST_CLASS(CLSID_ValueCountList, ::ka::host::raster::ValueCountList)
