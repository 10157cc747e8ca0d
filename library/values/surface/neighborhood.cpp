/*
 * Holds a raster neighborhood twice: as plain fields in f_ and inside a host neighborhood object.
 * The shape is a rectangle, circle, annulus or wedge, a kernel given inline or as a file, or a low
 * or high pass filter. Text, stream records, XML and copies are applied through the same setters,
 * which store the fields, mark the value as set and then call the host. Text output and the
 * numbers left open in a text come from the host, while queries, Validate, Save and WriteXml read
 * the fields. Load and Deserialize fill a new host object and put the earlier state back when they
 * fail.
 */
#include "library/values/surface/neighborhood.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "library/frame/class_table.h"
#include "library/skeleton/restore_on_failure.h"
#include "platform/number_rule.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kNeighborhoodType{
    u"GPKaNeighborhood",         1054,
    &CLSID_GPKaNeighborhoodType, &CLSID_GPKaNeighborhood,
    &CLSID_GPKaNeighborhoodCtrl, &IGPKaNeighborhoodType::iid,
    &IGPKaNeighborhood::iid,
};
constexpr std::array<const IID*, 1> kAcceptedTypes{&IGPKaNeighborhoodType::iid};
constexpr std::array<const IID*, 1> kAcceptedValues{&IGPKaNeighborhood::iid};

// ParseText reports this code when the keyword is known but a number, the unit word or a kernel
// row does not read. Its other refusals are built by BuildInvalidValue.
constexpr LONG kMalformed = 10146;

struct ShapeName {
  LONG code;
  const char16_t* keyword;
};
// One table serves both directions, keyword to code and code to keyword, for the typed text and
// the XML form alike. The order of the entries does not matter, but each code and each keyword
// must appear once, since the first match wins.
constexpr ShapeName kShapes[] = {
    {GPKaNbrRectangle, u"RECTANGLE"}, {GPKaNbrCircle, u"CIRCLE"},       {GPKaNbrAnnulus, u"ANNULUS"},
    {GPKaNbrWedge, u"WEDGE"},         {GPKaNbrIrregular, u"IRREGULAR"}, {GPKaNbrWeight, u"WEIGHT"},
    {GPKaNbrLowPass, u"LOWPASS"},     {GPKaNbrHighPass, u"HIGHPASS"},
};

// These two shapes carry a matrix or a file path in place of distances, so they take no unit word
// in the text form.
bool IsKernel(LONG shape) { return shape == GPKaNbrIrregular || shape == GPKaNbrWeight; }
// Relies on the codes of rectangle, circle, annulus and wedge lying side by side. A shape added
// between them would end up in the wedge branch of ParseText, which is the default of its
// switches.
bool IsDistanceShape(LONG shape) { return shape >= GPKaNbrRectangle && shape <= GPKaNbrWedge; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Cuts blanks at both ends without copying, so the result must not outlive the text it looks into.
// A text of blanks alone gives an empty view.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// XML writes whole numbers; a stored double outside their range is clamped
// rather than left to an undefined conversion.
LONG TruncToLong(double d) {
  // NaN is the one value that differs from itself. It gives 0 here, because neither of the range
  // tests below would catch it.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<LONG>::max();
  if (d <= -2147483648.0) return std::numeric_limits<LONG>::min();
  // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<LONG>(d);
}

// A directory counts as existing too. The overload with an error code is used so that a path that
// cannot be examined gives false and not an exception.
bool FileExists(std::u16string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(Utf16ToBytes(path)), ec);
}

// One number token of the distance shapes.
enum class Parameter { Number, FromHost, Malformed };

// Reads one number of a distance shape for ParseText. When the number is left open, value is not
// written, and ParseText fills that place from the host afterwards.
Parameter ReadParameter(IGPTokenizer* tokenizer, double* value) {
  std::u16string token;
  HRESULT hr = skel::NextToken(tokenizer, &token);
  if (FAILED(hr)) return Parameter::Malformed;
  // "#" and the end of the text both mean: what the host holds now.
  if (hr != S_OK || token == u"#") return Parameter::FromHost;
  // The whole token is checked before it is converted. Only digits, point, comma and minus may
  // appear, so "12abc" is malformed and not read as 12, and "1e3" and "+5" are malformed as well.
  for (char16_t c : token)
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u',' || c == u'-')) return Parameter::Malformed;
  Bstr text(token);
  if (FAILED(skel::ThrowIfOutOfMemory(tokenizer->TokenToDouble(text.Get(), value)))) return Parameter::Malformed;
  return Parameter::Number;
}

enum class UnitsToken { Absent, Map, Cells, Malformed };

// Reads the closing unit word. Here "#" means cells and not the host's unit, while a missing word
// leaves the unit to ParseText.
UnitsToken ReadUnits(IGPTokenizer* tokenizer) {
  std::u16string keyword;
  HRESULT hr = skel::NextKeyword(tokenizer, &keyword);
  if (FAILED(hr)) return UnitsToken::Malformed;
  if (hr != S_OK) return UnitsToken::Absent;
  if (keyword == u"MAP") return UnitsToken::Map;
  if (keyword == u"CELL" || keyword == u"#") return UnitsToken::Cells;
  return UnitsToken::Malformed;
}

// Outcome of reading an inline kernel.
enum class KernelRead { Ok, TooFewRows, TooFewNumbers, Failed };

// Reads `rows` rows of `columns` numbers from the text after the counts:
// rows end at ";", numbers are split at spaces. Counts may be anything the
// text names (even huge): the numbers go to `cells`, which holds exactly
// rows x columns of them (the caller makes it only when the text is long
// enough to hold that many), or nowhere when it is null; so the work and
// the memory follow the text, and a count the text cannot fill stops the
// reading at the text's end.
KernelRead ReadInlineKernel(std::u16string_view rest, double rows, double columns, double* cells) {
  // Blank text has no first row. ParseText answers this as an invalid value, not as a malformed
  // one.
  if (Trim(rest).empty()) return KernelRead::TooFewRows;
  // One pass: each number runs to the next space or ";" (the end of its
  // row); numbers past a row's count are skipped with the rest of the row.
  const std::size_t size = rest.size();
  std::size_t pos = 0;
  // Set when a row ended with the text and not at a ";", so that asking for one more row is known
  // to fail.
  bool exhausted = false;
  // The counters are doubles because the counts may exceed every integer type. The text runs out
  // long before a counter could reach 2^53, where adding 1 would stop having an effect.
  for (double r = 0; r < rows; ++r) {
    if (exhausted) return KernelRead::TooFewRows;
    std::size_t at = pos;
    for (double c = 0; c < columns; ++c) {
      while (at < size && rest[at] == u' ') ++at;
      // A row may not end early: with 2 rows of 2 columns, "1 2;3" fails here while looking for
      // the second number of the second row.
      if (at >= size || rest[at] == u';') return KernelRead::TooFewNumbers;
      // The number is narrowed while its end is looked for, and read by the
      // tokenizer's number rule in place: a 255 x 255 kernel would
      // otherwise make 65 025 texts. Only ASCII can be part of a number.
      char narrow[64];
      std::size_t stop = at;
      for (; stop < size; ++stop) {
        const char16_t unit = rest[stop];
        if (unit == u' ' || unit == u';') break;
        // A unit outside ASCII is stored as a control character, so that it cannot turn into a
        // digit when cut to eight bits. Units past the buffer are not stored, but stop runs on, so
        // that the length test below sees the whole token.
        if (stop - at < sizeof narrow) narrow[stop - at] = unit < 0x80 ? static_cast<char>(unit) : '\x01';
      }
      double v = 0;
      // A token of up to 64 units is read from the buffer. A longer one is read from the UTF-16
      // text itself, so that none of its digits are lost.
      if (stop - at <= sizeof narrow)
        ParseLeadingNumber(std::string_view(narrow, stop - at), &v);
      else
        ParseLeadingNumber(rest.substr(at, stop - at), &v);
      at = stop;
      // The cells are filled row after row: with 3 columns, the first number of the second row is
      // the fourth one written.
      if (cells) *cells++ = v;
    }
    // Skips what is left of the row: with 2 columns, "1 2 9;3 4" stores 1, 2, 3 and 4. Rows beyond
    // the wanted count are not looked at.
    std::size_t end = rest.find(u';', at);
    if (end == std::u16string_view::npos) {
      end = size;
      exhausted = true;
    }
    // At the end of the text this is one past its size. The test of exhausted at the top of the
    // loop returns before such a position is used.
    pos = end + 1;
  }
  return KernelRead::Ok;
}

