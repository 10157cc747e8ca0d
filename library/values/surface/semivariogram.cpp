#include "library/values/surface/semivariogram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "library/frame/class_table.h"
#include "library/values/surface/value_xml.h"
#include "platform/number_rule.h"

namespace ka::values {

namespace {

constexpr LONG kUnknownModel = 10095;
constexpr LONG kIncompleteModel = 10378;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The seven model names, then "None".
struct ModelName {
  LONG code;
  const char16_t* name;
};
constexpr ModelName kModels[] = {
    {RasterVariogramSpherical, u"Spherical"},
    {RasterVariogramCircular, u"Circular"},
    {RasterVariogramExponential, u"Exponential"},
    {RasterVariogramGaussian, u"Gaussian"},
    {RasterVariogramLinear, u"Linear"},
    {RasterVariogramLinearDrift, u"LinearDrift"},
    {RasterVariogramQuadraticDrift, u"QuadraticDrift"},
    {RasterVariogramNone, u"None"},
};

// A semivariogram text kept in a file is a line or two; a bigger file is
// not one.
constexpr std::uintmax_t kMaxTextFile = 1u << 20;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string_view StripPair(std::u16string_view s, char16_t open, char16_t close) {
  if (s.size() >= 2 && s.front() == open && s.back() == close) return s.substr(1, s.size() - 2);
  return s;
}

// Whether the text names a regular file, and that file's content: false
// when it names one that cannot be taken (unreadable, or too big to be a
// semivariogram). One look at the file system for a text that names none,
// and nothing allocated for a short plain one.
bool ReadNamedFile(std::u16string_view text, std::u16string* content, bool* named) {
  *named = false;
  if (text.empty()) return true;
  // The path in the file system's bytes (a path keeps bytes that are not
  // UTF-8): a plain short text is its own.
  char shortPath[1024];
  std::string longPath;
  const char* path = shortPath;
  const bool plain =
      text.size() < sizeof shortPath && std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
  if (plain) {
    std::copy(text.begin(), text.end(), shortPath);
    shortPath[text.size()] = '\0';
  } else {
    longPath = Utf16ToBytes(text);
    path = longPath.c_str();
  }
  // Only a regular file: a device or a pipe named by a text is no file to
  // read (it could block or never end).
  struct stat seen {};
  if (::stat(path, &seen) != 0 || !S_ISREG(seen.st_mode)) return true;
  *named = true;
  if (seen.st_size < 0 || static_cast<std::uintmax_t>(seen.st_size) > kMaxTextFile) return false;
  const std::size_t size = static_cast<std::size_t>(seen.st_size);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != size) return false;
  *content = Utf8ToUtf16(bytes);
  return true;
}

// "%lf" of a number: six decimals. Below 2^32 a double's neighbours lie
// less than half a millionth apart, so when its shortest digits have six
// decimals or fewer they are exactly its rounding to six, padded with
// zeros; any other number takes the full rounding.
char* WriteSixDecimals(char* first, char* last, double v) {
  if (std::fabs(v) < 4294967296.0) {
    const auto r = std::to_chars(first, last, v, std::chars_format::fixed);
    if (r.ec == std::errc()) {
      char* dot = std::find(first, r.ptr, '.');
      std::ptrdiff_t decimals = dot == r.ptr ? 0 : r.ptr - dot - 1;
      if (decimals <= 6 && last - r.ptr >= 7) {
        char* p = r.ptr;
        if (dot == r.ptr) *p++ = '.';
        for (; decimals < 6; ++decimals) *p++ = '0';
        return p;
      }
    }
  }
  const auto r = std::to_chars(first, last, v, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? r.ptr : first;
}

// Decoration a token may carry anywhere: quotes and parentheses.
bool IsDecoration(char16_t c) { return c == u'"' || c == u'\'' || c == u'(' || c == u')'; }

// Equal, or at least one of them not given (NaN).
bool SameOrUnknown(double a, double b) { return a == b || std::isnan(a) || std::isnan(b); }

}  // namespace

const char16_t* VariogramModelName(LONG code) {
  for (const ModelName& m : kModels)
    if (m.code == code && code != RasterVariogramNone) return m.name;
  return u"None";
}

LONG VariogramModelCode(std::u16string_view name) {
  // A name of ASCII letters is told apart by their case alone; any other
  // goes through the full case folding (a sign may fold to a letter).
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    for (const ModelName& m : kModels) {
      const std::u16string_view model(m.name);
      if (model.size() == name.size() && std::equal(name.begin(), name.end(), model.begin(),
                                                    [&](char16_t a, char16_t b) { return lower(a) == lower(b); }))
        return m.code;
    }
    return 0;
  }
  for (const ModelName& m : kModels)
    if (EqualsNoCase(name, m.name)) return m.code;
  return 0;
}

