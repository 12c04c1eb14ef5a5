// csect-import: converts a model in netCDF or as "lon lat depth value" text
// into the model file csect reads. This file only reads the command line and
// turns failures into messages and exit statuses.

#include <cstdio>
#include <string>
#include <vector>

#include "csect_version.hpp"
#include "import/convert.hpp"
#include "import/model_writer.hpp"
#include "import/parse.hpp"
#include "import/source.hpp"
#include "model/model.hpp"
#include "recio/failure.hpp"
#include "recio/input_file.hpp"
#include "recio/process.hpp"

namespace {

using csect::kExitFailure;

// Printed whole by --help. The limits it quotes are enforced elsewhere: the count of 50 in
// parse_depths and plan_depths, the order of the depths in parse_depths.
constexpr const char* kUsage =
    "usage: csect-import INPUT -o OUTPUT [--var NAME] [--depths LIST] [--resample bilinear|mean]\n"
    "                    [--fill VALUE|nearest|mean] [--scale FACTOR]\n"
    "       csect-import --list INPUT\n"
    "\n"
    "Writes the model file csect reads (up to 50 layers on a 5-degree grid) from\n"
    "a model in netCDF (classic or netCDF-4: a variable over depth or radius,\n"
    "latitude and longitude) or from text rows of \"lon lat depth value\" that\n"
    "form a regular grid (depth in km).\n"
    "\n"
    "Options:\n"
    "  -o OUTPUT          the model file to write (replaced whole, or left as it was)\n"
    "  --var NAME         the data variable; needed when the file holds several\n"
    "  --depths LIST      the layers' depths in km, increasing, at most 50\n"
    "                     (\"50,100,200\"); without it, the source's own depths;\n"
    "                     a depth between two source levels is interpolated linearly\n"
    "  --resample METHOD  bilinear  the source sampled at each node (the default)\n"
    "                     mean      the mean of the source nodes in the 5-degree cell\n"
    "                               around each node, weighted by cos latitude (at a\n"
    "                               pole, the whole cap beyond 87.5 degrees)\n"
    "  --fill VALUE|nearest|mean\n"
    "                     for nodes without source data (fill values, or outside a\n"
    "                     regional model): a value, the nearest node of the same\n"
    "                     layer that has one, or the layer's area-weighted mean;\n"
    "                     without it they are an error\n"
    "  --scale FACTOR     multiply every value (0.001: kg/m^3 to g/cm^3)\n"
    "  --list             print each data variable: dimensions, units, long name\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 when the model was written (or listed); 1 when the input could\n"
    "not be converted (one line on standard error; nothing is written); 2 for a\n"
    "bad command line.\n";

// Puts the program's name on the message; callers return the result straight from main, so it
// becomes the exit status.
int usage_error(const std::string& what) { return csect::usage_error("csect-import", what); }

// Cuts the text at each comma and hands every piece to parse_number, so an empty piece is an
// error: "50,,100" and "50," both fail. On false, `why` holds the message and `depths` may hold
// the items read so far, so callers must drop it.
bool parse_depths(const std::string& text, std::vector<double>& depths, std::string& why) {
  std::size_t start = 0;
  std::string previous;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // The last item has no comma after it and runs to the end of the text.
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double d = 0;
    if (!csect::import::parse_number(item, d)) {
      why = "--depths: " + csect::quoted(item) + " is not a depth in km";
      return false;
    }
    // Compared in double, so 100,100.000001 passes here; check_writable later refuses the pair
    // because both become 100 in single precision. Written as !(d > last) so that equal depths
    // fail too.
    if (!depths.empty() && !(d > depths.back())) {
      why = "--depths must increase: " + csect::quoted(item) + " follows " + csect::quoted(previous);
      return false;
    }
    depths.push_back(d);
    previous = item;
    // Leaves only after the item is stored, so a list without a comma still yields one depth.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (depths.size() > static_cast<std::size_t>(csect::kMaxDepths)) {
    why = "--depths lists " + std::to_string(depths.size()) + " depths; a csect model holds at most " +
          std::to_string(csect::kMaxDepths);
    return false;
  }
  return true;
}

}  // namespace

