#pragma once
// Lines of the small text files csect-plot reads, each at most a fixed number
// of bytes: a longer line is an error that shows its start. The lines come
// from csect's own bounded reader, so that a file without line ends (a stray
// binary, /dev/zero) costs one small buffer rather than memory without bound.
// Every line csect-plot reads is short: a section line is 20 columns, a
// track, profile, polyline or event line a few numbers.

#include <cstddef>
#include <string>
#include <string_view>

#include "recio/line_reader.hpp"

namespace csect::plot {

class TextLines {
public:
  // Reads `fd`, which the caller owns; `name` is how messages call the file.
  // `expected` says what a line should be ("a section line of 20 columns").
  TextLines(int fd, std::string name, std::size_t max_bytes, std::string expected);

  // The next line without its line end (nor a trailing carriage return);
  // false at the end of the file. A read error or an overlong line is a Failure.
  bool next(std::string_view& line);

  long line_number() const { return lines_.line_number(); }
  // "csect.rtv, line 12": the place of the last line returned.
  std::string where() const { return lines_.where(); }

private:
  [[noreturn]] void too_long(std::string_view start) const;

  LineReader lines_;
  std::size_t max_bytes_;
  std::string expected_;
};

}  // namespace csect::plot
