#include "control/run.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "control/write_section.hpp"
#include "model/read_model.hpp"
#include "path/gcp.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/free_reader.hpp"

namespace csect {

namespace {

void check_latitude(const FreeReader& in, real lat, const char* which) {
  if (!(lat >= -90.0f && lat <= 90.0f)) {
    fail(in.where(), std::string("the latitude of the ") + which + " endpoint, " +
                         shortest_text(lat) +
                         ", is outside -90..90 (each point is latitude, then longitude)");
  }
}

}  // namespace

void run(LineReader& control, bool prompt) {
  FreeReader in(control);

  if (prompt) std::fputs("model file: ", stderr);
  in.begin();
  const std::string qinf = in.read_text("the model file path");
  in.end();
  if (qinf.empty()) fail(control.where(), "the model file path is empty");

  std::unique_ptr<Model> model(new Model);  // default-initialised: see Model::vs
  read_model(qinf, *model);

  if (prompt) std::fputs("endpoints (lat1 lon1 lat2 lon2, degrees): ", stderr);
  in.begin();
  const real elat = in.read_real("the latitude of the first endpoint (degrees)");
  const real elon = in.read_real("the longitude of the first endpoint (degrees)");
  check_latitude(in, elat, "first");
  const real slat = in.read_real("the latitude of the second endpoint (degrees)");
  const real slon = in.read_real("the longitude of the second endpoint (degrees)");
  check_latitude(in, slat, "second");
  in.end();

  PathArray gclat{};
  PathArray gclon{};
  real rcal = 0;
  gcp(elat, elon, slat, slon, gclat, gclon, rcal);

  const auto i_arc = static_cast<std::int32_t>(rcal);
  const std::int32_t i_over = 1;
  std::int32_t itheta = starting_itheta(i_arc, i_over);
  write_section(*model, gclat, gclon, rcal, i_over, itheta);
}

}  // namespace csect
