// The shared command line over CLI11, compiled here alone: CLI11 is a header
// library, and the eight programs and tests that included it spent about a
// quarter of a clean build compiling it again each time.
#include "cli.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

namespace cli {

// Builds a rule that takes a finite number from min to max, both bounds included. With min 0 and
// max 1 the description reads "0..1", and "0.5" passes while "1.5" and "0.5x" are refused with a
// message quoting them.
Rule Real(double min, double max) {
  char range[64];
  // The largest double stands for no upper bound, so the range is shown open, as in "0..".
  if (max == std::numeric_limits<double>::max())
    std::snprintf(range, sizeof range, "%g..", min);
  else
    std::snprintf(range, sizeof range, "%g..%g", min, max);
  // The check keeps its own copy of the range text, since the local buffer is gone once Real
  // returns.
  return {
      [min, max, range = std::string(range)](std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, value);
        // from_chars stops at the first character it can't use, so next must reach the end. NaN
        // compares false with both bounds, so isfinite is what refuses it.
        if (text.empty() || error != std::errc() || next != end || !std::isfinite(value) || value < min || value > max)
          return "\"" + text + "\" is not a number in " + range;
        return {};
      },
      range};
}

namespace {

CLI::Validator Validator(const Rule& rule) { return CLI::Validator(rule.check, rule.description); }

// Subcommands copy this setting from their parent when they are created, so changing it on the
// parent later doesn't reach them; hence the recursion.
void AllowOnlyDashOptions(CLI::App& app) {
  app.allow_windows_style_options(false);
  // The filter that accepts everything matters: without one, CLI11 returns the subcommands already
  // parsed, which is none before a parse.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) AllowOnlyDashOptions(*sub);
}

}  // namespace

Option* Option::type_name(const std::string& name) {
  option_->type_name(name);
  return this;
}
// Unlike check, a transform may rewrite the argument's text before it is converted.
Option* Option::transform(const Rule& rule) {
  option_->transform(Validator(rule));
  return this;
}
Option* Option::check(const Rule& rule) {
  option_->check(Validator(rule));
  return this;
}
// Takes the variable's value at the time of the call, so set the default first.
Option* Option::capture_default_str() {
  option_->capture_default_str();
  return this;
}
Option* Option::default_str(const std::string& text) {
  option_->default_str(text);
  return this;
}
Option* Option::disable_flag_override() {
  option_->disable_flag_override();
  return this;
}
Option* Option::required() {
  option_->required();
  return this;
}
// A negative count means at least that many: -1 takes one or more.
Option* Option::expected(int count) {
  option_->expected(count);
  return this;
}
Option* Option::group(const std::string& name) {
  option_->group(name);
  return this;
}

App::App(const std::string& description, const std::string& name)
    : own_(std::make_unique<CLI::App>(description, name)), app_(own_.get()) {}
// A subcommand's wrapper leaves own_ empty, because the parent CLI::App owns the parser.
App::App(CLI::App* sub) : app_(sub) {}
App::~App() = default;

// Each wrapper has its own allocation, so pointers handed out stay valid as options_ grows.
Option* App::keep(CLI::Option* option) {
  options_.push_back(std::unique_ptr<Option>(new Option(option)));
  return options_.back().get();
}

// CLI11 keeps a reference to value and writes it while parsing, so the variable must outlive the
// parse. The same holds for the overloads below.
Option* App::add_option(const std::string& name, int& value, const std::string& help) {
  return keep(app_->add_option(name, value, help));
}
Option* App::add_option(const std::string& name, uint64_t& value, const std::string& help) {
  return keep(app_->add_option(name, value, help));
}
Option* App::add_option(const std::string& name, double& value, const std::string& help) {
  return keep(app_->add_option(name, value, help));
}
Option* App::add_option(const std::string& name, std::string& value, const std::string& help) {
  return keep(app_->add_option(name, value, help));
}
Option* App::add_option(const std::string& name, std::vector<std::string>& values, const std::string& help) {
  return keep(app_->add_option(name, values, help));
}
Option* App::add_flag(const std::string& name, bool& value, const std::string& help) {
  return keep(app_->add_flag(name, value, help));
}

App* App::add_subcommand(const std::string& name, const std::string& help) {
  subcommands_.push_back(std::unique_ptr<App>(new App(app_->add_subcommand(name, help))));
  return subcommands_.back().get();
}

void App::require_subcommand(int min, int max) { app_->require_subcommand(min, max); }
void App::footer(const std::string& text) { app_->footer(text); }
bool App::got_subcommand(const std::string& name) const { return app_->got_subcommand(name); }
size_t App::count(const std::string& name) const { return app_->count(name); }
const std::string& App::get_name() const { return app_->get_name(); }

// Help requests also return false, as CLI11 throws them as ParseErrors. Accepted values are
// written to the bound variables.
bool App::accepts(const std::string& line) {
  AllowOnlyDashOptions(*app_);
  try {
    // False says the line has no program name, so its first word counts as an argument.
    app_->parse(line, false);
  } catch (const CLI::ParseError&) {
    return false;
  }
  return true;
}

// Returns -1 when the program should go on; otherwise the exit code, 0 after help or 2 after an
// error.
int Parse(App& app, int argc, const char* const* argv) {
  // On Windows CLI11 would take an argument like /dir/file for a /option: our
  // programs name paths there, and their options are the same on every system.
  CLI::App& parser = *app.app_;
  AllowOnlyDashOptions(parser);
  try {
    parser.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Both help types derive from ParseError, so their handlers must come before the general one.
    std::fputs(parser.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(parser.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    // An argument that nothing takes is the one to name, even when CLI11 found
    // another fault first (a required one missing); and in the order given.
    std::string what = error.what();
    // Passing true also collects leftovers from subcommands.
    if (const std::vector<std::string> extras = parser.remaining(true); !extras.empty()) {
      what = extras.size() > 1 ? "The following arguments were not expected:"
                               : "The following argument was not expected:";
      for (const std::string& extra : extras) what += " " + extra;
    }
    std::fprintf(stderr, "%s: %s\n", parser.get_name().c_str(), what.c_str());
    return 2;
  }
  return -1;
}

// For faults found after parsing: same message form and exit code as Parse.
int Refuse(const App& app, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), what.c_str());
  return 2;
}

}  // namespace cli
