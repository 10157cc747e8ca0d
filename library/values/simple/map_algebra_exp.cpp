#include "library/values/simple/map_algebra_exp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "library/frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kMapAlgebraExpType{
    u"GPKaMapAlgebraExp",         1051,
    &CLSID_GPKaMapAlgebraExpType, &CLSID_GPKaMapAlgebraExp,
    &CLSID_GPKaMapAlgebraExpCtrl, &IGPKaMapAlgebraExpType::iid,
    &IGPKaMapAlgebraExp::iid,
};

// A piece of a statement file holds at most this many bytes.
constexpr std::size_t kPieceBytes = 255;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

void AppendPiece(const std::string& piece, std::u16string* out) {
  std::u16string wide = Utf8ToUtf16(piece);
  std::size_t begin = 0;
  std::size_t end = wide.size();
  while (begin < end && IsBlank(wide[begin])) ++begin;
  while (end > begin && IsBlank(wide[end - 1])) --end;
  out->append(wide, begin, end - begin);
  out->push_back(u'\n');
}

// Bytes at the end of a piece that start a character the piece cuts off;
// they open the next piece instead, so that no character is split.
std::size_t CutCharacterBytes(const std::string& piece) {
  std::size_t n = 0;
  while (n < 3 && n < piece.size() && (static_cast<unsigned char>(piece[piece.size() - 1 - n]) & 0xC0) == 0x80) ++n;
  if (n >= piece.size()) return 0;
  const auto lead = static_cast<unsigned char>(piece[piece.size() - 1 - n]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > n + 1 ? n + 1 : 0;
}

}  // namespace

bool ReadStatementFile(const std::string& path, std::u16string* statement) {
  statement->clear();
  // Non-blocking open, so that a named pipe cannot stall the caller; only
  // regular files are read, so a device cannot feed it forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A statement file larger than the cap is refused before it is read (and
  // a file that grows while it is read stops at the cap).
  if (static_cast<std::uint64_t>(st.st_size) > kMaxStatementFileBytes) return false;
  std::uint64_t total = 0;
  std::string piece;
  char buffer[16 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxStatementFileBytes) return false;
    for (ssize_t i = 0; i < n; ++i) {
      piece.push_back(buffer[i]);
      if (buffer[i] == '\n') {
        AppendPiece(piece, statement);
        piece.clear();
      } else if (piece.size() == kPieceBytes) {
        std::size_t carry = CutCharacterBytes(piece);
        std::string next = piece.substr(piece.size() - carry);
        piece.resize(piece.size() - carry);
        AppendPiece(piece, statement);
        piece = std::move(next);
      }
    }
  }
  if (!piece.empty()) AppendPiece(piece, statement);
  return true;
}

// ---- GPKaMapAlgebraExpType ------------------------------------------------------

// The host base's rules accept what answers the type's and the value's own
// interfaces.
GPKaMapAlgebraExpType::GPKaMapAlgebraExpType() { SetFields(skel::MakeTypeFields(kMapAlgebraExpType)); }

// ---- GPKaMapAlgebraExp ------------------------------------------------------------

