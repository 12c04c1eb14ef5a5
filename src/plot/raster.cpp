#include "plot/raster.hpp"

#include <algorithm>
#include <cmath>

#include "recio/failure.hpp"

#ifdef CSECT_HAVE_RSVG
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <cstdint>
#include <vector>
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

// librsvg and cairo are loaded when a PNG or PDF is asked for, not linked:
// loading librsvg's tree of shared libraries costs 12 million instructions
// at start-up, as much as drawing a whole 50-layer SVG. Each function is
// typed from its own header.
constexpr const char* kRsvgLibrary = "librsvg-2.so.2";
constexpr const char* kCairoLibrary = "libcairo.so.2";
constexpr const char* kZlibLibrary = "libz.so.1";  // cairo's own, for writing PNG

struct Api {
  decltype(&rsvg_handle_new_from_data) new_from_data = nullptr;
  decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsic_size = nullptr;
  decltype(&rsvg_handle_render_document) render_document = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&cairo_image_surface_create) image_surface_create = nullptr;
  decltype(&cairo_pdf_surface_create_for_stream) pdf_surface_create_for_stream = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
  decltype(&cairo_status) status = nullptr;
  decltype(&cairo_surface_status) surface_status = nullptr;
  decltype(&cairo_surface_flush) surface_flush = nullptr;
  decltype(&cairo_surface_finish) surface_finish = nullptr;
  decltype(&cairo_surface_destroy) surface_destroy = nullptr;
  decltype(&cairo_status_to_string) status_to_string = nullptr;
  decltype(&cairo_image_surface_get_data) image_data = nullptr;
  decltype(&cairo_image_surface_get_stride) image_stride = nullptr;
  decltype(&cairo_set_source_rgb) set_source_rgb = nullptr;
  decltype(&cairo_paint) paint = nullptr;
  decltype(&deflateInit2_) deflate_init2 = nullptr;
  decltype(&deflate) deflate_run = nullptr;
  decltype(&deflateEnd) deflate_end = nullptr;
  decltype(&crc32) crc = nullptr;
};

template <typename F>
void load(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(lib, name));
  if (f == nullptr) render_failed(std::string("cannot find ") + name + " in librsvg or cairo");
}

