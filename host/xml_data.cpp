// IXMLSerializeData on pugixml. Layout: docs/xml.md.
#include "host/xml_data.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::host {

namespace {

// Attributes are looked up by their full written name, prefix included; the prefix itself is not
// resolved.
constexpr char kTypeAttr[] = "xsi:type";
constexpr char kNilAttr[] = "xsi:nil";
constexpr char kClsidAttr[] = "clsid";
// Prefix for a type namespace other than the standard one, declared on the
// element that uses it.
constexpr char kOtherPrefix[] = "tns";

std::string Narrow(std::u16string_view s) { return Utf16ToUtf8(s); }
// A null pointer is treated as an empty text.
std::u16string Wide(const char* s) { return Utf8ToUtf16(s ? s : ""); }

// XML names: letters (any non-ASCII counts as one), digits, "_", "-", ".";
// not starting with a digit, "-" or ".". Anything else would make the
// document unreadable.
bool IsXmlName(std::u16string_view name) {
  // A colon is refused, so a caller cannot slip a prefix into an element or type name. "a-1"
  // passes; "1a" and "-a" fail because a digit or "-" may not come first.
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
    bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

// The answer is a view into the same bytes and must not outlive the text behind s.
std::string_view Trim(std::string_view s) {
  // XML whitespace only: space, tab, line feed, carriage return.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// ---- numbers ------------------------------------------------------------------

// Writes the text of v into buf (64 bytes) and answers its length: the
// shortest text that reads back as exactly the same number.
template <class F>
std::size_t FormatFloatingTo(F v, char* buf) {
  // XML Schema spells these values NaN, INF and -INF, whereas to_chars would write "nan" and
  // "inf".
  const char* special = std::isnan(v) ? "NaN" : std::isinf(v) ? (v < 0 ? "-INF" : "INF") : nullptr;
  if (special) {
    std::size_t n = std::strlen(special);
    std::memcpy(buf, special, n);
    return n;
  }
  // The last of the 64 bytes stays free for the NUL that XmlRowsWriter::AddDouble puts there. The
  // shortest form of a double takes at most 24 characters, so the error code needs no test.
  auto r = std::to_chars(buf, buf + 63, v);
  return static_cast<std::size_t>(r.ptr - buf);
}

template <class F>
std::string FormatFloating(F v) {
  char buf[64];
  return std::string(buf, FormatFloatingTo(v, buf));
}

// Leaves out untouched on false. For "-2.5" the sign is noted and cut off, 2.5 is parsed, and the
// sign is applied at the end; "-INF" takes the same path.
template <class F>
bool ParseFloating(std::string_view text, F* out) {
  std::string_view s = Trim(text);
  if (s.empty()) return false;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
    // from_chars takes a minus of its own, so without this test "+-5" would be read as -5.
    if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  }
  F v = 0;
  if (s == "INF") {
    v = std::numeric_limits<F>::infinity();
  } else if (s == "NaN") {
    v = std::numeric_limits<F>::quiet_NaN();
  } else {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The whole text must be used up: "1.5x" stops at the x and is refused, as is a number beyond
    // the range of F.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  }
  *out = negative ? -v : v;
  return true;
}

// The bounds lo and hi are inclusive, and out is written only on success. With bounds 0 and 255,
// "255" passes while "256" and "1.0" are refused.
bool ParseInteger(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
  std::string_view s = Trim(text);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // from_chars knows no plus sign, so it is removed first; a minus after it would otherwise be
    // accepted.
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The match is case-sensitive, so "True" is refused; blanks around the word are dropped first.
bool ParseBoolean(std::string_view text, bool* out) {
  std::string_view s = Trim(text);
  if (s == "true" || s == "1") {
    *out = true;
    return true;
  }
  if (s == "false" || s == "0") {
    *out = false;
    return true;
  }
  return false;
}

// ---- variant kinds --------------------------------------------------------------

struct ScalarKind {
  VARTYPE vt;
  const char* xsType;     // "xs:..." of a single value
  const char* arrayType;  // type name of an array of them
  const char* itemName;   // element name of one array item
};

// VT_INT and VT_UINT have no row because Canonical maps them to VT_I4 and VT_UI4. A kind added
// here also needs its case in ScalarText, ParseScalar and ElementBytes.
constexpr ScalarKind kScalars[] = {
    {VT_I1, "xs:byte", "ArrayOfByte", "Byte"},
    {VT_UI1, "xs:unsignedByte", "ArrayOfUnsignedByte", "UnsignedByte"},
    {VT_I2, "xs:short", "ArrayOfShort", "Short"},
    {VT_UI2, "xs:unsignedShort", "ArrayOfUnsignedShort", "UnsignedShort"},
    {VT_I4, "xs:int", "ArrayOfInt", "Int"},
    {VT_UI4, "xs:unsignedInt", "ArrayOfUnsignedInt", "UnsignedInt"},
    {VT_R4, "xs:float", "ArrayOfFloat", "Float"},
    {VT_R8, "xs:double", "ArrayOfDouble", "Double"},
    {VT_BOOL, "xs:boolean", "ArrayOfBoolean", "Boolean"},
    {VT_BSTR, "xs:string", "ArrayOfString", "String"},
};
// Each item of this array carries its own xsi:type, as its variants may differ in kind.
constexpr char kAnyArray[] = "ArrayOfAnyType";
constexpr char kAnyItem[] = "AnyType";
constexpr char kObjectArray[] = "ArrayOfObject";
constexpr char kObjectItem[] = "Object";
// Together with xsi:nil this marks a null object pointer; xsi:nil without it stands for VT_NULL.
constexpr char kNullObjectType[] = "xs:anyType";

// The integer kinds written under another name.
VARTYPE Canonical(VARTYPE vt) {
  // The distinction is lost in the document: a VT_INT written out is read back as VT_I4.
  if (vt == VT_INT) return VT_I4;
  if (vt == VT_UINT) return VT_UI4;
  return vt;
}

const ScalarKind* KindOf(VARTYPE vt) {
  vt = Canonical(vt);
  for (const auto& k : kScalars)
    if (k.vt == vt) return &k;
  return nullptr;
}

// Expects the fixed "xs:" spelling of the table. ReadVariantElement resolves the document's own
// prefix first and then rebuilds the name, so a document may bind another prefix to the namespace.
const ScalarKind* KindByXsType(std::string_view t) {
  for (const auto& k : kScalars)
    if (t == k.xsType) return &k;
  return nullptr;
}

const ScalarKind* KindByArrayType(std::string_view local) {
  for (const auto& k : kScalars)
    if (local == k.arrayType) return &k;
  return nullptr;
}

// Text of a scalar stored at p (the variant's or an array element's bytes).
std::string ScalarText(VARTYPE vt, const void* p) {
  switch (Canonical(vt)) {
    case VT_I1:
      return std::to_string(*static_cast<const std::int8_t*>(p));
    case VT_UI1:
      return std::to_string(*static_cast<const std::uint8_t*>(p));
    case VT_I2:
      return std::to_string(*static_cast<const std::int16_t*>(p));
    case VT_UI2:
      return std::to_string(*static_cast<const std::uint16_t*>(p));
    case VT_I4:
      return std::to_string(*static_cast<const std::int32_t*>(p));
    case VT_UI4:
      return std::to_string(*static_cast<const std::uint32_t*>(p));
    case VT_R4:
      return FormatFloating(*static_cast<const float*>(p));
    case VT_R8:
      return FormatFloating(*static_cast<const double*>(p));
    case VT_BOOL:
      return *static_cast<const VARIANT_BOOL*>(p) ? "true" : "false";
    case VT_BSTR:
      return Narrow(View(*static_cast<const BSTR*>(p)));
    default:
      return {};
  }
}

// A scalar's text as the element's. XML has no U+0000, not even as a
// reference: a text holding one is refused (as by AddString) rather than
// cut short there.
[[nodiscard]] HRESULT SetScalarText(pugi::xml_node e, VARTYPE vt, const void* p) {
  if (Canonical(vt) == VT_BSTR && View(*static_cast<const BSTR*>(p)).find(u'\0') != std::u16string_view::npos)
    return E_INVALIDARG;
  return e.text().set(ScalarText(vt, p).c_str()) ? S_OK : E_OUTOFMEMORY;
}

// A whole number within T's range into p.
template <class T>
bool ParseIntegerAs(const char* text, void* p) {
  // Parsed in 64 bits and checked against T's limits before the cast, so "256" for an unsigned
  // byte is refused rather than wrapped to 0. The widest T in use, 32-bit unsigned, fits in 64
  // bits signed.
  std::int64_t i = 0;
  if (!ParseInteger(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &i)) return false;
  *static_cast<T*>(p) = static_cast<T>(i);
  return true;
}

// Parses a scalar into p; texts are allocated (the caller owns them).
bool ParseScalar(VARTYPE vt, const char* text, void* p) {
  switch (vt) {
    case VT_I1:
      return ParseIntegerAs<std::int8_t>(text, p);
    case VT_UI1:
      return ParseIntegerAs<std::uint8_t>(text, p);
    case VT_I2:
      return ParseIntegerAs<std::int16_t>(text, p);
    case VT_UI2:
      return ParseIntegerAs<std::uint16_t>(text, p);
    case VT_I4:
      return ParseIntegerAs<std::int32_t>(text, p);
    case VT_UI4:
      return ParseIntegerAs<std::uint32_t>(text, p);
    case VT_R4:
      return ParseFloating(text, static_cast<float*>(p));
    case VT_R8:
      return ParseFloating(text, static_cast<double*>(p));
    case VT_BOOL: {
      bool b = false;
      if (!ParseBoolean(text, &b)) return false;
      *static_cast<VARIANT_BOOL*>(p) = b ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    }
    case VT_BSTR: {
      std::u16string w = Wide(text);
      BSTR b = SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
      if (!b) throw std::bad_alloc();
      *static_cast<BSTR*>(p) = b;
      return true;
    }
    default:
      return false;
  }
}

std::size_t ElementBytes(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
      return 4;
    case VT_R8:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// ---- type attribute ----------------------------------------------------------------

// The namespace a prefix stands for at an element (its own declarations,
// then its ancestors').
std::string LookupNamespace(pugi::xml_node node, std::string_view prefix) {
  // An empty prefix asks for the default namespace, declared by plain "xmlns".
  std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  // Climbing stops at the document node, which is not an element. The nearest declaration wins,
  // and an undeclared prefix gives an empty text.
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  }
  return {};
}

// Splits an element's xsi:type into its local name and namespace.
void ReadType(pugi::xml_node node, std::string* local, std::string* ns) {
  // For xsi:type="xs:int" this gives "int" and the namespace bound to xs. Without the attribute
  // both results are empty, which callers take as "untyped".
  local->clear();
  ns->clear();
  pugi::xml_attribute a = node.attribute(kTypeAttr);
  if (!a) return;
  std::string_view t = a.value();
  std::size_t colon = t.find(':');
  std::string_view prefix = colon == std::string_view::npos ? std::string_view() : t.substr(0, colon);
  *local = std::string(colon == std::string_view::npos ? t : t.substr(colon + 1));
  *ns = LookupNamespace(node, prefix);
}

// Replaces the value of an attribute that is already there. Appending a second one of the same
// name would make the document ill-formed, and type attributes do get written more than once.
void SetAttribute(pugi::xml_node node, const char* name, const char* value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value);
}

// A missing attribute has an empty value in pugixml and so counts as not nil.
bool IsNil(pugi::xml_node node) {
  std::string_view v = node.attribute(kNilAttr).value();
  return v == "true" || v == "1";
}

// ---- variants ---------------------------------------------------------------------

[[nodiscard]] HRESULT WriteVariantElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node e,
                                          const VARIANT* v, int depth);
[[nodiscard]] HRESULT ReadVariantElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node e, VARIANT* v,
                                         int depth);

[[nodiscard]] HRESULT WriteArrayElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node e, VARTYPE elem,
                                        SAFEARRAY* a, int depth) {
  const ScalarKind* kind = KindOf(elem);
  const char* arrayType = kind                 ? kind->arrayType
                          : elem == VT_VARIANT ? kAnyArray
                          : elem == VT_UNKNOWN ? kObjectArray
                                               : nullptr;
  if (!arrayType) return DISP_E_BADVARTYPE;
  const char* itemName = kind ? kind->itemName : elem == VT_VARIANT ? kAnyItem : kObjectItem;
  SetAttribute(e, kTypeAttr, (std::string("typens:") + arrayType).c_str());
  if (!a) return S_OK;
  if (a->cDims != 1) return DISP_E_BADVARTYPE;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(a, &data);
  if (FAILED(hr)) return hr;
  std::uint32_t n = a->rgsabound[0].cElements;
  std::size_t size = ElementBytes(elem);
  for (std::uint32_t i = 0; i < n && SUCCEEDED(hr); ++i) {
    pugi::xml_node item = e.append_child(itemName);
    const void* p = static_cast<const std::uint8_t*>(data) + std::size_t(i) * size;
    if (kind) {
      hr = SetScalarText(item, elem, p);
    } else if (elem == VT_VARIANT) {
      hr = WriteVariantElement(doc, item, static_cast<const VARIANT*>(p), depth + 1);
    } else {
      IUnknown* object = *static_cast<IUnknown* const*>(p);
      if (object) {
        hr = WriteObjectElement(doc, item, object, depth + 1);
      } else {
        SetAttribute(item, kNilAttr, "true");
      }
    }
  }
  SafeArrayUnaccessData(a);
  return hr;
}

