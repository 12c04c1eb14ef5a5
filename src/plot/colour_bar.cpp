#include "plot/colour_bar.hpp"

#include <algorithm>
#include <cmath>

#include "plot/figure_style.hpp"
#include "plot/labels.hpp"

namespace csect::plot {

// A table of at most this many slices is drawn on the bar slice by slice
// (a CPT file's discrete steps stay steps); a longer one, a continuous map
// of 256 slices, is sampled evenly.
constexpr std::size_t kBarSlicesAsStops = 64;

namespace {

// The scale's colours as the bar's gradient, in defs of its own.
void draw_gradient(SvgWriter& svg, const ColourScale& sc) {
  std::string defs = "<defs><linearGradient id=\"bar\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"0\">\n";
  auto stop = [&](double t, Rgb c) {
    defs += "<stop offset=\"" + svg_num(std::clamp(t, 0.0, 1.0)) + "\" stop-color=\"" + hex(c) + "\"/>\n";
  };
  const std::vector<ColourTable::Slice>& slices = sc.table.slices();
  if (slices.size() <= kBarSlicesAsStops) {
    // Each slice's two ends: a discrete slice stays one colour, with a sharp step at its edges.
    for (const ColourTable::Slice& sl : slices) {
      stop(sc.fraction(sl.z0), sc.colour(sl.z0));
      stop(sc.fraction(sl.z1), sc.colour(std::nextafter(sl.z1, sl.z0)));
    }
  } else {
    constexpr int kStops = 32;
    for (int i = 0; i <= kStops; ++i) {
      const double t = static_cast<double>(i) / kStops;
      stop(t, sc.colour(sc.lo + t * (sc.hi - sc.lo)));
    }
  }
  defs += "</linearGradient></defs>\n";
  svg.raw(defs);
}

// A box of one colour per class, each as wide as the others.
void draw_class_boxes(SvgWriter& svg, const ColourScale& sc, const Rect& bar) {
  svg.begin_group("id=\"colour-classes\" shape-rendering=\"crispEdges\"");
  for (const ColourTable::Slice& sl : sc.table.slices()) {
    const double x0 = bar.x + bar.w * sc.fraction(sl.z0), x1 = bar.x + bar.w * sc.fraction(sl.z1);
    svg.rect(x0, bar.y, x1 - x0, bar.h, "fill=\"" + hex(sc.colour(sl.z0)) + "\"");
  }
  svg.end_group();
}

}  // namespace

void draw_colour_bar(SvgWriter& svg, const ColourScale& sc, const Rect& bar, const std::string& caption,
                     bool slow_fast_words) {
  const double kBarX = bar.x, kBarY = bar.y, kBarW = bar.w, kBarH = bar.h;
  if (!sc.whole_classes) draw_gradient(svg, sc);
  svg.begin_group("id=\"colour-bar\"");
  if (sc.whole_classes) draw_class_boxes(svg, sc, bar);
  svg.rect(kBarX, kBarY, kBarW, kBarH,
           std::string(sc.whole_classes ? "fill=\"none\"" : "fill=\"url(#bar)\"") + " stroke=\"" + style::kInk + "\"");
  // Triangles at an end beyond which some values were drawn, in their colour
  // (a CPT file's B or F, else the end colour).
  constexpr double kTriangle = 14;
  if (sc.clipped_low) {
    svg.polygon({{kBarX - kTriangle, kBarY + kBarH / 2}, {kBarX, kBarY}, {kBarX, kBarY + kBarH}},
                paint(hex(sc.colour(-HUGE_VAL)).c_str(), style::kInk, 1) + " id=\"clipped-low\"");
  }
  if (sc.clipped_high) {
    svg.polygon({{kBarX + kBarW + kTriangle, kBarY + kBarH / 2}, {kBarX + kBarW, kBarY}, {kBarX + kBarW, kBarY + kBarH}},
                paint(hex(sc.colour(HUGE_VAL)).c_str(), style::kInk, 1) + " id=\"clipped-high\"");
  }
  // The end values always labelled (for whole classes, the end classes'
  // centres); round ticks too near an end to be read beside its label left out.
  constexpr double kMinLabelGapPx = 36;
  auto tick = [&](double v, const std::string& text) {
    const double x = kBarX + kBarW * sc.fraction(v);
    svg.line({x, kBarY + kBarH}, {x, kBarY + kBarH + 5}, stroke(style::kInk, 1));
    svg.text({x, kBarY + kBarH + 19}, text, "middle", style::kLabelSize, ink_text());
  };
  const double span = sc.hi - sc.lo;
  auto end_text = [&](double v) {
    for (double t : sc.ticks) {
      if (std::fabs(t - v) <= 1e-9 * std::max(1.0, std::fabs(span))) return tick_text(t);
    }
    // Enough digits that the two ends read apart.
    const int decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(std::max(span, 1e-12)))), 0, 6);
    return trimmed(v, decimals);
  };
  const double first = sc.whole_classes ? sc.lo + 0.5 : sc.lo, last = sc.whole_classes ? sc.hi - 0.5 : sc.hi;
  tick(first, end_text(first));
  tick(last, end_text(last));
  const double first_x = kBarX + kBarW * sc.fraction(first), last_x = kBarX + kBarW * sc.fraction(last);
  for (double v : sc.ticks) {
    const double x = kBarX + kBarW * sc.fraction(v);
    if (x - first_x < kMinLabelGapPx || last_x - x < kMinLabelGapPx) continue;
    tick(v, tick_text(v));
  }
  if (!caption.empty()) svg.text({kBarX + kBarW / 2, kBarY - 24}, caption, "middle", style::kCaptionSize);
  if (slow_fast_words) {
    svg.text({kBarX, kBarY - 6}, "slower / lower", "start", style::kSmallSize, ink_text());
    svg.text({kBarX + kBarW, kBarY - 6}, "faster / higher", "end", style::kSmallSize, ink_text());
  }
  svg.end_group();
}

}  // namespace csect::plot