GPKaSemiVariogram::GPKaSemiVariogram() {
  SetClassIds(CLSID_GPKaSemiVariogram, CLSID_GPKaSemiVariogramType);
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

bool GPKaSemiVariogram::Host() {
  if (!host_) host_ = skel::MakeHostObject<IRasterSemiVariogram>(CLSID_RasterSemiVariogram);
  return static_cast<bool>(host_);
}

HRESULT GPKaSemiVariogram::EnsureHost() noexcept {
  return skel::Guarded([&]() -> HRESULT { return Host() ? S_OK : E_FAIL; });
}

std::u16string GPKaSemiVariogram::LagText(double lag) {
  std::string text;
  AppendFixedNumber(&text, lag, 6);
  return Utf8ToUtf16(text);
}

// ---- IGPKaSemiVariogram ------------------------------------------------------------

HRESULT GPKaSemiVariogram::DefineVariogram(LONG type, double majorRange, double partialSill, double nugget) {
  if (HRESULT hr = EnsureHost(); FAILED(hr)) return hr;
  return host_->DefineVariogram(type, majorRange, partialSill, nugget);
}

HRESULT GPKaSemiVariogram::put_VariogramType(LONG type) {
  if (HRESULT hr = EnsureHost(); FAILED(hr)) return hr;
  return host_->put_VariogramType(type);
}

HRESULT GPKaSemiVariogram::get_VariogramType(LONG* type) {
  if (!type) return E_POINTER;
  if (HRESULT hr = EnsureHost(); FAILED(hr)) return hr;
  return host_->get_VariogramType(type);
}

HRESULT GPKaSemiVariogram::get_MajorRange(double* range) {
  if (!range) return E_POINTER;
  if (HRESULT hr = EnsureHost(); FAILED(hr)) return hr;
  return host_->get_MajorRange(range);
}

HRESULT GPKaSemiVariogram::get_Nugget(double* nugget) {
  if (!nugget) return E_POINTER;
  if (HRESULT hr = EnsureHost(); FAILED(hr)) return hr;
  return host_->get_Nugget(nugget);
}

HRESULT GPKaSemiVariogram::get_PartialSill(double* sill) {
  if (!sill) return E_POINTER;
  if (HRESULT hr = EnsureHost(); FAILED(hr)) return hr;
  return host_->get_PartialSill(sill);
}

HRESULT GPKaSemiVariogram::put_Lag(double lag) {
  if (HRESULT hr = EnsureHost(); FAILED(hr)) return hr;
  lagDefault_ = false;
  return host_->put_Lag(lag);
}

HRESULT GPKaSemiVariogram::get_Lag(double* lag) {
  if (!lag) return E_POINTER;
  if (HRESULT hr = EnsureHost(); FAILED(hr)) return hr;
  return host_->get_Lag(lag);
}

HRESULT GPKaSemiVariogram::get_HostVariogram(IRasterSemiVariogram** host) {
  if (!host) return E_POINTER;
  *host = nullptr;
  if (host_) *host = ComPtr<IRasterSemiVariogram>(host_).Detach();
  return S_OK;
}

// ---- IGPKaSemiVariogramPS ----------------------------------------------------------

HRESULT GPKaSemiVariogram::QueryLag(double* lag) {
  if (!lag) return E_POINTER;
  if (!host_) return S_OK;
  return host_->get_Lag(lag);
}

HRESULT GPKaSemiVariogram::SetDefaultLag(double lag) {
  if (!host_) return S_OK;
  double held = 0;
  if (SUCCEEDED(host_->get_Lag(&held)) && std::isnan(held)) host_->put_Lag(lag);
  return S_OK;
}

// ---- Text form -----------------------------------------------------------------------

HRESULT GPKaSemiVariogram::Empty() {
  GPValue::Empty();
  // The host object and the flags stay: what was given before still counts.
  empty_ = false;
  return S_OK;
}

HRESULT GPKaSemiVariogram::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    LONG type = RasterVariogramNone;
    double lag = kNaN, range = kNaN, sill = kNaN, nugget = kNaN;
    if (Host()) {
      host_->get_VariogramType(&type);
      if (!lagDefault_) host_->get_Lag(&lag);
      host_->get_MajorRange(&range);
      host_->get_PartialSill(&sill);
      host_->get_Nugget(&nugget);
    }
    if (!std::isnan(range)) rangeGiven_ = true;
    if (!std::isnan(sill)) sillGiven_ = true;
    if (!std::isnan(nugget)) nuggetGiven_ = true;
    // The name and the numbers are written straight into one buffer (the
    // largest double has 309 whole digits), then widened into the text.
    char buffer[16 + 4 * 330];
    char* o = buffer;
    const char16_t* name = VariogramModelName(type);
    for (const char16_t* c = name; *c; ++c) *o++ = static_cast<char>(*c);
    auto number = [&](double v) {
      *o++ = ' ';
      o = WriteSixDecimals(o, buffer + sizeof buffer, v);
    };
    if (lagDefault_ || !(lag >= 0)) {
      *o++ = ' ';
      *o++ = '#';
    } else {
      number(lag);
    }
    if (rangeGiven_ && sillGiven_ && nuggetGiven_ && range >= 0 && sill >= 0 && nugget >= 0) {
      number(range);
      number(sill);
      number(nugget);
    }
    const auto length = static_cast<std::uint32_t>(o - buffer);
    BSTR out = SysAllocStringLen(nullptr, length);
    if (!out) return E_OUTOFMEMORY;
    std::copy(buffer, o, out);
    *text = out;
    return S_OK;
  });
}