// Works in three stages: read every argument into `opt`, check the options against each other,
// then list or convert inside the try block. Command line mistakes return through usage_error
// before any model file is opened.
int main(int argc, char** argv) {
  csect::import::ImportOptions opt;
  bool list = false, have_output = false, have_scale = false;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop never sees it as an option. It is
    // taken even when it starts with '-', which lets "--fill -1" work; nullptr means the command
    // line ended.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    // Acts as soon as it is reached: later arguments are not looked at, but a mistake before it is
    // still reported.
    if (arg == "--help") return csect::print_text(kUsage);
    if (arg == "--version") return csect::print_text("csect-import " CSECT_VERSION "\n");
    if (arg == "--list") {
      list = true;
    } else if (arg == "-o" || arg == "--var" || arg == "--depths" || arg == "--resample" || arg == "--fill" ||
               arg == "--scale") {
      const char* v = value();
      if (v == nullptr) return usage_error(arg + " needs a value");
      const std::string text = v;
      if (arg == "-o") {
        if (text.empty()) return usage_error("-o needs a file name");
        opt.output = text;
        have_output = true;
      } else if (arg == "--var") {
        opt.variable = text;
      } else if (arg == "--depths") {
        // A fresh list for each --depths, so a repeated option replaces the earlier list instead
        // of adding to it.
        std::vector<double> depths;
        std::string why;
        if (!parse_depths(text, depths, why)) return usage_error(why);
        opt.depths = depths;
      } else if (arg == "--resample") {
        if (text == "bilinear") {
          opt.resample = csect::import::Resample::bilinear;
        } else if (text == "mean") {
          opt.resample = csect::import::Resample::mean;
        } else {
          return usage_error("--resample takes bilinear or mean, not " + csect::quoted(text));
        }
      } else if (arg == "--scale") {
        double scale = 0;
        // A factor of 0 would turn every value into 0. parse_number already refuses inf, nan and
        // trailing characters such as "2x".
        if (!csect::import::parse_number(text, scale) || scale == 0) {
          return usage_error("--scale: " + csect::quoted(text) + " is not a factor (a number other than 0)");
        }
        opt.scale = scale;
        have_scale = true;
      } else if (text == "nearest") {
        // Only --fill is left by this point in the chain, so its two words are tested first and
        // anything else must be a number.
        opt.fill = csect::import::Fill::nearest;
      } else if (text == "mean") {
        opt.fill = csect::import::Fill::mean;
      } else {
        double fill = 0;
        // Formatted only to learn whether the value fits; the text is thrown away and fill_value
        // keeps the unrounded number. 999.99996 is refused because it rounds to 1000.0000, nine
        // columns wide.
        char field[csect::import::kValueWidth];
        if (!csect::import::parse_number(text, fill) || !csect::import::format_value(fill, field)) {
          return usage_error("--fill: " + csect::quoted(text) +
                             " is not a value that fits the model file (-99.9999 to 999.9999), nor nearest or mean");
        }
        opt.fill = csect::import::Fill::value;
        opt.fill_value = fill;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here but counts as an input name. Negative numbers given to
      // options were already consumed by value().
      return usage_error("unknown option " + csect::quoted(arg));
    } else {
      inputs.push_back(arg);
    }
  }
  // Checked after the loop because the input may stand before, between or after the options.
  if (inputs.size() != 1) {
    return usage_error(inputs.empty() ? "no input file" : "more than one input file: " + csect::quoted(inputs[1]));
  }
  opt.input = inputs[0];
  // have_output and have_scale record that the option was given, whatever its value; the other
  // options show it in `opt` itself.
  if (list && (have_output || !opt.variable.empty() || opt.depths || opt.fill != csect::import::Fill::none ||
               have_scale)) {
    return usage_error("--list takes only the input file");
  }
  if (!list && !have_output) return usage_error("no output file: give -o OUTPUT");

  if (!csect::prepare_process("csect-import")) return kExitFailure;

  try {
    if (list) {
      const std::string text = csect::import::list_variables(opt.input);
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) csect::fail("standard output", "cannot write");
    } else {
      // Tested before import_model runs, so the source is still untouched when this stops the
      // program.
      if (csect::names_same_file(opt.output, opt.input)) {
        csect::fail(csect::escaped(opt.output), "-o names the input file itself; the model would replace it");
      }
      csect::import::import_model(opt);
    }
  } catch (const csect::Failure& f) {
    // A Failure carries a message meant for the user and is printed as it stands; other exceptions
    // are marked as internal errors below.
    std::fprintf(stderr, "csect-import: %s\n", f.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "csect-import: internal error: %s\n", e.what());
    return kExitFailure;
  }
  // Output to stdout is buffered, so a full disk may show up only at this flush; without the check
  // a cut-off listing would exit with 0.
  return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}
