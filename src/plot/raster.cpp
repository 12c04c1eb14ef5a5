#include "plot/raster.hpp"

#include <cmath>

#include "recio/failure.hpp"

#ifdef CSECT_HAVE_RSVG
#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

namespace csect::plot {

namespace {

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

#ifdef CSECT_HAVE_RSVG

constexpr double kPointsPerPx = 72.0 / 96.0;  // CSS pixels are 1/96 inch

// cairo's stream callback: everything it writes, appended to a string.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

[[noreturn]] void render_failed(const std::string& what) { fail("", "cannot render the picture: " + what); }

// The parsed document and its size in pixels.
class Document {
public:
  explicit Document(const std::string& svg) {
    GError* error = nullptr;
    handle_ = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (handle_ == nullptr) {
      const std::string what = error != nullptr ? error->message : "librsvg refused the SVG";
      if (error != nullptr) g_error_free(error);
      render_failed(what);
    }
    gdouble w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle_, &w, &h) || !(w > 0 && h > 0)) {
      g_object_unref(handle_);
      render_failed("the SVG has no size in pixels");
    }
    width_ = w;
    height_ = h;
  }
  ~Document() { g_object_unref(handle_); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  double width() const { return width_; }
  double height() const { return height_; }

  // Draws the whole document into the rectangle (0, 0, w, h) of cr.
  void draw(cairo_t* cr, double w, double h) const {
    const RsvgRectangle viewport{0, 0, w, h};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle_, cr, &viewport, &error)) {
      const std::string what = error != nullptr ? error->message : "librsvg could not draw the SVG";
      if (error != nullptr) g_error_free(error);
      render_failed(what);
    }
  }

private:
  RsvgHandle* handle_ = nullptr;
  double width_ = 0, height_ = 0;
};

void check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) render_failed(cairo_status_to_string(status));
}

#endif

}  // namespace

OutputFormat format_for_path(std::string_view path) {
  if (path == "-") return OutputFormat::svg;
  if (ends_with_nocase(path, ".png")) return OutputFormat::png;
  if (ends_with_nocase(path, ".pdf")) return OutputFormat::pdf;
  return OutputFormat::svg;
}

#ifdef CSECT_HAVE_RSVG

bool can_render_raster() { return true; }

std::string svg_to_png(const std::string& svg, int width_px) {
  const Document doc(svg);
  const double scale = width_px / doc.width();
  const int height_px = std::max(1, static_cast<int>(std::lround(doc.height() * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_px, height_px);
  std::string png;
  cairo_t* cr = cairo_create(surface);
  try {
    check(cairo_surface_status(surface));
    doc.draw(cr, width_px, height_px);
    check(cairo_status(cr));
    cairo_surface_flush(surface);
    check(cairo_surface_write_to_png_stream(surface, append_bytes, &png));
  } catch (...) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    throw;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return png;
}

std::string svg_to_pdf(const std::string& svg) {
  const Document doc(svg);
  const double w = doc.width() * kPointsPerPx, h = doc.height() * kPointsPerPx;
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &pdf, w, h);
  cairo_t* cr = cairo_create(surface);
  try {
    check(cairo_surface_status(surface));
    doc.draw(cr, w, h);
    check(cairo_status(cr));
    cairo_destroy(cr);
    cr = nullptr;
    cairo_surface_finish(surface);  // writes the rest of the file
    check(cairo_surface_status(surface));
  } catch (...) {
    if (cr != nullptr) cairo_destroy(cr);
    cairo_surface_destroy(surface);
    throw;
  }
  cairo_surface_destroy(surface);
  return pdf;
}

#else

bool can_render_raster() { return false; }

std::string svg_to_png(const std::string&, int) {
  fail("", "this csect-plot was built without librsvg and cairo: it writes SVG only");
}
std::string svg_to_pdf(const std::string&) {
  fail("", "this csect-plot was built without librsvg and cairo: it writes SVG only");
}

#endif

}  // namespace csect::plot