HRESULT GPKaSemiVariogram::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // U+0000 has no place in a text (XML cannot hold it): refused, not cut.
    const std::u16string_view given = View(text);
    std::u16string content;
    bool named = false;
    if (skel::HasNul(given) || !ReadNamedFile(given, &content, &named))
      return skel::BuildInvalidValue(builder_.Get(), this, message);
    // Any text may name a file, even one that reads as a model's text.
    const std::u16string_view source = named ? std::u16string_view(content) : given;
    if (source.empty() || skel::HasNul(source)) return skel::BuildInvalidValue(builder_.Get(), this, message);
    Empty();
    return ParseText(source, message);
  });
}

HRESULT GPKaSemiVariogram::ParseText(std::u16string_view text, IGPMessage** message) {
  auto invalid = [&] { return skel::BuildInvalidValue(builder_.Get(), this, message); };
  std::u16string_view body = Trim(text);
  body = StripPair(body, u'"', u'"');
  body = StripPair(body, u'(', u')');
  skel::TokenReader tokens;
  if (!tokens.Start(body, u" ")) return invalid();
  rangeGiven_ = sillGiven_ = nuggetGiven_ = false;
  lagDefault_ = true;
  LONG model = 0;
  double numbers[3] = {0, 0, 0};
  int position = 0;
  std::u16string_view token;
  std::u16string undecorated;
  while (position < 5 && tokens.Next(&token) == S_OK) {
    // Quotes and parentheses anywhere in a token are only decoration.
    std::u16string_view cleaned = token;
    if (std::any_of(token.begin(), token.end(), IsDecoration)) {
      undecorated.assign(token);
      for (char16_t& c : undecorated)
        if (IsDecoration(c)) c = u' ';
      cleaned = undecorated;
    }
    cleaned = Trim(cleaned);
    // A token of decoration alone takes no position: "Spherical 12 ( 100 50 0 )"
    // gives the three numbers, not a 0 for the parenthesis.
    if (cleaned.empty()) continue;
    ++position;
    if (position == 1) {
      model = VariogramModelCode(cleaned);
      if (model == 0) return skel::BuildMessage(builder_.Get(), E_FAIL, kUnknownModel, message);
      if (FAILED(skel::ThrowIfOutOfMemory(put_VariogramType(model)))) return invalid();
      continue;
    }
    if (position == 2 && cleaned == u"#") continue;
    double v = 0;
    (void)tokens.ToDouble(cleaned, &v);
    if (position == 2) {
      if (FAILED(skel::ThrowIfOutOfMemory(put_Lag(v)))) return invalid();
      continue;
    }
    numbers[position - 3] = v;
    (position == 3 ? rangeGiven_ : position == 4 ? sillGiven_ : nuggetGiven_) = true;
  }
  // A text of decoration alone names no model.
  if (position == 0) return skel::BuildMessage(builder_.Get(), E_FAIL, kUnknownModel, message);
  const int given = int{rangeGiven_} + int{sillGiven_} + int{nuggetGiven_};
  if (given == 3) {
    if (FAILED(skel::ThrowIfOutOfMemory(DefineVariogram(model, numbers[0], numbers[1], numbers[2])))) return invalid();
  } else if (given != 0) {
    return skel::BuildMessage(builder_.Get(), E_FAIL, kIncompleteModel, message);
  }
  return skel::BuildSuccess(builder_.Get(), message);
}

