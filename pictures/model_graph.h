// The picture of a model's graph: its variables and processes as nodes, an
// edge for every parameter that holds a variable (from an input variable to
// its process, from a process to the variable it writes), labelled with the
// parameter's name. Laid out by Graphviz from top to bottom, so that a long
// chain of processes reads down a page rather than across ten of them.
// Variables that share a name are told apart by the end of their path.
#pragma once

#include <string>

#include "framework/model_services.h"

namespace ka::pictures {

enum class GraphFormat { Dot, Svg };

// The graph as DOT text (no layout) or as an SVG picture (laid out by dot,
// text in the pictures' font). Throws PictureError when Graphviz fails.
// Safe from any thread (Graphviz itself is used by one at a time).
std::string DrawModelGraph(IGPModel* model, GraphFormat format);

}  // namespace ka::pictures