[[nodiscard]] HRESULT WriteVariantElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node e,
                                          const VARIANT* v, int depth) {
  if (depth > kMaxXmlDepth) return E_FAIL;
  if (v->vt & VT_BYREF) {
    Variant direct;
    HRESULT hr = VariantCopyInd(&direct, v);
    if (FAILED(hr)) return hr;
    return WriteVariantElement(doc, e, &direct, depth);
  }
  if (v->vt & VT_ARRAY) {
    if (v->vt & ~(VT_ARRAY | VT_TYPEMASK)) return DISP_E_BADVARTYPE;
    return WriteArrayElement(doc, e, v->vt & VT_TYPEMASK, v->parray, depth);
  }
  switch (v->vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_NULL:
      SetAttribute(e, kNilAttr, "true");
      return S_OK;
    case VT_UNKNOWN:
      if (!v->punkVal) {
        SetAttribute(e, kTypeAttr, kNullObjectType);
        SetAttribute(e, kNilAttr, "true");
        return S_OK;
      }
      return WriteObjectElement(doc, e, v->punkVal, depth + 1);
    default:
      break;
  }
  const ScalarKind* kind = KindOf(v->vt);
  if (!kind) return DISP_E_BADVARTYPE;
  SetAttribute(e, kTypeAttr, kind->xsType);
  return SetScalarText(e, v->vt, &v->bVal);
}

