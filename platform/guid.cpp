// Identifier text forms and object identity.
#include <cstdint>

#include "platform/com.h"
#include "platform/registry.h"

namespace ka {

// Registry form, upper-case hex: written by hand, since the XML writer
// names an identifier for every element it writes.
std::string GuidToString(const GUID& g) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Filling with '-' up front lets the steps below pass the hyphens at 9, 14, 19 and 24 with ++at
  // alone.
  std::string out(38, '-');
  std::size_t at = 0;
  auto put = [&](std::uint32_t v, int digits) {
    // Highest hex digit first, leading zeros kept: 0x1F in 4 digits shifts by 12, 8, 4 and 0 and
    // gives 001F.
    for (int i = digits - 1; i >= 0; --i) out[at++] = kDigits[(v >> (4 * i)) & 0xF];
  };
  out[at++] = '{';
  put(g.Data1, 8);
  ++at;
  put(g.Data2, 4);
  ++at;
  put(g.Data3, 4);
  ++at;
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  ++at;
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out[at] = '}';
  return out;
}

namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The caller must have checked that pos + digits lies within s. Each digit moves the earlier ones
// up four bits: "1F" gives 1, then 0x1F. *v is written only on success.
bool HexField(std::string_view s, std::size_t pos, int digits, std::uint32_t* v) {
  std::uint32_t r = 0;
  for (int i = 0; i < digits; ++i) {
    int h = Hex(s[pos + static_cast<std::size_t>(i)]);
    if (h < 0) return false;
    r = (r << 4) | static_cast<std::uint32_t>(h);
  }
  *v = r;
  return true;
}
}  // namespace

bool GuidFromString(std::string_view text, GUID* out) {
  if (!out) return false;
  std::string_view s = text;
  if (!s.empty() && s.front() == '{') {
    if (s.size() != 38 || s.back() != '}') return false;
    s = s.substr(1, 36);
  }
  // The length test comes first because it guards the indexing here and in HexField.
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  GUID g;
  std::uint32_t v;
  if (!HexField(s, 0, 8, &v)) return false;
  g.Data1 = v;
  if (!HexField(s, 9, 4, &v)) return false;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!HexField(s, 14, 4, &v)) return false;
  g.Data3 = static_cast<std::uint16_t>(v);
  // Byte positions in the text without braces; the step from 21 to 24 passes the hyphen at 23.
  static constexpr std::size_t bytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!HexField(s, bytePos[i], 2, &v)) return false;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  *out = g;
  return true;
}

// One object may have a different pointer for each interface, so both sides are asked for
// IUnknown, whose pointer identifies the object. Two nulls count as the same, a single null does
// not.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  ComPtr<IUnknown> ua, ub;
  if (FAILED(a->QueryInterface(IUnknown::iid, ua.PutVoid())) || FAILED(b->QueryInterface(IUnknown::iid, ub.PutVoid())))
    return false;
  return ua.Get() == ub.Get();
}

}  // namespace ka

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!out) return E_POINTER;
  *out = GUID_NULL;
  if (!text) return S_OK;  // a null text names the null identifier
  if (text[0] != u'{') return CLSIDFromProgID(text, out);
  std::string narrow;
  for (const OLECHAR* p = text; *p; ++p) {
    // The size limit ends the copy of an overlong text early; GuidFromString accepts at most 38
    // characters anyway.
    if (*p > 0x7F || narrow.size() > 40) return CO_E_CLASSSTRING;
    narrow.push_back(static_cast<char>(*p));
  }
  return ka::GuidFromString(narrow, out) ? S_OK : CO_E_CLASSSTRING;
}

int StringFromGUID2(REFGUID g, LPOLESTR buf, int cch) {
  std::string s = ka::GuidToString(g);
  // The terminator counts: success answers 39, while a buffer of 38 gets 0 and is left untouched.
  if (!buf || cch < static_cast<int>(s.size()) + 1) return 0;
  for (std::size_t i = 0; i < s.size(); ++i) buf[i] = static_cast<OLECHAR>(s[i]);
  buf[s.size()] = 0;
  return static_cast<int>(s.size()) + 1;
}
