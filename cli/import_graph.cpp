/*
 * Maps the command's graph format onto the picture library: DOT and SVG are returned as drawn, a
 * PNG is rendered from the SVG text, and a PictureError leaves as a CliError.
 */
#include "cli/import_graph.h"

#include "cli/cli_error.h"
#include "pictures/model_graph.h"
#include "pictures/png_output.h"
#include "pictures/svg.h"

namespace ka::cli {

std::string DrawModelGraph(IGPModel* model, GraphFormat format) {
  try {
    if (format == GraphFormat::Dot) return pictures::DrawModelGraph(model, pictures::GraphFormat::Dot);
    const std::string svg = pictures::DrawModelGraph(model, pictures::GraphFormat::Svg);
    return format == GraphFormat::Png ? pictures::PngFromSvg(svg) : svg;
  } catch (const pictures::PictureError& e) {
    throw CliError(e.what());
  }
}

}  // namespace ka::cli