// Half up, as defaults are rounded.
double RoundHalfUp(double d) { return std::floor(d + 0.5); }

}  // namespace

// Answers null for a code that is not in the table, so WriteXml replaces such a shape before it
// asks for the keyword.
const char16_t* NeighborhoodKeyword(LONG shape) {
  for (const ShapeName& s : kShapes)
    if (s.code == shape) return s.keyword;
  return nullptr;
}

// The result 0 stands for an unknown keyword, so no shape may have 0 as its code. ParseText turns
// it into a refusal, ReadXml into a rectangle.
LONG NeighborhoodCode(std::u16string_view keyword) {
  for (const ShapeName& s : kShapes)
    if (EqualsNoCase(keyword, s.keyword)) return s.code;
  return 0;
}

// ---- GPKaNeighborhoodType --------------------------------------------------------

GPKaNeighborhoodType::GPKaNeighborhoodType() { SetFields(skel::MakeTypeFields(kNeighborhoodType)); }

HRESULT GPKaNeighborhoodType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateDataTypeAgainst(candidate, kAcceptedTypes, message); });
}

HRESULT GPKaNeighborhoodType::ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateValueAgainst(value, domain, kAcceptedValues, message); });
}

// ---- GPKaNeighborhood: construction and shapes ---------------------------------------

GPKaNeighborhood::GPKaNeighborhood() {
  SetClassIds(CLSID_GPKaNeighborhood, CLSID_GPKaNeighborhoodType);
  // A neighborhood is never empty: a new one reads as the host's default.
  empty_ = false;
  // Unless memory runs out, a host that cannot be made does not fail the construction. The reason
  // stays in hostStatus_, and the value can still store shapes and answer queries.
  MakeHost();
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

// Drops the current host neighborhood and makes a new one. LoadRecord and ReadXml call this before
// they apply what they read, so that nothing of the earlier shape remains in the host, and the
// earlier object is still unchanged if it has to be put back.
void GPKaNeighborhood::MakeHost() {
  host_.Reset();
  hostStatus_ = CreateAndRun(CLSID_RasterNeighborhood, &host_);
  // Called inside the fences (construction, Load, Deserialize): memory
  // running out is not a host that cannot be made.
  if (hostStatus_ == E_OUTOFMEMORY) throw std::bad_alloc();
  // Success without an object is turned into a failure, so that a null host_ goes together with a
  // failing hostStatus_, which is what the methods answer when they need the host.
  if (SUCCEEDED(hostStatus_) && !host_) hostStatus_ = E_NOINTERFACE;
}

// The setters call this after storing their numbers and before calling the host. SetAsText and
// Assign empty the value first and depend on this step to make it count as set again.
void GPKaNeighborhood::Applied(LONG shape) {
  f_.shape = shape;
  // Giving the value a shape sets it, so that its XML form carries the shape.
  SetModified();
}

HRESULT GPKaNeighborhood::get_NeighborhoodType(LONG* shape) { return Answer(shape, f_.shape); }

// Answers the unit the host holds, the same one Render goes by, and not the stored f_.units.
HRESULT GPKaNeighborhood::get_Units(LONG* units) {
  if (!units) return E_POINTER;
  if (!host_) return HostStatus();
  return host_->get_Units(units);
}

HRESULT GPKaNeighborhood::SetDefault() {
  Applied(GPKaNbrRectangle);
  return S_OK;
}

// Every setter stores first and forwards to the host then, answering the
// host's status: a value keeps what it was given even when the host refuses
// it (or could not be made), so that Validate can report it later (a kernel
// file that does not exist is -5 or -6 there).
HRESULT GPKaNeighborhood::Forward(const std::function<HRESULT(IRasterNeighborhood*)>& call) {
  if (!host_) return HostStatus();
  return call(host_.Get());
}

HRESULT GPKaNeighborhood::SetAnnulus(double inner, double outer, LONG units) {
  f_.annulusInner = inner;
  f_.annulusOuter = outer;
  // The unit is kept twice: once for the annulus, so that QueryAnnulus still answers it after
  // another shape was chosen, and once in common, which is the one Save and WriteXml write.
  f_.units = f_.annulusUnits = units;
  Applied(GPKaNbrAnnulus);
  return Forward([&](IRasterNeighborhood* host) { return host->SetAnnulus(inner, outer, units); });
}

HRESULT GPKaNeighborhood::SetCircle(double radius, LONG units) {
  f_.circleRadius = radius;
  f_.units = f_.circleUnits = units;
  Applied(GPKaNbrCircle);
  return Forward([&](IRasterNeighborhood* host) { return host->SetCircle(radius, units); });
}

HRESULT GPKaNeighborhood::SetRectangle(double width, double height, LONG units) {
  f_.rectangleWidth = width;
  f_.rectangleHeight = height;
  f_.units = f_.rectangleUnits = units;
  Applied(GPKaNbrRectangle);
  return Forward([&](IRasterNeighborhood* host) { return host->SetRectangle(width, height, units); });
}

// The angles are stored and passed on as given. Neither Validate nor ParseText limits their range
// or order, so any objection has to come from the host.
HRESULT GPKaNeighborhood::SetWedge(double radius, double startAngle, double endAngle, LONG units) {
  f_.wedgeRadius = radius;
  f_.wedgeStart = startAngle;
  f_.wedgeEnd = endAngle;
  f_.units = f_.wedgeUnits = units;
  Applied(GPKaNbrWedge);
  return Forward([&](IRasterNeighborhood* host) { return host->SetWedge(radius, startAngle, endAngle, units); });
}

// Shared by SetIrregular, SetWeight and the readers of the stream and XML forms. The matrix is
// copied, so the caller keeps its own and may change or free it afterwards.
HRESULT GPKaNeighborhood::SetKernel(LONG shape, LONG rows, LONG columns, const VARIANT* matrix) {
  if (!matrix) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // The copy is what is stored; without it nothing is.
    Variant copy;
    // VariantCopyInd also follows a variant that holds only a reference, so the stored kernel does
    // not depend on the caller's storage.
    HRESULT hr = VariantCopyInd(&copy, matrix);
    if (FAILED(hr)) return hr;
    return StoreKernel(shape, rows, columns, &copy);
  });
}

