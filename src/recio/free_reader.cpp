#include "recio/free_reader.hpp"

#include "recio/failure.hpp"
#include "recio/number.hpp"

namespace csect {

namespace {

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }
bool is_separator(char ch) { return is_blank(ch) || ch == ','; }

std::string expected(std::string_view what, std::string_view form) {
  return "expected " + std::string(what) + " (" + std::string(form) + ")";
}

}  // namespace

void FreeReader::begin() {
  have_line_ = false;
  after_comma_ = true;  // a comma before the first value would stand for an empty one
}

void FreeReader::end() {
  have_line_ = false;
}

void FreeReader::seek_value(std::string_view what) {
  for (;;) {
    if (!have_line_) {
      if (!lines_.next(line_)) {
        fail(lines_.name(), "input ends after line " + std::to_string(lines_.line_number()) +
                                "; expected " + std::string(what));
      }
      have_line_ = true;
      pos_ = 0;
    }
    while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    if (pos_ == line_.size()) {
      if (lines_.line_cut()) too_long(what);  // the value may lie in the part not kept
      have_line_ = false;  // a line end separates like a blank
      continue;
    }
    if (line_[pos_] != ',') return;
    // Two commas with nothing between them (or a comma first) would be an
    // empty value, which would silently keep whatever the variable held.
    if (after_comma_) {
      fail(lines_.where(), "empty value before a comma; expected " + std::string(what));
    }
    after_comma_ = true;
    ++pos_;
  }
}

void FreeReader::too_long(std::string_view what) const {
  fail(lines_.where(),
       quoted(line_, true) + " is too long a line; expected " + std::string(what));
}

std::string_view FreeReader::take_token(std::string_view what) {
  const std::size_t first = pos_;
  while (pos_ < line_.size() && !is_separator(line_[pos_])) ++pos_;
  // A value that runs to the end of the kept part of a cut line may go on
  // beyond it: never read the start of it as the whole.
  if (pos_ == line_.size() && lines_.line_cut()) too_long(what);
  after_comma_ = false;
  return line_.substr(first, pos_ - first);
}

real FreeReader::read_real(std::string_view what) {
  seek_value(what);
  const std::string_view token = take_token(what);
  real value = 0;
  switch (parse_free_real(token, value)) {
    case NumberStatus::ok:
      return value;
    case NumberStatus::out_of_range:
      fail(lines_.where(), quoted(token) + " is beyond single precision; " +
                               expected(what, "a real number"));
    case NumberStatus::malformed:
      break;
  }
  fail(lines_.where(), quoted(token) + " is not a number; " + expected(what, "a real number"));
}

std::int32_t FreeReader::read_int(std::string_view what) {
  seek_value(what);
  const std::string_view token = take_token(what);
  std::int32_t value = 0;
  switch (parse_free_int(token, value)) {
    case NumberStatus::ok:
      return value;
    case NumberStatus::out_of_range:
      fail(lines_.where(), quoted(token) + " is too large; " + expected(what, "an integer"));
    case NumberStatus::malformed:
      break;
  }
  fail(lines_.where(), quoted(token) + " is not an integer; " + expected(what, "an integer"));
}

std::string FreeReader::read_text(std::string_view what) {
  seek_value(what);
  const char quote = line_[pos_];
  if (quote != '\'' && quote != '"') return std::string(take_token(what));
  std::string text;
  for (++pos_;; ++pos_) {
    if (pos_ == line_.size()) {
      if (lines_.line_cut()) too_long(what);
      fail(lines_.where(), "no closing " + std::string(1, quote) + " for " + std::string(what));
    }
    if (line_[pos_] != quote) {
      text += line_[pos_];
    } else if (pos_ + 1 == line_.size() && lines_.line_cut()) {
      too_long(what);  // a doubled quote, or text, may follow in the part not kept
    } else if (pos_ + 1 < line_.size() && line_[pos_ + 1] == quote) {
      text += quote;
      ++pos_;
    } else {
      break;
    }
  }
  ++pos_;
  if (pos_ < line_.size() && !is_separator(line_[pos_])) {
    fail(lines_.where(), "unexpected text " + quoted(line_.substr(pos_), lines_.line_cut()) +
                             " after the closing " + std::string(1, quote) + " of " +
                             std::string(what));
  }
  after_comma_ = false;
  return text;
}

}  // namespace csect
