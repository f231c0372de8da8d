// Parsing and help from a constant command table. The parse walks the
// arguments once, keeps what it took as views into them and builds a string
// only for a fault; the help is written only when asked for, in the layout
// the packaging checks read (headings "Options:", "Subcommands:", entries
// indented by two).
#include "cli/CommandTable.h"

#include <algorithm>
#include <utility>

#include "cli/NameMatch.h"
#include "symfile/Result.h"

namespace qvx {
namespace {

constexpr std::string_view kNotExpected = "The following argument was not expected: ";

// An argument read as an option: "--name", "--name=value" or "-x". A lone
// "-" (standard input) and "-5" (a negative number) are positionals.
bool LooksLikeOption(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  return arg[1] == '-' || arg[1] < '0' || arg[1] > '9';
}

std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// "find, list and set".
std::string CommandNames(const ProgramSpec& program) {
  std::string names;
  for (std::size_t i = 0; i < program.commands.size(); ++i) {
    if (i > 0) names += i + 1 == program.commands.size() ? " and " : ", ";
    names += program.commands[i].name;
  }
  return names;
}

// The refusal of a word that names no command, with the commands it is closest to.
std::string UnknownCommand(const ProgramSpec& program, std::string_view word) {
  std::vector<std::pair<std::size_t, std::string_view>> near;
  for (const CommandSpec& command : program.commands) {
    const std::size_t distance = Distance(word, command.name, 1);
    const bool starts = !word.empty() && command.name.starts_with(word);
    if (distance <= 1 || starts) near.emplace_back(starts ? 0 : distance, command.name);
  }
  std::sort(near.begin(), near.end());
  std::string names;
  for (const auto& [distance, name] : near) names += Joined({names.empty() ? "" : " or ", name});
  return "no command " + Quoted(word) + (names.empty() ? "" : " (did you mean " + names + "?)") +
         "; the commands are " + CommandNames(program);
}

class Parser {
 public:
  Parser(const ProgramSpec& program, std::span<const std::string> args) : program_(program), args_(args) {
    parsed_.given.reserve(args.size());
  }

  ParsedCommandLine Run() && {
    for (std::size_t at = 0; at < args_.size() && !stopped_; ++at) Take(at);
    if (!stopped_) Check();
    return std::move(parsed_);
  }

 private:
  // The options in force: the command's, or before it the program's own.
  [[nodiscard]] std::span<const OptionSpec> Options() const {
    return parsed_.command != nullptr ? parsed_.command->options : program_.own.options;
  }

  [[nodiscard]] const OptionSpec* Named(std::string_view name) const {
    for (const OptionSpec& option : Options()) {
      if (!option.Is(kPositional) && (option.name == name || (!option.shortName.empty() && option.shortName == name))) {
        return &option;
      }
    }
    return nullptr;
  }

  // The positional the next plain argument goes to, or nothing when all are taken.
  [[nodiscard]] const OptionSpec* NextPositional() const {
    std::size_t index = 0;
    for (const OptionSpec& option : Options()) {
      if (option.Is(kPositional) && index++ == positionals_) return &option;
    }
    return nullptr;
  }

  void Fail(std::string message) {
    if (parsed_.error.empty()) parsed_.error = std::move(message);
  }

  void Take(std::size_t& at) {
    const std::string_view arg = args_[at];
    if (!optionsEnded_ && arg == "--") {
      optionsEnded_ = true;
    } else if (!optionsEnded_ && LooksLikeOption(arg)) {
      TakeOption(at);
    } else if (parsed_.command == nullptr && !optionsEnded_) {
      TakeCommand(arg);
    } else {
      TakePositional(arg);
    }
  }

  void TakeCommand(std::string_view word) {
    const auto command = std::find_if(program_.commands.begin(), program_.commands.end(),
                                      [&](const CommandSpec& c) { return c.name == word; });
    if (command == program_.commands.end()) {
      // A command that is none has no help to show: the refusal stands alone, whatever came before it.
      parsed_.error = UnknownCommand(program_, word);
      parsed_.given.clear();
      parsed_.help = false;
      stopped_ = true;
      return;
    }
    parsed_.command = &*command;
  }

  void TakeOption(std::size_t& at) {
    const std::string_view arg = args_[at];
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const OptionSpec* option = Named(name);
    if (option == nullptr) return Fail(Joined({kNotExpected, arg}));
    if (option->Is(kShowsHelp)) parsed_.help = true;
    const bool joined = equals != std::string_view::npos;
    if (!option->TakesValue()) {
      if (joined) return Fail(Joined({name, " takes no value"}));
      parsed_.given.push_back({option, {}});
      return;
    }
    // "--all=" gives no value; a next argument is the value whatever it is ("--all -5", "--from ''").
    if (joined ? equals + 1 == arg.size() : at + 1 == args_.size()) {
      return Fail(Joined({name, " is missing its ", option->valueName}));
    }
    const std::string_view value = joined ? arg.substr(equals + 1) : std::string_view(args_[++at]);
    if (!option->Is(kRepeats) && parsed_.Has(option)) {
      return Fail(Joined({name, " is given more than once"}));
    }
    parsed_.given.push_back({option, value});
  }

  void TakePositional(std::string_view arg) {
    const OptionSpec* positional = NextPositional();
    if (positional == nullptr) return Fail(Joined({kNotExpected, arg}));
    parsed_.given.push_back({positional, arg});
    if (!positional->Is(kRepeats)) ++positionals_;
  }

