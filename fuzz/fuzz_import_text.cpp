// Any bytes as csect-import's text model, read from a file and again
// through a pipe. Properties: it loads or fails with a one-line message,
// never reading out of bounds or allocating for a grid its rows cannot fill;
// both ways in, and a file read again at each pass instead of held, give
// the same model or the same message; every node the
// resampler covers holds NaN or a value within the range of the source's.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.hpp"
#include "import/depths.hpp"
#include "import/resampler.hpp"
#include "import/source.hpp"
#include "import/text_source.hpp"
#include "recio/input_file.hpp"
#include "recio/line_reader.hpp"

using namespace csect;
using namespace csect::import;

namespace {

// What a load gives: the failure's message, or the model resampled.
struct Outcome {
  std::string failure;
  std::vector<double> nodes;  // every layer of both methods, NaN as NaN
  bool operator==(const Outcome& o) const {
    if (failure != o.failure || nodes.size() != o.nodes.size()) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!(nodes[i] == o.nodes[i] || (std::isnan(nodes[i]) && std::isnan(o.nodes[i])))) return false;
    }
    return true;
  }
};

// `max_held` rows held at most, for a text model opened directly (0: as
// csect-import opens any input).
Outcome load(const std::string& path, std::size_t max_held = 0) {
  Outcome out;
  try {
    std::unique_ptr<Source> source;
    if (max_held == 0) {
      source = open_source(path, "");
    } else {
      const InputFile file(path, "");
      LineReader lines(file.fd(), path, LineReader::Source::mapped_file);
      source = open_text(lines, file.fd(), true, path, "", max_held);
    }
    const std::vector<OutputLayer> plan = plan_depths(*source, std::nullopt);
    // The source's own range, for the bound on what the nodes may hold.
    float lo = INFINITY, hi = -INFINITY;
    std::vector<float> level(source->level_size());
    for (std::size_t k = 0; k < source->depth().values.size(); ++k) {
      source->read_level(k, level.data());
      for (const float v : level) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    const double slack = 1e-9 * std::max(std::fabs(static_cast<double>(lo)), std::fabs(static_cast<double>(hi)));
    for (const Resample method : {Resample::bilinear, Resample::mean}) {
      const Resampler resampler(*source, method);
      NodeLevel nodes;
      for (const OutputLayer& layer : plan) {
        resampler.resample(*source, layer.upper, nodes);
        for (std::size_t n = 0; n < nodes.size(); ++n) {
          const double v = nodes[n];
          const bool outside = !resampler.outside(static_cast<int>(n / 72), static_cast<int>(n % 72)).empty();
          FUZZ_CHECK(!outside || std::isnan(v));
          FUZZ_CHECK(std::isnan(v) || (v >= static_cast<double>(lo) - slack && v <= static_cast<double>(hi) + slack));
          out.nodes.push_back(v);
        }
      }
    }
  } catch (const Failure& f) {
    check_message(f);
    out.failure = f.what();
    // Messages name the file by its path, which differs between the two ways in.
    const std::size_t at = out.failure.find(path);
    if (at != std::string::npos) out.failure.replace(at, path.size(), "MODEL");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // netCDF input (CDF\1, \2, \5 or HDF5's signature) is another reader's.
  if (text.rfind("CDF", 0) == 0 || text.rfind("\x89HDF", 0) == 0) return 0;

  const int fd = memfd_create("fuzz-import-text", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const Outcome from_file = load(path);
  // Holding only a few rows, the file is read again at each pass.
  FUZZ_CHECK(load(path, 1 + size % 7) == from_file);
  close(fd);

  // Through a pipe, held whole in its buffer (the longest input is 64 KiB - 1).
  int pipe_fd[2];
  FUZZ_CHECK(pipe2(pipe_fd, O_CLOEXEC) == 0);
  if (size < 65536 && fcntl(pipe_fd[1], F_SETPIPE_SZ, 65536) >= 65536) {
    FUZZ_CHECK(write(pipe_fd[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    close(pipe_fd[1]);
    const Outcome from_pipe = load("/proc/self/fd/" + std::to_string(pipe_fd[0]));
    FUZZ_CHECK(from_pipe == from_file);
  } else {
    close(pipe_fd[1]);
  }
  close(pipe_fd[0]);
  return 0;
}
