// A model's run plan: its processes in an order in which each one's inputs
// are there before it runs (a process that writes a variable runs before
// every process that reads it), each with its tool and its parameters.
#pragma once

#include <nlohmann/json.hpp>

#include "framework/model_services.h"

namespace ka::cli::serve {

// {model, steps: [{step, process, tool, inputs: [{parameter, variable?,
// text, from}], outputs: [...]}], cycle: [process names that wait on each
// other], sources: [variables no process writes]}.
// `from` of an input is the step that writes its variable, or null when
// the variable is data the model starts from.
nlohmann::ordered_json RunPlan(IGPModel* model);

}  // namespace ka::cli::serve