// Takes over the contents of matrix, which must own its array. ParseText comes here directly with
// the array it has just filled and so avoids the copy made in SetKernel.
HRESULT GPKaNeighborhood::StoreKernel(LONG shape, LONG rows, LONG columns, Variant* matrix) {
  return skel::Guarded([&]() -> HRESULT {
    // The matrix's contents become the kept kernel, and the one kept before
    // leaves with `matrix`: a kernel of 65 025 cells is not copied again.
    Variant& kept = shape == GPKaNbrIrregular ? f_.irregularKernel : f_.weightKernel;
    // Assigning through the VARIANT base moves the array pointer without copying or clearing
    // anything. The three assignments belong together: after only one of them, two variants would
    // own the same array and both would free it.
    const VARIANT previous = kept;
    static_cast<VARIANT&>(kept) = *matrix;
    static_cast<VARIANT&>(*matrix) = previous;
    if (shape == GPKaNbrIrregular) {
      f_.irregularRows = rows;
      f_.irregularColumns = columns;
    } else {
      f_.weightRows = rows;
      f_.weightColumns = columns;
    }
    // Kernel sizes are counted in cells, so an inline kernel sets the common unit to cells
    // whatever it was before.
    f_.units = GPKaNbrCells;
    f_.kernelSource = GPKaNbrKernelInline;
    Applied(shape);
    return Forward([&](IRasterNeighborhood* host) {
      return shape == GPKaNbrIrregular ? host->SetIrregular(rows, columns, &kept)
                                       : host->SetWeight(rows, columns, &kept);
    });
  });
}

HRESULT GPKaNeighborhood::SetIrregular(LONG rows, LONG columns, const VARIANT* matrix) {
  return SetKernel(GPKaNbrIrregular, rows, columns, matrix);
}

HRESULT GPKaNeighborhood::SetWeight(LONG rows, LONG columns, const VARIANT* matrix) {
  return SetKernel(GPKaNbrWeight, rows, columns, matrix);
}

// Stores the path and leaves an inline matrix given earlier in its own field. The kernelSource
// field decides which of the two Save, WriteXml and Validate go by.
HRESULT GPKaNeighborhood::SetKernelFile(LONG shape, BSTR path) {
  return skel::Guarded([&]() -> HRESULT {
    if (shape == GPKaNbrIrregular) {
      f_.irregularFile.assign(View(path));
      f_.units = GPKaNbrCells;
    } else {
      // A weight file leaves the units as they were.
      f_.weightFile.assign(View(path));
    }
    f_.kernelSource = GPKaNbrKernelFile;
    Applied(shape);
    return Forward([&](IRasterNeighborhood* host) {
      return shape == GPKaNbrIrregular ? host->SetIrregularFile(path) : host->SetWeightFile(path);
    });
  });
}

HRESULT GPKaNeighborhood::SetIrregularFile(BSTR path) { return SetKernelFile(GPKaNbrIrregular, path); }

HRESULT GPKaNeighborhood::SetWeightFile(BSTR path) { return SetKernelFile(GPKaNbrWeight, path); }

// The two filter shapes have no numbers of their own, so the common unit and the kernel fields
// stay as they were.
HRESULT GPKaNeighborhood::SetHighPass() {
  Applied(GPKaNbrHighPass);
  return Forward([](IRasterNeighborhood* host) { return host->SetHighPass(); });
}

HRESULT GPKaNeighborhood::SetLowPass() {
  Applied(GPKaNbrLowPass);
  return Forward([](IRasterNeighborhood* host) { return host->SetLowPass(); });
}

// ---- Tool support ------------------------------------------------------------------

HRESULT GPKaNeighborhood::get_HostNeighborhood(IRasterNeighborhood** host) {
  if (!host) return E_POINTER;
  *host = nullptr;
  if (!host_) return HostStatus();
  // The caller receives a counted reference and must release it. A shape set directly on that
  // object reaches the host only and does not show in the stored fields.
  return host_->QueryInterface(IRasterNeighborhood::iid, reinterpret_cast<void**>(host));
}

// The four queries answer the stored numbers of their shape even when another shape is current.
// They test every pointer before writing, so a refused call leaves all outputs alone. Assign and
// IsEqual read the other value through them.
HRESULT GPKaNeighborhood::QueryAnnulus(double* inner, double* outer, LONG* units) {
  if (!inner || !outer || !units) return E_POINTER;
  *inner = f_.annulusInner;
  *outer = f_.annulusOuter;
  *units = f_.annulusUnits;
  return S_OK;
}

HRESULT GPKaNeighborhood::QueryCircle(double* radius, LONG* units) {
  if (!radius || !units) return E_POINTER;
  *radius = f_.circleRadius;
  *units = f_.circleUnits;
  return S_OK;
}

HRESULT GPKaNeighborhood::QueryRectangle(double* width, double* height, LONG* units) {
  if (!width || !height || !units) return E_POINTER;
  *width = f_.rectangleWidth;
  *height = f_.rectangleHeight;
  *units = f_.rectangleUnits;
  return S_OK;
}

HRESULT GPKaNeighborhood::QueryWedge(double* radius, double* startAngle, double* endAngle, LONG* units) {
  if (!radius || !startAngle || !endAngle || !units) return E_POINTER;
  *radius = f_.wedgeRadius;
  *startAngle = f_.wedgeStart;
  *endAngle = f_.wedgeEnd;
  *units = f_.wedgeUnits;
  return S_OK;
}

HRESULT GPKaNeighborhood::get_Option(VARIANT_BOOL* option) {
  if (!option) return E_POINTER;
  *option = f_.option ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPKaNeighborhood::put_Option(VARIANT_BOOL option) {
  // Any value other than VARIANT_FALSE counts as true, and get_Option then answers VARIANT_TRUE.
  f_.option = option != VARIANT_FALSE;
  return S_OK;
}

HRESULT GPKaNeighborhood::get_TextParameter(double* parameter) { return Answer(parameter, f_.textParameter); }

HRESULT GPKaNeighborhood::put_TextParameter(double parameter) {
  f_.textParameter = parameter;
  return S_OK;
}

namespace {
// An empty path is answered with S_OK and a null string, so null here means that there is no file
// and not that the call failed.
[[nodiscard]] HRESULT PathOut(const std::u16string& path, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (path.empty()) return S_OK;
  return skel::Guarded([&] {
    *out = Bstr(path).Detach();
    return S_OK;
  });
}
}  // namespace

HRESULT GPKaNeighborhood::get_IrregularKernelFile(BSTR* path) { return PathOut(f_.irregularFile, path); }

HRESULT GPKaNeighborhood::get_WeightKernelFile(BSTR* path) { return PathOut(f_.weightFile, path); }

// Checks the stored fields of the current shape without asking the host. A finding comes out
// twice, as a negative number in code and as E_FAIL, while 0 goes with S_OK. The two filters have
// nothing to check and pass.
HRESULT GPKaNeighborhood::Validate(LONG* code) {
  if (!code) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    LONG c = 0;
    switch (f_.shape) {
      case GPKaNbrRectangle:
        // Asking for "not greater than 0" catches NaN together with zero and negative sides. A
        // radius of 0 passes in the cases below.
        if (!(f_.rectangleWidth > 0) || !(f_.rectangleHeight > 0)) c = -2;
        break;
      case GPKaNbrCircle:
        if (f_.circleRadius < 0) c = -1;
        break;
      case GPKaNbrAnnulus:
        // A negative radius is reported before the order of the two: -1 and 3 give -1, while 5 and
        // 3 give -3. Equal radii pass.
        if (f_.annulusInner < 0 || f_.annulusOuter < 0)
          c = -1;
        else if (f_.annulusInner > f_.annulusOuter)
          c = -3;
        break;
      case GPKaNbrWedge:
        if (f_.wedgeRadius < 0) c = -1;
        break;
      // An inline kernel is complete in itself; only a kernel that lives in
      // a file can go missing.
      case GPKaNbrIrregular:
        if (f_.kernelSource == GPKaNbrKernelFile && !FileExists(f_.irregularFile)) c = -5;
        break;
      case GPKaNbrWeight:
        // The kernel file is looked up anew at each call, so the answer can change while the value
        // stays the same.
        if (f_.kernelSource == GPKaNbrKernelFile && !FileExists(f_.weightFile)) c = -6;
        break;
      default:
        break;
    }
    *code = c;
    return c < 0 ? E_FAIL : S_OK;
  });
}

