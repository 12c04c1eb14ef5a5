#pragma once
// The two control records: the model file path, then the endpoints. They come
// from standard input (two free-form records) or, for scripts, from the
// command line (MODEL LAT1 LON1 LAT2 LON2); both are checked alike and their
// messages name the line or the argument that a value came from.

#include <array>
#include <optional>
#include <string>

#include "path/endpoints.hpp"
#include "recio/line_reader.hpp"
#include "recio/real.hpp"

namespace csect {

class ControlSource {
public:
  virtual ~ControlSource() = default;
  // Control record 1: the model file path, not empty and without a NUL byte.
  virtual std::string model_path() = 0;
  // Control record 2, read only after the model has loaded: latitudes in
  // -90..90, longitudes small enough to be turned into radians.
  virtual Endpoints endpoints() = 0;
  // Control record 2 as endpoints() will give it, if it is already at hand
  // and good: taken from what has been read already, without reading,
  // prompting or consuming anything. Nothing when it is not all there yet,
  // or when endpoints() would fail.
  virtual std::optional<Endpoints> endpoints_at_hand() = 0;
};

// The records from standard input (or any line source). `prompt` asks for
// each record on standard error, for a person at a terminal.
class LineControl : public ControlSource {
public:
  LineControl(LineReader& lines, bool prompt) : lines_(lines), prompt_(prompt) {}
  std::string model_path() override;
  Endpoints endpoints() override;
  std::optional<Endpoints> endpoints_at_hand() override;

private:
  LineReader& lines_;
  bool prompt_;
};

// The records from the command line: MODEL LAT1 LON1 LAT2 LON2.
class ArgumentControl : public ControlSource {
public:
  static constexpr std::array<const char*, 5> kNames = {"MODEL", "LAT1", "LON1", "LAT2", "LON2"};
  explicit ArgumentControl(std::array<std::string, 5> args) : args_(std::move(args)) {}
  std::string model_path() override;
  Endpoints endpoints() override;
  std::optional<Endpoints> endpoints_at_hand() override;

private:
  std::array<std::string, 5> args_;
};

}  // namespace csect
