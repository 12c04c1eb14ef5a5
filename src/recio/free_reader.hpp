#pragma once
// Free-form records: values separated by blanks, tabs, a comma or a line end.
// A statement starts at a new line, may continue over further lines, and its
// end skips whatever remains of the last line it read.

#include <cstdint>
#include <string>
#include <string_view>

#include "recio/line_reader.hpp"
#include "recio/real.hpp"

namespace csect {

class FreeReader {
public:
  explicit FreeReader(LineReader& lines) : lines_(lines) {}

  // Starts a statement: its first value comes from the next line.
  void begin();
  // Ends a statement: the rest of its last line is skipped.
  void end();

  // The next value of the statement, read as the type asked for. `what`
  // names the value for messages ("the layer count"). Input that ends first,
  // or a value of another form, is a Failure naming the source and line.
  real read_real(std::string_view what);
  std::int32_t read_int(std::string_view what);
  // A character value: unquoted it ends at a blank, tab or comma; in single or
  // double quotes it may hold blanks and commas, and a doubled quote stands
  // for one quote.
  std::string read_text(std::string_view what);

  // "standard input, line 2": the line the last value came from.
  std::string where() const { return lines_.where(); }
  // The line the last value came from (or failed to), as read.
  std::string_view line() const { return line_; }

private:
  // Moves to the first character of the next value; reads lines as needed.
  void seek_value(std::string_view what);
  std::string_view take_token(std::string_view what);
  [[noreturn]] void too_long(std::string_view what) const;

  LineReader& lines_;
  std::string_view line_;
  std::size_t pos_ = 0;
  bool have_line_ = false;
  bool after_comma_ = false;
};

}  // namespace csect
