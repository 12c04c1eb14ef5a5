#pragma once
// The model profile under a surface point, by the sampling method chosen once
// from the command line: the nearest node (each coordinate rounded to a
// multiple of 5 degrees on its own) or the bilinear blend of the four nodes of
// the grid cell around the point.

#include <optional>
#include <string>
#include <string_view>

#include "model/kept_nodes.hpp"
#include "model/model.hpp"

namespace csect {

enum class Interp {
  nearest,   ///< the nearest node's profile, as the section has always been cut
  bilinear,  ///< the blend of the 5 x 5 degree cell's four corner nodes
};

inline constexpr const char* kInterpNames = "nearest, bilinear";

// The method of that name, if there is one.
std::optional<Interp> interp_from_name(std::string_view name);
const char* interp_name(Interp method);

struct Walk;

class Sampler {
public:
  // Samples `model`, which must outlive the sampler: the whole grid, or the
  // nodes kept for a walk (see keep_nodes).
  Sampler(const Model& model, Interp method) : layers_(model), grid_(&model.vs), method_(method) {}
  Sampler(const ModelAtNodes& model, Interp method)
      : layers_(model), kept_(&model.nodes), method_(method) {}

  // Keeps in `nodes` every node whose profile sampling the points of `walk`
  // by `method` reads. A point with no place in the grid is a Failure, as
  // profile() would find.
  static void keep_nodes(const Walk& walk, Interp method, KeptNodes& nodes);

  // Fills res[0..ndep) with the profile under (lat, lon) and changes nothing
  // else. The longitude is first brought into [0, 360); a latitude outside
  // -90..90 or a coordinate that is not finite has no place in the grid and is
  // a Failure (a bug in the caller).
  void profile(real lat, real lon, Profile& res) const;

  // How a message names the sample at (lat, lon): the point and the method,
  // and for the nearest node also the node ("the point 37.3 N 142.6 E (nearest
  // node 35 N 145 E)").
  std::string describe(real lat, real lon) const;

private:
  const ModelLayers& layers_;
  const Grid* grid_ = nullptr;       // one of these two
  const KeptNodes* kept_ = nullptr;
  Interp method_;
};

}  // namespace csect
