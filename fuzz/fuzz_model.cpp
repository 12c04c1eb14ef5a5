// Any bytes as a model file. Properties: it loads or fails with a one-line
// message, never reading out of bounds; a model that loads, written back in
// canonical form (count, depths in shortest form, every grid value as an
// 8-column field), loads again bit for bit the same.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_util.hpp"
#include "model/read_model.hpp"
#include "recio/format.hpp"

using namespace csect;

namespace {

enum class Load { ok, refused, failed };

Load load(const std::string& text, Model& model) {
  const int fd = memfd_create("fuzz-model", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  Load result = Load::ok;
  try {
    read_model("/proc/self/fd/" + std::to_string(fd), model);
  } catch (const Failure& f) {
    check_message(f);
    result = f.kind() == Failure::Kind::refusal ? Load::refused : Load::failed;
  }
  close(fd);
  return result;
}

// The shortest text of an 8-column field with 2 implied decimals that reads
// as v: the shortest digits d with value d * 10^e, in whichever form of the
// field is shortest.
std::string field_for(real v) {
  char sci[32];
  const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const std::string s(sci, res.ptr);
  const bool negative = s[0] == '-';
  const std::size_t epos = s.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < epos; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  const int e10 = std::stoi(s.substr(epos + 1)) - static_cast<int>(digits.size()) + 1;
  const std::string sign = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  std::string best;
  auto consider = [&](const std::string& candidate) {
    if (best.empty() || candidate.size() < best.size()) best = candidate;
  };
  if (e10 == -2) consider(sign + digits);  // the implied decimals
  if (e10 >= 0) consider(sign + digits + std::string(static_cast<std::size_t>(e10), '0') + ".");
  if (e10 < 0 && n + e10 > 0) {
    consider(sign + digits.substr(0, static_cast<std::size_t>(n + e10)) + "." +
             digits.substr(static_cast<std::size_t>(n + e10)));
  }
  if (e10 < 0 && n + e10 <= 0) {
    consider(sign + "." + std::string(static_cast<std::size_t>(-(n + e10)), '0') + digits);
  }
  const int implied = e10 + 2;  // digits read with 2 implied decimals, then scaled
  consider(sign + digits + (implied < 0 ? "-" : "+") + std::to_string(implied < 0 ? -implied : implied));
  consider(sign + digits + "E" + std::to_string(implied));
  FUZZ_CHECK(best.size() <= 8);  // the field it came from was 8 columns
  return std::string(8 - best.size(), ' ') + best;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = std::make_unique<Model>();
  if (load(std::string(reinterpret_cast<const char*>(data), size), *first) != Load::ok) return 0;
  const int ndep = first->ndep;
  FUZZ_CHECK(ndep <= kMaxDepths);

  std::string text = std::to_string(ndep) + "\n";
  for (int k = 1; k <= ndep; ++k) text += exact_text(first->zmid[static_cast<std::size_t>(k - 1)]) + "\n";
  for (int k = 1; k <= ndep; ++k) {
    for (int iy = 1; iy <= kLatRows; ++iy) {
      for (int ix = 1; ix <= kLonColumns; ++ix) {
        text += field_for(first->vs[vs_index(k, ix, iy)]);
        if (ix % 12 == 0) text += '\n';
      }
    }
  }
  auto second = std::make_unique<Model>();
  FUZZ_CHECK(load(text, *second) == Load::ok);
  FUZZ_CHECK(second->ndep == ndep);
  for (int k = 1; k <= ndep; ++k) {
    FUZZ_CHECK(same_bits(second->zmid[static_cast<std::size_t>(k - 1)],
                         first->zmid[static_cast<std::size_t>(k - 1)]));
    for (int iy = 1; iy <= kLatRows; ++iy) {
      for (int ix = 1; ix <= kLonColumns; ++ix) {
        FUZZ_CHECK(same_bits(second->vs[vs_index(k, ix, iy)], first->vs[vs_index(k, ix, iy)]));
      }
    }
  }
  return 0;
}
