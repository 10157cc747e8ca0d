// The host's cost factor objects: the horizontal factor (how the cost of a
// move changes with the angle between the move and the horizontal
// direction of a surface, 0 to 180 degrees) and the vertical factor (how it
// changes with the slope angle of the move, -90 to 90 degrees). The
// horizontal and vertical factor values forward every factor they are given
// to these objects, ask them for their kinds, keywords and text rendering,
// and persist them; a cost tool evaluates them at each move's angle.
// Keywords, defaults, evaluation and table files: docs/cost_factors.md.
#pragma once

#include <cstdint>

#include "platform/bstr.h"
#include "platform/com.h"

// Kinds of a horizontal factor; the numbers are those of the values.
enum RasterHorizontalFactorKind : LONG {
  RasterHfBinary = 1,         // zero factor, cut angle
  RasterHfForward = 2,        // zero factor, side value
  RasterHfLinear = 3,         // zero factor, cut angle, slope
  RasterHfInverseLinear = 4,  // zero factor, cut angle, slope
  RasterHfTable = 5,          // table file
};

// Kinds of a vertical factor.
enum RasterVerticalFactorKind : LONG {
  RasterVfBinary = 1,                  // zero factor, low cut angle, high cut angle
  RasterVfLinear = 2,                  // zero factor, low, high, slope
  RasterVfSymmetricLinear = 3,         // zero factor, low, high, slope
  RasterVfTable = 4,                   // table file
  RasterVfInverseLinear = 5,           // zero factor, low, high, slope
  RasterVfSymmetricInverseLinear = 6,  // zero factor, low, high, slope
  RasterVfCos = 7,                     // low, high, power
  RasterVfSec = 8,                     // low, high, power
  RasterVfCosSec = 9,                  // low, high, cos power, sec power
  RasterVfSecCos = 10,                 // low, high, sec power, cos power
};

namespace ka {
// Most numbers a kind of either factor takes.
inline constexpr LONG kMaxCostFactorParameters = 4;
// Largest factor table file the host reads, in bytes.
inline constexpr std::uint64_t kMaxFactorTableBytes = 1 << 20;
}  // namespace ka

// What both factor objects answer. A factor always has a kind (1 after
// creation, with the host's defaults) and the parameters of that kind.
struct IRasterCostFactor : IUnknown {
  KA_IID("1EA005D3-EA0B-4D48-B280-F35F1AA5B151");
  // Back to a new factor: kind 1 with the host's defaults, no table.
  virtual HRESULT SetDefault() = 0;
  // Makes `kind` (a number kind, not the table) current with `count`
  // parameters in the kind's order; `count` must be the kind's own count.
  // Every parameter must be finite, else E_INVALIDARG and nothing changes.
  // A kind that takes a table file or no such kind: E_INVALIDARG.
  virtual HRESULT SetKind(LONG kind, LONG count, const double* parameters) = 0;
  // The parameters of `kind` when it is the current kind (S_OK); for any
  // other kind S_FALSE, and the parameters are left as they are, so that
  // an owner's remembered ones stand. `count` as for SetKind.
  virtual HRESULT QueryKind(LONG kind, LONG count, double* parameters) = 0;
  // The host's default parameters of a number kind, whatever is current.
  virtual HRESULT DefaultParameters(LONG kind, LONG count, double* parameters) = 0;
  // Makes the table kind current with the file at a path (UTF-8 on disk).
  // The file is read at once; a path that names no regular file, or a file
  // that is empty, binary, too large or malformed, is E_FAIL (the reason
  // posted as the thread's error info) and nothing changes. No path is
  // E_INVALIDARG.
  virtual HRESULT SetTable(BSTR path) = 0;
  // The table path when the table kind is current (S_OK); otherwise S_FALSE
  // and no text.
  virtual HRESULT QueryTable(BSTR* path) = 0;
  virtual HRESULT get_FactorKind(LONG* kind) = 0;
  // Parameters a kind takes: 0 for the table kind; E_INVALIDARG for a kind
  // the object does not have.
  virtual HRESULT get_ParameterCount(LONG kind, LONG* count) = 0;
  // Keyword of a kind in upper case; E_INVALIDARG outside the kinds.
  virtual HRESULT KindKeyword(LONG kind, BSTR* keyword) = 0;
  // Kind of a keyword in any letter case; 0 and S_FALSE for no keyword.
  virtual HRESULT KeywordKind(BSTR keyword, LONG* kind) = 0;
  // The factor as its value's text form reads it: the keyword, then the
  // kind's numbers (or the table path) separated by single spaces, numbers
  // in the shortest form that reads back to the same double.
  virtual HRESULT AsText(BSTR* text) = 0;
  // What a cost tool multiplies a move's cost by at an angle in degrees:
  // 0 or more, or +infinity where the move is impossible. A table kind
  // reads its file on first use (E_FAIL when it cannot); an angle that is
  // not finite is E_INVALIDARG.
  virtual HRESULT Evaluate(double angle, double* factor) = 0;
};

struct IRasterHorizontalFactor : IRasterCostFactor {
  KA_IID("1ACC0192-84CA-4740-A7E4-1AB583D6C3DC");
};

struct IRasterVerticalFactor : IRasterCostFactor {
  KA_IID("F75992B7-E08B-41DC-9E63-ABB854EE6A28");
};

inline constexpr CLSID CLSID_RasterHorizontalFactor = ka::MakeGuid("9012A81C-4278-40C9-BF99-F98899A2FE82");
inline constexpr CLSID CLSID_RasterVerticalFactor = ka::MakeGuid("9B2B57D2-7933-4457-9AA6-183EFF064BCE");
