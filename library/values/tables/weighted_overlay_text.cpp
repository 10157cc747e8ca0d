// The text form of the weighted overlay table, both ways, and the text file
// a table is loaded from and saved to. A record reads
//   'raster' influence 'field' (from output; ...;NODATA output)
// and the table ends with its scale: (record; record);min max increment.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "library/utility/keyword_lists.h"
#include "library/values/tables/evaluation_scale.h"
#include "library/values/tables/weighted_overlay_table.h"
#include "platform/stream.h"

namespace ka::values {

namespace {

// Longest text file read as a table: far beyond any real table, and a bound
// on what a hostile path can make us read.
constexpr std::uint64_t kMaxTableFileBytes = std::uint64_t{64} << 20;
// Longest text that is tried as a path.
constexpr std::size_t kMaxPathUnits = 4096;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

void AppendLong(std::u16string* out, LONG v) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
  out->append(buf, buf + n);
}

// Toward zero in 64 bits; anything beyond (or NaN) becomes a code no
// 32-bit output equals.
std::int64_t WideTruncate(double v) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (!(v > -kLimit && v < kLimit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(v));
}

// Only digits and minus signs: written without quotes.
bool IsBare(std::u16string_view s) {
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || c == u'-')) return false;
  return true;
}

// The pieces of one cut, kept from cut to cut so that the list and its
// strings are used again: a text of many records cuts many short pieces.
class Cuts {
 public:
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const std::u16string& operator[](std::size_t i) const { return items_[i]; }
  const std::u16string& back() const { return items_[n_ - 1]; }
  const std::u16string* begin() const { return items_.data(); }
  const std::u16string* end() const { return items_.data() + n_; }
  void Clear() { n_ = 0; }
  void Add(std::u16string_view piece) {
    if (n_ == items_.size())
      items_.emplace_back(piece);
    else
      items_[n_].assign(piece.data(), piece.size());
    ++n_;
  }
  // As a list's resize: empty pieces added, or the last ones dropped.
  void Resize(std::size_t count) {
    while (n_ < count) Add({});
    n_ = count;
  }

 private:
  std::vector<std::u16string> items_;
  std::size_t n_ = 0;
};

// The pieces of a text cut at the delimiters by the host tokenizer (runs
// merged, blanks trimmed, no empty piece), into `pieces`.
void Cut(IGPTokenizer* tokenizer, std::u16string_view text, std::u16string_view delimiters, Cuts* pieces) {
  pieces->Clear();
  // Called inside the fences: a text cut short for want of memory would read
  // as a shorter text.
  // A tokenizer that hands its tokens out as views of its own copy of the
  // text is read so, without a runtime string for each token.
  if (auto spans = QueryAs<IGPTokenizerSpans>(tokenizer)) {
    if (FAILED(skel::ThrowIfOutOfMemory(spans->StartSpan(text.data(), static_cast<ULONG>(text.size()),
                                                         delimiters.data(), static_cast<ULONG>(delimiters.size())))))
      return;
    while (true) {
      const OLECHAR* token = nullptr;
      ULONG length = 0;
      if (skel::ThrowIfOutOfMemory(spans->NextTokenMergedSpan(&token, &length)) != S_OK || length == 0 || !token) break;
      pieces->Add(std::u16string_view(token, length));
    }
    return;
  }
  // The tokenizer reads the two texts while it starts: most are short, and
  // are handed to it from the stack.
  skel::CallText source(text), cuts(delimiters);
  if (FAILED(skel::ThrowIfOutOfMemory(tokenizer->Start(source.Get(), cuts.Get())))) return;
  while (true) {
    Bstr token;
    if (skel::ThrowIfOutOfMemory(tokenizer->NextTokenMerged(token.Out())) != S_OK || token.Empty()) break;
    pieces->Add(token.View());
  }
}

}  // namespace

// The pieces a record is cut into, kept for the next record.
struct GPKaWeightedOverlayTable::RecordCuts {
  Cuts parts, fields, entries, two;
  std::u16string head;
};

namespace {

std::u16string Replaced(std::u16string_view s, char16_t from, char16_t to) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c == from) c = to;
  return out;
}