// Fills only those numbers that still equal kGPKaNbrUnset. They come from the extent when it is
// valid, otherwise from small fixed cell counts. The result goes through the normal setter, so
// fields and host both receive it. S_FALSE means that nothing was changed: no number was open, the
// shape has none to fill, or the extent or cell size could not be used.
HRESULT GPKaNeighborhood::ApplyDefaults(double cellSize, IEnvelope* extent) {
  return skel::Guarded([&]() -> HRESULT {
    const bool valid = extent && GEOUTIL_IsValidExtent(extent);
    double d = 0;
    if (valid) {
      double w = 0, h = 0;
      if (FAILED(extent->get_Width(&w)) || FAILED(extent->get_Height(&h))) return S_FALSE;
      // A thirtieth of the shorter side is the base length for all shapes: an extent of 3000 by
      // 6000 gives d = 100.
      d = std::min(w, h) / 30;
    }
    // NaN counts as not positive as well, and the branches below return before they would divide
    // by such a cell size.
    const bool positive = cellSize > 0;
    auto unset = [](double v) { return v == kGPKaNbrUnset; };
    switch (f_.shape) {
      case GPKaNbrRectangle: {
        if (!unset(f_.rectangleWidth) && !unset(f_.rectangleHeight)) return S_FALSE;
        const bool cells = f_.rectangleUnits == GPKaNbrCells;
        double side = 0;
        if (valid) {
          // The side includes one whole cell, so the cell size is needed here for map units too.
          if (!positive) return S_FALSE;
          // One cell in the middle and d on either side of it: with d = 100 and cells of 10 this
          // is 210 map units, or 21 cells.
          side = 2 * d + cellSize;
          if (cells) side /= cellSize;
        } else {
          if (!cells && !positive) return S_FALSE;
          // Without an extent the side is 3 cells, which for cells of 10 is 30 map units.
          side = cells ? 3 : 3 * cellSize;
        }
        // A side that was given is kept, and only an open one takes the computed length.
        double w = unset(f_.rectangleWidth) ? side : f_.rectangleWidth;
        double h = unset(f_.rectangleHeight) ? side : f_.rectangleHeight;
        return SetRectangle(w, h, f_.rectangleUnits);
      }
      case GPKaNbrCircle:
      case GPKaNbrWedge: {
        // The wedge's radius follows the circle's rule.
        const bool circle = f_.shape == GPKaNbrCircle;
        const double radius = circle ? f_.circleRadius : f_.wedgeRadius;
        const LONG units = circle ? f_.circleUnits : f_.wedgeUnits;
        if (!unset(radius)) return S_FALSE;
        const bool cells = units == GPKaNbrCells;
        double r = 0;
        if (valid) {
          if (cells) {
            if (!positive) return S_FALSE;
            // A radius in cells is made whole: d = 100 with cells of 8 is 12.5 and becomes 13. In
            // map units the radius stays at 100.
            r = RoundHalfUp(d / cellSize);
          } else {
            r = d;
          }
        } else {
          if (!cells && !positive) return S_FALSE;
          r = cells ? 3 : 3 * cellSize;
        }
        if (circle) return SetCircle(r, units);
        // Only the radius has a default; the stored angles are passed through unchanged.
        return SetWedge(r, f_.wedgeStart, f_.wedgeEnd, units);
      }
      case GPKaNbrAnnulus: {
        if (!unset(f_.annulusInner) && !unset(f_.annulusOuter)) return S_FALSE;
        const bool cells = f_.annulusUnits == GPKaNbrCells;
        double inner = 0, outer = 0;
        if (valid) {
          if (cells && !positive) return S_FALSE;
          // The inner radius is a third of the outer one and, unlike the circle's, neither is
          // rounded: d = 100 with cells of 10 gives about 3.33 and 10 cells.
          inner = d / 3;
          outer = d;
          if (cells) {
            inner /= cellSize;
            outer /= cellSize;
          }
        } else {
          if (!cells && !positive) return S_FALSE;
          inner = cells ? 1 : cellSize;
          outer = cells ? 3 : 3 * cellSize;
        }
        return SetAnnulus(unset(f_.annulusInner) ? inner : f_.annulusInner,
                          unset(f_.annulusOuter) ? outer : f_.annulusOuter, f_.annulusUnits);
      }
      default:
        return S_FALSE;
    }
  });
}

// ---- Text form ---------------------------------------------------------------------

HRESULT GPKaNeighborhood::IsEmpty(VARIANT_BOOL* empty) { return Answer(empty, VARIANT_FALSE); }

// The shape fields and the host stay as they are, so that SetAsText can still fill open numbers
// from the host after calling this.
HRESULT GPKaNeighborhood::Empty() { return GPValue::Empty(); }

// Has the host write the text in the unit the host holds. The caller must have checked host_.
// S_FALSE means that there is no shape to write, and GetAsText then falls back on the text typed
// last.
HRESULT GPKaNeighborhood::Render(std::u16string* text) {
  LONG units = GPKaNbrCells;
  HRESULT hr = host_->get_Units(&units);
  if (FAILED(hr)) return hr;
  const LONG shape = f_.shape;
  if (shape < GPKaNbrRectangle || shape > GPKaNbrHighPass) return S_FALSE;
  Bstr rendered;
  // Only the four distance shapes are written in map units; kernels and filters use the cell form
  // whatever the host's unit is.
  if (IsDistanceShape(shape) && units != GPKaNbrCells)
    hr = host_->AsTextMapUnits(f_.textParameter, rendered.Out());
  else
    hr = host_->AsTextCells(f_.textParameter, rendered.Out());
  if (FAILED(hr)) return hr;
  text->assign(rendered.View());
  // The unit word stands last, where ReadUnits looks for it. A kernel gets none, because
  // everything after the keyword of a kernel file belongs to its path.
  if (!IsKernel(shape)) *text += units == GPKaNbrCells ? u" CELL" : u" MAP";
  return S_OK;
}

HRESULT GPKaNeighborhood::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (!host_) return S_FALSE;
  return skel::Guarded([&]() -> HRESULT {
    std::u16string rendered;
    HRESULT hr = Render(&rendered);
    // No shape yet, or a rendering that failed: what was typed last.
    if (hr != S_OK) {
      *text = Bstr(f_.lastText).Detach();
      return hr;
    }
    *text = Bstr(rendered).Detach();
    return S_OK;
  });
}