[[nodiscard]] HRESULT ReadArrayElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node e, VARTYPE elem,
                                       VARIANT* v, int depth) {
  std::uint32_t n = 0;
  for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++n;
  SAFEARRAY* a = SafeArrayCreateVector(elem, 0, n);
  if (!a) return E_OUTOFMEMORY;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(a, &data);
  const bool accessed = SUCCEEDED(hr);
  std::size_t size = ElementBytes(elem);
  std::uint32_t i = 0;
  for (pugi::xml_node c = e.first_child(); c && SUCCEEDED(hr); c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    void* p = static_cast<std::uint8_t*>(data) + std::size_t(i++) * size;
    if (elem == VT_VARIANT) {
      hr = ReadVariantElement(doc, c, static_cast<VARIANT*>(p), depth + 1);
    } else if (elem == VT_UNKNOWN) {
      hr = ReadObjectElement(doc, c, u"", depth + 1, static_cast<IUnknown**>(p));
    } else {
      try {
        if (!ParseScalar(elem, c.child_value(), p)) hr = E_FAIL;
      } catch (...) {
        hr = E_OUTOFMEMORY;
      }
    }
  }
  if (accessed) SafeArrayUnaccessData(a);
  if (FAILED(hr)) {
    SafeArrayDestroy(a);
    return hr == E_OUTOFMEMORY ? hr : E_FAIL;
  }
  v->vt = static_cast<VARTYPE>(VT_ARRAY | elem);
  v->parray = a;
  return S_OK;
}