// "Restricted", "NODATA" or the code.
void AppendOutput(std::u16string* out, LONG value, std::int64_t restricted, std::int64_t noData) {
  if (value == restricted) {
    out->append(u"Restricted");
  } else if (value == noData) {
    out->append(u"NODATA");
  } else {
    AppendLong(out, value);
  }
}

// One entry of a record's remap: its from text, output and NoData flag.
struct Entry {
  Bstr from;
  LONG output = 0;
  VARIANT_BOOL toNoData = VARIANT_FALSE;
};

[[nodiscard]] HRESULT EntryOf(IGPKaRemap* remap, IGPKaStringRemap* strings, LONG i, Entry* e) {
  if (strings) return strings->QueryRecord(i, e->from.Out(), &e->output, &e->toNoData);
  // Another kind of remap: its record texts, asked of the host remap it
  // holds when it holds one (the general remap answers S_OK for whatever its
  // host remap answered, and a text that could not be made must not be
  // written as an empty one).
  Bstr output;
  ComPtr<IRemap> held;
  HRESULT hr = remap->get_Remap(held.Put());
  if (SUCCEEDED(hr) && held)
    hr = held->QueryRecordText(i, e->from.Out(), output.Out());
  else
    hr = remap->QueryRecordText(i, e->from.Out(), output.Out());
  if (FAILED(hr)) return hr;
  e->toNoData = EqualsNoCase(output.View(), u"NODATA") ? VARIANT_TRUE : VARIANT_FALSE;
  e->output = e->toNoData ? 0 : utility::TextToLong(output.View());
  return S_OK;
}

[[nodiscard]] HRESULT AppendRemap(std::u16string* out, IGPKaRemap* remap, std::int64_t restricted,
                                  std::int64_t noData) {
  out->push_back(u'(');
  bool explicitNoData = false;
  if (remap) {
    auto strings = QueryAs<IGPKaStringRemap>(remap);
    LONG count = 0;
    HRESULT hr = remap->get_Count(&count);
    if (FAILED(hr)) return hr;
    std::u16string piece;
    for (LONG i = 0; i < count; ++i) {
      Entry e;
      hr = EntryOf(remap, strings.Get(), i, &e);
      if (FAILED(hr)) return hr;
      if (EqualsNoCase(e.from.View(), u"NODATA")) {
        out->append(u";NODATA ");
        AppendOutput(out, e.output, restricted, noData);
        explicitNoData = true;
        continue;
      }
      if (i > 0) out->append(u"; ");
      piece.clear();
      const bool bare = IsBare(e.from.View());
      if (!bare) piece.push_back(u'\'');
      piece.append(e.from.View());
      if (!bare) piece.push_back(u'\'');
      piece.push_back(u' ');
      if (e.toNoData) {
        piece.append(u"NODATA");
      } else {
        AppendOutput(&piece, e.output, restricted, noData);
      }
      out->append(Trim(piece));
    }
  }
  VARIANT_BOOL mapped = VARIANT_FALSE;
  LONG noDataValue = 0;
  if (explicitNoData || !remap || FAILED(remap->QueryNoData(&mapped, &noDataValue)) || !mapped) {
    out->append(u";NODATA NODATA");
  } else {
    out->append(u";NODATA ");
    AppendOutput(out, noDataValue, restricted, noData);
  }
  out->push_back(u')');
  return S_OK;
}

}  // namespace

// Rounded half away from zero: a negative influence rounded by adding one
// half would drift by a percent on every reading and writing of its text.
LONG WholePercent(double influence) {
  const double percent = influence * 100.0;
  return percent < 0 ? -TruncateToLong(-percent + 0.5) : TruncateToLong(percent + 0.5);
}

GPKaWeightedOverlayTable::TextScale GPKaWeightedOverlayTable::CurrentTextScale() const {
  TextScale t;
  if (scale_) {
    scale_->get_ScaleMin(&t.min);
    scale_->get_ScaleMax(&t.max);
    scale_->get_ScaleIncrement(&t.increment);
  }
  t.restricted = t.min - 1.0;
  if (scale_) scale_->get_RestrictedValue(&t.restricted);
  return t;
}

