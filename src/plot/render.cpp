#include "plot/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "plot/colormap.hpp"
#include "recio/failure.hpp"

namespace csect::plot {

namespace {

constexpr double kEarthRadiusKm = 6371;
constexpr double kPi = 3.14159265358979323846;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string xml_escape(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out += ch;
    }
  }
  return out;
}

std::string lat_text(double lat) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f\u00b0%s", std::fabs(lat), lat < 0 ? "S" : "N");
  return buf;
}

// A longitude in -180..180 degrees, as the map draws it.
double wrap_lon(double lon) {
  double l = std::fmod(lon, 360.0);
  if (l > 180) l -= 360;
  if (l < -180) l += 360;
  return l;
}

std::string lon_text(double lon) {
  double l = wrap_lon(lon);
  if (l == -180) l = 180;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f\u00b0%s", std::fabs(l), l < 0 ? "W" : "E");
  return buf;
}

std::string place(const LonLat& p) { return lat_text(p.lat) + " " + lon_text(p.lon); }

// A round step that gives at most about `count` ticks over `range`.
double tick_step(double range, double count) {
  const double raw = range / count;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * mag >= raw) return m * mag;
  }
  return 10 * mag;
}

std::string text(Vec2 at, const std::string& s, const char* anchor, double size,
                 const char* extra = "") {
  return "<text x=\"" + num(at.x) + "\" y=\"" + num(at.y) + "\" text-anchor=\"" + anchor +
         "\" font-size=\"" + num(size) + "\"" + extra + ">" + xml_escape(s) + "</text>\n";
}

std::string line(Vec2 a, Vec2 b, const char* style) {
  return "<line x1=\"" + num(a.x) + "\" y1=\"" + num(a.y) + "\" x2=\"" + num(b.x) + "\" y2=\"" +
         num(b.y) + "\" " + style + "/>\n";
}

// The radial extent of the whole wedge; nothing is drawn below the centre.
Span radial_extent(const std::vector<Span>& spans) {
  Span all = spans.front();
  for (const Span& sp : spans) {
    all.inner = std::min(all.inner, sp.inner);
    all.outer = std::max(all.outer, sp.outer);
  }
  all.inner = std::max(all.inner, 0.0);
  return all;
}

}  // namespace

Frame wedge_frame(const Section& s) {
  const Span extent = radial_extent(layer_spans(s.groups.front().radius));
  const double a1 = s.groups.front().itheta + 0.5;
  const double a0 = s.groups.back().itheta - 0.5;
  // Room around the wedge for the ticks and their labels.
  constexpr double kMargin = 60;
  return fit(sector_box(a0, a1, extent.inner, extent.outer), kWedgeX + kMargin,
             kWedgeY + kMargin / 2, kWedgeW - 2 * kMargin, kWedgeH - kMargin);
}

std::vector<std::vector<double>> plotted_values(const Section& s, bool perturbation) {
  std::vector<std::vector<double>> out;
  for (const Group& g : s.groups) out.push_back(g.value);
  if (!perturbation) return out;
  for (int k = 0; k < s.layers; ++k) {
    double sum = 0;
    for (const Group& g : s.groups) sum += g.value[static_cast<std::size_t>(k)];
    const double mean = sum / static_cast<double>(s.groups.size());
    if (!(std::fabs(mean) > 0)) {
      fail("", "layer " + std::to_string(k + 1) +
                   " has a mean of 0 along the section: its percent deviation is undefined "
                   "(draw it without --perturbation)");
    }
    for (auto& g : out) {
      double& v = g[static_cast<std::size_t>(k)];
      v = 100.0 * (v - mean) / mean;
    }
  }
  return out;
}

