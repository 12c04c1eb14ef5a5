/*
 * Turns the argument words into a Request in two stages. A loop takes the words in order, checking
 * each value on its own and refusing options of the other subcommand; checks that involve several
 * options wait until the loop is done, so options may come in any order. The subcommand has to be
 * the first word, because the loop relies on it. The first problem found ends the parse with a
 * message. Request::read_options later hands each model its share of the result, relying on the
 * count of variables checked here.
 */
#include "compare/options.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "model/depth_plan.hpp"
#include "path/step_walk.hpp"
#include "plot/raster.hpp"
#include "recio/failure.hpp"
#include "recio/word_number.hpp"

namespace csect::compare {

namespace {


// The limits for --section's coordinates and for --depth. The error messages spell the same
// numbers out, so the two change together.
constexpr double kMaxLatDeg = 90;
// Wide enough for longitudes counted from -180 to 180 as well as from 0 to 360.
constexpr double kMaxLonDeg = 360;
constexpr double kDeepestKm = 6371;

}  // namespace

// With several variables, i must be below their number; parse_command_line ensures it for every
// model index by requiring as many variables as models. With none, the name stays empty, which
// stands for the file's only data variable.
ReadOptions Request::read_options(std::size_t i) const {
  ReadOptions o;
  if (variables.size() == 1) o.variable = variables.front();
  if (variables.size() > 1) {
    o.variable = variables[i];
    // Marks a name given for this very model, which a text model refuses; a name shared by all
    // models leaves the flag false.
    o.variable_is_own = true;
  }
  o.scale = scale;
  o.values = values;
  return o;
}

// On false, r may be partly filled and should not be used. On true with help or version set, the
// remaining words have not been looked at.
bool parse_command_line(int argc, char** argv, Request& r, std::string& error) {
  int i = 1;
  if (i < argc) {
    const std::string_view first = argv[i];
    if (first == "--help" || first == "-h") {
      r.help = true;
      return true;
    }
    if (first == "--version") {
      r.version = true;
      return true;
    }
    if (first == "vote") {
      r.command = Request::Command::vote;
    } else if (first == "correlate") {
      r.command = Request::Command::correlate;
    } else {
      error = "expected a subcommand, vote or correlate, not " + quoted(first);
      return false;
    }
    ++i;
  } else {
    error = "expected a subcommand, vote or correlate";
    return false;
  }
  const bool vote = r.command == Request::Command::vote;
  // r.side keeps only the last of --slow and --fast, so both are also recorded here for the check
  // that they exclude each other.
  bool options_done = false, have_slow = false, have_fast = false;
  // Kept as text until the loop ends, because --step may come before the --section it belongs to.
  std::optional<std::string> step_text;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    // The size test comes first, so that arg[1] is not read for an empty word or a lone "-". After
    // "--" every word is a model path, even one that starts with dashes.
    if (options_done || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-o")) {
      // A model path ("-" alone or a word not starting with "--").
      r.models.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::optional<std::string> inline_value;
    // Splits at the first "=" only, so --csv=a=b.csv names the file a=b.csv. "--var=" yields an
    // empty value rather than a missing one, which is why options that need a name test for empty
    // text.
    if (const std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Takes the text after "=", or else the next word, moving i past it; a second call for one
    // option would swallow another word. The next word is taken even if it starts with a dash, so
    // --scale -1 works.
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    auto number = [&](const std::string& text, double& v, const char* what) {
      if (parse_word_number(text, v)) return true;
      error = arg + ": " + quoted(text) + " is not " + what;
      return false;
    };
    auto vote_only = [&]() {
      if (vote) return true;
      error = arg + " belongs to vote, not correlate";
      return false;
    };
    auto correlate_only = [&]() {
      if (!vote) return true;
      error = arg + " belongs to correlate, not vote";
      return false;
    };
    if (arg == "--help") {
      r.help = true;
      return true;
    }
    // Handled before value() is called below, since these switches would otherwise consume the
    // word after them, often a model path.
    if (arg == "--slow" || arg == "--fast") {
      if (!vote_only()) return false;
      if (inline_value) {
        error = arg + " takes no value";
        return false;
      }
      (arg == "--slow" ? have_slow : have_fast) = true;
      r.side = arg == "--slow" ? Side::slow : Side::fast;
      continue;
    }
    if (arg == "--section") {
      if (!vote_only()) return false;
      // i still stands at --section, so its fourth number is argv[i + 4], which has to lie below
      // argc. The numbers are taken by position, so a negative one is not mistaken for an option.
      if (inline_value || i + 4 >= argc) {
        error = "--section needs four numbers: LAT1 LON1 LAT2 LON2";
        return false;
      }
      SectionRequest s;
      double* at[4] = {&s.lat1, &s.lon1, &s.lat2, &s.lon2};
      for (int k = 0; k < 4; ++k) {
        const std::string text = argv[++i];
        if (!number(text, *at[k], k % 2 == 0 ? "a latitude in degrees" : "a longitude in degrees")) return false;
        const double limit = k % 2 == 0 ? kMaxLatDeg : kMaxLonDeg;
        // Written as a negated comparison so that a NaN, which compares false with everything, is
        // refused too. Even k are latitudes, odd k longitudes.
        if (!(std::fabs(*at[k]) <= limit)) {
          error = "--section: " + quoted(text) + (k % 2 == 0 ? " is not a latitude (-90 to 90)" : " is not a longitude (-360 to 360)");
          return false;
        }
        s.text += (k == 0 ? "" : " ") + text;
      }
      // A second --section replaces the first. The step is not lost by this, as it is attached
      // only after the loop.
      r.section = s;
      continue;
    }
    // Every option from here on takes a value, fetched once for all the branches below.
    const std::optional<std::string> v = value();
    if (!v) {
      error = arg + " needs a value";
      return false;
    }
    const std::string& text = *v;
    if (arg == "--var") {
      if (text.empty()) {
        error = "--var needs a variable name";
        return false;
      }
      // Repeats add up in command-line order, which is what pairs names with models; for the other
      // options that take a value, the last one given wins.
      r.variables.push_back(text);
    } else if (arg == "--scale") {
      if (!number(text, r.scale, "a factor (a number other than 0)")) return false;
      // A factor of 0 would turn every value into 0 and leave nothing to compare.
      if (r.scale == 0) {
        error = "--scale: " + quoted(text) + " is not a factor (a number other than 0)";
        return false;
      }
    } else if (arg == "--values") {
      r.values = value_kind_from_name(text);
      if (!r.values) {
        error = "--values takes absolute, percent or fraction, not " + quoted(text);
        return false;
      }
    } else if (arg == "--grid") {
      if (!number(text, r.grid_deg, "a spacing in degrees")) return false;
      // Keeps the user's own spelling next to the number. Only that it is a number is checked
      // here, not that the spacing divides 180.
      r.grid_text = text;
    } else if (arg == "--depths") {
      std::vector<double> depths;
      std::string why;
      if (!parse_depth_list(text, depths, why)) {
        error = why;
        return false;
      }
      r.depths = depths;
    } else if (arg == "--depth") {
      if (!vote_only()) return false;
      double d = 0;
      if (!number(text, d, "a depth in km")) return false;
      if (!(d >= 0 && d <= kDeepestKm)) {
        error = "--depth: " + quoted(text) + " is not a depth from 0 to 6371 km";
        return false;
      }
      r.depth_km = d;
    } else if (arg == "--threshold") {
      if (!vote_only()) return false;
      Threshold t;
      if (text == "rms") {
        // A percentage is parsed only when the word is not rms. Zero is accepted; a negative
        // number or NaN fails the negated test.
        t.rms = true;
      } else if (!parse_word_number(text, t.percent) || !(t.percent >= 0)) {
        error = "--threshold takes a percentage (0 or more) or rms, not " + quoted(text);
        return false;
      }
      r.threshold = t;
      r.threshold_text = text;
    } else if (arg == "--netcdf") {
      if (!vote_only()) return false;
      if (text.empty()) {
        error = "--netcdf needs a file name";
        return false;
      }
      r.netcdf = text;
    } else if (arg == "--step") {
      if (!vote_only()) return false;
      step_text = text;
    } else if (arg == "--csv") {
      if (!correlate_only()) return false;
      if (text.empty()) {
        error = "--csv needs a file name";
        return false;
      }
      r.csv = text;
    } else if (arg == "-o") {
      if (!correlate_only()) return false;
      if (text.empty()) {
        error = "-o needs a file name";
        return false;
      }
      r.figure = text;
    } else if (arg == "--width") {
      if (!correlate_only()) return false;
      int w = 0;
      // from_chars stops at the first character that does not fit, so the end pointer is compared
      // as well: "800px" parses as 800 but is refused. A number too large for int is reported
      // through ec.
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), w);
      if (ec != std::errc() || ptr != text.data() + text.size() || w < 1 || w > 8000) {
        error = "--width needs a whole number of pixels, 1 to 8000, not " + quoted(text);
        return false;
      }
      r.png_width_px = w;
    } else {
      error = "unknown option " + quoted(arg);
      return false;
    }
  }

