// The command-line conventions every tool and front end shares, on top of CLI11:
// --help prints on standard output and exits 0; a refused argument (an unknown
// option or command, a missing or malformed value, a number out of its range)
// is one line "PROGRAM: what" on standard error and exit status 2, before the
// program has written anything.
//
// Numbers go through Whole or Real: plain decimal only, so "010" is ten, "0x10",
// "2x", "nan" and "inf" are refused, and a value that does not fit the field is
// refused rather than wrapped.
#pragma once
#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace cli {

// A whole number from min to max (no upper end shown when max is T's largest), written as T's plain decimal form.
template <typename T>
CLI::Validator Whole(T min, T max) {
  const std::string range = std::to_string(min) + ".." +
                            (max == std::numeric_limits<T>::max() ? "" : std::to_string(max));
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        T value{};
        const char* end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || next != end || value < min || value > max)
          return "\"" + text + "\" is not a whole number in " + range;
        text = std::to_string(value);  // what CLI11 converts next: no octal reading of "010"
        return {};
      },
      range);
}

// A finite decimal number from min to max.
inline CLI::Validator Real(double min, double max) {
  char range[64];
  if (max == std::numeric_limits<double>::max())
    std::snprintf(range, sizeof range, "%g..", min);
  else
    std::snprintf(range, sizeof range, "%g..%g", min, max);
  return CLI::Validator(
      [min, max, range = std::string(range)](std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || next != end || !std::isfinite(value) || value < min || value > max)
          return "\"" + text + "\" is not a number in " + range;
        return {};
      },
      range);
}

inline void AllowOnlyDashOptions(CLI::App& app) {
  app.allow_windows_style_options(false);
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) AllowOnlyDashOptions(*sub);
}

// Parses the command line. Returns -1 when the program goes on, otherwise the
// exit status it ends with: 0 after the help, 2 after a refusal.
inline int Parse(CLI::App& app, int argc, const char* const* argv) {
  // On Windows CLI11 would take an argument like /dir/file for a /option: our
  // programs name paths there, and their options are the same on every system.
  AllowOnlyDashOptions(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    // An argument that nothing takes is the one to name, even when CLI11 found
    // another fault first (a required one missing); and in the order given.
    std::string what = error.what();
    if (const std::vector<std::string> extras = app.remaining(true); !extras.empty()) {
      what = extras.size() > 1 ? "The following arguments were not expected:"
                               : "The following argument was not expected:";
      for (const std::string& extra : extras) what += " " + extra;
    }
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), what.c_str());
    return 2;
  }
  return -1;
}

// A refusal found after parsing (a rule between options): the same one line and exit status.
inline int Refuse(const CLI::App& app, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), what.c_str());
  return 2;
}

}  // namespace cli
