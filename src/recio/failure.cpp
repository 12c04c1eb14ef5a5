/*
 * Throws the program's Failure exceptions, and makes outside text printable for their messages.
 * refuse and fail differ in the kind they set, and callers pass names and input through escaped or
 * quoted before building the text.
 */
#include "recio/failure.hpp"

namespace csect {

void refuse(const std::string& message) { throw Failure(Failure::Kind::refusal, message); }

void fail(std::string_view where, std::string_view what) {
  std::string text;
  if (!where.empty()) {
    text.append(where);
    text.append(": ");
  }
  text.append(what);
  throw Failure(Failure::Kind::error, text);
}

// Bytes are escaped one by one, so a character of several bytes becomes several \xNN groups. The
// quote is escaped too, as it would end the quoted text early.
std::string quoted(std::string_view text, bool cut) {
  static constexpr char hex[] = "0123456789abcdef";
  const bool shortened = cut || text.size() > kQuotedBytes;
  std::string out = "\"";
  for (const char ch : text.substr(0, kQuotedBytes)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7f || ch == '"' || ch == '\\') {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    } else {
      out += ch;
    }
  }
  if (!shortened) return out + '"';
  // With `cut`, text.size() is merely the length that was kept, hence "more than".
  return out + "...\" (" + (cut ? "more than " : "") + std::to_string(text.size()) + " bytes)";
}

std::string quoted(std::string_view text) { return quoted(text, false); }

std::string escaped(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7f || ch == '\\') {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace csect
