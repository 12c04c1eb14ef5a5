// csect-plot: draws csect's section as a wedge of the Earth and its track on
// a map, as one SVG file. This file wires the readers and the picture to the
// command line and turns failures into messages and exit statuses.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "control/section_file.hpp"
#include "csect_version.hpp"
#include "model/read_model.hpp"
#include "plot/earth_models.hpp"
#include "plot/map_data.hpp"
#include "plot/reference.hpp"
#include "plot/render.hpp"
#include "plot/section_files.hpp"
#include "plot/utf8.hpp"
#include "recio/failure.hpp"
#include "recio/number.hpp"
#include "recio/output_file.hpp"
#include "recio/process.hpp"

namespace {

using csect::kExitFailure;

constexpr const char* kUsage =
    "usage: csect-plot [options]\n"
    "\n"
    "Draws the section that csect wrote as a wedge of the Earth (one cell per\n"
    "walked point and layer, the first endpoint A on the left, 410 and 660 km\n"
    "and the core-mantle boundary marked) with a colour bar, and the track on a\n"
    "map with coastlines, as SVG. B marks the last whole degree of the arc, the\n"
    "walked point nearest the second endpoint that the files hold.\n"
    "\n"
    "Options:\n"
    "  --section PATH      the section file (default csect.rtv)\n"
    "  --track PATH        the track file (default AA.xy)\n"
    "  -o PATH             the SVG to write (default csect.svg; - for standard output)\n"
    "  --perturbation      colour by the percent deviation 100 (v - ref) / |ref|,\n"
    "                      red (slower, lower) to white to blue (faster, higher),\n"
    "                      with limits symmetric about 0; ref is each layer's mean\n"
    "                      along the section unless --model or --reference is given\n"
    "  --model PATH        ref: each layer's area-weighted mean over the whole\n"
    "                      sphere in the model the section was cut from (implies\n"
    "                      --perturbation)\n"
    "  --reference FILE    ref: a 1-D profile, \"depth_km value\" lines (# comments),\n"
    "                      linear in depth (implies --perturbation; not with --model)\n"
    "  --reference NAME    ref: a built-in 1-D model at each layer's depth: prem-vs,\n"
    "                      prem-vp, prem-density (isotropic PREM without its ocean),\n"
    "                      ak135-vs, ak135-vp, ak135-density (to 2891.5 km)\n"
    "  --range MIN MAX     fix the colour limits (percent with --perturbation);\n"
    "                      values beyond them take the end colours\n"
    "  --label TEXT        the colour bar's caption, e.g. \"Vs (km/s)\"\n"
    "  --world             draw the whole world rather than a map around the track\n"
    "  --no-coast          leave the coastlines out\n"
    "  --overlay FILE      draw the polylines of FILE on the map (\">\"-separated\n"
    "                      \"lon lat\" lines, as GMT writes them); may be repeated\n"
    "  --events FILE       draw the events of FILE (\"lon lat depth_km [magnitude]\"\n"
    "                      lines) that lie near the section, on the wedge and the map\n"
    "  --events-width KM   how near: within KM of the great circle (default 100)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0 when the SVG was written; 1 when a file could not be read or\n"
    "written (one line on standard error; no SVG is left half-written); 2 for a\n"
    "bad command line.\n";

int usage_error(const std::string& what) { return csect::usage_error("csect-plot", what); }

bool number(const char* text, double& out) {
  csect::real v = 0;
  if (csect::parse_free_real(text, v) != csect::NumberStatus::ok) return false;
  out = static_cast<double>(v);
  return true;
}

void write_all(int fd, const std::string& data, const std::string& name) {
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t put = ::write(fd, rest.data(), rest.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      csect::fail(csect::escaped(name), std::string("cannot write: ") + std::strerror(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
}

// A regular file (or a new name) is written whole or not at all, through a
// temporary renamed into place. Anything else already at the path, a device
// such as /dev/stdout, a FIFO or a symlink, is written to as it is: renaming
// over it would replace it.
void write_picture(const std::string& path, const std::string& svg) {
  if (path == "-") {
    write_all(STDOUT_FILENO, svg, "standard output");
    return;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    struct stat target {};
    const bool regular_target = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular_target ? O_TRUNC : 0));
    if (fd < 0) csect::fail(csect::escaped(path), std::string("cannot open for writing: ") + std::strerror(errno));
    try {
      write_all(fd, svg, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) csect::fail(csect::escaped(path), std::string("cannot write: ") + std::strerror(errno));
    return;
  }
  csect::OutputFile out(path);
  out.write(svg);
  out.close();
  out.check_replaceable();
  out.commit();
}

struct Paths {
  std::string section = csect::section_file::kSectionName;
  std::string track = csect::section_file::kTrackName;
  std::string out = "csect.svg";
  std::string model, reference, events;
  std::vector<std::string> overlays;
  bool no_coast = false;
};

void run(const Paths& paths, csect::plot::Options& opt) {
  using namespace csect::plot;
  Section section;
  std::vector<LonLat> track;
  {
    const SharedDirLocks lock(paths.section, paths.track);  // the pair of one csect run
    section = read_section(paths.section);
    track = read_track(paths.track);
  }
  check_same_walk(section, track, paths.section, paths.track);

  Reference reference;
  if (!paths.model.empty()) {
    auto model = std::make_unique<csect::Model>();
    try {
      csect::read_model(paths.model, *model);
    } catch (const csect::Failure& f) {
      // The loader's refusals carry no file name: here they need one.
      if (f.kind() == csect::Failure::Kind::refusal) csect::fail(csect::escaped(paths.model), f.what());
      throw;
    }
    reference = model_reference(*model, section, paths.model, paths.section);
    opt.reference = &reference;
  } else if (is_builtin_reference(paths.reference)) {
    const std::string file = builtin_reference_file(paths.reference);
    reference = builtin_reference(paths.reference, require_data_file(file, "the reference model " + file), section);
    opt.reference = &reference;
  } else if (!paths.reference.empty()) {
    reference = profile_reference(read_profile(paths.reference), section, paths.reference);
    opt.reference = &reference;
  }
  if (!paths.no_coast) {
    const std::string exe_dir = executable_dir();
    const std::string coast = find_coastline_file(exe_dir);
    if (coast.empty()) {
      std::string places;
      for (const std::string& c : coastline_candidates(exe_dir)) places += (places.empty() ? "" : ", ") + csect::escaped(c);
      csect::fail("", "cannot find the coastline file (looked for " + places +
                          "); --no-coast draws the map without coastlines");
    }
    opt.coast = read_polylines(coast);
  }
  for (const std::string& o : paths.overlays) {
    for (Polyline& line : read_polylines(o)) opt.overlay.push_back(std::move(line));
  }
  if (!paths.events.empty()) {
    std::size_t dropped = 0;
    opt.events = read_events_near(paths.events, section, track, opt.events_width_km, kMaxEventsKept, dropped);
    opt.show_events = true;
    if (dropped > 0) {
      // The picture is still drawn: say what it leaves out.
      std::fprintf(stderr, "csect-plot: %s: %zu more events near the section than the %zu drawn were left out\n",
                   csect::escaped(paths.events).c_str(), dropped, kMaxEventsKept);
    }
  }
  write_picture(paths.out, render_svg(section, track, opt));
}

}  // namespace

int main(int argc, char** argv) {
  Paths paths;
  csect::plot::Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help") {
      return csect::print_text(kUsage);
    } else if (arg == "--version") {
      return csect::print_text("csect-plot " CSECT_VERSION "\n");
    } else if (arg == "--section" || arg == "--track" || arg == "-o" || arg == "--label" || arg == "--model" ||
               arg == "--reference" || arg == "--events" || arg == "--overlay") {
      const char* v = value();
      if (v == nullptr) return usage_error(arg + " needs a value");
      if (*v == '\0') return usage_error(arg + " needs a non-empty value");
      if (arg == "--overlay") {
        paths.overlays.emplace_back(v);
      } else {
        (arg == "--section"     ? paths.section
         : arg == "--track"     ? paths.track
         : arg == "-o"          ? paths.out
         : arg == "--label"     ? opt.label
         : arg == "--model"     ? paths.model
         : arg == "--reference" ? paths.reference
                                : paths.events) = v;
      }
    } else if (arg == "--perturbation") {
      opt.perturbation = true;
    } else if (arg == "--world") {
      opt.world = true;
    } else if (arg == "--no-coast") {
      paths.no_coast = true;
    } else if (arg == "--events-width") {
      const char* v = value();
      if (v == nullptr || !number(v, opt.events_width_km) || !(opt.events_width_km > 0 && opt.events_width_km < 1e5)) {
        return usage_error("--events-width needs a distance in km above 0");
      }
    } else if (arg == "--range") {
      if (i + 2 >= argc || !number(argv[i + 1], opt.range_min) || !number(argv[i + 2], opt.range_max) ||
          !(opt.range_min < opt.range_max)) {
        return usage_error("--range needs two numbers MIN < MAX");
      }
      opt.fixed_range = true;
      i += 2;
    } else {
      return usage_error("unexpected argument " + csect::quoted(arg));
    }
  }
  if (!paths.model.empty() && !paths.reference.empty()) {
    return usage_error("--model and --reference are two references: give one");
  }
  if (!paths.model.empty() || !paths.reference.empty()) opt.perturbation = true;
  if (!csect::plot::valid_utf8(opt.label)) return usage_error("--label must be UTF-8 text");

  if (!csect::prepare_process("csect-plot")) return kExitFailure;

  try {
    run(paths, opt);
  } catch (const csect::Failure& f) {
    std::fprintf(stderr, "csect-plot: %s\n", f.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "csect-plot: internal error: %s\n", e.what());
    return kExitFailure;
  }
  return 0;
}