HRESULT GPKaWeightedOverlayTable::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (held_) return WriteText(held_->records, held_->scale, text);
  if (records_.empty()) return S_OK;
  return WriteText(records_, CurrentTextScale(), text);
}

HRESULT GPKaWeightedOverlayTable::WriteText(const std::vector<Record>& records, const TextScale& scale, BSTR* text) {
  if (records.empty()) return S_OK;
  return skel::Guarded([&]() -> HRESULT {
    const double min = scale.min, max = scale.max;
    const LONG increment = scale.increment;
    // The table's restricted code is its scale's restricted value, whatever
    // the increment (a scale 0 to 10 by 2 restricts -2), and NoData is the
    // code below it, as the change of scale places them.
    const double restrictedValue = scale.restricted;
    // Taken wide: a code beyond the 32-bit range is met by no output.
    const std::int64_t restricted = WideTruncate(restrictedValue), noData = WideTruncate(restrictedValue - 1.0);
    std::u16string out;
    out.reserve(records.size() * 96);
    out.push_back(u'(');
    Bstr piece;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      if (i > 0) out.append(u"; ");
      out.push_back(u'\'');
      piece.Reset();
      if (r.raster) skel::ThrowIfOutOfMemory(r.raster->GetAsText(piece.Out()));
      out.append(piece.View());
      out.append(u"' ");
      AppendLong(&out, WholePercent(InfluenceOf(r.influence.Get())));
      out.append(u" '");
      piece.Reset();
      if (r.field) skel::ThrowIfOutOfMemory(r.field->GetAsText(piece.Out()));
      out.append(piece.View());
      out.append(u"' ");
      HRESULT hr = AppendRemap(&out, r.remap.Get(), restricted, noData);
      if (FAILED(hr)) return hr;
    }
    out.append(u");");
    AppendLong(&out, TruncateToLong(min));
    out.push_back(u' ');
    AppendLong(&out, TruncateToLong(max));
    out.push_back(u' ');
    AppendLong(&out, increment);
    *text = Bstr(out).Detach();
    return *text ? S_OK : E_OUTOFMEMORY;
  });
}

namespace {

// The content of the file a text names, when it names one; false otherwise.
// The text names the file by its bytes (a lone surrogate U+DC80-U+DCFF of a
// name that is not UTF-8 is its byte again), and the content is read the
// same way: UTF-8, and a raster's name that is not UTF-8 as its bytes, as
// SaveToFile writes it.
bool ReadNamedFile(std::u16string_view text, std::u16string* content, HRESULT* status) {
  *status = S_OK;
  if (text.empty() || text.size() > kMaxPathUnits || text.find(u'\0') != std::u16string_view::npos) return false;
  const std::string path = Utf16ToBytes(text);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  ComPtr<IStream> file;
  std::uint64_t size = 0;
  if (FAILED(CreateFileStream(path, FileMode::Read, file.Put())) || FAILED(file->GetSize(&size))) {
    *status = E_FAIL;
    return true;
  }
  if (size > kMaxTableFileBytes) {
    *status = E_FAIL;
    return true;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size && FAILED(ReadExact(file.Get(), bytes.data(), static_cast<ULONG>(size)))) {
    *status = E_FAIL;
    return true;
  }
  *content = BytesToUtf16(bytes);
  return true;
}

}  // namespace

HRESULT GPKaWeightedOverlayTable::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    std::u16string content;
    HRESULT readStatus = S_OK;
    std::u16string_view given = View(text);
    if (ReadNamedFile(given, &content, &readStatus)) {
      if (FAILED(readStatus)) return skel::BuildInvalidValue(builder_.Get(), this, message);
      given = content;
    }
    if (given.empty()) return skel::BuildMessage(builder_.Get(), E_FAIL, 893, message);
    return ParseText(given, message);
  });
}