[[nodiscard]] HRESULT ReadVariantElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node e, VARIANT* v,
                                         int depth) {
  VariantInit(v);
  if (depth > kMaxXmlDepth) return E_FAIL;
  std::string local, ns;
  ReadType(e, &local, &ns);
  if (IsNil(e)) {
    if (ns == kXsdNamespace && local == "anyType") {
      v->vt = VT_UNKNOWN;
      v->punkVal = nullptr;
    } else {
      v->vt = VT_NULL;
    }
    return S_OK;
  }
  if (local.empty()) {
    // An untyped element: empty, or a plain text written by hand.
    const char* text = e.child_value();
    if (!*text && !e.first_child()) return S_OK;
    ParseScalar(VT_BSTR, text, &v->bstrVal);
    v->vt = VT_BSTR;
    return S_OK;
  }
  if (ns == kXsdNamespace) {
    const ScalarKind* kind = KindByXsType("xs:" + local);
    if (!kind) return E_FAIL;
    v->dblVal = 0;
    if (!ParseScalar(kind->vt, e.child_value(), &v->bVal)) return E_FAIL;
    v->vt = kind->vt;
    return S_OK;
  }
  // An element that names its class is an object even when its type name
  // looks like an array's (the host's string array is "ArrayOfString").
  if (!e.attribute(kClsidAttr)) {
    if (const ScalarKind* kind = KindByArrayType(local)) return ReadArrayElement(doc, e, kind->vt, v, depth);
    if (local == kAnyArray) return ReadArrayElement(doc, e, VT_VARIANT, v, depth);
    if (local == kObjectArray) return ReadArrayElement(doc, e, VT_UNKNOWN, v, depth);
  }
  IUnknown* object = nullptr;
  HRESULT hr = ReadObjectElement(doc, e, u"", depth + 1, &object);
  if (FAILED(hr)) return hr;
  v->vt = VT_UNKNOWN;
  v->punkVal = object;
  return S_OK;
}

}  // namespace

// ---- objects -----------------------------------------------------------------------

void DeclareNamespaces(pugi::xml_node root) {
  // A document that declares a prefix itself keeps its declaration.
  if (!root.attribute("xmlns:xsi")) SetAttribute(root, "xmlns:xsi", kXsiNamespace);
  // The writers put "xs:" and "typens:" into type attributes as fixed text, so both prefixes must
  // be declared on the root for those names to resolve.
  if (!root.attribute("xmlns:xs")) SetAttribute(root, "xmlns:xs", kXsdNamespace);
  if (!root.attribute("xmlns:typens")) SetAttribute(root, "xmlns:typens", Narrow(ka::gp::kXmlNamespace).c_str());
}

namespace {
thread_local XmlObjectReferences* t_references = nullptr;

bool IsReference(pugi::xml_node element) {
  return element.attribute(kReferenceByNameAttr) || element.attribute(kReferenceByPositionAttr);
}
}  // namespace

XmlReferenceScope::XmlReferenceScope(XmlObjectReferences* references) : previous_(t_references) {
  t_references = references;
}
XmlReferenceScope::~XmlReferenceScope() { t_references = previous_; }

[[nodiscard]] HRESULT ReadObjectElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node element,
                                        std::u16string_view fallbackType, int depth, IUnknown** object) {
  *object = nullptr;
  if (depth > kMaxXmlDepth) return E_FAIL;
  if (IsNil(element)) return S_OK;
  if (IsReference(element)) return t_references ? t_references->ReadReference(element, object) : E_FAIL;
  return Guarded([&]() -> HRESULT {
    CLSID clsid{};
    if (pugi::xml_attribute a = element.attribute(kClsidAttr)) {
      if (!GuidFromString(a.value(), &clsid)) return E_FAIL;
    } else {
      std::string local, ns;
      ReadType(element, &local, &ns);
      std::u16string type = local.empty() ? std::u16string(fallbackType) : Wide(local.c_str());
      if (type.empty() || FAILED(ka::gp::ResolveXmlType(type, &clsid))) return E_FAIL;
    }
    ComPtr<IXMLSerialize> made;
    if (HRESULT failed_ = CreateAndRun(clsid, &made); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
    auto data = MakeHeld<XmlSerializeData, IXMLSerializeData>(nullptr, doc, element, depth);
    if (HRESULT failed_ = made->Deserialize(data.Get()); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
    return made->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(object));
  });
}

[[nodiscard]] HRESULT WriteObjectElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node element,
                                         IUnknown* object, int depth) {
  if (depth > kMaxXmlDepth) return E_FAIL;
  if (t_references && depth > 0) {
    HRESULT hr = Guarded([&]() -> HRESULT { return t_references->WriteReference(object, element) ? S_OK : S_FALSE; });
    if (hr != S_FALSE) return hr;
  }
  auto serialize = QueryAs<IXMLSerialize>(object);
  if (!serialize) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    auto data = MakeHeld<XmlSerializeData, IXMLSerializeData>(nullptr, doc, element, depth);
    HRESULT hr = serialize->Serialize(data.Get());
    if (FAILED(hr)) return hr;
    CLSID clsid{};
    if (auto persist = QueryAs<IPersist>(object); persist && SUCCEEDED(persist->GetClassID(&clsid)) && !clsid.IsNull())
      SetAttribute(element, kClsidAttr, GuidToString(clsid).c_str());
    return S_OK;
  });
}

