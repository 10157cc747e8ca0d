/*
 * Turns SVG text into the bytes of a PNG file, all in memory. PngFromSvg parses the text with
 * librsvg, works out the size in pixels, paints the document over white on a cairo image surface
 * and has cairo encode that surface through the Append callback. Handles from the C libraries sit
 * in unique_ptrs with their own deleters, so a PictureError thrown at any step still releases
 * them.
 */
#include "pictures/png_output.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>

#include "pictures/svg.h"

namespace ka::pictures {

namespace {

struct HandleUnref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Takes over the error and frees it, so call it once for each error; a null error gives the
// fallback text.
std::string ErrorText(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// cairo's writer callback: no exception may pass through cairo's C code.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
}

}  // namespace

bool IsPngPath(std::string_view path) {
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'P' is 0x50 and becomes 0x70,
  // 'p'.
  if (path.size() < 4) return false;
  std::string_view tail = path.substr(path.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'n' && (tail[3] | 0x20) == 'g';
}

std::string PngFromSvg(std::string_view svg, double scale) {
  // Written as a negated comparison so that NaN is refused as well.
  if (!(scale > 0) || !std::isfinite(scale)) throw PictureError("a PNG is drawn at a scale above 0");
  GError* error = nullptr;
  // From memory and with no base file: the document can name no other file
  // that the renderer would read.
  std::unique_ptr<RsvgHandle, HandleUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (!handle) throw PictureError("the picture cannot be rendered as PNG: " + ErrorText(error));
  // Set before the size is asked for: lengths in physical units become pixels by this value, one
  // inch being 96 pixels.
  rsvg_handle_set_dpi(handle.get(), 96);
  gdouble width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height))
    throw PictureError("the picture has no size in pixels to render as PNG");
  // Rounded up so that no part of a pixel is cut off: 640.5 units at scale 1 need 641 pixels.
  width = std::ceil(width * scale);
  height = std::ceil(height * scale);
  // Both limits are needed: 32768 by 32768 passes the side test but has eight times the pixels
  // allowed. The sizes are also known to fit an int after this.
  if (!(width >= 1) || !(height >= 1) || width > kMaxPngSide || height > kMaxPngSide || width * height > kMaxPngPixels)
    throw PictureError("the picture is too large for a PNG (" + NumberLabel(width) + " by " + NumberLabel(height) +
                       " pixels); write it as SVG");
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  // cairo reports a failed creation through the surface's status, not through a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw PictureError("no memory for a PNG of " + NumberLabel(width) + " by " + NumberLabel(height) + " pixels");
  {
    // The inner block ends the context's life before the surface is flushed and encoded.
    std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
    // Reports print on white: what the SVG leaves transparent is white.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    const RsvgRectangle viewport{0, 0, width, height};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
      throw PictureError("the picture cannot be rendered as PNG: " + ErrorText(error));
    // A cairo context keeps its first error, so one look after all drawing is enough.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
      throw PictureError(std::string("the picture cannot be rendered as PNG: ") +
                         cairo_status_to_string(cairo_status(cr.get())));
  }
  cairo_surface_flush(surface.get());
  std::string png;
  if (cairo_surface_write_to_png_stream(surface.get(), &Append, &png) != CAIRO_STATUS_SUCCESS)
    throw PictureError("the PNG cannot be encoded");
  return png;
}

}  // namespace ka::pictures
