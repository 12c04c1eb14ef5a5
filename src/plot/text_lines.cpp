#include "plot/text_lines.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "recio/failure.hpp"

namespace csect::plot {

namespace {
constexpr std::size_t kBufferBytes = 16 * 1024;  // holds the longest line allowed and more
constexpr std::size_t kShownBytes = 24;          // of an overlong line, in its message
}  // namespace

TextLines::TextLines(int fd, std::string name, std::size_t max_bytes, std::string expected)
    : fd_(fd),
      name_(std::move(name)),
      max_bytes_(max_bytes),
      expected_(std::move(expected)),
      buffer_(new char[kBufferBytes]) {}

std::string TextLines::where() const { return name_ + ", line " + std::to_string(line_number_); }

bool TextLines::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + end_, kBufferBytes - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      fail(name_, "cannot read after line " + std::to_string(line_number_) + ": " + std::strerror(errno));
    }
  }
}

void TextLines::too_long(std::string_view start) {
  ++line_number_;
  fail(where(), quoted(start.substr(0, kShownBytes)) + "... is the start of a line longer than " +
                    std::to_string(max_bytes_) + " bytes; expected " + expected_);
}

bool TextLines::next(std::string_view& line) {
  // A line may end in "\r\n": one byte more than the longest line is kept.
  const std::size_t limit = max_bytes_ + 1;
  std::size_t scanned = begin_;
  for (;;) {
    const auto* nl = static_cast<const char*>(std::memchr(buffer_.get() + scanned, '\n', end_ - scanned));
    if (nl != nullptr && static_cast<std::size_t>(nl - buffer_.get()) - begin_ <= limit) {
      const auto at = static_cast<std::size_t>(nl - buffer_.get());
      line = std::string_view(buffer_.get() + begin_, at - begin_);
      begin_ = at + 1;
      break;
    }
    if (end_ - begin_ > limit) too_long(std::string_view(buffer_.get() + begin_, end_ - begin_));
    scanned = end_ - begin_;  // where fill() will have moved the unscanned part
    if (!fill()) {
      if (begin_ == end_) return false;
      line = std::string_view(buffer_.get() + begin_, end_ - begin_);  // the last line, without a line end
      begin_ = end_;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > max_bytes_) too_long(line);
  ++line_number_;
  return true;
}

}  // namespace csect::plot