GPKaMapAlgebraExp::GPKaMapAlgebraExp() {
  SetClassIds(CLSID_GPKaMapAlgebraExp, CLSID_GPKaMapAlgebraExpType);
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

HRESULT GPKaMapAlgebraExp::get_Expression(BSTR* expression) {
  if (!expression) return E_POINTER;
  *expression = nullptr;
  return skel::Guarded([&] {
    *expression = Bstr(expression_).Detach();
    return S_OK;
  });
}

HRESULT GPKaMapAlgebraExp::put_Expression(BSTR expression) {
  return skel::Guarded([&] {
    expression_.assign(View(expression));
    // The empty flag follows the text.
    SetModified();
    empty_ = expression_.empty();
    return S_OK;
  });
}

HRESULT GPKaMapAlgebraExp::SetSupportValues(LONG first, LONG second) {
  first_ = first;
  second_ = second;
  return S_OK;
}

HRESULT GPKaMapAlgebraExp::GetSupportValues(LONG* first, LONG* second) {
  if (!first || !second) return E_POINTER;
  *first = first_;
  *second = second_;
  return S_OK;
}

HRESULT GPKaMapAlgebraExp::ReadExpressionFile(BSTR text, BSTR* expression) {
  if (!expression) return E_POINTER;
  *expression = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    const std::string path = Utf16ToBytes(View(text));
    std::error_code ec;
    // A text that names no file is the statement itself.
    if (path.empty() || path.find('\0') != std::string::npos || !std::filesystem::exists(path, ec)) {
      *expression = Bstr(View(text)).Detach();
      return S_OK;
    }
    // A file larger than any statement is refused, not read
    // (docs/limits.md).
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxStatementFileBytes) return E_FAIL;
    std::u16string statement;
    if (!ReadStatementFile(path, &statement) || statement.empty()) return S_OK;
    *expression = Bstr(statement).Detach();
    return S_OK;
  });
}

HRESULT GPKaMapAlgebraExp::Empty() {
  // The statement stays: only the flag says the value is unset.
  return GPValue::Empty();
}

HRESULT GPKaMapAlgebraExp::GetAsText(BSTR* text) { return get_Expression(text); }

HRESULT GPKaMapAlgebraExp::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // Every text is a statement, except one holding U+0000, which no form
    // of the value could hold: refused, and the value is left as it was.
    if (View(text).find(u'\0') != std::u16string_view::npos)
      return skel::BuildInvalidValue(builder_.Get(), this, message);
    HRESULT hr = put_Expression(text);
    if (FAILED(hr)) return hr;
    // Every text is a statement: the answer is always the success message
    // (unless memory for it ran out).
    hr = skel::BuildSuccess(builder_.Get(), message);
    return hr == E_OUTOFMEMORY ? hr : S_OK;
  });
}

HRESULT GPKaMapAlgebraExp::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaMapAlgebraExp>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    Bstr expression;
    HRESULT hr = source->get_Expression(expression.Out());
    if (FAILED(hr)) return hr;
    Empty();
    hr = put_Expression(expression.Get());
    if (FAILED(hr)) return hr;
    return GPValue::Assign(other);
  });
}

HRESULT GPKaMapAlgebraExp::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto source = QueryAs<IGPKaMapAlgebraExp>(other);
    if (!source) return S_OK;
    Bstr theirs;
    HRESULT hr = source->get_Expression(theirs.Out());
    if (FAILED(hr)) return hr;
    *equal = EqualsNoCase(expression_, theirs.View()) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPKaMapAlgebraExp::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr =
        SaveValueRecord(stream, kRecordVersion, clearDirty, [&] { return gp::WriteText(stream, expression_); });
    return ::ka::skel::FailureOr(hr);
  });
}

HRESULT GPKaMapAlgebraExp::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    return LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t version) -> HRESULT {
      if (version == 1) {
        // Version 1 held a name object between the base and the text;
        // versions 0 and 2 hold none.
        ComPtr<IName> name;
        if (HRESULT failed_ = gp::LoadObject(stream, IName::iid, name.PutVoid()); FAILED(failed_))
          return ::ka::skel::FailureOf(failed_);
      }
      Bstr text;
      if (HRESULT failed_ = gp::ReadText(stream, text.Out()); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
      expression_.assign(text.View());
      return S_OK;
    });
  });
}

HRESULT GPKaMapAlgebraExp::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (FAILED(hr)) return hr;
    hr = GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    hr = skel::AddXmlText(data, u"MapAlgebraExpression", expression_);
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT GPKaMapAlgebraExp::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    Bstr text;
    if (skel::ReadXmlText(data, u"MapAlgebraExpression", &text) != S_OK) return E_FAIL;
    expression_.assign(text.View());
    empty_ = false;
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaMapAlgebraExp, ::ka::values::GPKaMapAlgebraExp)
KA_DEFINE_CLASS(GPKaMapAlgebraExpType, ::ka::values::GPKaMapAlgebraExpType)
