// A fuzzy function as its membership curve: how strongly each input value
// belongs to the set, from 0 to 1, over the range of the raster named for
// the picture, or over the span its parameters make interesting.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "framework/host_clsids.h"
#include "framework/raster_services.h"
#include "interfaces/ka_fuzzy_cost.h"
#include "interfaces/ka_utility.h"
#include "pictures/picture_makers.h"
#include "platform/creation.h"

namespace ka::pictures {

namespace {

constexpr int kSamples = 400;

struct RasterStatistics {
  double minimum = 0, maximum = 0, mean = 0, deviation = 0;
};

RasterStatistics ReadStatistics(const std::string& path) {
  ComPtr<IRasterDataset> dataset;
  if (FAILED(CreateAndRun(CLSID_RasterDataset, &dataset)) || !dataset)
    throw PictureError("no raster services to read " + path);
  if (FAILED(dataset->Open(Bstr::FromUtf8(path).Get()))) throw PictureError("cannot open the raster " + path);
  ComPtr<IRaster> raster;
  ComPtr<IRasterBand> band;
  ComPtr<IRasterStatistics> statistics;
  if (FAILED(dataset->CreateRaster(raster.Put())) || !raster) throw PictureError("cannot read the raster " + path);
  auto bands = raster.As<IRasterBandCollection>();
  if (!bands || FAILED(bands->GetBand(0, band.Put())) || !band)
    throw PictureError("the raster " + path + " has no band");
  if (band->GetStatistics(statistics.Put()) != S_OK || !statistics)
    throw PictureError("the raster " + path + " carries no statistics to draw the function over");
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
  auto number = QueryAs<IGPDouble>(value);
  VARIANT_BOOL empty = VARIANT_TRUE;
  double d = 0;
  if (!number || FAILED(value->IsEmpty(&empty)) || empty || FAILED(number->get_Value(&d)) || !std::isfinite(d))
    return std::nullopt;
  return d;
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

  std::optional<RasterStatistics> stats;
  if (!request.raster.empty()) stats = ReadStatistics(request.raster);
  // Open numbers take the defaults a tool would give them.
  if (!numbers[0] || !numbers[1]) {
    ComPtr<IGPValue> raster;
    if (stats) {
      ComPtr<IGPString> name;
      if (SUCCEEDED(CreateAndRun(CLSID_GPString, &name)) && name &&
          SUCCEEDED(name->put_Value(Bstr::FromUtf8(request.raster).Get())))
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
      throw PictureError(std::string("the ") + NumberName(code, i) +
                         " is left open (#) and has no default without a raster: name one with --raster");
  const double a = *numbers[0], b = *numbers[1];
  // The mean and deviation of the MS functions: the raster's, or 1 and 1.
  const double mean = stats ? stats->mean : 1, deviation = stats ? stats->deviation : 1;

  std::function<double(double)> membership;
  double from = 0, to = 1;
  std::vector<std::pair<double, std::string>> marks;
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

  SvgDocument doc(760, 520, "Fuzzy function " + request.text);
  if (stats)
    doc.Caption("over the range of " + request.raster + ": " + NumberLabel(stats->minimum) + " to " +
                NumberLabel(stats->maximum));
  else
    doc.Caption(code == GPKaFuzzyMSSmall || code == GPKaFuzzyMSLarge
                    ? "no raster named: drawn for a mean of 1 and a standard deviation of 1"
                    : "no raster named: drawn over the span its parameters shape");
  Plot plot(doc, doc.Content(), {"input value", from, to}, {"membership", 0, 1.05});
  plot.DrawAxes();
  plot.MarkY(1, "", "mark2");  // full membership
  for (const auto& [x, label] : marks) plot.MarkX(x, label);
  plot.Curve(plot.Sample(membership, from, to, kSamples), "curve");
  return doc;
}

}  // namespace ka::pictures
