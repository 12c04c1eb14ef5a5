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
constexpr int kMaxPngWidthPx = 20000;  // 20000 x 21800 x 4 bytes is 1.7 GB: past that, a typing slip

// The SVG document as a PNG `width_px` pixels wide (the height in proportion),
// and as a PDF at 96 pixels to the inch (a 1000-pixel figure is 750 points
// wide). A document librsvg cannot draw is a Failure (an internal error: the
// SVG is this program's own).
std::string svg_to_png(const std::string& svg, int width_px);
std::string svg_to_pdf(const std::string& svg);

}  // namespace csect::plot
