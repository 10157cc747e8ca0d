// The picture of a model's graph: its variables and processes as nodes, an
// edge for every parameter that holds a variable (from an input variable to
// its process, from a process to the variable it writes), labelled with the
// tool's name and the parameter's name. Drawn with the Graphviz library.
#pragma once

#include <string>

#include "framework/model_services.h"

namespace ka::cli {

enum class GraphFormat { Dot, Svg };

// The graph as DOT text (no layout) or as an SVG picture (laid out by dot).
// Throws CliError when Graphviz fails.
std::string DrawModelGraph(IGPModel* model, GraphFormat format);

}  // namespace ka::cli