HRESULT GPKaNeighborhood::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    Empty();
    if (!host_) return S_FALSE;
    // Kept before parsing, so that GetAsText can give the typed text back when its keyword is
    // unknown. An empty text is parsed as the rectangle keyword alone, which takes both sides and
    // the unit from the host.
    f_.lastText.assign(View(text));
    // The caller's text goes to the tokenizer as it is: a kernel text is
    // long enough for every copy to count.
    if (f_.lastText.empty()) return ParseText(Bstr(u"RECTANGLE").Get(), message);
    return ParseText(text, message);
  });
}

// Reads a keyword and then what its shape needs: numbers and a unit word, a kernel or file path,
// or nothing. "CIRCLE 5 MAP" sets a radius of 5 map units and "CIRCLE 5" one of 5 cells, while
// "CIRCLE" alone takes radius and unit from the host. Results go through the setters, and the
// message tells the caller whether the text was accepted.
HRESULT GPKaNeighborhood::ParseText(BSTR text, IGPMessage** message) {
  auto invalid = [&] { return skel::BuildInvalidValue(builder_.Get(), this, message); };
  auto malformed = [&] { return skel::BuildMessage(builder_.Get(), E_FAIL, kMalformed, message); };
  // The setter has already run when this is entered, since its status is an argument. When the
  // host refuses, the message says invalid, but the numbers from the text remain stored.
  auto succeeded = [&](LONG shape, HRESULT hr) {
    // A setter that ran out of memory did not refuse the text.
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) return invalid();
    f_.shape = shape;
    return skel::BuildSuccess(builder_.Get(), message);
  };

  ComPtr<IGPTokenizer> tokenizer = skel::StartTokenizer(text, u" ");
  if (!tokenizer) return invalid();
  std::u16string keyword;
  if (skel::NextKeyword(tokenizer.Get(), &keyword) != S_OK) return invalid();
  const LONG shape = NeighborhoodCode(keyword);
  if (shape == 0) {
    // With no shape, Render answers S_FALSE and GetAsText returns the text as it was typed.
    f_.shape = GPKaNbrNone;
    return invalid();
  }
  // A recognised keyword names the shape even when its parameters fail.
  f_.shape = shape;

  if (IsDistanceShape(shape)) {
    const int count = shape == GPKaNbrCircle ? 1 : shape == GPKaNbrWedge ? 3 : 2;
    double n[3] = {0, 0, 0};
    bool fromHost[3] = {false, false, false};
    bool anyFromHost = false;
    for (int i = 0; i < count; ++i) {
      // Numbers are read by position, so a unit word can follow only when each number before it is
      // written or marked "#". "RECTANGLE 5 MAP" is malformed, because MAP stands where the height
      // belongs.
      Parameter p = ReadParameter(tokenizer.Get(), &n[i]);
      if (p == Parameter::Malformed) return malformed();
      fromHost[i] = p == Parameter::FromHost;
      anyFromHost = anyFromHost || fromHost[i];
    }
    // Cells are the unit when all numbers were typed. One open number is enough to bring in the
    // host's unit instead, and a unit word overrides either.
    LONG units = GPKaNbrCells;
    if (anyFromHost) {
      double h[3] = {0, 0, 0};
      HRESULT hr = E_FAIL;
      switch (shape) {
        case GPKaNbrRectangle:
          hr = host_->QueryRectangle(&h[0], &h[1], &units);
          break;
        case GPKaNbrCircle:
          hr = host_->QueryCircle(&h[0], &units);
          break;
        case GPKaNbrAnnulus:
          hr = host_->QueryAnnulus(&h[0], &h[1], &units);
          break;
        default:
          hr = host_->QueryWedge(&h[0], &h[1], &h[2], &units);
          break;
      }
      if (FAILED(hr)) return invalid();
      // Typed numbers stay and only open places are filled: "RECTANGLE 5 #" with a host rectangle
      // of 3 by 3 gives 5 by 3.
      for (int i = 0; i < count; ++i)
        if (fromHost[i]) n[i] = h[i];
    }
    switch (ReadUnits(tokenizer.Get())) {
      case UnitsToken::Absent:
        break;
      case UnitsToken::Map:
        units = GPKaNbrMapUnits;
        break;
      case UnitsToken::Cells:
        units = GPKaNbrCells;
        break;
      case UnitsToken::Malformed:
        return malformed();
    }
    // Written so that NaN fails too.
    switch (shape) {
      case GPKaNbrRectangle:
        if (!(n[0] >= 0) || !(n[1] >= 0)) return malformed();
        return succeeded(shape, SetRectangle(n[0], n[1], units));
      case GPKaNbrCircle:
        if (!(n[0] >= 0)) return malformed();
        return succeeded(shape, SetCircle(n[0], units));
      case GPKaNbrAnnulus:
        // Equal radii are accepted: 3 and 3 pass, 5 and 3 are malformed.
        if (!(n[0] >= 0) || !(n[1] >= 0) || !(n[0] <= n[1])) return malformed();
        return succeeded(shape, SetAnnulus(n[0], n[1], units));
      default:
        // Only the radius has a lower limit; negative angles are accepted.
        if (!(n[0] >= 0)) return malformed();
        return succeeded(shape, SetWedge(n[0], n[1], n[2], units));
    }
  }

  if (IsKernel(shape)) {
    // Two leading numbers of at least 1 mark an inline kernel. Anything else, such as a single
    // word, is taken as the path of a kernel file.
    std::u16string first, second;
    const bool hasFirst = skel::NextToken(tokenizer.Get(), &first) == S_OK;
    const bool hasSecond = hasFirst && skel::NextToken(tokenizer.Get(), &second) == S_OK;
    double rows = 0, columns = 0;
    if (hasFirst) skel::ThrowIfOutOfMemory(skel::TokenToDouble(tokenizer.Get(), first, &rows));
    if (hasSecond) skel::ThrowIfOutOfMemory(skel::TokenToDouble(tokenizer.Get(), second, &columns));
    // Fractions are dropped before the test, so 3.7 rows become 3, while 0.5 becomes 0 and sends
    // the text on to the path branch.
    rows = std::trunc(rows);
    columns = std::trunc(columns);
    if (hasFirst && hasSecond && rows >= 1 && columns >= 1) {
      Bstr rest;
      if (FAILED(skel::ThrowIfOutOfMemory(tokenizer->RestOfText(rest.Out())))) return invalid();
      // Each number takes a unit and a separator: counts the text cannot
      // fill are read (for the reason they fail) into nothing, and any
      // other kernel straight into the array it is kept in.
      const double count = rows * columns;
      Variant matrix;
      void* cells = nullptr;
      // A text of n numbers needs n units and n - 1 separators. The 17 units of "1 1 1;1 1 1;1 1
      // 1" allow 17 / 2 + 1 = 9 cells, just enough for 3 by 3. The test also keeps the count
      // within the 32 bits it is cast to.
      if (count <= static_cast<double>(rest.View().size() / 2 + 1)) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<std::uint32_t>(count));
        if (!array) return E_OUTOFMEMORY;
        // Owned by the variant from here on.
        matrix.vt = static_cast<VARTYPE>(VT_ARRAY | VT_R8);
        matrix.parray = array;
        if (FAILED(SafeArrayAccessData(array, &cells)) || !cells) return E_FAIL;
      }
      const KernelRead read = ReadInlineKernel(rest.View(), rows, columns, static_cast<double*>(cells));
      // Must come before the results are looked at, since each way out either frees the array or
      // hands it on, and an array that is still locked cannot be destroyed.
      if (cells) SafeArrayUnaccessData(matrix.parray);
      switch (read) {
        case KernelRead::Ok:
          break;
        // A row that is too short is malformed, while missing rows make the value invalid.
        case KernelRead::TooFewNumbers:
          return malformed();
        default:
          return invalid();
      }
      if (!cells) return invalid();  // a text that short cannot hold the counts
      // Here the product of the counts has passed the length test and each count is at least 1, so
      // neither exceeds the product and both casts fit.
      return succeeded(shape, StoreKernel(shape, static_cast<LONG>(rows), static_cast<LONG>(columns), &matrix));
    }
    // Otherwise the whole rest after the keyword names a kernel file; inner
    // spaces belong to it. The text is read again up to the keyword (a file
    // name is short), so that an inline kernel is not copied out twice.
    tokenizer = skel::StartTokenizer(text, u" ");
    if (!tokenizer || skel::NextKeyword(tokenizer.Get(), &keyword) != S_OK) return invalid();
    Bstr afterKeyword;
    if (FAILED(skel::ThrowIfOutOfMemory(tokenizer->RestOfText(afterKeyword.Out())))) return invalid();
    std::u16string_view path = Trim(afterKeyword.View());
    // A keyword with nothing but blanks after it names neither a kernel nor a file.
    if (path.empty()) return invalid();
    Bstr p(path);
    return succeeded(shape, SetKernelFile(shape, p.Get()));
  }

  // LOWPASS and HIGHPASS take nothing; the rest of the text is ignored.
  return succeeded(shape, shape == GPKaNbrLowPass ? SetLowPass() : SetHighPass());
}

