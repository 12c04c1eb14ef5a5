#pragma once
// Shared by the fuzz targets: a failure of a checked property stops the run
// with a message, so libFuzzer keeps the input that broke it.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recio/failure.hpp"

#define FUZZ_CHECK(cond)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

// Every message the program gives is one line.
inline void check_message(const csect::Failure& f) {
  const std::string what = f.what();
  FUZZ_CHECK(!what.empty());
  FUZZ_CHECK(what.find('\n') == std::string::npos);
}

// The shortest text that reads back as v, -0 included (unlike the track's form).
inline std::string exact_text(float v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