// ---- rows of plain values ------------------------------------------------------------

namespace {

constexpr char kRowsType[] = "typens:ArrayOfArrayOfGPValue";
constexpr char kEmptyRowsType[] = "typens:ArrayOfAnyType";  // what an empty host array names itself
constexpr char kRowType[] = "typens:ArrayOfGPValue";
constexpr char kItemElement[] = "Item";
constexpr char kIsEmptyElement[] = "IsEmpty";
constexpr char kValueElement[] = "Value";

// Array stands both for the list of rows and for a single row, since both are host arrays.
enum class PlainClass { None, Array, Double, Long, String };

// The class an object element stands for, found as ReadObjectElement finds
// it (class identifier, else type name, else the rows' own type name when
// `rows`), among the few a row holds; None for anything else, and for a nil
// element.
PlainClass ClassOfElement(pugi::xml_node e, bool rows) {
  // The three attributes that matter, in one walk over the attributes.
  pugi::xml_attribute clsidAttr, typeAttr;
  // A nil attribute gives None whatever its value, even "false". If an attribute occurs twice, the
  // first one counts.
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    if (std::strcmp(name, kTypeAttr) == 0) {
      if (!typeAttr) typeAttr = a;
    } else if (std::strcmp(name, kClsidAttr) == 0) {
      if (!clsidAttr) clsidAttr = a;
    } else if (std::strcmp(name, kNilAttr) == 0) {
      return PlainClass::None;
    }
  }
  // Once a clsid is present it alone decides; an unknown or unreadable one gives None even when
  // the type name would match.
  if (pugi::xml_attribute a = clsidAttr) {
    CLSID clsid{};
    if (!GuidFromString(a.value(), &clsid)) return PlainClass::None;
    if (clsid == CLSID_Array) return PlainClass::Array;
    if (clsid == CLSID_GPDouble) return PlainClass::Double;
    if (clsid == CLSID_GPLong) return PlainClass::Long;
    if (clsid == CLSID_GPString) return PlainClass::String;
    return PlainClass::None;
  }
  std::string_view t = typeAttr.value();
  std::size_t colon = t.find(':');
  std::string_view local = colon == std::string_view::npos ? t : t.substr(colon + 1);
  // Only the outer rows element may leave out its type; a row or value without one is not
  // recognized.
  if (local.empty()) return rows ? PlainClass::Array : PlainClass::None;
  // The names the host registers for these classes.
  for (const char* array : {"ArrayOfArrayOfGPValue", "ArrayOfGPValue", "ArrayOfAnyType"})
    if (ka::EqualsNoCaseAscii(local, array)) return PlainClass::Array;
  if (ka::EqualsNoCaseAscii(local, "GPDouble")) return PlainClass::Double;
  if (ka::EqualsNoCaseAscii(local, "GPLong")) return PlainClass::Long;
  if (ka::EqualsNoCaseAscii(local, "GPString")) return PlainClass::String;
  return PlainClass::None;
}

// One value element read as the plain value it names would read itself:
// "IsEmpty" (if any) must say false, "Value" must be there and read.
bool ReadPlainItem(pugi::xml_node e, XmlPlainItem* item) {
  // The item is valid only after true: on a number that cannot be read, its kind has already been
  // set.
  const PlainClass c = ClassOfElement(e, false);
  if (c != PlainClass::Double && c != PlainClass::Long && c != PlainClass::String) return false;
  pugi::xml_node isEmpty, value;
  for (pugi::xml_node child = e.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (!isEmpty && std::strcmp(child.name(), kIsEmptyElement) == 0)
      isEmpty = child;
    else if (!value && std::strcmp(child.name(), kValueElement) == 0)
      value = child;
  }
  if (isEmpty) {
    // Starts as true and must be turned to false by a readable text, so both a damaged flag and a
    // real "true" refuse the item.
    bool empty = true;
    if (!ParseBoolean(isEmpty.child_value(), &empty) || empty) return false;
  }
  if (!value) return false;
  const char* text = value.child_value();
  switch (c) {
    case PlainClass::Double:
      item->kind = XmlPlainItem::Kind::Double;
      return ParseFloating(std::string_view(text), &item->number);
    case PlainClass::Long: {
      std::int64_t v = 0;
      if (!ParseInteger(text, INT32_MIN, INT32_MAX, &v)) return false;
      item->kind = XmlPlainItem::Kind::Long;
      item->integer = static_cast<LONG>(v);
      // The number is filled in for whole numbers too, so a caller that wants a double need not
      // look at the kind.
      item->number = static_cast<double>(item->integer);
      return true;
    }
    default:
      item->kind = XmlPlainItem::Kind::String;
      item->text = text;
      return true;
  }
}

}  // namespace

