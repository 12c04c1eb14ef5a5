#include "recio/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "recio/failure.hpp"

namespace csect {

namespace {
constexpr std::size_t kChunk = 64 * 1024;  // a few hundred model lines per read
}

LineReader::LineReader(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), buffer_(new char[kChunk]), capacity_(kChunk) {}

std::string LineReader::where() const {
  return name_ + ", line " + std::to_string(line_number_);
}

bool LineReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {  // a line longer than the buffer
    std::unique_ptr<char[]> larger(new char[2 * capacity_]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      fail(name_, std::string("cannot read after line ") + std::to_string(line_number_) + ": " +
                      std::strerror(errno));
    }
  }
}

bool LineReader::next(std::string_view& line) {
  std::size_t scanned = begin_;
  for (;;) {
    const auto* nl = static_cast<const char*>(
        std::memchr(buffer_.get() + scanned, '\n', end_ - scanned));
    if (nl != nullptr) {
      const auto at = static_cast<std::size_t>(nl - buffer_.get());
      line = std::string_view(buffer_.get() + begin_, at - begin_);
      begin_ = at + 1;
      ended_ = true;
      break;
    }
    scanned = end_ - begin_;  // offset of the unscanned part once fill() has moved the data
    if (!fill()) {
      if (begin_ == end_) return false;
      line = std::string_view(buffer_.get() + begin_, end_ - begin_);  // last line, no line end
      begin_ = end_;
      ended_ = false;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ++line_number_;
  return true;
}

}  // namespace csect