// ---- Copy and compare ----------------------------------------------------------------

HRESULT GPKaSemiVariogram::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaSemiVariogram>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    LONG type = RasterVariogramNone;
    double lag = kNaN, range = kNaN, sill = kNaN, nugget = kNaN;
    HRESULT hr = S_OK;
    if (FAILED(hr = source->get_VariogramType(&type)) || FAILED(hr = source->get_Lag(&lag)) ||
        FAILED(hr = source->get_MajorRange(&range)) || FAILED(hr = source->get_PartialSill(&sill)) ||
        FAILED(hr = source->get_Nugget(&nugget)))
      return hr;
    Empty();
    if (FAILED(hr = put_Lag(lag)) || FAILED(hr = DefineVariogram(type, range, sill, nugget))) return hr;
    return GPValue::Assign(other);
  });
}

HRESULT GPKaSemiVariogram::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto source = QueryAs<IGPKaSemiVariogram>(other);
    if (!source || !Host()) return S_OK;
    LONG mine = 0, theirs = 0;
    if (FAILED(host_->get_VariogramType(&mine)) ||
        FAILED(skel::ThrowIfOutOfMemory(source->get_VariogramType(&theirs))) || mine != theirs)
      return S_OK;
    using Getter = HRESULT (IRasterSemiVariogram::*)(double*);
    using SourceGetter = HRESULT (IGPKaSemiVariogram::*)(double*);
    const std::pair<Getter, SourceGetter> parameters[] = {
        {&IRasterSemiVariogram::get_Lag, &IGPKaSemiVariogram::get_Lag},
        {&IRasterSemiVariogram::get_MajorRange, &IGPKaSemiVariogram::get_MajorRange},
        {&IRasterSemiVariogram::get_PartialSill, &IGPKaSemiVariogram::get_PartialSill},
        {&IRasterSemiVariogram::get_Nugget, &IGPKaSemiVariogram::get_Nugget},
    };
    for (const auto& [get, getSource] : parameters) {
      double a = kNaN, b = kNaN;
      if (FAILED((host_.Get()->*get)(&a)) || FAILED(skel::ThrowIfOutOfMemory((source.Get()->*getSource)(&b))) ||
          !SameOrUnknown(a, b))
        return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  });
}

// ---- Stream record -----------------------------------------------------------------------

HRESULT GPKaSemiVariogram::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    if (!Host()) return E_FAIL;
    LONG type = RasterVariogramNone;
    double v[4] = {kNaN, kNaN, kNaN, kNaN};
    if (FAILED(host_->get_VariogramType(&type)) || FAILED(host_->get_Lag(&v[0])) ||
        FAILED(host_->get_MajorRange(&v[1])) || FAILED(host_->get_PartialSill(&v[2])) ||
        FAILED(host_->get_Nugget(&v[3])))
      return E_FAIL;
    HRESULT hr = SaveValueRecord(stream, kRecordVersion, clearDirty, [&]() -> HRESULT {
      HRESULT h = gp::WriteI32(stream, type);
      for (double d : v)
        if (SUCCEEDED(h)) h = gp::WriteDouble(stream, d);
      return h;
    });
    return skel::FailureOr(hr);
  });
}

