// Any bytes as the control input. Properties: it reads or fails with a
// one-line message; what it reads, written back in a canonical form (the
// path quoted, the reals in their shortest form), reads back the same.

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.hpp"
#include "recio/format.hpp"
#include "recio/free_reader.hpp"
#include "recio/line_reader.hpp"

using namespace csect;

namespace {

struct Control {
  std::string path;
  std::array<real, 4> endpoints{};
};

// Reads the two control records as the program does; false on a Failure.
bool read_control(const std::string& text, Control& c) {
  const int fd = memfd_create("fuzz", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  bool ok = true;
  try {
    LineReader lines(fd, "standard input");
    FreeReader in(lines);
    in.begin();
    c.path = in.read_text("the model file path");
    in.end();
    in.begin();
    for (real& v : c.endpoints) v = in.read_real("an endpoint coordinate");
    in.end();
  } catch (const Failure& f) {
    check_message(f);
    ok = false;
  }
  close(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Control first;
  if (!read_control(std::string(reinterpret_cast<const char*>(data), size), first)) return 0;

  std::string again = "\"";
  for (char ch : first.path) again += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  again += "\"";
  // A path that takes up most of a line in its own quoting can grow past the
  // longest line kept when its quotes are doubled: that form is not one the
  // reader promises to read back.
  if (again.size() > LineReader::kMaxLineBytes) return 0;
  again += "\n";
  for (real v : first.endpoints) again += exact_text(v) + " ";
  again += "\n";
  Control second;
  FUZZ_CHECK(read_control(again, second));
  FUZZ_CHECK(second.path == first.path);
  for (std::size_t i = 0; i < 4; ++i) FUZZ_CHECK(same_bits(second.endpoints[i], first.endpoints[i]));
  return 0;
}
