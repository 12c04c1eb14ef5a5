#pragma once
// The picture in other formats: PNG and PDF rendered in the program from the
// SVG (librsvg draws it onto a cairo surface), chosen by the output's suffix.
// A build without librsvg and cairo has SVG alone.

#include <string>
#include <string_view>

namespace csect::plot {

enum class OutputFormat { svg, png, pdf };

// By the path's suffix, in any case: ".png" PNG, ".pdf" PDF, anything else
// (and "-", standard output) SVG.
OutputFormat format_for_path(std::string_view path);

// Whether this build renders PNG and PDF.
bool can_render_raster();

constexpr int kDefaultPngWidthPx = 1600;
// The most pixels a PNG may have. The image is drawn whole in memory, 4 bytes
// a pixel (the PNG is compressed from it row by row), so that 48 million
// pixels keep csect-plot's peak under 256 MiB with the SVG beside them: a
// 1000 x 1090 stacked page up to 6636 pixels wide, a 1600 x 900 side one up
// to 9237.
constexpr long long kMaxPngPixels = 48'000'000;

// The PNG's height for a page of page_w x page_h SVG pixels drawn width_px wide.
int png_height(double page_w, double page_h, int width_px);
// The widest PNG of such a page within kMaxPngPixels.
int max_png_width(double page_w, double page_h);

// The SVG document as a PNG `width_px` pixels wide (the height in proportion),
// and as a PDF at 96 pixels to the inch (a 1000-pixel figure is 750 points
// wide). A document librsvg cannot draw, or a PNG of more than kMaxPngPixels,
// is a Failure (an internal error: the SVG is this program's own).
std::string svg_to_png(const std::string& svg, int width_px);
std::string svg_to_pdf(const std::string& svg);

}  // namespace csect::plot
