// The raster-analysis utilities behind default remaps and rounding: class
// information of a raster read through GDAL, the remap built from it, remap
// records to and from texts under a number format, and the raster's fields.
#include <gdal.h>
#include <gdal_rat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "framework/remap_services.h"
#include "host/data/data_elements.h"
#include "host/data/data_open.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/remap_records.h"
#include "platform/creation.h"

namespace ka::host::remap {

namespace {

// The field name that stands for the cells themselves rather than an attribute table column. It is
// also the name reported back when the caller gave none or wrote it in another case.
constexpr char16_t kValueField[] = u"Value";
// Cell values or field values with at most this many distinct integers get
// one class each; more get equal intervals.
constexpr std::size_t kMaxUniqueClasses = 1024;
// The widest integer range whose values are looked for one by one.
constexpr double kMaxHistogramBuckets = 65536;
constexpr int kEqualIntervals = 10;

// An empty name counts as the cell values here. FindRasterField compares with the constant
// directly instead, so an empty name does not select the cell values there.
bool IsValueField(std::u16string_view name) { return name.empty() || EqualsNoCase(name, kValueField); }

// Complex types, the integer ones included, fall to the default and answer false, as do the
// floating types. A true answer lets CellValueClasses look for distinct values and makes the
// "Value" field an integer field.
bool IsIntegerType(GDALDataType t) {
  switch (t) {
    case GDT_Byte:
    case GDT_UInt16:
    case GDT_Int16:
    case GDT_UInt32:
    case GDT_Int32:
#if GDAL_VERSION_NUM >= 3070000
    case GDT_Int8:
#endif
    case GDT_UInt64:
    case GDT_Int64:
      return true;
    default:
      return false;
  }
}

// NaN fails the first comparison because it never equals itself. An infinity passes that one but
// fails the range test. A caller may therefore cast to std::int32_t after a true answer.
bool FitsLong(double d) {
  return d == std::trunc(d) && d >= std::numeric_limits<std::int32_t>::min() &&
         d <= std::numeric_limits<std::int32_t>::max();
}

// ---- Class information ---------------------------------------------------------

struct NumberClass {
  // Equal bounds mean a single value, which later becomes a MapValue record instead of a MapRange
  // one. Neighbouring intervals share a bound: the upper end of one is the lower end of the next.
  double from, to;
  std::int32_t newValue;
};
// The code is a running number starting at 1, since a text has no number of its own to keep.
struct TextClass {
  std::u16string text;
  std::int32_t newValue;
};

// A plain holder that BuildClassInfo fills through its public fields before handing it out. The
// flag isText decides which of the two vectors is in use; the other stays empty, and the getter
// for the wrong kind answers E_INVALIDARG.
class RasterClassInfo : public IRasterClassInfo {
 public:
  using Interfaces = InterfaceList<IRasterClassInfo>;
  virtual ~RasterClassInfo() = default;

  HRESULT get_FieldName(BSTR* name) override { return OutText(field, name); }
  HRESULT get_RendererKind(LONG* kind) override { return Answer(kind, renderer); }
  HRESULT get_IsText(VARIANT_BOOL* text) override {
    if (!text) return E_POINTER;
    *text = isText ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_ClassCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(isText ? texts.size() : numbers.size());
    return S_OK;
  }
  HRESULT GetNumberClass(LONG index, double* from, double* to, LONG* newValue) override {
    if (!from || !to || !newValue) return E_POINTER;
    // The sign is tested before the cast, because a negative index turned into size_t would become
    // a huge number. On a refusal the three outputs are left as they were.
    if (isText || index < 0 || static_cast<std::size_t>(index) >= numbers.size()) return E_INVALIDARG;
    const NumberClass& c = numbers[static_cast<std::size_t>(index)];
    *from = c.from;
    *to = c.to;
    *newValue = c.newValue;
    return S_OK;
  }
  HRESULT GetTextClass(LONG index, BSTR* text, LONG* newValue) override {
    if (!text || !newValue) return E_POINTER;
    *text = nullptr;
    // The output text is already null at this point, so a caller that frees it after a failure has
    // nothing stale to free.
    if (!isText || index < 0 || static_cast<std::size_t>(index) >= texts.size()) return E_INVALIDARG;
    const TextClass& c = texts[static_cast<std::size_t>(index)];
    *newValue = c.newValue;
    return OutText(c.text, text);
  }

