#pragma once
// Colour tables as GMT keeps them (CPT files): z-slices, each from a colour
// at z0 to a colour at z1 (the same colour: a discrete slice), the colours
// below the first slice (B), above the last (F) and of no data (N), and a
// hinge, the z that stays at 0 when the table is stretched over a range
// about 0. The built-in maps are tables of the same kind.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/colormap.hpp"

namespace csect::plot {

class ColourTable {
public:
  struct Slice {
    double z0 = 0, z1 = 0;                 ///< z0 < z1
    std::array<double, 3> c0{}, c1{};      ///< r g b (0-255), or h s v when interpolated in HSV
  };

  ColourTable() = default;
  ColourTable(std::vector<Slice> slices, bool hsv) : slices_(std::move(slices)), hsv_(hsv) {}

  const std::vector<Slice>& slices() const { return slices_; }
  bool interpolates_in_hsv() const { return hsv_; }
  double lo() const { return slices_.front().z0; }
  double hi() const { return slices_.back().z1; }

  // The colour of z: within the table its slice's (z0 <= z < z1; the last
  // slice holds hi too), linear between the slice's ends; below lo the B
  // colour (else the first), above hi the F colour (else the last), or for
  // a cyclic table the colour a whole number of turns away. NaN and the
  // infinities take the first colour: the picture draws no data apart.
  Rgb at(double z) const;

  std::optional<Rgb> below, above, no_data;  ///< B, F and N
  std::optional<double> hinge;               ///< HINGE = z, or SOFT_HINGE at 0
  bool soft_hinge = false;                   ///< a soft hinge holds only where asked for
  bool cyclic = false;                       ///< # CYCLIC: z beyond either end wraps round (phases, azimuths)

  // The same colours over [lo, hi] (lo < hi), z scaled linearly; with
  // `at_hinge`, a table with a hinge and a range about 0 (lo < 0 < hi) is
  // scaled in two pieces, the hinge going to 0.
  ColourTable stretched(double lo, double hi, bool at_hinge) const;
  // The colours in the opposite order over the same z (GMT's makecpt -I):
  // B and F swap, the hinge is mirrored.
  ColourTable reversed() const;

private:
  std::vector<Slice> slices_;
  bool hsv_ = false;
};

// A CPT file's text: `name` is how messages call it; an error is a Failure
// naming the file, the line and the text found.
ColourTable parse_cpt(std::string_view text, const std::string& name);
ColourTable read_cpt_file(const std::string& path);

// The built-in colour maps, for --cmap and the explorer page.
struct ColourMapInfo {
  std::string_view name;
  std::string_view description;
  bool diverging;  ///< made to be centred on 0 (its middle is the hinge)
};
const std::vector<ColourMapInfo>& builtin_colour_maps();
// "rdbu", "roma", ..., and NAME-r reversed; empty when `name` is none of them.
std::optional<ColourTable> builtin_colour_map(std::string_view name);
// The defaults: perturbations on rdbu, absolute values on roma.
inline constexpr std::string_view kPerturbationMap = "rdbu";
inline constexpr std::string_view kAbsoluteMap = "roma";

// --cmap's value: a built-in name (NAME-r reversed), else a CPT file.
// `is_file` says which it was.
ColourTable colour_map(const std::string& name_or_path, bool& is_file);

// A colour as CPT files write one: r/g/b, h-s-v, c/m/y/k, a grey level,
// #rrggbb or a colour name. False (with `why`) when it is none of these.
bool parse_cpt_colour(std::string_view text, Rgb& out, std::string& why);

}  // namespace csect::plot
