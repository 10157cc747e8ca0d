/*
 * Declares the two options, tells whether either was given, and carries them out on a value
 * through its weighted overlay table interfaces. Both operations first query the value for the
 * table interface and throw CliError when it has none. Rescaling works on the table itself;
 * validation gathers messages in a fresh list and returns their texts.
 */
#include "cli/weighted_overlay_options.h"

#include <CLI/CLI.hpp>

#include <cmath>

#include "cli/cli_error.h"
#include "framework/host_clsids.h"
#include "interfaces/ka_weighted_overlay.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/creation.h"

namespace ka::cli {

void AddWeightedOverlayOptions(CLI::App& cmd, WeightedOverlayOptions& o) {
  cmd.add_flag("--validate", o.validate,
               "Weighted overlay table: print each finding of the tool's checks on its own line (exit 2 when any)");
  cmd.add_option("--rescale", o.rescale,
                 "Weighted overlay table: move every remap to the evaluation scale MIN MAX INCREMENT, then print it")
      ->expected(3)
      ->type_name("MIN MAX INCREMENT");
}

bool Wanted(const WeightedOverlayOptions& o) { return o.validate || !o.rescale.empty(); }

namespace {

ComPtr<IGPKaWeightedOverlayTable> TableOf(IGPValue* value, const char* option) {
  auto table = QueryAs<IGPKaWeightedOverlayTable>(value);
  if (!table) throw CliError(std::string(option) + " applies to a GPKaWeightedOverlayTable only");
  return table;
}

}  // namespace

void RescaleTable(IGPValue* value, const std::vector<double>& scale) {
  auto table = TableOf(value, "--rescale");
  // Checked before the indexing below, as a caller need not come through the option parser, which
  // asks for three.
  if (scale.size() != 3) throw CliError("--rescale takes MIN MAX INCREMENT");
  const double increment = scale[2];
  // The increment is passed on as a LONG, so it must be whole and in range: 1.5 truncates to 1 and
  // is refused, 2 passes. The negated comparison also refuses NaN, which equals nothing.
  if (!(std::trunc(increment) == increment) || std::fabs(increment) > 2147483647.0)
    throw CliError("--rescale: the increment must be a whole number");
  ComPtr<IGPEvaluationScale> from, to;
  Check(table->get_EvaluationScale(from.Put()), "the table has no evaluation scale");
  if (!from) throw CliError("the table has no evaluation scale", kExitRejected);
  Check(CreateAndRun(CLSID_GPEvaluationScale, &to), "cannot make an evaluation scale");
  // The increment first: the restricted value follows the new minimum and
  // this increment.
  to->put_ScaleIncrement(static_cast<LONG>(increment));
  to->put_ScaleMin(scale[0]);
  to->put_ScaleMax(scale[1]);
  HRESULT hr = table->ChangeEvaluationScale(from.Get(), to.Get());
  Check(hr, "the remaps cannot be moved to the new scale");
  // S_FALSE is a success code, so a plain failure test lets it through; here it means the new
  // scale was refused.
  if (hr == S_FALSE) {
    char text[96];
    std::snprintf(text, sizeof text, "the evaluation scale %g %g %g is not valid", scale[0], scale[1], increment);
    throw CliError(text, kExitRejected);
  }
}

std::vector<std::string> ValidateTable(IGPValue* value, bool* failed) {
  auto table = TableOf(value, "--validate");
  auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(value);
  if (!ps) throw CliError("--validate applies to a GPKaWeightedOverlayTable only");
  ComPtr<IGPMessages> list;
  Check(CreateAndRun(CLSID_GPMessages, &list), "cannot make a message list");
  // The status, not the number of messages, decides *failed, so findings can be returned while it
  // is false.
  HRESULT hr = ps->Validate(table.Get(), list.Get());
  Check(hr, "the table cannot be validated");
  std::vector<std::string> findings;
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IGPMessage> m;
    Bstr text;
    // A message that cannot be read is skipped, so the result may hold fewer entries than count.
    if (FAILED(list->GetMessage(i, m.Put())) || !m || FAILED(m->get_Description(text.Out()))) continue;
    std::string line = text.Utf8();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    findings.push_back(line);
  }
  *failed = hr == S_FALSE;
  return findings;
}

}  // namespace ka::cli