XmlRowsWriter::XmlRowsWriter(pugi::xml_node rows) : rows_(rows) {
  const std::string standard = Narrow(ka::gp::kXmlNamespace);
  // The writer uses the prefix "typens" literally, so it is bound anew here when an enclosing
  // element leaves it undeclared or gives it another meaning.
  if (LookupNamespace(rows_, "typens") != standard) SetAttribute(rows_, "xmlns:typens", standard.c_str());
  // Named as the host array names itself: after what it holds.
  SetAttribute(rows_, kTypeAttr, kEmptyRowsType);
  SetAttribute(rows_, kClsidAttr, GuidToString(CLSID_Array).c_str());
  // pugixml reports lack of memory through null handles, not exceptions, so the attributes are
  // looked up again. From here on complete_ can only turn false, and one check after the last row
  // covers the whole writing.
  complete_ = rows_.attribute(kTypeAttr) && rows_.attribute(kClsidAttr);
}

// A new child element of that type; pugixml answers a null node (and
// ignores what is done with it) when it has no memory for one.
pugi::xml_node XmlRowsWriter::Append(pugi::xml_node parent, const char* name, const char* type) {
  pugi::xml_node e = parent.append_child(name);
  if (!e || !e.append_attribute(kTypeAttr).set_value(type)) complete_ = false;
  return e;
}

void XmlRowsWriter::SetText(pugi::xml_node node, const char* text) {
  if (!node.text().set(text)) complete_ = false;
}

void XmlRowsWriter::BeginRow() {
  // The constructor named the element as an empty array; the first row renames it to an array of
  // rows. row_ is null until then, which is how the first call is recognized.
  if (!row_ && !rows_.attribute(kTypeAttr).set_value(kRowsType)) complete_ = false;
  row_ = Append(rows_, kItemElement, kRowType);
}

// Needs a row opened by BeginRow. Without one row_ is null, nothing is added and complete_ turns
// false.
pugi::xml_node XmlRowsWriter::Item(const char* type) {
  pugi::xml_node item = Append(row_, kItemElement, type);
  SetText(Append(item, kIsEmptyElement, "xs:boolean"), "false");
  return item;
}

void XmlRowsWriter::AddDouble(double value) {
  pugi::xml_node v = Append(Item("typens:GPDouble"), kValueElement, "xs:double");
  char buf[64];
  // FormatFloatingTo writes no terminator; its length is at most 63, so index 63 is the furthest
  // this can reach.
  buf[FormatFloatingTo(value, buf)] = '\0';
  SetText(v, buf);
}

void XmlRowsWriter::AddLong(LONG value) {
  pugi::xml_node v = Append(Item("typens:GPLong"), kValueElement, "xs:int");
  // The longest value, -2147483648, takes 11 characters and a NUL, so to_chars cannot run out of
  // room.
  char buf[16];
  *std::to_chars(buf, buf + sizeof buf - 1, static_cast<std::int32_t>(value)).ptr = '\0';
  SetText(v, buf);
}

void XmlRowsWriter::AddText(std::u16string_view value) {
  pugi::xml_node v = Append(Item("typens:GPString"), kValueElement, "xs:string");
  text_ = Narrow(value);
  // As a string element: the text up to its first NUL.
  SetText(v, text_.c_str());
}

// GetObject would read the rows at depth + 1, so the limit here is the one that path would meet at
// the innermost values. A null element is refused.
bool IsPlainRowsElement(pugi::xml_node rows, int depth) {
  // Rows at +2 and their values at +3 of the data object's depth.
  return rows && depth + 3 <= kMaxXmlDepth && ClassOfElement(rows, true) == PlainClass::Array;
}

// items must have room for width entries. False may come after some of them were overwritten, so
// the contents count only after true.
bool ReadPlainRow(pugi::xml_node row, std::size_t width, XmlPlainItem* items) {
  if (ClassOfElement(row, false) != PlainClass::Array) return false;
  std::size_t n = 0;
  for (pugi::xml_node e = row.first_child(); e; e = e.next_sibling()) {
    if (e.type() != pugi::node_element) continue;
    // The count is tested before the item is read, which keeps a row with too many values from
    // writing past the array.
    if (n == width || !ReadPlainItem(e, &items[n])) return false;
    ++n;
  }
  return n == width;
}

// Recognizes the host's own object by an interface. The cast requires that no other class
// implements IXmlElementList. The pointer carries no reference, so the caller must keep data alive
// while using it.
XmlSerializeData* AsHostXmlData(IXMLSerializeData* data) {
  auto list = QueryAs<IXmlElementList>(data);
  return list ? static_cast<XmlSerializeData*>(list.Get()) : nullptr;
}

// ---- the data object ------------------------------------------------------------------

XmlSerializeData::XmlSerializeData() : doc_(std::make_shared<pugi::xml_document>()) {
  // A data object made without arguments starts a document of its own, with the root element as
  // its node.
  node_ = doc_->append_child(ka::gp::kXmlRootElement);
  DeclareNamespaces(node_);
}

XmlSerializeData::XmlSerializeData(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node, int depth)
    : doc_(std::move(doc)), node_(node), depth_(depth) {
  // The type is read at once from an existing element, so get_TypeName answers when reading; the
  // list of children waits until Child is first called.
  std::string local, ns;
  ReadType(node_, &local, &ns);
  typeName_ = Wide(local.c_str());
  typeNamespace_ = Wide(ns.c_str());
}