  std::u16string field;
  LONG renderer = RasterRendererNone;
  bool isText = false;
  std::vector<NumberClass> numbers;
  std::vector<TextClass> texts;
};

// Classes are numbered from 1 upwards. For 0 to 50 the step is 5, giving 0..5 as 1, 5..10 as 2 and
// so on up to 45..50 as 10. Expects finite bounds with min no greater than max.
void EqualIntervals(double min, double max, std::vector<NumberClass>* out) {
  out->clear();
  // With no width to divide, the loop would give ten identical classes with different new values,
  // so one class stands for the single value.
  if (min == max) {
    out->push_back({min, max, 1});
    return;
  }
  double step = (max - min) / kEqualIntervals;
  for (int i = 0; i < kEqualIntervals; ++i) {
    double from = min + step * i;
    // The last class ends at max itself, not at a computed sum, since rounding in min + step * 10
    // could fall just short and leave the largest value outside every class.
    double to = i + 1 == kEqualIntervals ? max : min + step * (i + 1);
    out->push_back({from, to, i + 1});
  }
}

// One class per distinct value, each keeping its own value; false when the
// values are too many or not whole numbers that fit.
bool UniqueClasses(std::vector<double> values, std::vector<NumberClass>* out) {
  // std::unique drops only neighbouring duplicates, so the sort must come first: 3, 1, 3 becomes
  // 1, 3, 3 and then 1, 3. It also puts the classes in ascending order.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  if (values.empty() || values.size() > kMaxUniqueClasses) return false;
  // Each value is checked before the output is touched, so a false answer leaves the output alone
  // and the caller can go on to equal intervals.
  for (double v : values)
    if (!FitsLong(v)) return false;
  out->clear();
  for (double v : values) out->push_back({v, v, static_cast<std::int32_t>(v)});
  return true;
}

// The raster a value, data element or dataset stands for, as a path.
[[nodiscard]] HRESULT RasterPath(IUnknown* raster, std::string* path) {
  if (!raster) return E_POINTER;
  ComPtr<IDataElement> element;
  HRESULT hr = data::ElementOf(raster, &element);
  if (FAILED(hr)) return hr;
  Bstr text;
  hr = element->get_CatalogPath(text.Out());
  if (FAILED(hr)) return hr;
  // An element without a path names no file that GDAL could open.
  if (text.Empty()) return E_FAIL;
  *path = text.Bytes();
  return S_OK;
}

// The first band as the host's own raster element read it, when the file
// at its path is still the one it read.
bool KnownFirstBand(IUnknown* raster, data::Description::FirstBand* out) {
  // Any doubt answers false, which only costs the caller opening the file again. The tests go from
  // cheap to dear: first the element's copied state, then the path, then the stamps of the files
  // on disk. The output is written only once they have all held.
  ComPtr<IDataElement> element;
  if (FAILED(data::ElementOf(raster, &element)) || !element) return false;
  auto state = QueryAs<data::IDataElementState>(element.Get());
  if (!state) return false;
  data::Description d;
  bool empty = true, described = false;
  if (FAILED(ThrowIfOutOfMemory(state->CopyState(&d, &empty, &described))) || empty || !described) return false;
  if (d.kind != DataElementRasterDataset || !d.band || !d.band->firstBand.read || !d.stamp.known) return false;
  const data::Description::FirstBand& first = d.band->firstBand;
  Bstr text;
  // The element may have been pointed at another path since it was described, and the band
  // information belongs to the path that was opened then.
  if (FAILED(element->get_CatalogPath(text.Out())) || text.Bytes() != first.openedPath) return false;
  if (!(data::StampOf(first.openedPath) == d.stamp)) return false;
  // Side files can change while the raster file itself does not, so a matching main stamp is not
  // enough. One differing side file makes the remembered band stale.
  for (const auto& [file, stamp] : d.band->sideStamps)
    if (!(data::StampOf(file) == stamp)) return false;
  *out = first;
  return true;
}

// The band handle belongs to the dataset and is valid only while that stays open, so the two are
// kept together. Keep this object alive as long as the band, or an attribute table taken from it,
// is in use.
struct OpenedBand {
  data::DatasetPtr dataset;
  GDALRasterBandH band = nullptr;
};

// Answers S_OK with a band, S_FALSE when the dataset opens but has no first band, and a failure
// when there is no path or GDAL cannot open it. S_FALSE passes SUCCEEDED, so callers must compare
// with S_OK before they use the band.
[[nodiscard]] HRESULT OpenFirstBand(IUnknown* raster, OpenedBand* out) {
  std::string path;
  HRESULT hr = RasterPath(raster, &path);
  if (FAILED(hr)) return hr;
  out->dataset = data::OpenRaster(path);
  if (!out->dataset) return E_FAIL;
  if (GDALGetRasterCount(out->dataset.get()) < 1) return S_FALSE;
  out->band = GDALGetRasterBand(out->dataset.get(), 1);
  return out->band ? S_OK : S_FALSE;
}

// Index of an attribute table column by name, any case; -1 when none.
int RatColumn(GDALRasterAttributeTableH rat, std::u16string_view name) {
  // A band without an attribute table gives a null handle, which then reads as a table without
  // columns.
  if (!rat) return -1;
  int n = GDALRATGetColumnCount(rat);
  for (int i = 0; i < n; ++i) {
    const char* col = GDALRATGetNameOfCol(rat, i);
    if (col && EqualsNoCase(Utf8ToUtf16(col), name)) return i;
  }
  return -1;
}

// Which integers of min..max the band's valid cells hold. Counted here,
// block row by block row, rather than through GDAL's histogram, which a
// raster's side file would keep: reading never writes.
bool ValuesPresent(GDALRasterBandH band, double min, double max, std::vector<bool>* present) {
  int width = GDALGetRasterBandXSize(band), height = GDALGetRasterBandYSize(band);
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(band, &blockX, &blockY);
  // Reading follows the block height so that blocks are not decoded repeatedly, but the cap keeps
  // the buffer small when one block spans a tall image. A height of 1 stays 1, while 5000 becomes
  // 256.
  int rows = std::clamp(blockY, 1, 256);
  int hasNoData = FALSE;
  double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  // One flag per integer, with min at index 0: for -3 to 4 there are 8 flags, -3 sets flag 0 and 4
  // sets flag 7. The caller must have limited the range already, as the size is not checked here.
  present->assign(static_cast<std::size_t>(max - min + 1), false);
  std::vector<double> buffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
  for (int y = 0; y < height; y += rows) {
    // The last strip may be shorter: 600 rows read 256 at a time come as 256, 256 and 88.
    int n = std::min(rows, height - y);
    // Window and buffer have the same size, so GDAL does not resample; it only converts the cells
    // to double. On failure the flags are incomplete and must not be used.
    if (GDALRasterIO(band, GF_Read, 0, y, width, n, buffer.data(), width, n, GDT_Float64, 0, 0) != CE_None)
      return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(n); ++i) {
      double v = buffer[i];
      // Written as a negated range test so that NaN is skipped too. It also keeps the index below
      // within the flags.
      if ((hasNoData && v == noData) || !(v >= min && v <= max)) continue;
      (*present)[static_cast<std::size_t>(v - min)] = true;
    }
  }
  return true;
}

// Classes of the cell values: unique values for an integer band with few
// of them, else equal intervals between the band's minimum and maximum.
bool CellValueClasses(GDALRasterBandH band, bool allowUnique, std::vector<NumberClass>* out) {
  double minmax[2] = {0, 0};
  // The check below looks at GDAL's last error, so one left over from an earlier call has to be
  // cleared or it would count against this band.
  CPLErrorReset();
  // FALSE asks for the exact range from all cells. An estimate could miss the extremes, and
  // ValuesPresent skips whatever lies outside the range it is given.
  GDALComputeRasterMinMax(band, FALSE, minmax);
  // GDAL answers no error but an inverted range when every cell is NoData.
  if (CPLGetLastErrorType() >= CE_Failure || !(minmax[0] <= minmax[1])) return false;
  // The width is worked out in double, where wide integer bands cannot overflow. A range of 0 to
  // 65535 makes 65536 buckets and is still scanned; 0 to 65536 is not.
  if (allowUnique && IsIntegerType(GDALGetRasterDataType(band)) && minmax[1] - minmax[0] + 1 <= kMaxHistogramBuckets) {
    std::vector<bool> present;
    if (ValuesPresent(band, minmax[0], minmax[1], &present)) {
      std::vector<double> values;
      // Turns flag positions back into cell values: with a minimum of -3, flag 5 is the value 2.
      // UniqueClasses then decides whether there are few enough of them.
      for (std::size_t i = 0; i < present.size(); ++i)
        if (present[i]) values.push_back(minmax[0] + static_cast<double>(i));
      if (UniqueClasses(std::move(values), out)) return true;
    }
  }
  // Reached for non-integer bands, when unique values are not allowed, and also when the range is
  // too wide, the cells cannot be read or there are too many distinct values.
  EqualIntervals(minmax[0], minmax[1], out);
  return true;
}

// Classes of a numeric attribute table column.
bool ColumnClasses(GDALRasterAttributeTableH rat, int col, std::vector<NumberClass>* out) {
  int rows = GDALRATGetRowCount(rat);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(std::max(rows, 0)));
  for (int r = 0; r < rows; ++r) values.push_back(GDALRATGetValueAsDouble(rat, r, col));
  if (values.empty()) return false;
  // The vector is passed by copy, so the sorting and removal inside leave these values intact for
  // the intervals below. Real columns skip this step even when their values happen to be whole.
  if (GDALRATGetTypeOfCol(rat, col) == GFT_Integer && UniqueClasses(values, out)) return true;
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // An infinite bound would make the interval step infinite as well, so such a column yields no
  // classes.
  if (!std::isfinite(*lo) || !std::isfinite(*hi)) return false;
  EqualIntervals(*lo, *hi, out);
  return true;
}