// ---- Copy and compare --------------------------------------------------------------

HRESULT GPKaNeighborhood::Assign(IClone* other) {
  if (!other) return E_POINTER;
  // The source is recognised by its interfaces and not by its class, so everything is read through
  // interface calls.
  auto source = QueryAs<IGPKaNeighborhood>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    auto ps = QueryAs<IGPKaNeighborhoodPS>(other);
    if (!ps) return E_INVALIDARG;
    // Everything is read before this value changes, so that a value can be
    // assigned to itself.
    LONG shape = GPKaNbrNone;
    HRESULT hr = source->get_NeighborhoodType(&shape);
    if (FAILED(hr)) return hr;
    // A source that has no shape is copied as a rectangle.
    if (shape < GPKaNbrRectangle || shape > GPKaNbrHighPass) shape = GPKaNbrRectangle;
    double parameter = 0;
    hr = ps->get_TextParameter(&parameter);
    if (FAILED(hr)) return hr;
    double a = 0, b = 0, c = 0;
    LONG units = GPKaNbrCells;
    Bstr text;
    switch (shape) {
      case GPKaNbrRectangle:
        hr = ps->QueryRectangle(&a, &b, &units);
        break;
      case GPKaNbrCircle:
        hr = ps->QueryCircle(&a, &units);
        break;
      case GPKaNbrAnnulus:
        hr = ps->QueryAnnulus(&a, &b, &units);
        break;
      case GPKaNbrWedge:
        hr = ps->QueryWedge(&a, &b, &c, &units);
        break;
      // Kernels and filters are carried over as text, which SetAsText parses again further down.
      default: {
        auto value = QueryAs<IGPValue>(other);
        if (!value) return E_INVALIDARG;
        hr = value->GetAsText(text.Out());
        break;
      }
    }
    if (FAILED(hr)) return hr;
    // This value is changed only from here on. The setters below make it count as set again.
    Empty();
    f_.shape = shape;
    f_.textParameter = parameter;
    switch (shape) {
      case GPKaNbrRectangle:
        return SetRectangle(a, b, units);
      case GPKaNbrCircle:
        return SetCircle(a, units);
      case GPKaNbrAnnulus:
        return SetAnnulus(a, b, units);
      case GPKaNbrWedge:
        return SetWedge(a, b, c, units);
      default: {
        ComPtr<IGPMessage> message;
        hr = SetAsText(text.Get(), message.Put());
        if (hr == E_OUTOFMEMORY) return hr;  // no refusal of the text
        LONG code = 0;
        // SetAsText reports a refused text through its message, so the copy counts as done only
        // with a message whose error code is 0. A refusal becomes S_FALSE and not a failure.
        if (FAILED(hr) || hr == S_FALSE || !message || FAILED(message->get_ErrorCode(&code)) || code != 0)
          return S_FALSE;
        return S_OK;
      }
    }
  });
}

HRESULT GPKaNeighborhood::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto source = QueryAs<IGPKaNeighborhood>(other);
    // An object of another kind is simply unequal, which is an answer and not an error. The same
    // holds for one with a different shape.
    if (!source) return S_OK;
    LONG shape = GPKaNbrNone;
    if (FAILED(source->get_NeighborhoodType(&shape)) || shape != f_.shape) return S_OK;
    // Distance shapes are equal only when their numbers and unit match exactly. Nothing is
    // converted, so 1 cell and a map length of the same size differ.
    if (IsDistanceShape(shape)) {
      auto ps = QueryAs<IGPKaNeighborhoodPS>(other);
      if (!ps) return S_OK;
      double a = 0, b = 0, c = 0;
      LONG units = 0;
      bool same = false;
      switch (shape) {
        case GPKaNbrRectangle:
          same = SUCCEEDED(ps->QueryRectangle(&a, &b, &units)) && a == f_.rectangleWidth && b == f_.rectangleHeight &&
                 units == f_.rectangleUnits;
          break;
        case GPKaNbrCircle:
          same = SUCCEEDED(ps->QueryCircle(&a, &units)) && a == f_.circleRadius && units == f_.circleUnits;
          break;
        case GPKaNbrAnnulus:
          same = SUCCEEDED(ps->QueryAnnulus(&a, &b, &units)) && a == f_.annulusInner && b == f_.annulusOuter &&
                 units == f_.annulusUnits;
          break;
        default:
          same = SUCCEEDED(ps->QueryWedge(&a, &b, &c, &units)) && a == f_.wedgeRadius && b == f_.wedgeStart &&
                 c == f_.wedgeEnd && units == f_.wedgeUnits;
          break;
      }
      *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    // Kernels and filters are compared by their text without regard to case. When either text
    // cannot be made, the failure is returned, as there is nothing to compare.
    auto value = QueryAs<IGPValue>(other);
    if (!value) return S_OK;
    Bstr mine, theirs;
    HRESULT hr = GetAsText(mine.Out());
    if (FAILED(hr)) return hr;
    hr = value->GetAsText(theirs.Out());
    if (FAILED(hr)) return hr;
    *equal = EqualsNoCase(mine.View(), theirs.View()) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

// ---- Stream record ---------------------------------------------------------------------

HRESULT GPKaNeighborhood::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // The record holds the version, the base record, the kernel source, the shape, the unit and
    // then the numbers of the current shape alone. LoadRecord depends on this order, so a change
    // of layout needs a new version there as well.
    HRESULT hr = gp::WriteU16(stream, kRecordVersion);
    // The base is told not to clear the dirty mark, which may go only after the whole record has
    // been written.
    if (SUCCEEDED(hr)) hr = GPValue::Save(stream, FALSE);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, f_.kernelSource);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, f_.shape);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, f_.units);
    if (SUCCEEDED(hr)) {
      switch (f_.shape) {
        case GPKaNbrRectangle:
          hr = gp::WriteDouble(stream, f_.rectangleWidth);
          if (SUCCEEDED(hr)) hr = gp::WriteDouble(stream, f_.rectangleHeight);
          break;
        case GPKaNbrCircle:
          hr = gp::WriteDouble(stream, f_.circleRadius);
          break;
        case GPKaNbrAnnulus:
          hr = gp::WriteDouble(stream, f_.annulusInner);
          if (SUCCEEDED(hr)) hr = gp::WriteDouble(stream, f_.annulusOuter);
          break;
        case GPKaNbrWedge:
          hr = gp::WriteDouble(stream, f_.wedgeRadius);
          if (SUCCEEDED(hr)) hr = gp::WriteDouble(stream, f_.wedgeStart);
          if (SUCCEEDED(hr)) hr = gp::WriteDouble(stream, f_.wedgeEnd);
          break;
        case GPKaNbrIrregular:
        case GPKaNbrWeight: {
          const bool irregular = f_.shape == GPKaNbrIrregular;
          // A kernel is written as its path or as row count, column count and matrix. The kernel
          // source earlier in the record tells the reader which of them follows.
          if (f_.kernelSource == GPKaNbrKernelFile) {
            hr = gp::WriteText(stream, irregular ? f_.irregularFile : f_.weightFile);
          } else {
            hr = gp::WriteI32(stream, TruncToLong(irregular ? f_.irregularRows : f_.weightRows));
            if (SUCCEEDED(hr))
              hr = gp::WriteI32(stream, TruncToLong(irregular ? f_.irregularColumns : f_.weightColumns));
            if (SUCCEEDED(hr)) hr = gp::WriteVariant(stream, irregular ? &f_.irregularKernel : &f_.weightKernel);
          }
          break;
        }
        default:
          break;
      }
    }
    if (FAILED(hr)) return ::ka::skel::FailureOf(hr);
    if (clearDirty) dirty_ = false;
    return S_OK;
  });
}

