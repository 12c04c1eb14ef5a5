#pragma once
// A model as the comparisons read it: a text model (csect's 5-degree file)
// or a gridded netCDF model, either sampled bilinearly at planned surface
// points, one depth at a time (linear between the two levels around it), and
// what its values are: absolute, percent deviations, or fractions.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/grid_sampler.hpp"

namespace csect::compare {

enum class ValueKind {
  absolute,  ///< a velocity, a density: compared as percent deviations from the layer's mean
  percent,   ///< perturbations in percent
  fraction,  ///< perturbations as fractions (dlnV): times 100 is percent
};

// --values absolute|percent|fraction.
std::optional<ValueKind> value_kind_from_name(std::string_view name);
const char* value_kind_name(ValueKind kind);

// What a units attribute says: "%", "percent" and "percent_deviation" are
// percent; units that leave it open (none, "1", "fraction", "dimensionless")
// say nothing, since only the file's documentation tells a dlnV fraction from
// a value without units; any other units are of an absolute quantity.
std::optional<ValueKind> value_kind_from_units(std::string_view units);

struct ReadOptions {
  std::string variable;               ///< --var; empty: the file's only data variable
  bool variable_is_own = false;       ///< given for this model alone (a text model refuses it)
  double scale = 1;                   ///< --scale: every value multiplied as read
  std::optional<ValueKind> values;    ///< --values: for models whose units do not say
};

class ModelInput {
public:
  virtual ~ModelInput() = default;

  // "model.nc, variable \"dvs\"" or "model.txt": how messages name it.
  virtual std::string where() const = 0;
  // "model.nc dvs": how a table or figure names it.
  virtual std::string label() const = 0;
  virtual const std::string& units() const = 0;
  // The depths of its levels, km, in file order.
  virtual const std::vector<double>& levels_km() const = 0;
  // The points later samples are taken at.
  virtual void plan(const std::vector<SurfacePoint>& points) = 0;
  // out[p] for each planned point: the value of file level k, NaN where the
  // model has none (a missing value, beyond a regional grid).
  virtual void level(std::size_t k, float* out) = 0;

  ValueKind kind = ValueKind::absolute;

  // Whether depth_km lies within the levels.
  bool reaches(double depth_km) const;
  // The shallowest and deepest level, for messages.
  std::string depth_span() const;
  // out[p] at depth_km, linear between the levels around it; a Failure
  // names the model, the depth and `option` ("--depth") when it lies
  // outside the levels.
  void sample(double depth_km, const std::string& option, std::vector<float>& out);

protected:
  std::size_t planned_ = 0;  ///< points planned
};

// Opens the model at `path`: netCDF when its first bytes say so, a csect
// text model otherwise. A Failure names the file and what is wrong,
// including units that do not say what the values are when --values is not
// given.
std::unique_ptr<ModelInput> open_model(const std::string& path, const ReadOptions& options);

}  // namespace csect::compare
