/*
 * Turns a position t along a colour map into an 8-bit sRGB colour. Both maps are tables of equally
 * spaced anchors fed to one blending routine, which clamps t, finds the pair of anchors around it
 * and mixes them channel by channel. A colour can then be written as the hex text that SVG takes.
 * Nothing is kept between calls.
 */
#include "plot/colormap.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace csect::plot {

namespace {

// Equally spaced anchors, interpolated linearly in sRGB.
template <std::size_t N>
Rgb interpolate(const std::array<Rgb, N>& anchors, double t) {
  // The negated test catches NaN because NaN fails every ordered comparison; converting it to an
  // index below would be undefined.
  if (!(t >= 0)) t = 0;  // NaN too
  t = std::min(t, 1.0);
  const double at = t * static_cast<double>(N - 1);
  // At t = 1 `at` is N - 1, an anchor with no right-hand neighbour: the cap at N - 2 gives f = 1
  // on the last pair instead. N must be at least 2.
  const auto i = std::min(static_cast<std::size_t>(at), N - 2);
  const double f = at - static_cast<double>(i);
  auto mix = [f](std::uint8_t a, std::uint8_t b) {
    // b - a is an int, so a falling channel gives a negative step. Viridis at t = 1/16 has at =
    // 0.5: red is 68 + 0.5 * 3 = 69.5, rounded to 70.
    return static_cast<std::uint8_t>(std::lround(a + f * (b - a)));
  };
  return {mix(anchors[i].r, anchors[i + 1].r), mix(anchors[i].g, anchors[i + 1].g),
          mix(anchors[i].b, anchors[i + 1].b)};
}

// viridis at t = 0, 1/8, ..., 1.
constexpr std::array<Rgb, 9> kViridis = {{{68, 1, 84},
                                          {71, 44, 122},
                                          {59, 81, 139},
                                          {44, 113, 142},
                                          {33, 144, 141},
                                          {39, 173, 129},
                                          {92, 200, 99},
                                          {170, 220, 50},
                                          {253, 231, 37}}};

// ColorBrewer RdBu, with pure white in the middle.
constexpr std::array<Rgb, 11> kRedWhiteBlue = {{{103, 0, 31},
                                                {178, 24, 43},
                                                {214, 96, 77},
                                                {244, 165, 130},
                                                {253, 219, 199},
                                                {255, 255, 255},
                                                {209, 229, 240},
                                                {146, 197, 222},
                                                {67, 147, 195},
                                                {33, 102, 172},
                                                {5, 48, 97}}};

}  // namespace

Rgb sequential(double t) { return interpolate(kViridis, t); }
Rgb diverging(double t) { return interpolate(kRedWhiteBlue, t); }

std::string hex(Rgb c) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "#000000";
  const std::uint8_t parts[] = {c.r, c.g, c.b};
  for (std::size_t i = 0; i < 3; ++i) {
    // High four bits first: 253 becomes "fd".
    s[1 + 2 * i] = kDigits[parts[i] >> 4];
    s[2 + 2 * i] = kDigits[parts[i] & 15];
  }
  return s;
}

}  // namespace csect::plot