// Applies the record through the setters, so that fields and host agree. It changes the value
// while reading and leaves it to Load to put the earlier state back when a step fails, which
// includes a shape the host refuses.
HRESULT GPKaNeighborhood::LoadRecord(IStream* stream) {
  std::uint16_t version = 0;
  // A version newer than this class knows is refused before the rest is read, since its layout
  // cannot be known.
  if (FAILED(gp::ReadU16(stream, &version)) || version > kRecordVersion) return E_FAIL;
  if (HRESULT failed_ = GPValue::Load(stream); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
  // Applying the shape below clears the empty flag; the record's own flag
  // is put back afterwards, so that a value reads back as it was saved.
  const bool recordEmpty = empty_;
  // The first record held an object that is no longer used.
  // Only version 1 carries the persisted name object; 0 and 2 hold none.
  if (version == 1 && FAILED(gp::LoadAndDropObject(stream))) return E_FAIL;
  MakeHost();
  if (!host_) return E_FAIL;
  std::int32_t source = 0, shape = 0, units = 0;
  if (FAILED(gp::ReadI32(stream, &source)) || FAILED(gp::ReadI32(stream, &shape)) ||
      FAILED(gp::ReadI32(stream, &units)))
    return E_FAIL;
  // Stored before a setter runs, because the filters and a weight file leave the unit alone and
  // would otherwise keep the one held before loading.
  f_.kernelSource = source;
  f_.shape = shape;
  f_.units = units;
  double a = 0, b = 0, c = 0;
  HRESULT hr = S_OK;
  switch (shape) {
    case GPKaNbrRectangle:
      if (FAILED(gp::ReadDouble(stream, &a)) || FAILED(gp::ReadDouble(stream, &b))) return E_FAIL;
      hr = SetRectangle(a, b, units);
      break;
    case GPKaNbrCircle:
      if (HRESULT failed_ = gp::ReadDouble(stream, &a); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
      hr = SetCircle(a, units);
      break;
    case GPKaNbrAnnulus:
      if (FAILED(gp::ReadDouble(stream, &a)) || FAILED(gp::ReadDouble(stream, &b))) return E_FAIL;
      hr = SetAnnulus(a, b, units);
      break;
    case GPKaNbrWedge:
      if (FAILED(gp::ReadDouble(stream, &a)) || FAILED(gp::ReadDouble(stream, &b)) ||
          FAILED(gp::ReadDouble(stream, &c)))
        return E_FAIL;
      hr = SetWedge(a, b, c, units);
      break;
    case GPKaNbrIrregular:
    case GPKaNbrWeight:
      if (source == GPKaNbrKernelFile) {
        Bstr path;
        if (HRESULT failed_ = gp::ReadText(stream, path.Out()); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
        hr = SetKernelFile(shape, path.Get());
      } else {
        // The counts are handed to the host, which checks them against the
        // matrix; a kernel above the cell limit is refused before its
        // matrix is read (and the matrix reader refuses a longer array
        // before it allocates, besides checking its count against the
        // bytes left).
        std::int32_t rows = 0, columns = 0;
        Variant matrix;
        if (FAILED(gp::ReadI32(stream, &rows)) || FAILED(gp::ReadI32(stream, &columns))) return E_FAIL;
        // Negative counts are refused first, as two of them would give a positive product. The
        // product is taken in 64 bits: 100000 by 100000 is 10000000000, which does not fit in 32.
        if (rows < 0 || columns < 0 || std::int64_t{rows} * columns > kMaxNeighborhoodCells) return E_FAIL;
        if (HRESULT failed_ =
                gp::ReadVariantBounded(stream, static_cast<std::uint32_t>(kMaxNeighborhoodCells), &matrix);
            FAILED(failed_))
          return skel::FailureOf(failed_);
        hr = SetKernel(shape, rows, columns, &matrix);
      }
      break;
    case GPKaNbrLowPass:
      hr = SetLowPass();
      break;
    case GPKaNbrHighPass:
      hr = SetHighPass();
      break;
    // A record saved without a shape has no numbers to read.
    default:
      break;
  }
  if (FAILED(hr)) return ::ka::skel::FailureOf(hr);
  empty_ = recordEmpty;
  return S_OK;
}

HRESULT GPKaNeighborhood::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // A record that breaks off leaves the value as it was.
    skel::RestoreOnFailure guard(f_, host_, hostStatus_, empty_, dirty_);
    if (HRESULT read = LoadRecord(stream); FAILED(read)) return skel::FailureOf(read);
    // From here on the new state stays. Leaving earlier puts back the fields, the host and the
    // flags.
    guard.Keep();
    dirty_ = false;
    return S_OK;
  });
}

// ---- XML form ----------------------------------------------------------------------------

