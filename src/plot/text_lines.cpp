/*
 * Hands out lines from a LineReader and turns one over the byte limit into a Failure that shows
 * its start and what was expected.
 */
#include "plot/text_lines.hpp"

#include "recio/failure.hpp"

namespace csect::plot {

namespace {
constexpr std::size_t kShownBytes = 24;  // of an overlong line, in its message
}  // namespace

TextLines::TextLines(int fd, std::string name, std::size_t max_bytes, std::string expected)
    : lines_(fd, std::move(name)), max_bytes_(max_bytes), expected_(std::move(expected)) {}

void TextLines::too_long(std::string_view start) const {
  fail(where(), quoted(start.substr(0, kShownBytes)) + "... is the start of a line longer than " +
                    std::to_string(max_bytes_) + " bytes; expected " + expected_);
}

bool TextLines::next(std::string_view& line) {
  if (!lines_.next(line)) return false;
  // A line of exactly max_bytes_ passes. too_long throws, so the caller never receives a cut line.
  if (lines_.line_cut() || line.size() > max_bytes_) too_long(line);
  return true;
}

}  // namespace csect::plot