void XmlSerializeData::WriteTypeAttribute() {
  // Without a name there is nothing to qualify. The namespace stays in typeNamespace_ and is used
  // when put_TypeName supplies a name.
  if (typeName_.empty()) return;
  std::string ns = Narrow(typeNamespace_);
  std::string prefix;
  // An unset namespace means the standard one. get_TypeNamespaceURI reports it by the same rule.
  if (ns.empty() || typeNamespace_ == ka::gp::kXmlNamespace) {
    prefix = "typens";
    if (LookupNamespace(node_, "typens") != Narrow(ka::gp::kXmlNamespace))
      SetAttribute(node_, "xmlns:typens", Narrow(ka::gp::kXmlNamespace).c_str());
  } else if (ns == kXsdNamespace) {
    prefix = "xs";
  } else {
    prefix = kOtherPrefix;
    // Declared on this very element, so nested elements can bind the same prefix to different
    // namespaces.
    SetAttribute(node_, (std::string("xmlns:") + kOtherPrefix).c_str(), ns.c_str());
  }
  SetAttribute(node_, kTypeAttr, (prefix + ":" + Narrow(typeName_)).c_str());
}

HRESULT XmlSerializeData::put_TypeName(BSTR name) {
  return Guarded([&] {
    typeName_ = Text(name);
    if (!IsXmlName(typeName_)) {
      // A refused name is not kept, so a later put_TypeNamespaceURI does not write it.
      typeName_.clear();
      return E_INVALIDARG;
    }
    WriteTypeAttribute();
    return S_OK;
  });
}

HRESULT XmlSerializeData::put_TypeNamespaceURI(BSTR uri) {
  return Guarded([&] {
    typeNamespace_ = Text(uri);
    // The attribute is written again here, so name and namespace may be set in either order.
    WriteTypeAttribute();
    return S_OK;
  });
}

HRESULT XmlSerializeData::get_TypeName(BSTR* name) { return OutText(typeName_, name); }

HRESULT XmlSerializeData::get_TypeNamespaceURI(BSTR* uri) {
  if (typeNamespace_.empty() && !typeName_.empty()) return OutText(ka::gp::kXmlNamespace, uri);
  return OutText(typeNamespace_, uri);
}

pugi::xml_node XmlSerializeData::Child(LONG index) {
  // The list is built once and holds element children only; blanks and comments between tags do
  // not shift the indexes. Whoever adds or removes a child must update children_ as well.
  if (!childrenBuilt_) {
    children_.clear();
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) children_.push_back(c);
    childrenBuilt_ = true;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= children_.size()) return {};
  return children_[index];
}

// For the getters that run outside Guarded: building the list may throw, and an exception must not
// leave a COM method. A failure looks like a missing child there and is answered with
// E_INVALIDARG.
pugi::xml_node XmlSerializeData::SafeChild(LONG index) noexcept {
  try {
    return Child(index);
  } catch (...) {
    return {};
  }
}

