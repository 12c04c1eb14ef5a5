#pragma once
// What a perturbation is measured against: for each layer of the section, a
// reference value, and the words the colour bar's caption uses for it.

#include <string>
#include <vector>

#include "model/model.hpp"
#include "plot/section_files.hpp"

namespace csect::plot {

struct Reference {
  std::vector<double> value;  ///< per layer of the section
  std::string description;    ///< "each layer's global mean in model.txt (area-weighted)"
};

// Each layer's mean over the whole sphere, every node weighted by the area it
// stands for: a 5 x 5 degree cell, whose area goes as the cosine of its
// latitude, and each pole row's nodes share the polar cap.
std::vector<double> global_layer_means(const Model& model);

// The reference of --model: the model's global layer means, for a section
// cut from that model (as many layers, at the same depths).
Reference model_reference(const Model& model, const Section& s, const std::string& model_path,
                          const std::string& section_path);

// A 1-D profile: "depth_km value" lines, depths in increasing order (a depth
// given twice is a discontinuity: the second value holds from it down).
struct ProfilePoint {
  double depth_km = 0, value = 0;
};
std::vector<ProfilePoint> read_profile(const std::string& path);

// The profile at a depth, linear between its points; false outside its range.
bool profile_at(const std::vector<ProfilePoint>& profile, double depth_km, double& value);

// The reference of --reference: the profile at each layer's depth.
Reference profile_reference(const std::vector<ProfilePoint>& profile, const Section& s,
                            const std::string& profile_path);

// With neither: each layer's mean along the section.
Reference section_reference(const Section& s);

// 100 (v - ref) / |ref| per group and layer; a reference of 0 is an error
// naming the layer.
std::vector<std::vector<double>> deviations(const Section& s, const Reference& ref);

}  // namespace csect::plot
