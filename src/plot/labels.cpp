/*
 * Turns numbers into the text a figure shows. fixed rounds to a set number of decimals and trimmed
 * strips the zeros from its result; lat_text and lon_text add a degree sign and a hemisphere
 * letter to either form, and place joins the two. The letter is judged from the rounded text, not
 * the value, so a latitude printed as 0 carries none.
 */
#include "plot/labels.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "recio/float_charconv.hpp"

namespace csect::plot {

double wrap180(double lon) {
  // fmod keeps the sign of `lon` and lands within (-360, 360), so one shift is enough: 190 becomes
  // -170, -190 becomes 170, and 180 becomes -180.
  double l = std::fmod(lon, 360.0);
  if (l >= 180) l -= 360;
  if (l < -180) l += 360;
  return l;
}

std::string fixed(double v, int decimals) {
  char buf[64];
#if CSECT_STD_FLOAT_CHARCONV
  const auto r = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : v, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
#else
  // Without std::to_chars for double (the browser build): printf's digits,
  // the same (both round the exact binary value, ties to even).
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v == 0 ? 0.0 : v);
  return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
#endif
}

std::string trimmed(double v, int decimals) {
  std::string t = fixed(v, decimals);
  // Without a point the zeros are digits of the number: "20" must stay "20".
  if (t.find('.') != std::string::npos) {
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') t.pop_back();
  }
  // fixed clears the sign of an exact zero only; -0.001 at two decimals arrives as "-0.00" and is
  // stripped to "-0".
  if (t == "-0") t = "0";
  return t;
}

std::string lat_text(double lat, int decimals, bool trim) {
  const std::string n = trim ? trimmed(std::fabs(lat), decimals) : fixed(std::fabs(lat), decimals);
  const bool zero = n.find_first_not_of("0.") == std::string::npos;
  return n + "\u00b0" + (zero ? "" : lat > 0 ? "N" : "S");
}

std::string lon_text(double lon, int decimals, bool trim) {
  double l = wrap180(lon);
  if (l == -180) l = 180;
  const std::string n = trim ? trimmed(std::fabs(l), decimals) : fixed(std::fabs(l), decimals);
  const bool zero = n.find_first_not_of("0.") == std::string::npos;
  return n + "\u00b0" + (zero || n == "180" ? (n == "180" ? "E" : "") : l > 0 ? "E" : "W");
}

std::string place(const LonLat& p) { return lat_text(p.lat, 2, true) + " " + lon_text(p.lon, 2, true); }

std::string tick_text(double v) {
  char buf[64];
#if CSECT_STD_FLOAT_CHARCONV
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v) < 1e-12 ? 0.0 : v, std::chars_format::general, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
#else
  // printf's "%.6g", which std::to_chars's general form with a precision is defined as.
  const int n = std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
  return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
#endif
}

}  // namespace csect::plot
