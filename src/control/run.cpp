#include "control/run.hpp"

#include <memory>

#include "control/write_section.hpp"
#include "model/read_model.hpp"
#include "path/gcp.hpp"
#include "path/walk.hpp"

namespace csect {

void run(const RunOptions& options, ControlSource& control) {
  const std::string qinf = control.model_path();

  std::unique_ptr<Model> model(new Model);  // default-initialised: see Model::vs
  read_model(qinf, *model);

  const Endpoints e = control.endpoints();
  PathArray gclat{};
  PathArray gclon{};
  real rcal = 0;
  gcp(e.elat, e.elon, e.slat, e.slon, gclat, gclon, rcal);

  const Walk walk = make_walk(gclat, gclon, rcal);
  const Sampler sampler(*model, options.interp);
  write_section(*model, walk, sampler, options.output_dir);
}

}  // namespace csect
