#pragma once
// The one exception type that carries a failed run to main.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace csect {

class Failure : public std::runtime_error {
public:
  enum class Kind {
    refusal,  // a condition the program detects itself: its fixed message, on standard output
    error,    // anything else that stops the run: one line on standard error
  };

  Failure(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// "too many depths (>50)" and "Two same points. Program exits!".
[[noreturn]] void refuse(const std::string& message);

// An error for standard error. `where` names the file and line ("model.txt,
// line 7, columns 9-16"); an empty `where` gives a message without a place.
[[noreturn]] void fail(std::string_view where, std::string_view what);

// Text found in the input, quoted for a message: control characters and bytes
// outside printable ASCII are written as \xNN so that the message stays one
// readable line whatever the file holds. A text longer than kQuotedBytes is
// shown by its start and its length: "abc..." (812 bytes).
constexpr std::size_t kQuotedBytes = 40;
std::string quoted(std::string_view text);

// The same for text that is only the start of a longer one (a line that
// LineReader cut): with `cut`, "\x00\x00..." (more than 65536 bytes).
std::string quoted(std::string_view text, bool cut);

// A name from outside (a path) for a message, unquoted: control characters,
// backslashes and bytes outside printable ASCII are written as \xNN, so that a
// name cannot move the cursor or colour the terminal.
std::string escaped(std::string_view text);

}  // namespace csect
