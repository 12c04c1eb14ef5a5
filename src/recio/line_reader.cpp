#include "recio/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "recio/failure.hpp"

namespace csect {

namespace {
// A longest kept line and a page more: room for a line to be found cut, and
// each read still fills most of the buffer (about 700 model lines), since
// what is left unread when it refills is less than a line.
constexpr std::size_t kCapacity = LineReader::kMaxLineBytes + 4096;

char* map_buffer() {
  void* p = ::mmap(nullptr, kCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(p);
}

}  // namespace

void LineReader::Unmap::operator()(char* p) const { ::munmap(p, kCapacity); }

LineReader::LineReader(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), buffer_(map_buffer()) {}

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
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + end_, kCapacity - end_);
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

void LineReader::skip_cut_rest() {
  while (skipping_) {
    const auto* nl = static_cast<const char*>(
        std::memchr(buffer_.get() + begin_, '\n', end_ - begin_));
    if (nl != nullptr) {
      begin_ = static_cast<std::size_t>(nl - buffer_.get()) + 1;
      skipping_ = false;
    } else {
      begin_ = end_ = 0;  // nothing here is kept
      if (!fill()) skipping_ = false;
    }
  }
}

bool LineReader::next(std::string_view& line) {
  skip_cut_rest();
  std::size_t scanned = begin_;
  cut_ = false;
  for (;;) {
    const auto* nl = static_cast<const char*>(
        std::memchr(buffer_.get() + scanned, '\n', end_ - scanned));
    if (nl != nullptr && static_cast<std::size_t>(nl - buffer_.get()) - begin_ <= kMaxLineBytes) {
      const auto at = static_cast<std::size_t>(nl - buffer_.get());
      line = std::string_view(buffer_.get() + begin_, at - begin_);
      begin_ = at + 1;
      ended_ = true;
      break;
    }
    if (end_ - begin_ > kMaxLineBytes) {  // no line end among the bytes a line may keep
      line = std::string_view(buffer_.get() + begin_, kMaxLineBytes);
      begin_ += kMaxLineBytes;
      ended_ = false;
      cut_ = true;
      skipping_ = true;
      ++line_number_;
      return true;  // kept as it is: a carriage return here is not the line's end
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

void LineReader::peek_slow(std::size_t n) {
  skip_cut_rest();
  // fill() moves the unread bytes to the front first, so they always fit.
  while (end_ - begin_ < n && fill()) {
  }
}

}  // namespace csect
