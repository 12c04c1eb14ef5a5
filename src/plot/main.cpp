// csect-plot: draws csect's section as a wedge of the Earth and its track on
// a world map, as one SVG file.

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "csect_version.hpp"
#include "plot/render.hpp"
#include "plot/section_files.hpp"
#include "recio/failure.hpp"
#include "recio/number.hpp"
#include "recio/output_file.hpp"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: csect-plot [options]\n"
    "\n"
    "Draws the section that csect wrote as a wedge of the Earth (one cell per\n"
    "walked point and layer, the first endpoint A on the left) with a colour bar,\n"
    "and the track on a world map (30-degree graticule; no coastlines), as SVG.\n"
    "B marks the last whole degree of the arc, the walked point nearest the\n"
    "second endpoint that the files hold.\n"
    "\n"
    "Options:\n"
    "  --section PATH    the section file (default csect.rtv)\n"
    "  --track PATH      the track file (default AA.xy)\n"
    "  -o PATH           the SVG to write (default csect.svg; - for standard output)\n"
    "  --perturbation    colour by the percent deviation from each layer's mean\n"
    "                    along the section, red (slower) to white to blue (faster),\n"
    "                    with limits symmetric about 0\n"
    "  --range MIN MAX   fix the colour limits (percent with --perturbation)\n"
    "  --label TEXT      the colour bar's caption, e.g. \"Vs (km/s)\"\n"
    "  --help            show this text\n"
    "\n"
    "Exit status: 0 when the SVG was written; 1 when a file could not be read or\n"
    "written (one line on standard error; no SVG is left half-written); 2 for a\n"
    "bad command line.\n";

int usage_error(const std::string& what) {
  std::fprintf(stderr, "csect-plot: %s (see csect-plot --help)\n", what.c_str());
  return kExitUsage;
}

// The SVG is UTF-8 XML: a caption of other bytes would make it unreadable.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    }
    i += n;
  }
  return true;
}

bool number(const char* text, double& out) {
  csect::real v = 0;
  if (csect::parse_free_real(text, v) != csect::NumberStatus::ok) return false;
  out = static_cast<double>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string section_path = "csect.rtv", track_path = "AA.xy", out_path = "csect.svg";
  csect::plot::Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--section" || arg == "--track" || arg == "-o" || arg == "--label") {
      const char* v = value();
      if (v == nullptr) return usage_error(arg + " needs a value");
      (arg == "--section" ? section_path : arg == "--track" ? track_path : arg == "-o" ? out_path : opt.label) = v;
    } else if (arg == "--perturbation") {
      opt.perturbation = true;
    } else if (arg == "--range") {
      if (i + 2 >= argc || !number(argv[i + 1], opt.range_min) || !number(argv[i + 2], opt.range_max) ||
          !(opt.range_min < opt.range_max)) {
        return usage_error("--range needs two numbers MIN < MAX");
      }
      opt.fixed_range = true;
      i += 2;
    } else {
      return usage_error("unexpected argument '" + arg + "'");
    }
  }

  if (!valid_utf8(opt.label)) return usage_error("--label must be UTF-8 text");

  try {
    const csect::plot::Section section = csect::plot::read_section(section_path);
    const std::vector<csect::plot::LonLat> track = csect::plot::read_track(track_path);
    csect::plot::check_same_walk(section, track, section_path, track_path);
    const std::string svg = csect::plot::render_svg(section, track, opt);
    if (out_path == "-") {
      if (std::fwrite(svg.data(), 1, svg.size(), stdout) != svg.size() || std::fflush(stdout) != 0) {
        csect::fail("standard output", "cannot write");
      }
    } else {
      csect::OutputFile out(out_path);
      out.write(svg);
      out.close();
      out.check_replaceable();
      out.commit();
    }
  } catch (const csect::Failure& f) {
    std::fprintf(stderr, "csect-plot: %s\n", f.what());
    return kExitFailure;
  }
  return 0;
}
