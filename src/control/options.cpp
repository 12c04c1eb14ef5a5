/*
 * Turns the command line into a CommandLine and, in the other direction, turns the stored netCDF
 * options back into words for another command line. Parsing makes one pass over the words,
 * checking each option's value as it is met, and then checks the options against each other once
 * all are known. Most numeric options are checked here but kept as the text given, which
 * option_number converts again where the value is used. A refusal is reported by returning false
 * with the message in `error`, and parsing stops at the first one.
 */
#include "control/options.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <string_view>

#include "model/depth_plan.hpp"
#include "path/step_walk.hpp"
#include "recio/failure.hpp"
#include "recio/word_number.hpp"

namespace csect {

namespace {

bool parse_number(std::string_view text, double& value) { return parse_word_number(text, value); }

}  // namespace

// Names the first option set, in this fixed order, that needs a netCDF model, or returns null when
// none is. run_netcdf and run_batch call it once the model has proved not to be netCDF, and put
// the name in their UsageError. --depth-step is left out because text_model_section honours it for
// text models too.
const char* NetcdfRequest::model_option() const {
  if (variable) return "--var";
  if (depths) return "--depths";
  if (scale) return "--scale";
  if (fill) return "--fill";
  return nullptr;
}

// Options that were not given add no words. The values go out as the text first given, so no
// number is rounded on the way to the next parse.
std::vector<std::string> NetcdfRequest::arguments() const {
  std::vector<std::string> args;
  auto add = [&](const char* name, const std::optional<std::string>& v) {
    if (v) push_option(args, name, *v);
  };
  add("--netcdf", output);
  add("--var", variable);
  add("--depths", depths);
  add("--depth-step", depth_step);
  add("--step", step);
  add("--scale", scale);
  add("--fill", fill);
  add("--batch", batch);
  add("--netcdf-dir", netcdf_dir);
  return args;
}

void push_option(std::vector<std::string>& args, const char* name, const std::string& value) {
  // Two words: the kernel bounds each word to 128 KiB, and a --depths list
  // that fit as one would not with the option's name before it. A value that
  // starts with "--" would read as an option: it keeps the '=' form.
  if (value.rfind("--", 0) == 0) {
    // For example, --var with the value "--x" becomes the single word "--var=--x". A value such as
    // "-5" has one dash and stays a word of its own, which parse_command_line accepts as a value.
    args.push_back(std::string(name) + "=" + value);
  } else {
    args.emplace_back(name);
    args.push_back(value);
  }
}

// For text that parse_command_line has already accepted as a number: the parse result is ignored
// here, so a bad text would go unreported. fill_rule therefore handles "nearest" and "mean" before
// calling it.
double option_number(const std::string& text) {
  double v = 0;
  parse_number(text, v);
  return v;
}

// On false, `cl` may be partly filled and should not be used. An option given twice keeps its last
// value, though each one is checked.
bool parse_command_line(int argc, char** argv, CommandLine& cl, std::string& error) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A negative coordinate ("-30") is an argument, not an option: options
    // are the words that start with "--".
    if (options_done || arg.substr(0, 2) != "--") {
      cl.positional.emplace_back(arg);
      continue;
    }
    // Only the first '=' splits the word: "--netcdf=a=b.nc" gives the name "--netcdf" and the
    // value "a=b.nc". With no '=', the name is the whole word.
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    // Call this once per option, since taking the next word advances `i` past it. "--var=" yields
    // an empty string rather than nullopt, which is why options that need a name test for both.
    auto value = [&]() -> std::optional<std::string> {
      if (eq != std::string_view::npos) return std::string(arg.substr(eq + 1));
      // The next word, unless it is an option or "--" itself: "--netcdf --"
      // lacks a file name (one that starts with "--" is given as
      // --netcdf=NAME or ./NAME).
      if (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") return std::string(argv[++i]);
      return std::nullopt;
    };
    if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
      // Returns at once, so later words and the checks between options are skipped; an error in an
      // earlier word is still reported first.
      cl.help = true;
      return true;
    } else if (arg == "--version") {
      cl.version = true;
      return true;
    } else if (name == "--interp") {
      const auto method = value();
      if (!method) {
        error = "--interp needs a method (" + std::string(kInterpNames) + ")";
        return false;
      }
      const auto interp = interp_from_name(*method);
      if (!interp) {
        error = "unknown sampling method '" + escaped(*method) + "' for --interp; expected one of " + kInterpNames;
        return false;
      }
      cl.run.interp = *interp;
    } else if (name == "--output-dir") {
      const auto dir = value();
      if (!dir || dir->empty()) {
        error = "--output-dir needs a directory";
        return false;
      }
      cl.run.output_dir = *dir;
    } else if (name == "--batch" || name == "--netcdf-dir") {
      const auto text = value();
      if (!text || text->empty()) {
        error = std::string(name) + (name == "--batch" ? " needs the batch file" : " needs a directory");
        return false;
      }
      (name == "--batch" ? cl.netcdf.batch : cl.netcdf.netcdf_dir) = *text;
    } else if (name == "--netcdf" || name == "--var") {
      const auto text = value();
      if (!text || text->empty()) {
        error = std::string(name) + (name == "--netcdf" ? " needs a file name" : " needs a variable name");
        return false;
      }
      if (name == "--netcdf" && *text == "-") {
        // Refused, rather than taken as a file named "-" as it was.
        error = "--netcdf needs a file name; \"-\" (standard output) cannot hold a netCDF file (./- names a file)";
        return false;
      }
      (name == "--netcdf" ? cl.netcdf.output : cl.netcdf.variable) = *text;
    } else if (name == "--depths") {
      const auto text = value();
      if (!text) {
        error = "--depths needs a list of depths in km (\"50,100,200\")";
        return false;
      }
      cl.netcdf.depths = *text;  // checked with the model (model/depth_plan.hpp)
    } else if (name == "--depth-step") {
      const auto text = value();
      double step = 0;
      if (!text || !parse_number(*text, step)) {
        error = "--depth-step needs a spacing in km, " +
                std::string(text ? quoted(*text) + " is not a number" : "none given");
        return false;
      }
      // Written as a negated range so that a NaN, which fails every comparison, would be refused
      // as well.
      if (!(step >= kMinDepthStepKm && step <= kMaxDepthStepKm)) {
        error = "--depth-step " + quoted(*text) + " is outside 0.1..6371 km";
        return false;
      }
      cl.netcdf.depth_step = *text;
    } else if (name == "--step") {
      const auto text = value();
      double step = 0;
      if (!text || !parse_number(*text, step)) {
        error = "--step needs a spacing in degrees, " + std::string(text ? quoted(*text) + " is not a number" : "none given");
        return false;
      }
      if (!(step >= kMinStepDeg && step <= kMaxStepDeg)) {
        error = "--step " + quoted(*text) + " is outside 0.01..10 degrees";
        return false;
      }
      cl.netcdf.step = *text;
    } else if (name == "--scale") {
      const auto text = value();
      double factor = 0;
      if (!text || !parse_number(*text, factor) || factor == 0) {
        error = "--scale needs a factor, a finite number other than 0" +
                std::string(text ? "; got " + quoted(*text) : "");
        return false;
      }
      // A factor of 1e-310, for example, has the reciprocal 1e310, above the double limit of about
      // 1.8e308.
      if (!std::isfinite(1 / factor)) {
        // The section's units are written over the factor ("1e-3 km/s").
        error = "--scale " + quoted(*text) + " is too small: its reciprocal, which the section's units carry, is beyond "
                "double precision";
        return false;
      }
      cl.netcdf.scale = *text;
    } else if (name == "--fill") {
      const auto text = value();
      double fill = 0;
      if (!text || !(*text == "nearest" || *text == "mean" || parse_number(*text, fill))) {
        error = "--fill needs a value, nearest or mean" + std::string(text ? "; got " + quoted(*text) : "");
        return false;
      }
      // The words "nearest" and "mean" leave `fill` at 0 and so pass. A number such as 1e39 or
      // -1e39 exceeds FLT_MAX, about 3.4e38, in magnitude and is refused.
      if (!(std::fabs(fill) <= static_cast<double>(FLT_MAX))) {
        error = "--fill " + quoted(*text) + " is beyond single precision, as the model's values are";
        return false;
      }
      cl.netcdf.fill = *text;
    } else {
      error = "unexpected argument '" + escaped(arg) + "'";
      return false;
    }
  }
  // Checks between options wait until the loop ends because the options may come in any order.
  if (cl.netcdf.depths && cl.netcdf.depth_step) {
    error = "--depths and --depth-step both choose the section's depths; give one of them";
    return false;
  }
  if (cl.netcdf.netcdf_dir && !cl.netcdf.batch) {
    error = "--netcdf-dir is where --batch writes its sections: it needs --batch FILE";
    return false;
  }
  if (cl.netcdf.batch && cl.netcdf.output) {
    error = "--batch writes each section to NAME.nc (in --netcdf-dir); --netcdf names one section's file: give one of them";
    return false;
  }
  // Compared by value, so an explicit "--output-dir ." passes.
  if (cl.netcdf.batch && cl.run.output_dir != ".") {
    error = "--batch writes netCDF sections into --netcdf-dir DIR, not --output-dir";
    return false;
  }
  // A batch takes its endpoints from the file, so only the model is positional, and main relies on
  // that one being there. Returning here also lets --step stand without --netcdf.
  if (cl.netcdf.batch) {
    if (cl.positional.size() != 1) {
      error = "--batch takes the model alone (csect --batch FILE MODEL); got " + std::to_string(cl.positional.size()) +
              " arguments";
      return false;
    }
    if (cl.positional[0].empty()) {
      error = "the model's path is empty";
      return false;
    }
    return true;
  }
  if (cl.netcdf.step && !cl.netcdf.output && !cl.netcdf.batch) {
    error = "--step sets the spacing of a netCDF section: it needs --netcdf FILE";
    return false;
  }
  // No arguments at all is accepted here; the companion's main does its own count and insists on
  // all five.
  if (!cl.positional.empty() && cl.positional.size() != ArgumentControl::kNames.size()) {
    error = "expected no arguments (the control input on standard input) or five, "
            "MODEL LAT1 LON1 LAT2 LON2; got " + std::to_string(cl.positional.size());
    return false;
  }
  return true;
}

}  // namespace csect
