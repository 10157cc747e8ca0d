// The picture of a model's graph for `kalmeno import --graph`: drawn by
// pictures/model_graph.h (top to bottom, edges labelled with their
// parameter), as DOT text, SVG, or a PNG rendering of the SVG.
#pragma once

#include <string>

#include "framework/model_services.h"

namespace ka::cli {

enum class GraphFormat { Dot, Svg, Png };

// The graph's file content in the format. Throws CliError when it cannot
// be drawn.
std::string DrawModelGraph(IGPModel* model, GraphFormat format);

}  // namespace ka::cli
