/*
 * Turns the two control records into a checked model path and four endpoint coordinates, taken
 * from a line source or from five command-line words. Both routes end in the same path, latitude
 * and longitude checks, which fail with the line or argument named, so a caller receives only
 * values that passed. For a line source the order of calls matters: model_path() consumes its
 * record first, and endpoints() reads on from there. endpoints_at_hand() tries the same reading
 * early and turns a Failure into nothing, which leaves the message to a later endpoints() call.
 */
#include "control/control_input.hpp"

#include <cstdio>
#include <string_view>

#include "path/gcp.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/free_reader.hpp"
#include "recio/number.hpp"

namespace csect {

namespace {

constexpr const char* kPathWhat = "the model file path";
// Indexed by position in the record, so entry i describes the argument kNames[i + 1].
constexpr std::array<const char*, 4> kCoordinateWhat = {
    "the latitude of the first endpoint (degrees)", "the longitude of the first endpoint (degrees)",
    "the latitude of the second endpoint (degrees)", "the longitude of the second endpoint (degrees)"};

void check_path(const std::string& where, const std::string& path) {
  if (path.empty()) fail(where, "the model file path is empty");
  // The system would open the path only up to the NUL: another file.
  if (path.find('\0') != std::string::npos) {
    fail(where, "the model file path " + quoted(path) + " holds a NUL byte");
  }
}

void check_latitude(const std::string& where, real lat, const char* which) {
  // The range is tested positively and then negated so that a NaN, for which both comparisons are
  // false, is refused as well. Exactly -90 and 90 pass.
  if (!(lat >= -90.0f && lat <= 90.0f)) {
    fail(where, std::string("the latitude of the ") + which + " endpoint, " + shortest_text(lat) +
                    ", is outside -90..90 (each point is latitude, then longitude)");
  }
}

void check_longitude(const std::string& where, real lon, const char* which) {
  if (!longitude_convertible(lon)) {
    fail(where, std::string("the longitude of the ") + which + " endpoint, " + shortest_text(lon) +
                    ", is too large to be turned into radians (at most " +
                    shortest_text(kMaxLongitude) + " in magnitude)");
  }
}

// Control record 2 from `lines`.
Endpoints read_endpoints(LineReader& lines) {
  FreeReader in(lines);
  Endpoints e;
  in.begin();
  e.elat = in.read_real(kCoordinateWhat[0]);
  // Each value is checked before the next one is read, while in.where() still belongs to it.
  check_latitude(in.where(), e.elat, "first");
  e.elon = in.read_real(kCoordinateWhat[1]);
  check_longitude(in.where(), e.elon, "first");
  e.slat = in.read_real(kCoordinateWhat[2]);
  check_latitude(in.where(), e.slat, "second");
  e.slon = in.read_real(kCoordinateWhat[3]);
  check_longitude(in.where(), e.slon, "second");
  in.end();
  return e;
}

}  // namespace

std::string LineControl::model_path() {
  FreeReader in(lines_);
  if (prompt_) std::fputs("model file: ", stderr);
  in.begin();
  std::string qinf = in.read_text(kPathWhat);
  in.end();
  check_path(lines_.where(), qinf);
  return qinf;
}

Endpoints LineControl::endpoints() {
  if (prompt_) std::fputs("endpoints (lat1 lon1 lat2 lon2, degrees): ", stderr);
  return read_endpoints(lines_);
}

std::optional<Endpoints> LineControl::endpoints_at_hand() {
  // At a terminal the record is asked for, after the model has loaded.
  if (prompt_) return std::nullopt;
  // The same reading of the same bytes, over the whole lines at hand: a line
  // still arriving could go on ("0 0 0 18" then "0"), and a record that runs
  // past them ends early here and is left to endpoints().
  std::string_view whole = lines_.at_hand();
  // Without a newline rfind gives npos, and npos + 1 wraps to 0, so the view becomes empty. "0 0 0
  // 18\n5" is cut after its ninth character.
  whole = whole.substr(0, whole.rfind('\n') + 1);  // nothing without a line end
  if (whole.empty()) return std::nullopt;
  // A second reader over the same bytes, so that lines_ itself does not move.
  LineReader ahead(whole, lines_.name());
  try {
    return read_endpoints(ahead);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::string ArgumentControl::model_path() {
  check_path(std::string("argument ") + kNames[0], args_[0]);
  return args_[0];
}

Endpoints ArgumentControl::endpoints() {
  std::array<real, 4> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string where = std::string("argument ") + kNames[i + 1];
    const std::string_view token = args_[i + 1];
    switch (parse_free_real(token, v[i])) {
      case NumberStatus::ok:
        break;
      case NumberStatus::out_of_range:
        fail(where, quoted(token) + " is beyond single precision; expected " +
                        kCoordinateWhat[i] + " (a real number)");
      case NumberStatus::malformed:
        fail(where, quoted(token) + " is not a number; expected " + kCoordinateWhat[i] +
                        " (a real number)");
    }
    const char* which = i < 2 ? "first" : "second";
    // Even positions are latitudes: i = 2 is LAT2, of the second endpoint.
    if (i % 2 == 0) {
      check_latitude(where, v[i], which);
    } else {
      check_longitude(where, v[i], which);
    }
  }
  // Relies on the order in which Endpoints declares its fields: elat, elon, slat, slon.
  return {v[0], v[1], v[2], v[3]};
}

std::optional<Endpoints> ArgumentControl::endpoints_at_hand() {
  try {
    return endpoints();
  } catch (const Failure&) {
    return std::nullopt;
  }
}

}  // namespace csect
