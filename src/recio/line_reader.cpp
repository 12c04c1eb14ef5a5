#include "recio/line_reader.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "recio/failure.hpp"
#include "recio/process.hpp"

namespace csect {

namespace {
// A longest kept line and a page more: room for a line to be found cut, and
// each read still fills most of the buffer (about 700 model lines), since
// what is left unread when it refills is less than a line.
constexpr std::size_t kCapacity = LineReader::kMaxLineBytes + 4096;

// A mapped file is given back in steps of this much as the reading passes
// it, and a cut line's rest is searched in steps of it, so that a file of any
// size keeps about this much of itself resident.
constexpr std::size_t kReleaseBytes = 256 * 1024;

char* map_buffer() {
  void* p = ::mmap(nullptr, kCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(p);
}

// A mapped file that shrinks while it is read (another program rewriting it
// in place), or whose disk fails, turns the next look at a page past its end
// into SIGBUS. The run then stops with the usual one-line message instead of
// dying of the signal; the message is made beforehand, since a signal handler
// may only write and exit. One file is mapped at a time.
char bus_message[512];
std::size_t bus_message_size = 0;
struct sigaction bus_previous;

extern "C" void on_bus(int) {
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, bus_message, bus_message_size);
  ::_exit(kExitFailure);
}

void guard_bus(const std::string& name) {
  const std::string text = std::string(program_name()) + ": " + name.substr(0, 400) +
                           ": the file was cut short or could not be read while it was being read\n";
  bus_message_size = std::min(text.size(), sizeof bus_message);
  std::memcpy(bus_message, text.data(), bus_message_size);
  struct sigaction action {};
  action.sa_handler = on_bus;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &bus_previous);
}

void unguard_bus() { ::sigaction(SIGBUS, &bus_previous, nullptr); }

}  // namespace

LineReader::LineReader(int fd, std::string name, Source source) : fd_(fd), name_(std::move(name)) {
  if (source == Source::stream || !map_file()) data_ = buffer_ = map_buffer();
}

LineReader::LineReader(std::string_view text, std::string name)
    : fd_(-1), name_(std::move(name)), data_(text.empty() ? "" : text.data()), end_(text.size()),
      eof_(true) {}

LineReader::~LineReader() {
  if (buffer_ != nullptr) {
    ::munmap(buffer_, kCapacity);
  } else if (mapped_ > 0) {
    if (released_ < mapped_) ::munmap(const_cast<char*>(data_) + released_, mapped_ - released_);
    unguard_bus();
  }
}

bool LineReader::map_file() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (p == MAP_FAILED) return false;  // a file system without mappings: read it
  guard_bus(name_);
  data_ = static_cast<char*>(p);
  mapped_ = end_ = size;
  eof_ = true;  // every byte is at hand
  release_at_ = kReleaseBytes;
  return true;
}

void LineReader::release_behind() {
  if (begin_ < release_at_) return;
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t upto = begin_ / page * page;  // the mapping starts on a page
  ::munmap(const_cast<char*>(data_) + released_, upto - released_);
  released_ = upto;
  release_at_ = released_ + kReleaseBytes;
}

std::string LineReader::where() const {
  return name_ + ", line " + std::to_string(line_number_);
}

bool LineReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_ + end_, kCapacity - end_);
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
    // A stream's buffer at a time, a mapped file a step at a time.
    const std::size_t size = std::min(end_ - begin_, kReleaseBytes);
    const auto* nl = static_cast<const char*>(std::memchr(data_ + begin_, '\n', size));
    if (nl != nullptr) {
      begin_ = static_cast<std::size_t>(nl - data_) + 1;
      skipping_ = false;
    } else if (buffer_ == nullptr) {  // mapped, or lent: all of it is at hand
      begin_ += size;
      release_behind();
      if (begin_ == end_) skipping_ = false;
    } else {
      begin_ = end_ = 0;  // nothing here is kept
      if (!fill()) skipping_ = false;
    }
  }
}

bool LineReader::next(std::string_view& line) {
  skip_cut_rest();
  release_behind();
  std::size_t scanned = begin_;
  cut_ = false;
  for (;;) {
    // A line end is looked for only among the bytes a line may keep.
    const std::size_t limit = std::min(end_, begin_ + kMaxLineBytes + 1);
    const auto* nl = static_cast<const char*>(std::memchr(data_ + scanned, '\n', limit - scanned));
    if (nl != nullptr) {
      const auto at = static_cast<std::size_t>(nl - data_);
      line = std::string_view(data_ + begin_, at - begin_);
      begin_ = at + 1;
      ended_ = true;
      break;
    }
    if (end_ - begin_ > kMaxLineBytes) {  // no line end among the bytes a line may keep
      line = std::string_view(data_ + begin_, kMaxLineBytes);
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
      line = std::string_view(data_ + begin_, end_ - begin_);  // last line, no line end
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
  release_behind();
  // fill() moves the unread bytes to the front first, so they always fit.
  while (end_ - begin_ < n && fill()) {
  }
}

}  // namespace csect
