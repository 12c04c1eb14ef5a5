#pragma once
// csect-make-model's generator, for the program and for the explorer page,
// which makes its bundled example with it (compiled with
// -DCSECT_MAKE_MODEL_NO_MAIN, without the program's main).

#include <cstddef>
#include <cstdio>
#include <vector>

#include "plot/earth_models.hpp"

// Writes the synthetic model of `layers` layers (1 to 50) spaced from 0 to
// `max_depth` km to `out`, on `prem` (read_prem of data/prem.txt), as
// csect-make-model does: the velocities, or with `perturbation` the percent
// anomalies alone. Write errors are the caller's to check on `out`.
void write_model(std::FILE* out, int layers, double max_depth, bool perturbation,
                 const std::vector<csect::plot::PremRegion>& prem);

// The depths of `layers` layers (1 to 50) evenly spaced from 0 to
// `max_depth` km, each rounded to a whole km, as write_model places them.
std::vector<double> layer_depths(int layers, double max_depth);

// The synthetic model's anomalies on a grid of nodes, the same function of
// position whatever the grid: latitudes and longitudes in degrees (a
// longitude west of 0 is taken as 360 east of it).
class SyntheticGrid {
public:
  SyntheticGrid(std::vector<double> lat_deg, std::vector<double> lon_deg);
  std::size_t size() const { return lat_.size() * lon_east_.size(); }
  // The relative velocity anomaly (0.01 is 1 %) of every node at `depth_km`,
  // out[iy * nlon + ix]; the velocity is PREM's Vs there times 1 + anomaly.
  void anomalies(double depth_km, std::vector<double>& out) const;

private:
  std::vector<double> lat_, lon_east_;
  std::vector<double> upper_, lower_;  // the two smooth fields at each node
};
