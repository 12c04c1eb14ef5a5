#pragma once

#include <cstdint>

#include "recio/line_reader.hpp"
#include "recio/real.hpp"

namespace csect {

// The starting polar-angle index for an arc of i_arc whole degrees: one above
// the index of the first walked entry, so that the walk is centred on 90
// (on 89.5 for an odd i_arc).
constexpr std::int32_t starting_itheta(std::int32_t i_arc, std::int32_t i_over) {
  return i_arc / 2 + i_over + 91;
}

// The whole run: control record 1 (the model path) from `control`, the model,
// control record 2 (the endpoints), the path, and the two output files in the
// working directory. `prompt` asks for each record on standard error, for a
// person at a terminal. Every way to fail is a Failure.
void run(LineReader& control, bool prompt);

}  // namespace csect
