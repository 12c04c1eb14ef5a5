#pragma once
// Sequential text lines from a file descriptor, read once, front to back,
// through one buffer: a line is a view that stays valid until the next call.

#include <string>
#include <string_view>
#include <memory>

namespace csect {

class LineReader {
public:
  // Reads from `fd`, which the caller owns; `name` is how messages call the
  // source ("standard input", or the file's path).
  LineReader(int fd, std::string name);

  // The next line without its line end (a trailing carriage return is dropped
  // too); false at the end of the input. A read error is a Failure.
  bool next(std::string_view& line);

  // Number of the line last returned by next(), counting from 1.
  long line_number() const { return line_number_; }
  const std::string& name() const { return name_; }

  // Whether the last line returned had its line end: only the last line of
  // an input can lack one, as when a file was cut short.
  bool line_ended() const { return ended_; }

  // "model.txt, line 12": the place of the last line returned.
  std::string where() const;

private:
  bool fill();  // false when the input has ended

  int fd_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;  // not cleared: only bytes read are looked at
  std::size_t capacity_;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
  long line_number_ = 0;
  bool ended_ = true;
};

}  // namespace csect