HRESULT GPKaNeighborhood::WriteXml(IXMLSerializeData* data) {
  // A value without a shape is written as a rectangle, so that the keyword below is not null.
  const LONG shape = f_.shape >= GPKaNbrRectangle && f_.shape <= GPKaNbrHighPass ? f_.shape : GPKaNbrRectangle;
  // Written for every shape and not for kernels alone, because ReadXml fails when this element is
  // missing.
  HRESULT hr =
      skel::AddXmlText(data, u"TextType", f_.kernelSource == GPKaNbrKernelInline ? u"FullContents" : u"FileName");
  if (SUCCEEDED(hr)) hr = skel::AddXmlText(data, u"NeighborhoodType", NeighborhoodKeyword(shape));
  if (SUCCEEDED(hr)) hr = skel::AddXmlText(data, u"NeighborhoodUnits", f_.units == GPKaNbrCells ? u"Cells" : u"Map");
  if (FAILED(hr)) return hr;
  switch (shape) {
    case GPKaNbrRectangle:
      // Sides are written as whole numbers, so 4.7 is written as 4 and reads back as 4. Radii and
      // angles are written as doubles.
      hr = skel::AddXmlInteger(data, u"RectangleWidth", TruncToLong(f_.rectangleWidth));
      if (SUCCEEDED(hr)) hr = skel::AddXmlInteger(data, u"RectangleHeight", TruncToLong(f_.rectangleHeight));
      break;
    case GPKaNbrCircle:
      hr = skel::AddXmlDouble(data, u"CircleRadius", f_.circleRadius);
      break;
    case GPKaNbrAnnulus:
      hr = skel::AddXmlDouble(data, u"InnerRadius", f_.annulusInner);
      if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"OuterRadius", f_.annulusOuter);
      break;
    case GPKaNbrWedge:
      hr = skel::AddXmlDouble(data, u"WedgeRadius", f_.wedgeRadius);
      if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"StartAngle", f_.wedgeStart);
      if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"EndAngle", f_.wedgeEnd);
      break;
    case GPKaNbrIrregular:
    case GPKaNbrWeight: {
      const bool irregular = shape == GPKaNbrIrregular;
      if (f_.kernelSource == GPKaNbrKernelInline) {
        hr = skel::AddXmlInteger(data, u"RowCount", TruncToLong(irregular ? f_.irregularRows : f_.weightRows));
        if (SUCCEEDED(hr))
          hr = skel::AddXmlInteger(data, u"ColumnCount",
                                   TruncToLong(irregular ? f_.irregularColumns : f_.weightColumns));
        if (SUCCEEDED(hr))
          hr = data->AddVariant(Bstr(u"KernelMatrix").Get(), irregular ? &f_.irregularKernel : &f_.weightKernel);
      } else {
        hr = skel::AddXmlText(data, u"KernelFile", irregular ? f_.irregularFile : f_.weightFile);
      }
      break;
    }
    default:
      break;
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GPKaNeighborhood::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (FAILED(hr)) return hr;
    hr = GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    // An empty value consists of the base part alone, and Deserialize stops reading at the same
    // point.
    if (empty_) return S_OK;
    return WriteXml(data);
  });
}

// Reads the elements WriteXml writes and applies them through the setters. A missing element that
// the shape needs fails the whole read, and Deserialize then restores the earlier value.
HRESULT GPKaNeighborhood::ReadXml(IXMLSerializeData* data) {
  MakeHost();
  if (!host_) return E_FAIL;
  Bstr text;
  if (skel::ReadXmlText(data, u"TextType", &text) != S_OK) return E_FAIL;
  // Any word other than FullContents is taken to mean a kernel file.
  const LONG source = EqualsNoCase(text.View(), u"FullContents") ? GPKaNbrKernelInline : GPKaNbrKernelFile;
  if (skel::ReadXmlText(data, u"NeighborhoodType", &text) != S_OK) return E_FAIL;
  LONG shape = NeighborhoodCode(text.View());
  // An unknown keyword reads as a rectangle, which still needs its width and height elements.
  if (shape == 0) shape = GPKaNbrRectangle;
  if (skel::ReadXmlText(data, u"NeighborhoodUnits", &text) != S_OK) return E_FAIL;
  const LONG units = EqualsNoCase(text.View(), u"Cells") ? GPKaNbrCells : GPKaNbrMapUnits;
  // As in LoadRecord, the unit has to be in place for the shapes whose setters do not set it.
  f_.kernelSource = source;
  f_.shape = shape;
  f_.units = units;
  auto number = [&](const char16_t* name, double* v) { return skel::ReadXmlDouble(data, name, v) == S_OK; };
  double a = 0, b = 0, c = 0;
  HRESULT hr = S_OK;
  switch (shape) {
    case GPKaNbrRectangle: {
      LONG w = 0, h = 0;
      if (skel::ReadXmlInteger(data, u"RectangleWidth", &w) != S_OK ||
          skel::ReadXmlInteger(data, u"RectangleHeight", &h) != S_OK)
        return E_FAIL;
      hr = SetRectangle(w, h, units);
      break;
    }
    case GPKaNbrCircle:
      if (!number(u"CircleRadius", &a)) return E_FAIL;
      hr = SetCircle(a, units);
      break;
    case GPKaNbrAnnulus:
      if (!number(u"InnerRadius", &a) || !number(u"OuterRadius", &b)) return E_FAIL;
      hr = SetAnnulus(a, b, units);
      break;
    case GPKaNbrWedge:
      if (!number(u"WedgeRadius", &a) || !number(u"StartAngle", &b) || !number(u"EndAngle", &c)) return E_FAIL;
      hr = SetWedge(a, b, c, units);
      break;
    case GPKaNbrIrregular:
    case GPKaNbrWeight:
      if (source == GPKaNbrKernelInline) {
        LONG rows = 0, columns = 0;
        if (skel::ReadXmlInteger(data, u"RowCount", &rows) != S_OK ||
            skel::ReadXmlInteger(data, u"ColumnCount", &columns) != S_OK)
          return E_FAIL;
        LONG index = -1;
        // The matrix is fetched by position, so its name is looked up first, and a negative
        // position counts as missing.
        if (data->Find(Bstr(u"KernelMatrix").Get(), &index) != S_OK || index < 0) return E_FAIL;
        Variant matrix;
        if (HRESULT failed_ = data->GetVariant(index, &matrix); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
        // The host checks the counts against the matrix it is given.
        hr = SetKernel(shape, rows, columns, &matrix);
      } else {
        Bstr path;
        if (skel::ReadXmlText(data, u"KernelFile", &path) != S_OK) return E_FAIL;
        hr = SetKernelFile(shape, path.Get());
      }
      break;
    case GPKaNbrLowPass:
      hr = SetLowPass();
      break;
    // Only the high pass filter arrives here: the shape comes from kShapes or is the rectangle,
    // and the other codes have cases of their own.
    default:
      hr = SetHighPass();
      break;
  }
  return ::ka::skel::FailureOr(hr);
}

HRESULT GPKaNeighborhood::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // A document that does not read leaves the value as it was.
    skel::RestoreOnFailure guard(f_, host_, hostStatus_, empty_, dirty_);
    if (HRESULT hr = GPValue::Deserialize(data); FAILED(hr)) return hr;
    if (empty_) {
      // An empty value is complete once the base part is read, so the guard is told to keep it.
      // The shape fields and the host were not touched.
      guard.Keep();
      return S_OK;
    }
    if (HRESULT read = ReadXml(data); FAILED(read)) return skel::FailureOf(read);
    guard.Keep();
    empty_ = false;
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaNeighborhood, ::ka::values::GPKaNeighborhood)
KA_DEFINE_CLASS(GPKaNeighborhoodType, ::ka::values::GPKaNeighborhoodType)
