// The command-line conventions every tool and front end shares, on top of CLI11:
// --help prints on standard output and exits 0; a refused argument (an unknown
// option or command, a missing or malformed value, a number out of its range)
// is one line "PROGRAM: what" on standard error and exit status 2, before the
// program has written anything.
//
// Numbers go through Whole or Real: plain decimal only, so "010" is ten, "0x10",
// "2x", "nan" and "inf" are refused, and a value that does not fit the field is
// refused rather than wrapped.
//
// Only declarations here: CLI11 is compiled once, in cli.cpp, behind a small
// face that keeps its names (add_option, type_name, ...).
#pragma once
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

// A check of an argument's text: empty to accept it, else why not; it may
// rewrite the text before it is converted.
struct Rule {
  std::function<std::string(std::string& text)> check;
  std::string description;
};

// A whole number from min to max (no upper end shown when max is T's largest), written as T's plain decimal form.
template <typename T>
Rule Whole(T min, T max) {
  const std::string range = std::to_string(min) + ".." +
                            (max == std::numeric_limits<T>::max() ? "" : std::to_string(max));
  return {[min, max, range](std::string& text) -> std::string {
            T value{};
            const char* end = text.data() + text.size();
            const auto [next, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc() || next != end || value < min || value > max)
              return "\"" + text + "\" is not a whole number in " + range;
            text = std::to_string(value);  // what is converted next: no octal reading of "010"
            return {};
          },
          range};
}

// A finite decimal number from min to max.
Rule Real(double min, double max);

class App;

class Option {
 public:
  Option* type_name(const std::string& name);
  Option* transform(const Rule& rule);
  Option* check(const Rule& rule);
  Option* capture_default_str();
  Option* default_str(const std::string& text);
  Option* disable_flag_override();
  Option* required();
  Option* expected(int count);  // -1: one or more
  Option* group(const std::string& name);

 private:
  friend class App;
  explicit Option(CLI::Option* option) : option_(option) {}
  CLI::Option* option_;
};

class App {
 public:
  App(const std::string& description, const std::string& name);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Option* add_option(const std::string& name, int& value, const std::string& help = "");
  Option* add_option(const std::string& name, uint64_t& value, const std::string& help = "");
  Option* add_option(const std::string& name, double& value, const std::string& help = "");
  Option* add_option(const std::string& name, std::string& value, const std::string& help = "");
  Option* add_option(const std::string& name, std::vector<std::string>& values, const std::string& help = "");
  Option* add_flag(const std::string& name, bool& value, const std::string& help = "");
  App* add_subcommand(const std::string& name, const std::string& help);
  void require_subcommand(int min, int max);
  void footer(const std::string& text);

  bool got_subcommand(const std::string& name) const;
  size_t count(const std::string& name) const;
  const std::string& get_name() const;
  // Parses a line of blank-separated words as a command line; false when
  // refused (for tests of the rules).
  bool accepts(const std::string& line);

 private:
  friend int Parse(App& app, int argc, const char* const* argv);
  App(CLI::App* sub);
  Option* keep(CLI::Option* option);

  std::unique_ptr<CLI::App> own_;
  CLI::App* app_;
  std::vector<std::unique_ptr<Option>> options_;
  std::vector<std::unique_ptr<App>> subcommands_;
};

// Parses the command line. Returns -1 when the program goes on, otherwise the
// exit status it ends with: 0 after the help, 2 after a refusal.
int Parse(App& app, int argc, const char* const* argv);

// A refusal found after parsing (a rule between options): the same one line and exit status.
int Refuse(const App& app, const std::string& what);

}  // namespace cli
