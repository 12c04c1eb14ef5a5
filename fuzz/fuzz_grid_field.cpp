// Any 8 bytes as a grid field. Properties: the 8-column path, the general
// reader and every grid-line kernel built (line by line and in runs) agree
// bit for bit; blanks moved anywhere change neither the status nor the value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.hpp"
#include "recio/grid_line.hpp"
#include "recio/number.hpp"

using namespace csect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string field(8, ' ');
  for (std::size_t i = 0; i < 8 && i < size; ++i) field[i] = static_cast<char>(data[i]);

  real general = 0;
  const NumberStatus status = parse_fixed_real(field, 2, general);
  real word = 0;
  FUZZ_CHECK(parse_grid_field(field.data(), word) == status);
  if (status == NumberStatus::ok) FUZZ_CHECK(same_bits(word, general));

  // The same non-blank characters with the blanks elsewhere: right-aligned,
  // left-aligned, and spread as the rest of the input says.
  std::string compact;
  for (char ch : field) {
    if (ch != ' ') compact += ch;
  }
  std::string spread;
  std::size_t next = 0;
  for (std::size_t i = 8; spread.size() < 8; ++i) {
    const bool blank = i < size && (data[i] & 1) != 0 && spread.size() + (compact.size() - next) < 8;
    if (blank || next == compact.size()) {
      spread += ' ';
    } else {
      spread += compact[next++];
    }
  }
  for (const std::string& moved :
       {std::string(8 - compact.size(), ' ') + compact, compact + std::string(8 - compact.size(), ' '),
        spread}) {
    real v = 0;
    FUZZ_CHECK(parse_fixed_real(moved, 2, v) == status);
    if (status == NumberStatus::ok) FUZZ_CHECK(same_bits(v, general));
  }

  // In a line, among ordinary fields: whichever kernel takes it, line by
  // line or in a run of lines, must give the field-by-field values.
  const std::size_t at = size > 8 ? data[8] % kGridLineFields : 0;
  std::string line;
  for (std::size_t f = 0; f < kGridLineFields; ++f) line += f == at ? field : std::string("  4.5000");
  const std::string run_text = std::string(kGridLineColumns - 8, ' ') + "  4.5000\n" + line + "\n";
  struct Kernel {
    GridLineKernel line;
    GridRunKernel run;
  };
  std::vector<Kernel> kernels = {{grid_line_detail::parse_swar, grid_line_detail::run_swar}};
  if (grid_line_detail::sse41_supported()) {
    kernels.push_back({grid_line_detail::parse_sse41, grid_line_detail::run_sse41});
  }
  if (grid_line_detail::avx2_supported()) {
    kernels.push_back({grid_line_detail::parse_avx2, grid_line_detail::run_avx2});
  }
  for (const Kernel& k : kernels) {
    real out[kGridLineFields];
    if (k.line(line.data(), out, 1)) {
      FUZZ_CHECK(status == NumberStatus::ok);
      FUZZ_CHECK(same_bits(out[at], general));
      FUZZ_CHECK(out[(at + 1) % kGridLineFields] == 4.5f);
    }
    real run_out[2 * kGridLineFields];
    const std::size_t n = k.run(run_text.data(), run_text.size(), 2, run_out, 1, kGridLineFields);
    FUZZ_CHECK(n >= 1 && run_out[kGridLineFields - 1] == 4.5f);
    if (n == 2) {
      FUZZ_CHECK(status == NumberStatus::ok);
      FUZZ_CHECK(same_bits(run_out[kGridLineFields + at], general));
    }
  }
  return 0;
}