HRESULT GPKaWeightedOverlayTable::ParseText(std::u16string_view given, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!builder_) return E_FAIL;  // as the builder's invalid-value message is answered without one
  // A text that fails answers the invalid-value message of the table as
  // it held before the text, which names its text: made when it fails.
  HeldText held;
  held.scale = CurrentTextScale();
  bool holding = false;
  auto invalid = [&]() -> HRESULT {
    if (*message) (*message)->Release();
    *message = nullptr;
    held_ = holding ? &held : nullptr;
    struct Unhold {
      const HeldText** held;
      ~Unhold() { *held = nullptr; }
    } unhold{&held_};
    return skel::BuildInvalidValue(builder_.Get(), this, message);
  };
  HRESULT hr = S_OK;
  std::u16string_view text = Trim(given);
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
  if (text.size() >= 2 && text.front() == u'(' && text.back() == u')') text = text.substr(1, text.size() - 2);

  ComPtr<IGPTokenizer> tokenizer = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
  if (!tokenizer) {
    hr = invalid();
    return FAILED(hr) ? hr : E_FAIL;
  }
  Cuts pieces;
  Cut(tokenizer.Get(), text, u")", &pieces);

  // The scale comes last.
  if (!pieces.empty() && scale_) {
    Cuts numbers;
    Cut(tokenizer.Get(), Replaced(pieces.back(), u';', u' '), u" ", &numbers);
    double min = 0, max = 0;
    if (numbers.size() > 0) (void)skel::TokenToDouble(tokenizer.Get(), numbers[0], &min);
    if (numbers.size() > 1) (void)skel::TokenToDouble(tokenizer.Get(), numbers[1], &max);
    const LONG increment = numbers.size() > 2 ? utility::TextToLong(numbers[2]) : 0;
    // The increment first: the restricted value, which "Restricted" below
    // stands for, is then the step below the minimum that the text names.
    scale_->put_ScaleIncrement(increment);
    scale_->put_ScaleMin(min);
    scale_->put_ScaleMax(max);
  }
  held.records.swap(records_);
  holding = true;
  Empty();

  // The rasters the previous text read are what this one may copy: while
  // the classes that made them and the local-data setting are the same.
  {
    const std::uint64_t generation = ClassGeneration();
    const char* allow = std::getenv("KALMENO_DATA_ALLOW");
    const std::string policy = allow ? allow : "";
    keptRasters_.clear();
    if (generation == readGeneration_ && policy == readPolicy_) keptRasters_.swap(readRasters_);
    readRasters_.clear();
    readGeneration_ = generation;
    readPolicy_ = policy;
  }
  struct DropKept {
    ReadRasters* kept;
    ~DropKept() { kept->clear(); }
  } dropKept{&keptRasters_};

  ComPtr<IGPDataType> rasterType, fieldType;
  hr = WeightedOverlayColumnType(GPKaWeightedOverlayRaster, rasterType.Put());
  if (SUCCEEDED(hr)) hr = WeightedOverlayColumnType(GPKaWeightedOverlayField, fieldType.Put());
  if (FAILED(hr)) {
    const HRESULT made = invalid();
    return FAILED(made) ? made : hr;
  }
  RecordCuts cuts;
  for (const std::u16string& piece : pieces) {
    ComPtr<IGPMessage> refused;
    hr = ParseRecord(piece, tokenizer.Get(), rasterType.Get(), fieldType.Get(), &cuts, refused.Put());
    if (FAILED(hr)) {
      if (refused) {
        *message = refused.Detach();
        return hr;
      }
      const HRESULT made = invalid();
      return FAILED(made) ? made : hr;
    }
  }
  SetModified();
  return skel::BuildSuccess(builder_.Get(), message);
}

