#pragma once

#include <functional>
#include <optional>
#include <string>

#include "control/control_input.hpp"
#include "model/sampler.hpp"

namespace csect {

// The sampling a model gets when --interp is not given: its own 5-degree
// nodes for a text model, as csect has always cut it; a smooth blend on a
// netCDF model's finer grid, as GMT's grdtrack does, where nearest nodes
// would draw a dipping slab as a staircase.
inline constexpr Interp kTextModelInterp = Interp::nearest;
inline constexpr Interp kNetcdfModelInterp = Interp::bilinear;

// What the command line asks of a run, as one value.
struct RunOptions {
  std::optional<Interp> interp;     ///< how the profile under each walked point is sampled, when given
  std::string output_dir = ".";     ///< where csect.rtv and AA.xy (and their temporaries) go
  // Given the model path (control record 1), takes the run elsewhere and
  // returns true, or returns false for csect's own text-model run. Asked
  // before the text run when `hand_over_first` or the model is a regular
  // file with a netCDF signature (a look at its first bytes), and always
  // once the text reader has failed.
  std::function<bool(const std::string& model, ControlSource& control)> hand_over;
  bool hand_over_first = false;
};

// The whole run: control record 1 (the model path) from `control`, the model,
// control record 2 (the endpoints), the path, its walk, and the two output
// files. Every way to fail is a Failure.
void run(const RunOptions& options, ControlSource& control);

}  // namespace csect