// Loaded once; the libraries stay loaded until the program ends.
const Api& api() {
  static const Api a = [] {
    void* rsvg = ::dlopen(kRsvgLibrary, RTLD_NOW | RTLD_LOCAL);
    void* cairo = rsvg != nullptr ? ::dlopen(kCairoLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    void* z = cairo != nullptr ? ::dlopen(kZlibLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (rsvg == nullptr || cairo == nullptr || z == nullptr) {
      const char* why = ::dlerror();
      render_failed(std::string("PNG and PDF need librsvg and cairo (Debian librsvg2-2): ") +
                    (why != nullptr ? why : "not found"));
    }
    Api f;
    // dlsym on librsvg's handle also finds what its own dependencies
    // (GLib's g_object_unref, g_error_free) define.
    load(rsvg, "rsvg_handle_new_from_data", f.new_from_data);
    load(rsvg, "rsvg_handle_get_intrinsic_size_in_pixels", f.intrinsic_size);
    load(rsvg, "rsvg_handle_render_document", f.render_document);
    load(rsvg, "g_object_unref", f.object_unref);
    load(rsvg, "g_error_free", f.error_free);
    load(cairo, "cairo_image_surface_create", f.image_surface_create);
    load(cairo, "cairo_pdf_surface_create_for_stream", f.pdf_surface_create_for_stream);
    load(cairo, "cairo_create", f.create);
    load(cairo, "cairo_destroy", f.destroy);
    load(cairo, "cairo_status", f.status);
    load(cairo, "cairo_surface_status", f.surface_status);
    load(cairo, "cairo_surface_flush", f.surface_flush);
    load(cairo, "cairo_surface_finish", f.surface_finish);
    load(cairo, "cairo_surface_destroy", f.surface_destroy);
    load(cairo, "cairo_status_to_string", f.status_to_string);
    load(cairo, "cairo_image_surface_get_data", f.image_data);
    load(cairo, "cairo_image_surface_get_stride", f.image_stride);
    load(cairo, "cairo_set_source_rgb", f.set_source_rgb);
    load(cairo, "cairo_paint", f.paint);
    load(z, "deflateInit2_", f.deflate_init2);
    load(z, "deflate", f.deflate_run);
    load(z, "deflateEnd", f.deflate_end);
    load(z, "crc32", f.crc);
    return f;
  }();
  return a;
}

// The parsed document and its size in pixels.
class Document {
public:
  explicit Document(const std::string& svg) {
    GError* error = nullptr;
    handle_ = api().new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (handle_ == nullptr) {
      const std::string what = error != nullptr ? error->message : "librsvg refused the SVG";
      if (error != nullptr) api().error_free(error);
      render_failed(what);
    }
    gdouble w = 0, h = 0;
    if (!api().intrinsic_size(handle_, &w, &h) || !(w > 0 && h > 0)) {
      api().object_unref(handle_);
      render_failed("the SVG has no size in pixels");
    }
    width_ = w;
    height_ = h;
  }
  ~Document() { api().object_unref(handle_); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  double width() const { return width_; }
  double height() const { return height_; }

  // Draws the whole document into the rectangle (0, 0, w, h) of cr.
  void draw(cairo_t* cr, double w, double h) const {
    const RsvgRectangle viewport{0, 0, w, h};
    GError* error = nullptr;
    if (!api().render_document(handle_, cr, &viewport, &error)) {
      const std::string what = error != nullptr ? error->message : "librsvg could not draw the SVG";
      if (error != nullptr) api().error_free(error);
      render_failed(what);
    }
  }

private:
  RsvgHandle* handle_ = nullptr;
  double width_ = 0, height_ = 0;
};

void check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) render_failed(api().status_to_string(status));
}

// The PNG of a cairo ARGB32 image (premultiplied, native-endian words).
// Written here rather than by cairo: libpng's adaptive filters and default
// compression took 1.7 of the 2.9 billion instructions of a 50-layer PNG.
// Every row is filtered "up" (the difference from the row above), which
// turns the figure's flat areas into runs of zeros, and deflated with
// run-length matches only (Z_RLE: under half the instructions of level 6 on
// the longest 50-layer figure, the file 1.4 times as large; choosing "sub"
// where it is smaller cost more than it saved).
// Opaque images (the figure has a white background) are written as RGB.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  const auto crc = api().crc(0, reinterpret_cast<const Bytef*>(out.data() + start),
                             static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

std::string encode_png(const unsigned char* data, int width, int height, int stride) {
  constexpr int kLevel = 6;
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  auto word = [&](std::size_t x, std::size_t y) {
    return *reinterpret_cast<const std::uint32_t*>(data + y * static_cast<std::size_t>(stride) + 4 * x);
  };
  bool opaque = true;
  for (std::size_t y = 0; y < h && opaque; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if ((word(x, y) >> 24) != 0xff) {
        opaque = false;
        break;
      }
    }
  }
  const std::size_t channels = opaque ? 3 : 4;
  const std::size_t row_bytes = w * channels;
  // Row by row into the compressor: only two filtered rows are held beside
  // the image, not a filtered copy of it (a 20000-pixel-wide figure's copy
  // was 1.3 GB, its deflate bound as much again).
  std::vector<unsigned char> line(row_bytes + 1), prev(row_bytes, 0), cur(row_bytes);
  z_stream zs{};
  if (api().deflate_init2(&zs, kLevel, Z_DEFLATED, 15, 8, Z_RLE, ZLIB_VERSION,
                          static_cast<int>(sizeof(z_stream))) != Z_OK) {
    render_failed("zlib could not start");
  }
  std::string idat;
  unsigned char chunk[1 << 16];
  auto pump = [&](int flush) {
    int rc = Z_OK;
    do {
      zs.next_out = chunk;
      zs.avail_out = sizeof chunk;
      rc = api().deflate_run(&zs, flush);
      if (rc == Z_STREAM_ERROR) break;
      idat.append(reinterpret_cast<const char*>(chunk), sizeof chunk - zs.avail_out);
    } while (zs.avail_out == 0 && rc != Z_STREAM_END);
    return rc;
  };
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t px = word(x, y);
      const unsigned a = px >> 24;
      unsigned r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      if (a != 0xff && a != 0) {  // undo the premultiplication
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      unsigned char* c = &cur[x * channels];
      c[0] = static_cast<unsigned char>(r);
      c[1] = static_cast<unsigned char>(g);
      c[2] = static_cast<unsigned char>(b);
      if (!opaque) c[3] = static_cast<unsigned char>(a);
    }
    line[0] = 2;  // up
    for (std::size_t i = 0; i < row_bytes; ++i) line[1 + i] = static_cast<unsigned char>(cur[i] - prev[i]);
    prev.swap(cur);
    zs.next_in = line.data();
    zs.avail_in = static_cast<uInt>(line.size());
    if (pump(Z_NO_FLUSH) == Z_STREAM_ERROR) {
      api().deflate_end(&zs);
      render_failed("zlib could not compress the image");
    }
  }
  const int rc = pump(Z_FINISH);
  api().deflate_end(&zs);
  if (rc != Z_STREAM_END) render_failed("zlib could not compress the image");

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(width));
  put32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += static_cast<char>(8);                    // bits per channel
  ihdr += static_cast<char>(opaque ? 2 : 6);       // RGB or RGBA
  ihdr += std::string(3, '\0');                    // deflate, adaptive filtering, no interlace
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", idat);
  put_chunk(png, "IEND", "");
  return png;
}

