#pragma once
// Sequential text lines from a file descriptor, read once, front to back,
// through one fixed buffer: a line is a view that stays valid until the next
// call, and memory stays bounded whatever the input holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace csect {

class LineReader {
public:
  // The most of one line that is kept. No line of a control input, model or
  // section file comes near it (a grid line is read to column 96, a path is
  // at most 4096 bytes), yet a file without line ends (zero bytes, a device)
  // would otherwise be held whole.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  // How the bytes are got. A stream is read, from the descriptor's current
  // offset, whatever it is. A mapped file is for a file that the caller has
  // just opened: if it is a regular file it is mapped instead of read, which
  // spares copying it (a tenth of the time it takes to read a model), and
  // released again behind the reading, so that memory stays bounded as for a
  // stream; what cannot be mapped is read as a stream.
  enum class Source { stream, mapped_file };

  // Reads from `fd`, which the caller owns; `name` is how messages call the
  // source ("standard input", or the file's path).
  LineReader(int fd, std::string name, Source source = Source::stream);
  // Reads the lines of `text`, which must outlive the reader: a record
  // already at hand, read again without touching its source.
  LineReader(std::string_view text, std::string name);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end (a trailing carriage return is dropped
  // too); false at the end of the input. A line longer than kMaxLineBytes
  // comes back at once as its first kMaxLineBytes bytes, with line_cut()
  // true; the rest of it is skipped when the next line is asked for, so that
  // the caller can fail on the part it has before anything more is read. A
  // read error is a Failure.
  bool next(std::string_view& line);

  // Number of the line last returned by next(), counting from 1.
  long line_number() const { return line_number_; }
  const std::string& name() const { return name_; }

  // Whether the last line returned had its line end: only the last line of
  // an input can lack one, as when a file was cut short.
  bool line_ended() const { return ended_; }

  // Whether the last line returned is only the start of a longer line: it
  // had more than kMaxLineBytes bytes.
  bool line_cut() const { return cut_; }

  // "model.txt, line 12": the place of the last line returned.
  std::string where() const;

  // The bytes already got from the source that no line has yet been cut
  // from, as they stand; empty while the rest of a cut line is still to be
  // skipped. Nothing is read or consumed.
  std::string_view at_hand() const {
    return std::string_view(data_ + begin_, skipping_ ? 0 : end_ - begin_);
  }

  // For fixed-layout records: the unread bytes now in the buffer, at least
  // `n` of them (n at most kMaxLineBytes) unless the input ends first;
  // nothing is consumed. Inline: the model reader looks ahead this way.
  std::string_view peek(std::size_t n) {
    if (end_ - begin_ < n || skipping_ || begin_ >= release_at_) peek_slow(n);
    return std::string_view(data_ + begin_, end_ - begin_);
  }
  // Takes the next `count` lines, which the caller has seen through peek()
  // to be `bytes` long with their line ends, as next() would have.
  void take_lines(long count, std::size_t bytes) {
    begin_ += bytes;
    line_number_ += count;
    ended_ = true;
    cut_ = false;
  }

private:
  bool map_file();         // false when the file is to be read as a stream
  void peek_slow(std::size_t n);
  bool fill();             // false when the input has ended
  void skip_cut_rest();    // drops what is left of a cut line
  void release_behind();   // unmaps what a mapped file has left behind

  int fd_;
  std::string name_;
  // A stream's buffer is a mapping of its own, returned to the system when
  // the reader goes: from the heap it would stay resident under what the run
  // builds next (the section text), 68 kB more at the run's peak. It is not
  // cleared: only bytes read are looked at.
  char* buffer_ = nullptr;
  const char* data_ = nullptr;  // the buffer, the mapped file or the text lent

  std::size_t mapped_ = 0;    // the mapped file's size; 0 for a stream
  std::size_t released_ = 0;  // bytes of the mapping given back, from its start
  std::size_t release_at_ = static_cast<std::size_t>(-1);  // when to give back more
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last byte read
  bool eof_ = false;
  long line_number_ = 0;
  bool ended_ = true;
  bool cut_ = false;
  bool skipping_ = false;  // the rest of a cut line is still unread
};

}  // namespace csect
