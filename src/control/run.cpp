#include "control/run.hpp"

#include <memory>

#include "control/write_section.hpp"
#include "model/kept_nodes.hpp"
#include "model/read_model.hpp"
#include "path/gcp.hpp"
#include "path/walk.hpp"
#include "recio/companion.hpp"
#include "recio/failure.hpp"

namespace csect {

namespace {

Walk walk_between(const Endpoints& e) {
  PathArray gclat{};
  PathArray gclon{};
  real rcal = 0;
  gcp(e.elat, e.elon, e.slat, e.slon, gclat, gclon, rcal);
  return make_walk(gclat, gclon, rcal);
}

// When control record 2 is already at hand (both records came in the first
// read of standard input, as they do from a file, a pipe or a here-document,
// or they are arguments), the walk is known before the model is read, and the
// model keeps only the profiles of the nodes the walk samples: the whole
// grid's 533 kB of fresh memory costs a fifth of a 50-layer run. Nothing more
// is read of the control input for it, so the run looks the same from
// outside. Should the record or its path fail, the run goes the ordinary way
// instead, which fails at the same point, with the same message, as always.
bool run_walk_first(const RunOptions& options, ControlSource& control, const std::string& qinf) {
  const std::optional<Endpoints> e = control.endpoints_at_hand();
  if (!e) return false;
  auto model = std::make_unique<ModelAtNodes>();
  Walk walk;
  try {
    walk = walk_between(*e);
    Sampler::keep_nodes(walk, options.interp.value_or(kTextModelInterp), model->nodes);
  } catch (const Failure&) {
    return false;
  }
  read_model(qinf, *model);
  write_section(*model, walk, Sampler(*model, options.interp.value_or(kTextModelInterp)), options.output_dir);
  return true;
}

}  // namespace

void run(const RunOptions& options, ControlSource& control) {
  const std::string qinf = control.model_path();
  // A netCDF model is known by its first bytes before the text reader
  // fails on them: the failure would cost more than the run (a static
  // program's first exception sorts its unwind tables, 6 million
  // instructions).
  if (options.hand_over && (options.hand_over_first || regular_netcdf_file(qinf)) && options.hand_over(qinf, control)) {
    return;
  }
  try {
    if (run_walk_first(options, control, qinf)) return;

    std::unique_ptr<Model> model(new Model);  // default-initialised: see Model::vs
    read_model(qinf, *model);

    const Walk walk = walk_between(control.endpoints());
    const Sampler sampler(*model, options.interp.value_or(kTextModelInterp));
    write_section(*model, walk, sampler, options.output_dir);
  } catch (const Failure&) {
    // Control record 2 is still unread when the model fails, as a netCDF
    // model does on its first line; a run that failed later is handed over
    // only if its model is netCDF after all, which it cannot be.
    if (options.hand_over && options.hand_over(qinf, control)) return;
    throw;
  }
}

}  // namespace csect
