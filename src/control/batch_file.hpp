#pragma once
// The sections of a batch (csect --batch FILE): one a line, "LAT1 LON1 LAT2
// LON2 NAME", blanks or tabs between the fields, '#' starting a comment,
// blank lines skipped. Each section is written to NAME.nc.

#include <string>
#include <vector>

#include "control/control_input.hpp"

namespace csect {

struct BatchSection {
  Endpoints ends;
  std::string name;                     ///< the file name without ".nc"
  long line = 0;                        ///< where it was given, for messages
};

// Reads the batch file at `path`. A Failure names the file, the line and
// the field: a line without five fields, a coordinate that is not a number
// or lies outside -90..90 (latitude) or -360..360 (longitude), a NAME that is
// not a plain file name (empty, ".", "..", holding a '/' or a control
// character: a batch file must not steer where files go), a NAME given
// twice, or a file without any section.
std::vector<BatchSection> read_batch_file(const std::string& path);

}  // namespace csect