HRESULT GPKaWeightedOverlayTable::ParseRecord(std::u16string_view piece, IGPTokenizer* tokenizer,
                                              IGPDataType* rasterType, IGPDataType* fieldType, RecordCuts* cuts,
                                              IGPMessage** refused) {
  const Cuts& parts = cuts->parts;
  Cut(tokenizer, piece, u"(", &cuts->parts);
  if (parts.empty() || EqualsNoCase(parts[0], piece)) return records_.empty() ? E_FAIL : S_OK;

  // The record's head (raster, influence, field), its semicolons blanks.
  std::u16string& head = cuts->head;
  head.assign(Trim(parts[0]));
  for (char16_t& c : head)
    if (c == u';') c = u' ';
  head.assign(Trim(head));
  const Cuts& fields = cuts->fields;
  Cut(tokenizer, head, u"'", &cuts->fields);
  if (fields.size() != 3) {
    Cut(tokenizer, head, u" ", &cuts->fields);
    cuts->fields.Resize(3);
  }

  // The raster must be one: a record whose raster cannot be read stops the
  // reading with the raster's own message, rather than a record of nothing.
  ComPtr<IGPValue> raster;
  HRESULT hr = rasterType->CreateValue(raster.Put());
  if (FAILED(hr)) return hr;
  if (!raster) return E_FAIL;
  // A raster the previous text read from the same unchanged file is copied;
  // any other is read.
  FileKey file;
  const bool keyed = FileKeyOf(fields[0], &file);
  ReadRaster* kept = keyed ? KeptRaster(fields[0], file) : nullptr;
  bool copied = false;
  if (kept) {
    auto to = raster.As<IClone>();
    auto from = kept->raster.As<IClone>();
    copied = to && from && SUCCEEDED(skel::ThrowIfOutOfMemory(to->Assign(from.Get())));
  }
  if (!copied) hr = raster->SetAsText(skel::CallText(fields[0]).Get(), refused);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(raster->IsEmpty(&empty)) || empty) {
    // The raster has emptied itself: its message is made to name the text.
    Bstr said;
    if (*refused && SUCCEEDED((*refused)->get_Description(said.Out()))) {
      std::u16string text(said.View());
      if (!text.empty() && text.back() == u'.') text.pop_back();
      text += u": ";
      text += fields[0];
      (*refused)->put_Description(Bstr(text).Get());
    }
    return E_FAIL;
  }
  if (*refused) {
    (*refused)->Release();
    *refused = nullptr;
  }

  // What this text read, for the next one: a copy, since the record's
  // own raster may be changed through the table later.
  ReadRaster* read = nullptr;
  if (keyed) {
    auto it = readRasters_.find(fields[0]);
    if (it != readRasters_.end() && it->second.file == file) read = &it->second;
    if (!read) {
      ReadRaster entry;
      if (kept) {
        // The fields move on: the records after this one find them here.
        entry.raster = kept->raster;
        entry.fields = std::move(kept->fields);
      } else if (auto c = raster.As<IClone>()) {
        ComPtr<IClone> copy;
        if (SUCCEEDED(skel::ThrowIfOutOfMemory(c->Clone(copy.Put())))) entry.raster = copy.As<IGPValue>();
      }
      if (entry.raster) {
        entry.text = fields[0];
        entry.file = file;
        // The same text naming a file that changed meanwhile: the newer read stands.
        read = &readRasters_.insert_or_assign(fields[0], std::move(entry)).first->second;
      }
    }
  }

  ComPtr<IGPValue> field;
  if (read) {
    if (auto found = read->fields.find(fields[2]); found != read->fields.end()) {
      ComPtr<IClone> copy;
      if (auto c = QueryAs<IClone>(found->second.Get()); c && SUCCEEDED(skel::ThrowIfOutOfMemory(c->Clone(copy.Put()))))
        field = copy.As<IGPValue>();
    }
  }
  if (!field) {
    hr = FieldFor(raster.Get(), fields[2], false, &field);
    if (FAILED(hr)) return hr;
    if (!field) {
      hr = fieldType->CreateValue(field.Put());
      if (FAILED(hr)) return hr;
      ComPtr<IGPMessage> ignored;
      if (field) field->SetAsText(Bstr(fields[2]).Get(), ignored.Put());
    }
    if (read && field) {
      ComPtr<IClone> copy;
      if (auto c = field.As<IClone>(); c && SUCCEEDED(skel::ThrowIfOutOfMemory(c->Clone(copy.Put()))))
        if (auto value = copy.As<IGPValue>()) read->fields.emplace(fields[2], std::move(value));
    }
  }

  ComPtr<IGPValue> influence;
  const double share = utility::TextToLong(fields[1]) / 100.0;
  hr = NewInfluence(&share, &influence);
  if (FAILED(hr)) return hr;

  ComPtr<IGPKaStringRemap> strings;
  hr = CreateAndRun(CLSID_GPKaStringRemap, &strings);
  if (FAILED(hr)) return hr;
  auto common = strings.As<IGPKaRemap>();
  if (!strings || !common) return E_FAIL;
  double restrictedValue = 0;
  if (scale_) scale_->get_RestrictedValue(&restrictedValue);
  const LONG restricted = TruncateToLong(restrictedValue);
  if (parts.size() > 1) {
    const Cuts& entries = cuts->entries;
    const Cuts& two = cuts->two;
    Cut(tokenizer, parts[1], u";", &cuts->entries);
    for (const std::u16string& entry : entries) {
      Cut(tokenizer, entry, u"'", &cuts->two);
      if (two.size() != 2) {
        Cut(tokenizer, entry, u" ", &cuts->two);
        cuts->two.Resize(2);
      }
      const std::u16string& from = two[0];
      const std::u16string& output = two[1];
      const bool toRestricted = EqualsNoCase(output, u"Restricted");
      const bool toNoData = EqualsNoCase(output, u"NODATA");
      if (EqualsNoCase(from, u"NODATA")) {
        if (toRestricted) {
          hr = common->MapNoData(restricted);
        } else if (!toNoData) {
          hr = common->MapNoData(utility::TextToLong(output));
        }
      } else if (toNoData) {
        hr = strings->MapTextToNoData(skel::CallText(from).Get());
      } else {
        hr = strings->MapText(skel::CallText(from).Get(), toRestricted ? restricted : utility::TextToLong(output));
      }
      if (FAILED(hr)) return hr;
    }
  }
  auto remap = strings.As<IGPValue>();
  // A record the append step refuses is dropped; a repeated raster and field
  // pair keeps the first record.
  (void)Append(raster.Get(), field.Get(), influence.Get(), remap.Get());
  return S_OK;
}