void colour_limits(const std::vector<std::vector<double>>& values, const Options& opt, double& lo,
                   double& hi) {
  if (opt.fixed_range) {
    lo = opt.range_min;
    hi = opt.range_max;
    return;
  }
  lo = 1e300;
  hi = -1e300;
  for (const auto& g : values) {
    for (double v : g) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (opt.perturbation) {
    const double m = std::max(std::fabs(lo), std::fabs(hi));
    lo = -(m > 0 ? m : 1);
    hi = m > 0 ? m : 1;
  } else if (!(hi > lo)) {
    lo -= 0.5;
    hi += 0.5;
  }
}

std::string render_svg(const Section& s, const std::vector<LonLat>& track, const Options& opt) {
  const std::vector<std::vector<double>> values = plotted_values(s, opt.perturbation);
  double lo = 0, hi = 1;
  colour_limits(values, opt, lo, hi);
  auto colour = [&](double v) {
    const double t = (v - lo) / (hi - lo);
    return hex(opt.perturbation ? diverging(t) : sequential(t));
  };

  const int n = static_cast<int>(s.groups.size());
  const int whole_degrees = n - 3;  // the walk runs from -1 to trunc(arc) + 1 degrees
  const LonLat a = track[1];                                      // distance 0
  const LonLat b = track[static_cast<std::size_t>(whole_degrees + 1)];  // last whole degree

  std::string svg;
  svg.reserve(static_cast<std::size_t>(n * s.layers) * 170 + 20000);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
         num(kHeight) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
         "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += text({kWidth / 2, 36},
              "A " + place(a) + "  \u2013  B " + place(b) + ", arc of " +
                  std::to_string(whole_degrees) + " whole degrees",
              "middle", 20, " font-weight=\"bold\"");

  // The wedge: one annular cell per walked entry and layer.
  const Frame f = wedge_frame(s);
  const std::vector<Span> spans = layer_spans(s.groups.front().radius);
  svg += "<g id=\"cells\">\n";
  for (int g = 0; g < n; ++g) {
    const double t = s.groups[static_cast<std::size_t>(g)].itheta;
    for (int k = 0; k < s.layers; ++k) {
      const Span sp = spans[static_cast<std::size_t>(k)];
      const double inner = std::max(sp.inner, 0.0);
      const Vec2 p1 = to_svg(f, t + 0.5, sp.outer), p2 = to_svg(f, t - 0.5, sp.outer);
      const Vec2 p3 = to_svg(f, t - 0.5, inner), p4 = to_svg(f, t + 0.5, inner);
      const std::string c = colour(values[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)]);
      const std::string ro = num(f.scale * sp.outer), ri = num(f.scale * inner);
      // The stroke in the fill's colour closes the hairline seams renderers
      // leave between adjacent cells.
      svg += "<path d=\"M" + num(p1.x) + " " + num(p1.y) + "A" + ro + " " + ro + " 0 0 1 " +
             num(p2.x) + " " + num(p2.y) + "L" + num(p3.x) + " " + num(p3.y) + "A" + ri + " " + ri +
             " 0 0 0 " + num(p4.x) + " " + num(p4.y) + "Z\" fill=\"" + c + "\" stroke=\"" + c +
             "\" stroke-width=\"0.5\"/>\n";
    }
  }
  svg += "</g>\n";
  const Span extent = radial_extent(spans);
  const double r_top = extent.outer, r_bottom = extent.inner;
  {
    // The wedge's outline, so that a section of one colour still shows its shape.
    const double a1 = s.groups.front().itheta + 0.5, a0 = s.groups.back().itheta - 0.5;
    const double outer = r_top, inner = r_bottom;
    const Vec2 p1 = to_svg(f, a1, outer), p2 = to_svg(f, a0, outer);
    const Vec2 p3 = to_svg(f, a0, inner), p4 = to_svg(f, a1, inner);
    const char* large = a1 - a0 > 180 ? "1" : "0";
    svg += "<path id=\"outline\" d=\"M" + num(p1.x) + " " + num(p1.y) + "A" + num(f.scale * outer) + " " +
           num(f.scale * outer) + " 0 " + large + " 1 " + num(p2.x) + " " + num(p2.y) + "L" + num(p3.x) +
           " " + num(p3.y) + "A" + num(f.scale * inner) + " " + num(f.scale * inner) + " 0 " + large +
           " 0 " + num(p4.x) + " " + num(p4.y) + "Z\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
  }

  // Depth ticks along the edge at the first endpoint's side.
  const double edge = s.groups.front().itheta + 0.5;
  const double depth_max = (kEarthRadiusKm - r_bottom * 100), depth_min = kEarthRadiusKm - r_top * 100;
  // About one tick per 45 px of edge, so that labels never touch.
  const double dstep = tick_step(depth_max - std::max(depth_min, 0.0),
                                 std::max(2.0, f.scale * (r_top - r_bottom) / 45));
  const double edge_rad = edge * kPi / 180;
  const Vec2 out_dir = {-std::sin(edge_rad), -std::cos(edge_rad)};  // outward normal, SVG axes
  const char* anchor = out_dir.x < -0.3 ? "end" : (out_dir.x > 0.3 ? "start" : "middle");
  svg += "<g id=\"depth-ticks\" stroke=\"#333333\">\n";
  for (double d = std::ceil(std::max(depth_min, 0.0) / dstep) * dstep; d <= depth_max + 1e-9; d += dstep) {
    const double r = (kEarthRadiusKm - d) / 100;
    const Vec2 p = to_svg(f, edge, r);
    const Vec2 q = {p.x + 8 * out_dir.x, p.y + 8 * out_dir.y};
    svg += line(p, q, "stroke-width=\"1\"");
    svg += text({p.x + 14 * out_dir.x, p.y + 14 * out_dir.y + 4}, std::to_string(static_cast<int>(d)),
                anchor, 12, " stroke=\"none\" fill=\"#333333\"");
  }
  {
    // Past the inner end of the edge, in the row of the tick labels.
    const Vec2 end = to_svg(f, edge, r_bottom);
    const Vec2 inward = {-std::cos(edge_rad), std::sin(edge_rad)};  // towards the centre, SVG axes
    svg += text({end.x + 40 * inward.x + 14 * out_dir.x, end.y + 40 * inward.y + 14 * out_dir.y + 4},
                "depth (km)", anchor, 13, " stroke=\"none\" fill=\"#333333\"");
  }
  svg += "</g>\n";

  // Degree ticks along the surface, counted from the first endpoint.
  const double deg_step =
      tick_step(std::max(whole_degrees, 1), std::max(2.0, f.scale * r_top * whole_degrees * kPi / 180 / 50));
  svg += "<g id=\"degree-ticks\" stroke=\"#333333\">\n";
  const double t0 = s.groups[1].itheta;  // the first endpoint
  for (double d = 0; d <= whole_degrees + 1e-9; d += deg_step) {
    const Vec2 p = to_svg(f, t0 - d, r_top), q = to_svg(f, t0 - d, r_top + 8 / f.scale);
    svg += line(p, q, "stroke-width=\"1\"");
    svg += text(to_svg(f, t0 - d, r_top + 20 / f.scale), std::to_string(static_cast<int>(d)) + "\u00b0",
                "middle", 12, " stroke=\"none\" fill=\"#333333\"");
  }
  svg += "</g>\n";
  svg += text(to_svg(f, t0, r_top + 44 / f.scale), "A", "middle", 16, " font-weight=\"bold\"");
  svg += text(to_svg(f, t0 - whole_degrees, r_top + 44 / f.scale), "B", "middle", 16,
              " font-weight=\"bold\"");

  // Colour bar.
  svg += "<defs><linearGradient id=\"bar\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"0\">\n";
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 20.0;
    svg += "<stop offset=\"" + num(t) + "\" stop-color=\"" +
           hex(opt.perturbation ? diverging(t) : sequential(t)) + "\"/>\n";
  }
  svg += "</linearGradient></defs>\n";
  svg += "<rect id=\"colour-bar\" x=\"" + num(kBarX) + "\" y=\"" + num(kBarY) + "\" width=\"" +
         num(kBarW) + "\" height=\"" + num(kBarH) + "\" fill=\"url(#bar)\" stroke=\"#333333\"/>\n";
  svg += text({kBarX, kBarY + kBarH + 16}, num(lo), "middle", 12);
  svg += text({kBarX + kBarW, kBarY + kBarH + 16}, num(hi), "middle", 12);
  if (opt.perturbation) svg += text({kBarX + kBarW / 2, kBarY + kBarH + 16}, "0", "middle", 12);
  std::string caption = opt.label;
  if (opt.perturbation) {
    caption = (caption.empty() ? std::string("") : caption + ": ") +
              "% deviation from the layer mean (red slower/lower, blue faster/higher)";
  }
  if (!caption.empty()) svg += text({kBarX + kBarW / 2, kBarY - 8}, caption, "middle", 13);

  // The map: graticule every 30 degrees, the track, A and B.
  const double mw = 360 * kMapScale, mh = 180 * kMapScale;
  svg += "<g id=\"map\">\n";
  svg += "<rect x=\"" + num(kMapX) + "\" y=\"" + num(kMapY) + "\" width=\"" + num(mw) +
         "\" height=\"" + num(mh) + "\" fill=\"#eef2f6\" stroke=\"#333333\"/>\n";
  for (int lon = -150; lon <= 150; lon += 30) {
    svg += line(map_point(kMapX, kMapY, kMapScale, {double(lon), 90}),
                map_point(kMapX, kMapY, kMapScale, {double(lon), -90}),
                "stroke=\"#b8c2cc\" stroke-width=\"0.8\"");
    const Vec2 p = map_point(kMapX, kMapY, kMapScale, {double(lon), -90});
    svg += text({p.x, p.y + 14}, std::to_string(lon), "middle", 10);
  }
  for (int lat = -60; lat <= 60; lat += 30) {
    svg += line(map_point(kMapX, kMapY, kMapScale, {-180, double(lat)}),
                map_point(kMapX, kMapY, kMapScale, {180, double(lat)}),
                "stroke=\"#b8c2cc\" stroke-width=\"0.8\"");
    const Vec2 p = map_point(kMapX, kMapY, kMapScale, {-180, double(lat)});
    svg += text({p.x - 6, p.y + 4}, std::to_string(lat), "end", 10);
  }
  for (const auto& piece : split_at_dateline(track)) {
    svg += "<polyline class=\"track\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"2.5\" points=\"";
    for (const LonLat& p : piece) {
      const Vec2 v = map_point(kMapX, kMapY, kMapScale, p);
      svg += num(v.x) + "," + num(v.y) + " ";
    }
    svg += "\"/>\n";
  }
  for (const auto& [name, p] : {std::pair{"A", a}, std::pair{"B", b}}) {
    const Vec2 v = map_point(kMapX, kMapY, kMapScale, {wrap_lon(p.lon), p.lat});
    svg += "<circle cx=\"" + num(v.x) + "\" cy=\"" + num(v.y) +
           "\" r=\"4\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n";
    svg += text({v.x + 7, v.y - 7}, name, "start", 14, " font-weight=\"bold\"");
  }
  svg += "</g>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace csect::plot