HRESULT XmlSerializeData::Find(BSTR name, LONG* index) {
  if (!index) return E_POINTER;
  *index = -1;
  return Guarded([&] {
    std::string wanted = Narrow(View(name));
    Child(0);  // builds the list
    for (std::size_t i = 0; i < children_.size(); ++i) {
      // Names are compared exactly, prefix and case included, and the first of several equal names
      // is found. Without a match the answer is S_FALSE with index -1.
      if (wanted == children_[i].name()) {
        *index = static_cast<LONG>(i);
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

HRESULT XmlSerializeData::GetString(LONG index, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return Guarded([&] {
    pugi::xml_node c = Child(index);
    if (!c) return E_INVALIDARG;
    // An element without text gives an empty string, not an error.
    return OutText(Wide(c.child_value()), value);
  });
}

HRESULT XmlSerializeData::GetInteger(LONG index, LONG* value) {
  if (!value) return E_POINTER;
  pugi::xml_node c = SafeChild(index);
  if (!c) return E_INVALIDARG;
  std::int64_t v = 0;
  // The output is written only after a successful parse, so a text such as "abc" or 2147483648
  // leaves the caller's value unchanged.
  if (!ParseInteger(c.child_value(), INT32_MIN, INT32_MAX, &v)) return E_FAIL;
  *value = static_cast<LONG>(v);
  return S_OK;
}

HRESULT XmlSerializeData::GetBoolean(LONG index, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  pugi::xml_node c = SafeChild(index);
  if (!c) return E_INVALIDARG;
  bool b = false;
  if (!ParseBoolean(c.child_value(), &b)) return E_FAIL;
  *value = b ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT XmlSerializeData::GetDouble(LONG index, double* value) {
  if (!value) return E_POINTER;
  pugi::xml_node c = SafeChild(index);
  if (!c) return E_INVALIDARG;
  double d = 0;
  if (!ParseFloating(std::string_view(c.child_value()), &d)) return E_FAIL;
  *value = d;
  return S_OK;
}

HRESULT XmlSerializeData::GetVariant(LONG index, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  return Guarded([&] {
    pugi::xml_node c = Child(index);
    if (!c) return E_INVALIDARG;
    HRESULT hr = ReadVariantElement(doc_, c, value, depth_);
    // Releases whatever the failed read had stored, so the caller always gets VT_EMPTY along with
    // an error.
    if (FAILED(hr)) VariantClear(value);
    return hr;
  });
}

// The namespace argument is not used, and typeName matters only for an element with neither clsid
// nor xsi:type.
HRESULT XmlSerializeData::GetObject(LONG index, BSTR /*ns*/, BSTR typeName, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  pugi::xml_node c = SafeChild(index);
  if (!c) return E_INVALIDARG;
  return ReadObjectElement(doc_, c, View(typeName), depth_ + 1, object);
}

// May throw when memory runs out, so callers run it inside Guarded or a guard of their own.
HRESULT XmlSerializeData::AppendElement(std::u16string_view name, pugi::xml_node* child) {
  if (!IsXmlName(name)) return E_INVALIDARG;
  Child(0);  // the list must exist before it can be kept current
  // Element names are short: narrowed on the stack when they are ASCII.
  char narrow[64];
  // Leaves room for the terminator: a name of 63 ASCII characters still fits, while 64 go through
  // Narrow. The loop stops at the first character that is not ASCII.
  bool ascii = name.size() < sizeof narrow;
  for (std::size_t i = 0; ascii && i < name.size(); ++i) {
    ascii = name[i] < 0x80;
    narrow[i] = static_cast<char>(name[i]);
  }
  if (ascii) {
    narrow[name.size()] = '\0';
    *child = node_.append_child(narrow);
  } else {
    *child = node_.append_child(Narrow(name).c_str());
  }
  if (!*child) return E_OUTOFMEMORY;
  // Keeps the list in document order, so the new child's index is the previous count.
  children_.push_back(*child);
  return S_OK;
}

HRESULT XmlSerializeData::AddChild(BSTR name, pugi::xml_node* child) { return AppendElement(View(name), child); }

HRESULT XmlSerializeData::AddString(BSTR name, BSTR value) {
  return Guarded([&] {
    // XML has no U+0000, not even as a reference: a text holding one is
    // refused rather than cut short there.
    if (View(value).find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;
    // The test for U+0000 comes before the child is created, so a refused text leaves no empty
    // element behind.
    pugi::xml_node c;
    HRESULT hr = AddChild(name, &c);
    if (FAILED(hr)) return hr;
    SetAttribute(c, kTypeAttr, "xs:string");
    c.text().set(Narrow(View(value)).c_str());
    return S_OK;
  });
}

HRESULT XmlSerializeData::AddInteger(BSTR name, LONG value) {
  return Guarded([&] {
    pugi::xml_node c;
    HRESULT hr = AddChild(name, &c);
    if (FAILED(hr)) return hr;
    SetAttribute(c, kTypeAttr, "xs:int");
    c.text().set(std::to_string(value).c_str());
    return S_OK;
  });
}

HRESULT XmlSerializeData::AddBoolean(BSTR name, VARIANT_BOOL value) {
  return Guarded([&] {
    pugi::xml_node c;
    HRESULT hr = AddChild(name, &c);
    if (FAILED(hr)) return hr;
    SetAttribute(c, kTypeAttr, "xs:boolean");
    c.text().set(value ? "true" : "false");
    return S_OK;
  });
}

HRESULT XmlSerializeData::AddDouble(BSTR name, double value) {
  return Guarded([&] {
    pugi::xml_node c;
    HRESULT hr = AddChild(name, &c);
    if (FAILED(hr)) return hr;
    SetAttribute(c, kTypeAttr, "xs:double");
    // Uses the shortest text that reads back exactly: 0.1 is written as "0.1", and GetDouble
    // returns the same bits.
    c.text().set(FormatFloating(value).c_str());
    return S_OK;
  });
}

HRESULT XmlSerializeData::AddVariant(BSTR name, const VARIANT* value) {
  if (!value) return E_POINTER;
  return Guarded([&] {
    pugi::xml_node c;
    HRESULT hr = AddChild(name, &c);
    if (FAILED(hr)) return hr;
    hr = WriteVariantElement(doc_, c, value, depth_);
    if (FAILED(hr)) {
      // The child is taken out of both the list and the tree, or later indexes would be off by
      // one. It is still the last entry, since nested values are written through data objects with
      // lists of their own.
      children_.pop_back();
      node_.remove_child(c);
    }
    return hr;
  });
}

HRESULT XmlSerializeData::AddObject(BSTR name, IUnknown* object) {
  return Guarded([&] {
    pugi::xml_node c;
    HRESULT hr = AddChild(name, &c);
    if (FAILED(hr)) return hr;
    if (!object) {
      // Written without a type, unlike the null object of a variant; ReadObjectElement needs only
      // the nil mark to answer null.
      SetAttribute(c, kNilAttr, "true");
      return S_OK;
    }
    // One level deeper than this object, matching GetObject, so both directions meet the depth
    // limit at the same nesting.
    hr = WriteObjectElement(doc_, c, object, depth_ + 1);
    if (FAILED(hr)) {
      children_.pop_back();
      node_.remove_child(c);
    }
    return hr;
  });
}

HRESULT XmlSerializeData::get_ElementCount(LONG* count) {
  if (!count) return E_POINTER;
  return Guarded([&] {
    // The index does not matter here; the call is made for the list it builds.
    Child(0);
    *count = static_cast<LONG>(children_.size());
    return S_OK;
  });
}

HRESULT XmlSerializeData::get_ElementName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  return Guarded([&] {
    pugi::xml_node c = Child(index);
    if (!c) return E_INVALIDARG;
    return OutText(Wide(c.name()), name);
  });
}

}  // namespace ka::host

KA_HOST_CLASS(CLSID_XMLSerializeData, ka::host::XmlSerializeData)