bool GPKaWeightedOverlayTable::FileKeyOf(std::u16string_view text, FileKey* key) {
  if (text.empty()) return false;
  struct stat st {};
  // The name's bytes, as the raster's value opens it.
  if (::stat(Utf16ToBytes(text).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  key->device = static_cast<std::uint64_t>(st.st_dev);
  key->inode = static_cast<std::uint64_t>(st.st_ino);
  key->size = static_cast<std::int64_t>(st.st_size);
  key->modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

GPKaWeightedOverlayTable::ReadRaster* GPKaWeightedOverlayTable::KeptRaster(std::u16string_view text,
                                                                           const FileKey& key) {
  auto it = keptRasters_.find(std::u16string(text));
  return it != keptRasters_.end() && it->second.file == key && it->second.raster ? &it->second : nullptr;
}

HRESULT GPKaWeightedOverlayTable::LoadFromFile(BSTR path, BSTR* description) {
  if (!description) return E_POINTER;
  *description = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    std::u16string content;
    HRESULT status = S_OK;
    if (!ReadNamedFile(View(path), &content, &status) || FAILED(status) || content.empty()) return E_FAIL;
    ComPtr<IGPMessage> message;
    // The parse answers through its message: that is what is read below.
    (void)ParseText(content, message.Put());
    LONG code = -1;
    if (message) {
      message->get_Description(description);
      message->get_ErrorCode(&code);
    }
    return code == 0 ? S_OK : E_FAIL;
  });
}

HRESULT GPKaWeightedOverlayTable::SaveToFile(BSTR path) {
  return skel::Guarded([&]() -> HRESULT {
    Bstr text;
    HRESULT hr = GetAsText(text.Out());
    if (FAILED(hr)) return hr;
    std::u16string_view target = View(path);
    if (target.empty() || target.size() > kMaxPathUnits || target.find(u'\0') != std::u16string_view::npos)
      return E_FAIL;
    // Written aside and renamed over the target: a failure leaves the old
    // file whole.
    ComPtr<IStream> file;
    if (FAILED(CreateFileStream(Utf16ToBytes(target), FileMode::CreateWrite, file.Put()))) return E_FAIL;
    const std::string bytes = Utf16ToBytes(text.View());
    if (bytes.size() > 0xFFFFFFFFu) return E_FAIL;
    if (!bytes.empty() && FAILED(WriteAll(file.Get(), bytes.data(), static_cast<ULONG>(bytes.size())))) return E_FAIL;
    return SUCCEEDED(file->Commit(0)) ? S_OK : E_FAIL;
  });
}

}  // namespace ka::values