#endif

}  // namespace

#if defined(__SANITIZE_ADDRESS__) && defined(CSECT_HAVE_RSVG)
// The sanitizer build's leak check: fontconfig, which librsvg starts for the
// text, keeps its caches until the process ends, and they are reported as
// leaks. They are not ours; csect-plot's own allocations are still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}
// ... and the run's standard error stays the program's own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

OutputFormat format_for_path(std::string_view path) {
  if (path == "-") return OutputFormat::svg;
  if (ends_with_nocase(path, ".png")) return OutputFormat::png;
  if (ends_with_nocase(path, ".pdf")) return OutputFormat::pdf;
  return OutputFormat::svg;
}

int png_height(double page_w, double page_h, int width_px) {
  return std::max(1, static_cast<int>(std::lround(page_h * (width_px / page_w))));
}

int max_png_width(double page_w, double page_h) {
  auto fits = [&](int w) { return static_cast<long long>(w) * png_height(page_w, page_h, w) <= kMaxPngPixels; };
  int w = static_cast<int>(std::sqrt(static_cast<double>(kMaxPngPixels) * page_w / page_h));
  while (w > 1 && !fits(w)) --w;
  while (fits(w + 1)) ++w;
  return w;
}

#ifdef CSECT_HAVE_RSVG

bool can_render_raster() { return true; }

std::string svg_to_png(const std::string& svg, int width_px) {
  const Document doc(svg);
  const int height_px = png_height(doc.width(), doc.height(), width_px);
  if (static_cast<long long>(width_px) * height_px > kMaxPngPixels) {
    render_failed("a PNG of " + std::to_string(width_px) + " x " + std::to_string(height_px) + " pixels is larger than the " +
                  std::to_string(kMaxPngPixels / 1000000) + " million pixels this program draws");
  }
  cairo_surface_t* surface = api().image_surface_create(CAIRO_FORMAT_ARGB32, width_px, height_px);
  std::string png;
  cairo_t* cr = api().create(surface);
  try {
    check(api().surface_status(surface));
    // The page is white under the figure: a last row or column that the
    // page's own background covers only in part (its height scaled to whole
    // pixels) is then opaque too, and the PNG is RGB without an alpha channel.
    api().set_source_rgb(cr, 1, 1, 1);
    api().paint(cr);
    doc.draw(cr, width_px, height_px);
    check(api().status(cr));
    api().surface_flush(surface);
    png = encode_png(api().image_data(surface), width_px, height_px, api().image_stride(surface));
  } catch (...) {
    api().destroy(cr);
    api().surface_destroy(surface);
    throw;
  }
  api().destroy(cr);
  api().surface_destroy(surface);
  return png;
}

std::string svg_to_pdf(const std::string& svg) {
  const Document doc(svg);
  const double w = doc.width() * kPointsPerPx, h = doc.height() * kPointsPerPx;
  std::string pdf;
  cairo_surface_t* surface = api().pdf_surface_create_for_stream(append_bytes, &pdf, w, h);
  cairo_t* cr = api().create(surface);
  try {
    check(api().surface_status(surface));
    doc.draw(cr, w, h);
    check(api().status(cr));
    api().destroy(cr);
    cr = nullptr;
    api().surface_finish(surface);  // writes the rest of the file
    check(api().surface_status(surface));
  } catch (...) {
    if (cr != nullptr) api().destroy(cr);
    api().surface_destroy(surface);
    throw;
  }
  api().surface_destroy(surface);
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
