// A program's command line as one constant table: its own options, its
// commands, and each command's options and positionals. The same table parses
// the arguments, writes the help, and feeds the completions and the manual
// page, so none of them can offer what another lacks. The parser guesses
// nothing: no abbreviated names, no clustered short flags, no value on a flag;
// an argument means one thing or the line is refused, and the help is built
// only when it is asked for.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// What an entry of an option list is and may do.
enum OptionFlag : unsigned {
  kPositional = 1U << 0,  // an argument taken by its place, not by a name
  kRequired = 1U << 1,
  kRepeats = 1U << 2,    // may be given more than once; a positional takes every argument left
  kHidden = 1U << 3,     // parsed, but in no help, completion or manual page
  kShowsHelp = 1U << 4,  // asks for the help of its command
};

struct OptionSpec {
  std::string_view name{};       // "--all"; a positional's "FILE"
  std::string_view shortName{};  // "-h", or empty
  std::string_view valueName{};  // "PIPS", "SET.csv"; empty for a flag and for a positional
  std::string_view description{};
  unsigned flags = 0;
  std::string_view excludes{};  // an option of the same list that may not come with this one
  std::string_view needs{};     // an option of the same list that must come with this one

  [[nodiscard]] constexpr bool Is(OptionFlag flag) const { return (flags & flag) != 0; }
  [[nodiscard]] constexpr bool TakesValue() const { return !valueName.empty(); }
};

struct CommandSpec {
  std::string_view name;  // empty for the program's own options
  std::string_view description;
  std::span<const std::string_view>
      footer;                           // the help's paragraphs after the options, each without its last line break
  std::span<const OptionSpec> options;  // positionals take the arguments in their order here
};

struct ProgramSpec {
  std::string_view name;  // "qvx", as messages and the help call it
  CommandSpec own;        // the program's description, footer and options (before any command)
  std::span<const CommandSpec> commands;
};

// The entry named `name` of a constant list, found while compiling: a name
// that is not in the list does not compile.
template <std::size_t N>
consteval const OptionSpec* OptionNamed(const std::array<OptionSpec, N>& options, std::string_view name) {
  for (const OptionSpec& option : options) {
    if (option.name == name) return &option;
  }
  throw "no option of that name";  // not a constant expression: a compile error
}

// Whether a list parses as it reads: no name twice, every relation names an
// option of the same list, and only the last positional may repeat (it takes
// every argument left). Meant for a static_assert on a program's table.
constexpr bool IsSound(std::span<const OptionSpec> options) {
  const auto named = [&](std::string_view name) {
    std::size_t count = 0;
    for (const OptionSpec& option : options) count += option.name == name && !option.Is(kPositional) ? 1 : 0;
    return count == 1;
  };
  bool repeatingPositional = false;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const OptionSpec& option = options[i];
    for (std::size_t j = i + 1; j < options.size(); ++j) {
      if (options[j].name == option.name) return false;
    }
    if ((!option.excludes.empty() && !named(option.excludes)) || (!option.needs.empty() && !named(option.needs))) {
      return false;
    }
    if (option.Is(kPositional) && repeatingPositional) return false;
    repeatingPositional = repeatingPositional || (option.Is(kPositional) && option.Is(kRepeats));
  }
  return true;
}

constexpr bool IsSound(const ProgramSpec& program) {
  for (const CommandSpec& command : program.commands) {
    if (!IsSound(command.options)) return false;
  }
  return IsSound(program.own.options);
}

// One option or positional as the arguments gave it.
struct GivenOption {
  const OptionSpec* option = nullptr;
  std::string_view value;  // into the arguments; empty for a flag
};

// What the arguments ask for. `error` is the first fault of the line (without
// the pointer to the help); with `help` set the help is shown all the same,
// unless the fault is a command that is none of the program's.
struct ParsedCommandLine {
  const CommandSpec* command = nullptr;  // nothing when no command was given
  std::vector<GivenOption> given;        // in the order of the arguments
  bool help = false;
  std::string error;

  [[nodiscard]] bool Has(const OptionSpec* option) const;
  // The value given last, or empty.
  [[nodiscard]] std::string_view Last(const OptionSpec* option) const;
  // Every value given, in order.
  [[nodiscard]] std::vector<std::string> All(const OptionSpec* option) const;
};

// `args` are the arguments after the program's name; the result points into them.
ParsedCommandLine ParseCommandLine(const ProgramSpec& program, std::span<const std::string> args);

// The help of one command, or with none that of the program: its options,
// then every command in full, then its footer.
std::string HelpText(const ProgramSpec& program, const CommandSpec* command);

// The paragraphs of a command's footer as one text, a blank line between two.
std::string FooterText(const CommandSpec& command);

}  // namespace qvx