// The distinct texts of a column, in the order they first appear.
bool TextClasses(GDALRasterAttributeTableH rat, int col, std::vector<TextClass>* out) {
  // Rows "b", "a", "b" and an empty one give b the code 1 and a the code 2. Repeats and empty
  // texts use up no code, so the codes run without gaps.
  int rows = GDALRATGetRowCount(rat);
  std::unordered_map<std::u16string, std::int32_t> seen;
  out->clear();
  for (int r = 0; r < rows; ++r) {
    const char* t = GDALRATGetValueAsString(rat, r, col);
    std::u16string text = Utf8ToUtf16(t ? t : "");
    if (text.empty() || seen.count(text)) continue;
    std::int32_t code = static_cast<std::int32_t>(out->size()) + 1;
    // The map takes its own copy of the text first, because the next line moves the string away.
    seen.emplace(text, code);
    out->push_back({std::move(text), code});
  }
  return !out->empty();
}

// Cell values serve RasterRendererNone and RasterRendererClassified; a text column serves only
// unique values, and a numeric column only classified. Other pairings, an unknown field and a
// raster without a band give S_FALSE with the output untouched. A kind outside these three is
// E_INVALIDARG.
[[nodiscard]] HRESULT BuildClassInfo(IUnknown* raster, LONG kind, std::u16string_view field,
                                     ComPtr<ComObject<RasterClassInfo>>* out) {
  if (kind != RasterRendererNone && kind != RasterRendererClassified && kind != RasterRendererUniqueValues)
    return E_INVALIDARG;
  OpenedBand opened;
  HRESULT hr = OpenFirstBand(raster, &opened);
  if (hr != S_OK) return hr;
  auto info = ComPtr<ComObject<RasterClassInfo>>::Adopt(new ComObject<RasterClassInfo>());
  info->renderer = kind;
  bool made = false;
  // The table belongs to the opened band and may be null, which RatColumn accepts.
  GDALRasterAttributeTableH rat = GDALGetDefaultRAT(opened.band);
  if (IsValueField(field)) {
    info->field = kValueField;
    // Without a renderer the cells always get equal intervals, even on an integer band with few
    // values; only the classified kind may keep unique values.
    if (kind != RasterRendererUniqueValues)
      made = CellValueClasses(opened.band, kind == RasterRendererClassified, &info->numbers);
  } else if (kind != RasterRendererNone) {
    int col = RatColumn(rat, field);
    if (col >= 0) {
      const char* name = GDALRATGetNameOfCol(rat, col);
      // The field is reported in the table's own spelling, not in the case the caller typed.
      info->field = Utf8ToUtf16(name ? name : "");
      bool text = GDALRATGetTypeOfCol(rat, col) == GFT_String;
      if (kind == RasterRendererUniqueValues && text) {
        info->isText = true;
        made = TextClasses(rat, col, &info->texts);
      } else if (kind == RasterRendererClassified && !text) {
        made = ColumnClasses(rat, col, &info->numbers);
      }
    }
  }
  if (!made) return S_FALSE;
  *out = std::move(info);
  return S_OK;
}