HRESULT GPKaSemiVariogram::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    if (!Host()) return E_FAIL;
    return LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t version) -> HRESULT {
      if (version == 1 && FAILED(skel::ThrowIfOutOfMemory(gp::LoadAndDropObject(stream)))) return E_FAIL;
      std::int32_t type = 0;
      if (FAILED(gp::ReadI32(stream, &type))) return E_FAIL;
      double lag = kNaN;
      bool lagText = false;  // versions 0 to 2 keep the lag as a narrow text
      std::u16string text;
      if (version >= 3) {
        if (FAILED(gp::ReadDouble(stream, &lag))) return E_FAIL;
      } else {
        // A length, then that many bytes ending in a zero byte, for a field
        // of 80 bytes: a longer text is no record of ours.
        std::int32_t length = 0;
        if (FAILED(gp::ReadI32(stream, &length)) || length < 0 || length > 80) return E_FAIL;
        char field[80] = {};
        if (length > 0 && FAILED(gp::ReadBytes(stream, field, static_cast<std::uint32_t>(length)))) return E_FAIL;
        std::size_t used = 0;
        while (used < static_cast<std::size_t>(length) && field[used] != '\0') ++used;
        text = Utf8ToUtf16(std::string_view(field, used));
        lagText = true;
      }
      double v[3] = {0, 0, 0};
      for (double& d : v)
        if (FAILED(gp::ReadDouble(stream, &d))) return E_FAIL;
      // The whole record is read; now it is applied.
      if (lagText) {
        lagDefault_ = true;
        if (text != u"#") {
          double parsed = 0;
          if (auto tokenizer = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer))
            skel::ThrowIfOutOfMemory(skel::TokenToDouble(tokenizer.Get(), text, &parsed));
          skel::ThrowIfOutOfMemory(put_Lag(parsed));
        }
      } else {
        skel::ThrowIfOutOfMemory(put_Lag(lag));
        lagDefault_ = std::isnan(lag);
      }
      // A model the host refuses leaves its model as it was; memory running
      // out is no refusal.
      skel::ThrowIfOutOfMemory(DefineVariogram(type, v[0], v[1], v[2]));
      return S_OK;
    });
  });
}

// ---- XML form --------------------------------------------------------------------------------

HRESULT GPKaSemiVariogram::Serialize(IXMLSerializeData* data) {
  return SerializeValue(
      this, data, kClassName, [&] { return empty_; },
      [&]() -> HRESULT {
        if (!Host()) return E_FAIL;
        LONG type = RasterVariogramNone;
        double lag = kNaN, range = kNaN, sill = kNaN, nugget = kNaN;
        host_->get_VariogramType(&type);
        host_->get_Lag(&lag);
        host_->get_MajorRange(&range);
        host_->get_PartialSill(&sill);
        host_->get_Nugget(&nugget);
        HRESULT hr = skel::AddXmlInteger(data, u"VariogramType", type);
        if (SUCCEEDED(hr)) hr = skel::AddXmlText(data, u"Lag", lagDefault_ ? std::u16string(u"#") : LagText(lag));
        if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"MajorRange", range);
        if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"PartialSill", sill);
        if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"Nugget", nugget);
        return FAILED(hr) ? hr : S_OK;
      });
}

HRESULT GPKaSemiVariogram::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    LONG type = 0;
    Bstr lag;
    double range = 0, sill = 0, nugget = 0;
    if (skel::ReadXmlInteger(data, u"VariogramType", &type) != S_OK) return E_FAIL;
    // The lag is optional: an absent one reads as the empty text, which
    // converts to 0.
    if (FAILED(skel::ReadXmlText(data, u"Lag", &lag))) return E_FAIL;
    if (skel::ReadXmlDouble(data, u"MajorRange", &range) != S_OK ||
        skel::ReadXmlDouble(data, u"PartialSill", &sill) != S_OK ||
        skel::ReadXmlDouble(data, u"Nugget", &nugget) != S_OK)
      return E_FAIL;
    if (!Host()) return E_FAIL;
    lagDefault_ = true;
    if (lag.View() != u"#") {
      double parsed = 0;
      if (!lag.View().empty())
        if (auto tokenizer = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer))
          skel::ThrowIfOutOfMemory(tokenizer->TokenToDouble(lag.Get(), &parsed));
      skel::ThrowIfOutOfMemory(put_Lag(parsed));
    }
    skel::ThrowIfOutOfMemory(DefineVariogram(type, range, sill, nugget));
    empty_ = false;
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaSemiVariogram, ::ka::values::GPKaSemiVariogram)
KA_DEFINE_CLASS(GPKaSemiVariogramType, ::ka::values::GPKaSemiVariogramType)