  if (have_slow && have_fast) {
    error = "--slow and --fast exclude each other";
    return false;
  }
  if (vote) {
    if (r.models.empty()) {
      error = "vote needs at least one model";
      return false;
    }
    if (!r.threshold) {
      error = "vote needs --threshold PCT|rms: the percentage a model must reach, or each model's own RMS";
      return false;
    }
    // The text is looked at only now that the section is known. Without --step, step_deg stays
    // unset, which tells it apart from any spacing the user could give.
    if (step_text) {
      if (!r.section) {
        error = "--step goes with --section";
        return false;
      }
      double s = 0;
      if (!parse_word_number(*step_text, s) || !(s >= kMinStepDeg && s <= kMaxStepDeg)) {
        error = "--step: " + quoted(*step_text) + " is not a spacing from 0.01 to 10 degrees";
        return false;
      }
      r.section->step_deg = s;
    }
    // A section and a map take their depths from different options: a section refuses --depth and
    // may have --depths, while a map requires --depth and refuses --depths.
    if (r.section) {
      if (r.depth_km) {
        error = "--section cuts at the model's depths or --depths LIST, not at --depth";
        return false;
      }
    } else {
      if (!r.depth_km) {
        error = "vote needs --depth KM (or --section with --depths)";
        return false;
      }
      if (r.depths) {
        error = "--depths goes with --section; a map is drawn at one --depth";
        return false;
      }
    }
  } else {
    if (r.models.size() != 2) {
      error = "correlate takes two models, A and B; " + std::to_string(r.models.size()) + " given";
      return false;
    }
    // Zero means that --width was not given, as the loop accepts nothing below 1. The test for a
    // figure comes before its path is read, since *r.figure is valid only when one was named.
    if (r.png_width_px != 0 && (!r.figure || plot::format_for_path(*r.figure) != plot::OutputFormat::png)) {
      error = "--width sets a PNG's width: -o must name a .png file";
      return false;
    }
  }
  // Text models count too: with one text and two netCDF models, two names are refused. No name or
  // a single one passes for any number of models. This check keeps variables[i] in read_options
  // within range.
  if (r.variables.size() > 1 && r.variables.size() != r.models.size()) {
    error = "--var is given " + std::to_string(r.variables.size()) + " times for " + std::to_string(r.models.size()) +
            " models: give it once for every model, or once per model in their order";
    return false;
  }
  return true;
}

}  // namespace csect::compare