// ---- The utilities ------------------------------------------------------------------

template <class T>
[[nodiscard]] HRESULT NewHost(REFCLSID clsid, ComPtr<T>* out) {
  return CreateAndRun(clsid, out);
}

// Holds no state between calls. Interface outputs are set to null before any work and receive an
// object only at the end, so a failure halfway never hands out a partly filled one.
class RasterAnalysisUtilities : public IRasterAnalysisUtilities {
 public:
  using Interfaces = InterfaceList<IRasterAnalysisUtilities>;
  virtual ~RasterAnalysisUtilities() = default;

  HRESULT GetClassInfoFromRasterInput(IUnknown* raster, LONG rendererKind, BSTR fieldName,
                                      IUnknown** classInfo) override {
    if (!classInfo) return E_POINTER;
    *classInfo = nullptr;
    if (!raster) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      ComPtr<ComObject<RasterClassInfo>> info;
      HRESULT hr = BuildClassInfo(raster, rendererKind, View(fieldName), &info);
      // S_FALSE leaves here as well, with the output still null, since there are no classes to
      // hand out.
      if (hr != S_OK) return hr;
      return info->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(classInfo));
    });
  }

  HRESULT CreateRemapByRasterRendererClassInfo(IUnknown* classInfo, IRemap** remap) override {
    if (!remap) return E_POINTER;
    *remap = nullptr;
    // Only the interface is used from here on, so class information from another implementation
    // works too. A null input and an object without the interface get different error codes.
    auto info = QueryAs<IRasterClassInfo>(classInfo);
    if (!info) return classInfo ? E_INVALIDARG : E_POINTER;
    return Guarded([&]() -> HRESULT {
      VARIANT_BOOL text = VARIANT_FALSE;
      LONG count = 0;
      HRESULT hr = info->get_IsText(&text);
      if (SUCCEEDED(hr)) hr = info->get_ClassCount(&count);
      if (FAILED(hr)) return hr;
      ComPtr<IRemap> made;
      hr = text ? NewStringRemap(made.Put()) : NewNumberRemap(made.Put());
      if (FAILED(hr)) return hr;
      if (text) {
        auto strings = made.As<IStringRemap>();
        for (LONG i = 0; i < count; ++i) {
          Bstr t;
          LONG value = 0;
          hr = info->GetTextClass(i, t.Out(), &value);
          if (SUCCEEDED(hr)) hr = strings->MapText(t.Get(), value);
          if (FAILED(hr)) return hr;
        }
      } else {
        auto numbers = made.As<INumberRemap>();
        for (LONG i = 0; i < count; ++i) {
          double from = 0, to = 0;
          LONG value = 0;
          hr = info->GetNumberClass(i, &from, &to, &value);
          // A class from 7 to 7 becomes the single value 7, while 5 to 10 becomes a range. The
          // records keep the order of the classes.
          if (SUCCEEDED(hr)) hr = from == to ? numbers->MapValue(from, value) : numbers->MapRange(from, to, value);
          if (FAILED(hr)) return hr;
        }
      }
      *remap = made.Detach();
      return S_OK;
    });
  }

  HRESULT FillStringsFromRemap(IRemap* remap, INumberFormat* format, IStringArray** inputs,
                               IStringArray** outputs) override {
    if (!inputs || !outputs) return E_POINTER;
    *inputs = nullptr;
    *outputs = nullptr;
    if (!remap) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      ComPtr<IStringArray> in, out;
      HRESULT hr = NewHost(CLSID_StrArray, &in);
      if (SUCCEEDED(hr)) hr = NewHost(CLSID_StrArray, &out);
      if (FAILED(hr)) return hr;
      LONG count = 0;
      hr = remap->get_Count(&count);
      if (FAILED(hr)) return hr;
      // Stays empty for a remap that is not a number remap. Its records, and those of any remap
      // when no format is given, keep the texts that QueryRecordText returned.
      auto numbers = QueryAs<INumberRemap>(remap);
      for (LONG i = 0; i < count; ++i) {
        Bstr input, output;
        hr = remap->QueryRecordText(i, input.Out(), output.Out());
        if (FAILED(hr)) return hr;
        if (numbers && format) {
          // Number inputs are written again, through the format.
          double from = 0, to = 0;
          LONG value = 0;
          VARIANT_BOOL toNoData = VARIANT_FALSE;
          hr = numbers->QueryRecord(i, &from, &to, &value, &toNoData);
          if (FAILED(hr)) return hr;
          Bstr a, b;
          hr = format->ValueToString(from, a.Out());
          if (FAILED(hr)) return hr;
          std::u16string text(a.View());
          // A range is written as its two formatted bounds with a space between, such as "5 10"; a
          // single value is written once. Only the input side is rewritten, the output text stays.
          if (from != to) {
            hr = format->ValueToString(to, b.Out());
            if (FAILED(hr)) return hr;
            text += u' ';
            text += b.View();
          }
          input = Bstr(text);
        }
        hr = in->Add(input.Get());
        if (SUCCEEDED(hr)) hr = out->Add(output.Get());
        if (FAILED(hr)) return hr;
      }
      // The NoData mapping is no numbered record, so the loop does not meet it. It goes last as a
      // pair of its own: a mapping to 9 adds "NODATA" to the inputs and "9" to the outputs.
      VARIANT_BOOL mapped = VARIANT_FALSE;
      LONG noData = 0;
      hr = remap->QueryNoData(&mapped, &noData);
      if (FAILED(hr)) return hr;
      if (mapped) {
        std::string digits = std::to_string(noData);
        hr = in->Add(Bstr(u"NODATA").Get());
        if (SUCCEEDED(hr)) hr = out->Add(Bstr::FromUtf8(digits).Get());
        if (FAILED(hr)) return hr;
      }
      *inputs = in.Detach();
      *outputs = out.Detach();
      return S_OK;
    });
  }

  HRESULT FillRemapFromStrings(IRemap* remap, IStringArray* inputs, IStringArray* outputs) override {
    if (!remap || !inputs || !outputs) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      LONG n = 0, m = 0;
      HRESULT hr = inputs->get_Count(&n);
      if (SUCCEEDED(hr)) hr = outputs->get_Count(&m);
      if (FAILED(hr)) return hr;
      // Inputs and outputs are paired by position, so lists of different lengths have no meaning
      // together.
      if (n != m) return E_INVALIDARG;
      // The finished records reach the caller's remap through IClone::Assign, so a remap without
      // IClone is refused before any text is read.
      auto target = QueryAs<IClone>(remap);
      if (!target) return E_INVALIDARG;
      // Built aside, then copied over: a text that does not read changes nothing.
      ComPtr<IRemap> fresh;
      // The remap built aside must be of the same kind as the target, since the kind decides how
      // an input text is read.
      if (QueryAs<INumberRemap>(remap))
        hr = NewNumberRemap(fresh.Put());
      else if (QueryAs<IStringRemap>(remap))
        hr = NewStringRemap(fresh.Put());
      else
        return E_INVALIDARG;
      if (FAILED(hr)) return hr;
      for (LONG i = 0; i < n; ++i) {
        Bstr input, output;
        hr = inputs->get_Element(i, input.Out());
        if (SUCCEEDED(hr)) hr = outputs->get_Element(i, output.Out());
        if (FAILED(hr)) return hr;
        hr = fresh->AddRecordText(input.Get(), output.Get());
        // Whatever code the record was refused with, the caller sees a bad argument.
        if (FAILED(hr)) return E_INVALIDARG;
      }
      return target->Assign(fresh.As<IClone>().Get());
    });
  }

  HRESULT VariantToLong(const VARIANT* value, LONG* result) override {
    if (!value || !result) return E_POINTER;
    return Convert(value, VT_I4, [&](const VARIANT& v) { *result = v.lVal; });
  }
  HRESULT VariantToDouble(const VARIANT* value, double* result) override {
    if (!value || !result) return E_POINTER;
    return Convert(value, VT_R8, [&](const VARIANT& v) { *result = v.dblVal; });
  }

  // Says yes when the first band exists and its cells are not complex; the cell values are not
  // read. A raster without bands is a plain no with S_OK, while one that cannot be opened is a
  // failure.
  HRESULT FirstBandHoldsClasses(IUnknown* raster, VARIANT_BOOL* answer) override {
    if (!answer) return E_POINTER;
    *answer = VARIANT_FALSE;
    if (!raster) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      OpenedBand opened;
      HRESULT hr = OpenFirstBand(raster, &opened);
      if (FAILED(hr)) return hr;
      if (hr == S_OK && !GDALDataTypeIsComplex(GDALGetRasterDataType(opened.band))) *answer = VARIANT_TRUE;
      return S_OK;
    });
  }

  HRESULT FindRasterField(IUnknown* raster, BSTR name, IGPField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    if (!raster) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      // What the element read of its first band when it was described
      // serves while the file is the same; otherwise the file is opened.
      data::Description::FirstBand first;
      if (!KnownFirstBand(raster, &first)) {
        OpenedBand opened;
        HRESULT hr = OpenFirstBand(raster, &opened);
        if (FAILED(hr)) return hr;
        // A raster without a band is kept apart from one whose band has no attribute table: the
        // first ends in S_FALSE below, the second can still offer its cell values.
        first.present = hr == S_OK;
        if (first.present) {
          first.cellType = GDALGetRasterDataType(opened.band);
          if (GDALRasterAttributeTableH rat = GDALGetDefaultRAT(opened.band)) {
            const int n = GDALRATGetColumnCount(rat);
            for (int i = 0; i < n; ++i) {
              const char* col = GDALRATGetNameOfCol(rat, i);
              first.columns.push_back({col ? col : "", static_cast<int>(GDALRATGetTypeOfCol(rat, i))});
            }
          }
        }
      }
      if (!first.present) return S_FALSE;
      int col = -1;
      // The first column whose name matches in any case wins, and the loop stops there. Columns
      // are tried before the cell values, so a table column named "Value" decides the field's
      // type.
      for (std::size_t i = 0; i < first.columns.size() && col < 0; ++i)
        if (EqualsNoCase(Utf8ToUtf16(first.columns[i].name), View(name))) col = static_cast<int>(i);
      std::u16string found;
      LONG type = GPFieldTypeInteger;
      HRESULT hr = S_OK;
      if (col >= 0) {
        found = Utf8ToUtf16(first.columns[static_cast<std::size_t>(col)].name);
        // Column types other than integer and real are reported as text.
        switch (static_cast<GDALRATFieldType>(first.columns[static_cast<std::size_t>(col)].type)) {
          case GFT_Integer:
            type = GPFieldTypeInteger;
            break;
          case GFT_Real:
            type = GPFieldTypeDouble;
            break;
          default:
            type = GPFieldTypeString;
            break;
        }
      } else if (EqualsNoCase(View(name), kValueField)) {
        // Every raster has its cell values, attribute table or not.
        found = kValueField;
        // The cell type decides here: a 16-bit integer band gives an integer field, a floating one
        // a double field.
        type = IsIntegerType(static_cast<GDALDataType>(first.cellType)) ? GPFieldTypeInteger : GPFieldTypeDouble;
      } else {
        return S_FALSE;
      }
      ComPtr<IGPField> made;
      hr = NewHost(CLSID_Field, &made);
      if (SUCCEEDED(hr)) hr = made->put_Name(Bstr(found).Get());
      if (SUCCEEDED(hr)) hr = made->put_Type(type);
      if (FAILED(hr)) return hr;
      *field = made.Detach();
      return S_OK;
    });
  }

 private:
  // The shared path of both conversions. The caller's result is written only through take, after
  // the conversion has succeeded, so a failure leaves it as it was.
  template <class F>
  [[nodiscard]] static HRESULT Convert(const VARIANT* value, VARTYPE vt, F&& take) {
    Variant converted;
    HRESULT hr = VariantChangeType(&converted, value, 0, vt);
    // Overflow keeps its own code, so a caller can tell a number that is too large, such as
    // 3000000000 asked for as VT_I4, from a value that is no number at all, which becomes
    // E_INVALIDARG.
    if (hr == DISP_E_OVERFLOW) return hr;
    if (FAILED(hr) || converted.vt != vt) return E_INVALIDARG;
    take(converted);
    return S_OK;
  }
};

}  // namespace

}  // namespace ka::host::remap

// The class sits in an unnamed namespace and can be named only within this source file, so this
// line has to stay in it.
KA_HOST_CLASS(CLSID_RasterAnalysisUtilities, ::ka::host::remap::RasterAnalysisUtilities)