  // What the line lacks or combines that its options forbid.
  void Check() {
    if (parsed_.command == nullptr) return Fail("A subcommand is required");
    for (const OptionSpec& option : Options()) {
      const bool given = parsed_.Has(&option);
      if (option.Is(kRequired) && !given) Fail(Joined({option.name, " is required"}));
      if (given && !option.excludes.empty() && parsed_.Has(Named(option.excludes))) {
        Fail(Joined({option.name, " excludes ", option.excludes}));
      }
      if (given && !option.needs.empty() && !parsed_.Has(Named(option.needs))) {
        Fail(Joined({option.name, " requires ", option.needs}));
      }
    }
  }

  const ProgramSpec& program_;
  std::span<const std::string> args_;
  ParsedCommandLine parsed_;
  bool optionsEnded_ = false;    // after "--" every argument is a positional
  bool stopped_ = false;         // an unknown command ends the parse
  std::size_t positionals_ = 0;  // the command's positionals filled so far
};

// ---- help ----------------------------------------------------------------------

constexpr std::size_t kNameWidth = 30;  // the column the descriptions start in

// An entry's left column: "-h,--help", "--all PIPS", "FILE REQUIRED", "--force Needs: --backup".
std::string EntryName(const OptionSpec& option) {
  std::string name = option.shortName.empty() ? "" : Joined({option.shortName, ","});
  name += option.name;
  if (option.TakesValue()) name += Joined({" ", option.valueName});
  if (option.Is(kRequired)) name += " REQUIRED";
  if (option.Is(kRepeats)) name += " ...";
  if (!option.needs.empty()) name += Joined({" Needs: ", option.needs});
  if (!option.excludes.empty()) name += Joined({" Excludes: ", option.excludes});
  return name;
}

void AppendEntry(std::string& out, std::string_view indent, const OptionSpec& option) {
  const std::string left = "  " + EntryName(option);
  out += indent;
  out += left;
  if (left.size() < kNameWidth) {
    out.append(kNameWidth - left.size(), ' ');
  } else {
    out += '\n';
    out += indent;
    out.append(kNameWidth, ' ');
  }
  out += option.description;
  out += '\n';
}

// The shown entries of one kind (positionals or named options) under a heading;
// nothing when there is none. In the program's help a command's own help option is left out.
void AppendSection(std::string& out, std::string_view indent, std::string_view heading,
                   std::span<const OptionSpec> options, bool positionals, bool nested) {
  const auto shown = [&](const OptionSpec& option) {
    return option.Is(kPositional) == positionals && !option.Is(kHidden) && !(nested && option.Is(kShowsHelp));
  };
  if (std::none_of(options.begin(), options.end(), shown)) return;
  out += Joined({nested ? "" : "\n", indent, heading, "\n"});
  for (const OptionSpec& option : options) {
    if (shown(option)) AppendEntry(out, indent, option);
  }
}

void AppendFooter(std::string& out, const CommandSpec& command) {
  if (command.footer.empty()) return;
  out += '\n';
  out += FooterText(command);
  out += '\n';
}

// "Usage: qvx set [OPTIONS] FILE [NAME=PIPS...]".
std::string UsageLine(const ProgramSpec& program, const CommandSpec& command) {
  std::string line = Joined({"Usage: ", program.name, " ", command.name, " [OPTIONS]"});
  for (const OptionSpec& option : command.options) {
    if (!option.Is(kPositional) || option.Is(kHidden)) continue;
    const std::string word = Joined({option.name, option.Is(kRepeats) ? "..." : ""});
    line += option.Is(kRequired) ? " " + word : " [" + word + "]";
  }
  return line + "\n";
}

std::string CommandHelp(const ProgramSpec& program, const CommandSpec& command) {
  std::string out = Joined({command.description, "\n"}) + UsageLine(program, command);
  AppendSection(out, "", "Positionals:", command.options, true, false);
  AppendSection(out, "", "Options:", command.options, false, false);
  AppendFooter(out, command);
  return out;
}

std::string ProgramHelp(const ProgramSpec& program) {
  std::string out = Joined({program.own.description, "\nUsage: ", program.name, " [OPTIONS] SUBCOMMAND\n"});
  AppendSection(out, "", "Options:", program.own.options, false, false);
  out += "\nSubcommands:\n";
  for (const CommandSpec& command : program.commands) {
    out += Joined({command.name, "\n  ", command.description, "\n"});
    AppendSection(out, "  ", "Positionals:", command.options, true, true);
    AppendSection(out, "  ", "Options:", command.options, false, true);
    out += "\n";
  }
  AppendFooter(out, program.own);
  return out;
}

}  // namespace

bool ParsedCommandLine::Has(const OptionSpec* option) const {
  return std::any_of(given.begin(), given.end(), [&](const GivenOption& g) { return g.option == option; });
}

std::string_view ParsedCommandLine::Last(const OptionSpec* option) const {
  const auto last =
      std::find_if(given.rbegin(), given.rend(), [&](const GivenOption& g) { return g.option == option; });
  return last == given.rend() ? std::string_view() : last->value;
}

std::vector<std::string> ParsedCommandLine::All(const OptionSpec* option) const {
  std::vector<std::string> values;
  for (const GivenOption& g : given) {
    if (g.option == option) values.emplace_back(g.value);
  }
  return values;
}

ParsedCommandLine ParseCommandLine(const ProgramSpec& program, std::span<const std::string> args) {
  return Parser(program, args).Run();
}

std::string HelpText(const ProgramSpec& program, const CommandSpec* command) {
  return command != nullptr ? CommandHelp(program, *command) : ProgramHelp(program);
}

std::string FooterText(const CommandSpec& command) {
  std::string text;
  for (const std::string_view paragraph : command.footer) text += Joined({text.empty() ? "" : "\n\n", paragraph});
  return text;
}

}  // namespace qvx
