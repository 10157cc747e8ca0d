// A fuzzy function as its membership curve: how strongly each input value
// belongs to the set, from 0 to 1, over the range of the raster named for
// the picture, or over the span its parameters make interesting.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/raster_services.h"
#include "interfaces/ka_fuzzy_cost.h"
#include "interfaces/ka_utility.h"
#include "pictures/picture_makers.h"
#include "platform/creation.h"

namespace ka::pictures {

namespace {

// Draws a fuzzy function as a membership curve in an SVG document. The function's code and its two
// numbers are read first, and open numbers are filled from the defaults. The code then selects a
// formula, a span of input values and the marks; a named raster replaces that span by its own
// range and supplies mean and deviation. Sampling and drawing come last, when all of this is
// settled. Whatever prevents a picture is thrown as a PictureError with a readable reason.
constexpr int kSamples = 400;

struct RasterStatistics {
  double minimum = 0, maximum = 0, mean = 0, deviation = 0;
};

RasterStatistics ReadStatistics(const std::string& path) {
  ComPtr<IRasterDataset> dataset;
  if (FAILED(CreateAndRun(CLSID_RasterDataset, &dataset)) || !dataset)
    throw PictureError("no raster services to read " + path);
  if (FAILED(dataset->Open(Bstr::FromBytes(path).Get()))) throw PictureError("cannot open the raster " + path);
  ComPtr<IRaster> raster;
  ComPtr<IRasterBand> band;
  ComPtr<IRasterStatistics> statistics;
  if (FAILED(dataset->CreateRaster(raster.Put())) || !raster) throw PictureError("cannot read the raster " + path);
  auto bands = raster.As<IRasterBandCollection>();
  if (!bands || FAILED(bands->GetBand(0, band.Put())) || !band)
    throw PictureError("the raster " + path + " has no band");
  // The statistics the band carries, else computed in memory from its
  // cells: nothing is written beside the raster.
  if (band->GetStatistics(statistics.Put()) != S_OK || !statistics) {
    statistics.Reset();
    auto counts = band.As<IRasterBandCellCounts>();
    if (!counts || FAILED(counts->ComputeStatistics(statistics.Put())) || !statistics)
      throw PictureError("the raster " + path + " has no cell with a value to draw the function over");
  }
  RasterStatistics s;
  statistics->get_Minimum(&s.minimum);
  statistics->get_Maximum(&s.maximum);
  statistics->get_Mean(&s.mean);
  statistics->get_StandardDeviation(&s.deviation);
  if (!std::isfinite(s.minimum) || !std::isfinite(s.maximum) || !(s.maximum >= s.minimum))
    throw PictureError("the raster " + path + " has no usable range");
  return s;
}

// The number a host double value holds; none when it is open.
std::optional<double> NumberOf(IGPValue* value) {
  // A value that is no double, is empty, cannot be read or is not finite counts as open alike. The
  // tests run from left to right, so the number is fetched only after the empty test.
  auto number = QueryAs<IGPDouble>(value);
  VARIANT_BOOL empty = VARIANT_TRUE;
  double d = 0;
  if (!number || FAILED(value->IsEmpty(&empty)) || empty || FAILED(number->get_Value(&d)) || !std::isfinite(d))
    return std::nullopt;
  return d;
}

// The function's keyword as its text writes it.
const char* FunctionName(LONG code) {
  switch (code) {
    case GPKaFuzzyGaussian:
      return "GAUSSIAN";
    case GPKaFuzzyNear:
      return "NEAR";
    case GPKaFuzzySmall:
      return "SMALL";
    case GPKaFuzzyLarge:
      return "LARGE";
    case GPKaFuzzyMSSmall:
      return "MSSMALL";
    case GPKaFuzzyMSLarge:
      return "MSLARGE";
    case GPKaFuzzyLinear:
      return "LINEAR";
    default:
      return "";
  }
}

// x values to draw the membership at: evenly spaced over [from, to], and
// as many again within `width` of each mark (a midpoint, a threshold), the
// marks themselves among them, so that a narrow peak reaches its height.
std::vector<double> SampleAt(double from, double to, const std::vector<double>& marks, double width) {
  std::vector<double> xs;
  xs.reserve(kSamples * (1 + marks.size()) + marks.size());
  for (int i = 0; i < kSamples; ++i) xs.push_back(from + (to - from) * i / (kSamples - 1));
  for (double m : marks) {
    if (!(m >= from && m <= to)) continue;
    xs.push_back(m);
    if (!(width > 0) || !std::isfinite(width)) continue;
    for (int i = 0; i < kSamples; ++i) {
      const double x = m - width + 2 * width * i / (kSamples - 1);
      if (x >= from && x <= to) xs.push_back(x);
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  return xs;
}

const char* NumberName(LONG code, int i) {
  switch (code) {
    case GPKaFuzzyLinear:
      return i == 0 ? "minimum" : "maximum";
    case GPKaFuzzyMSSmall:
    case GPKaFuzzyMSLarge:
      return i == 0 ? "mean multiple" : "standard deviation multiple";
    default:
      return i == 0 ? "midpoint" : "spread";
  }
}

}  // namespace

SvgDocument DrawFuzzyFunction(const PictureRequest& request) {
  auto fuzzy = QueryAs<IGPKaFuzzyFunction>(request.value);
  auto ps = QueryAs<IGPKaFuzzyFunctionPS>(request.value);
  if (!fuzzy || !ps) throw PictureError("the value is no fuzzy function");
  LONG code = 0;
  ComPtr<IGPValue> type, first, second;
  if (FAILED(fuzzy->get_FunctionCode(&code)) || FAILED(ps->GetValues(type.Put(), first.Put(), second.Put())))
    throw PictureError("the fuzzy function cannot be read");
  std::optional<double> numbers[2] = {NumberOf(first.Get()), NumberOf(second.Get())};
  const bool given[2] = {numbers[0].has_value(), numbers[1].has_value()};

  std::optional<RasterStatistics> stats;
  if (!request.raster.empty()) stats = ReadStatistics(request.raster);
  // Open numbers take the defaults a tool would give them.
  if (!numbers[0] || !numbers[1]) {
    ComPtr<IGPValue> raster;
    if (stats) {
      ComPtr<IGPString> name;
      if (SUCCEEDED(CreateAndRun(CLSID_GPString, &name)) && name &&
          SUCCEEDED(name->put_Value(Bstr::FromBytes(request.raster).Get())))
        raster = name.As<IGPValue>();
    }
    ComPtr<IGPValue> d1, d2;
    if (SUCCEEDED(ps->GetDefaultValues(code, raster.Get(), d1.Put(), d2.Put()))) {
      if (!numbers[0]) numbers[0] = NumberOf(d1.Get());
      if (!numbers[1]) numbers[1] = NumberOf(d2.Get());
    }
  }
  for (int i = 0; i < 2; ++i)
    if (!numbers[i])
      throw PictureError(std::string("the ") + NumberName(code, i) + " is left open (#) and " +
                         (stats ? "the library gives no default for it from " + request.raster + ": give it"
                                : std::string("has no default without a raster: name one with --raster")));
  const double a = *numbers[0], b = *numbers[1];
  // The mean and deviation of the MS functions: the raster's, or 1 and 1.
  const double mean = stats ? stats->mean : 1, deviation = stats ? stats->deviation : 1;

  std::function<double(double)> membership;
  double from = 0, to = 1;
  std::vector<std::pair<double, std::string>> marks;
  // Where the second number shows: a point on the curve, labelled with it.
  std::optional<Point> spreadAt, spreadTwin;
  double peakWidth = 0;  // how narrow the curve's bend is, for sampling
  switch (code) {
    case GPKaFuzzyGaussian:
    case GPKaFuzzyNear: {
      const bool gaussian = code == GPKaFuzzyGaussian;
      membership = gaussian ? std::function<double(double)>([=](double x) { return std::exp(-b * (x - a) * (x - a)); })
                            : [=](double x) { return 1 / (1 + b * (x - a) * (x - a)); };
      // Out to where the membership has fallen to about a hundredth.
      const double reach = b > 0 ? std::sqrt((gaussian ? 4.6 : 99) / b) : std::max(1.0, std::fabs(a));
      from = a - reach;
      to = a + reach;
      marks.push_back({a, "midpoint " + NumberLabel(a)});
      // The spread sets the width: the membership is one half at a ± w.
      if (b > 0 && std::isfinite(b)) {
        peakWidth = std::sqrt((gaussian ? std::log(2.0) : 1.0) / b);
        spreadAt = Point{a + peakWidth, 0.5};
        spreadTwin = Point{a - peakWidth, 0.5};
      }
      break;
    }
    case GPKaFuzzySmall:
    case GPKaFuzzyLarge: {
      if (a == 0) throw PictureError("a midpoint of 0 cannot be drawn: the function divides by it");
      const bool small = code == GPKaFuzzySmall;
      membership = [=](double x) {
        const double r = x / a;
        if (r <= 0) return small ? 1.0 : 0.0;
        const double p = std::pow(r, small ? b : -b);
        return std::isfinite(p) ? 1 / (1 + p) : (small ? 0.0 : 1.0);
      };
      from = std::min(0.0, 3 * a);
      to = std::max(0.0, 3 * a);
      marks.push_back({a, "midpoint " + NumberLabel(a)});
      // The membership is one half at the midpoint; the spread is how
      // steeply it passes there.
      spreadAt = Point{a, 0.5};
      peakWidth = std::fabs(a) / std::max(1.0, std::fabs(b));
      break;
    }
    case GPKaFuzzyMSSmall:
    case GPKaFuzzyMSLarge: {
      const bool small = code == GPKaFuzzyMSSmall;
      const double threshold = a * mean, width = b * deviation;
      membership = [=](double x) {
        if (x <= threshold) return small ? 1.0 : 0.0;
        const double m = 1 - width / (x - threshold + width);
        return small ? 1 - m : m;
      };
      const double span = std::max(width, std::max(deviation, 1e-9));
      from = threshold - 2 * span;
      to = threshold + 8 * span;
      marks.push_back({threshold, "mean × " + NumberLabel(a)});
      // One half a deviation multiple past the threshold.
      if (width > 0 && std::isfinite(width)) spreadAt = Point{threshold + width, 0.5};
      peakWidth = span;
      break;
    }
    case GPKaFuzzyLinear: {
      membership = [=](double x) {
        if (a == b) return x < a ? 0.0 : 1.0;
        return std::clamp((x - a) / (b - a), 0.0, 1.0);
      };
      const double w = a == b ? 1 : std::fabs(b - a);
      from = std::min(a, b) - w / 4;
      to = std::max(a, b) + w / 4;
      marks.push_back({a, "minimum " + NumberLabel(a)});
      marks.push_back({b, "maximum " + NumberLabel(b)});
      break;
    }
    default:
      throw PictureError("the fuzzy function has no function to draw");
  }
  if (stats) {
    from = stats->minimum;
    to = stats->maximum;
  }
  if (!(to > from)) {
    from -= 1;
    to += 1;
  }

  // The title names the function with the numbers it is drawn with (the
  // defaults in place of #); the caption tells which were defaults.
  SvgDocument doc(760, 520,
                  std::string("Fuzzy function ") + FunctionName(code) + " " + NumberLabel(a) + " " + NumberLabel(b));
  // The raster's name in the picture is UTF-8, as SVG must be: a byte of
  // it that is not (a Latin-1 file name) shows as U+FFFD.
  const std::string rasterName = Utf16ToUtf8(BytesToUtf16(request.raster));
  std::string numbersLine;
  for (int i = 0; i < 2; ++i)
    numbersLine += std::string(i ? ", " : "") + NumberName(code, i) + " " + NumberLabel(i ? b : a) +
                   (given[i] ? "" : " (the default" + (stats ? " from " + rasterName : std::string()) + ")");
  doc.Caption(numbersLine);
  if (stats)
    doc.Caption("over the range of " + rasterName + ": " + NumberLabel(stats->minimum) + " to " +
                NumberLabel(stats->maximum));
  else
    doc.Caption(code == GPKaFuzzyMSSmall || code == GPKaFuzzyMSLarge
                    ? "no raster named: drawn for a mean of 1 and a standard deviation of 1"
                    : "no raster named: drawn over the span its parameters shape");
  Plot plot(doc, doc.Content(), {"input value", from, to}, {"membership", 0, 1.05});
  plot.DrawAxes();
  plot.MarkY(1, "", "mark2");  // full membership
  for (const auto& [x, label] : marks) plot.MarkX(x, label);
  std::vector<double> at;
  for (const auto& [x, label] : marks) at.push_back(x);
  std::vector<Point> curve;
  for (double x : SampleAt(from, to, at, 3 * peakWidth)) curve.push_back({x, membership(x)});
  plot.Curve(curve, "curve");
  const std::string spread = std::string(NumberName(code, 1)) + " " + NumberLabel(b);
  if (spreadTwin) plot.MarkPoint(*spreadTwin, "", "mark", true);
  if (spreadAt)
    plot.MarkPoint(*spreadAt,
                   code == GPKaFuzzyGaussian || code == GPKaFuzzyNear
                       ? spread + ": one half at ±" + NumberLabel(peakWidth, 4)
                       : spread,
                   "mark", true);
  return doc;
}

}  // namespace ka::pictures
