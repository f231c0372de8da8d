// Completions and the manual page from qvx's command table. Each generator
// walks the same list of commands and options, read once from the table, so
// what one offers the other documents.
#include "cli/CommandDocs.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

namespace qvx {
namespace {

// What a value of an option or a positional is, for completing it.
enum class ValueKind { kNone, kFile, kFolder, kText };

// Owns copies of the table's text. The generators test `value` against kNone to tell a flag from
// an option that takes a value; a positional has its own name as `valueName` and is never kNone.
struct OptionDoc {
  std::string name;       // "--all", or the positional's name ("FILE")
  std::string shortName;  // "-h", or empty
  std::string valueName;  // "PIPS", "SET.csv"; empty for a flag
  std::string description;
  ValueKind value = ValueKind::kNone;
  bool positional = false;
  bool required = false;
  bool repeats = false;  // may be given more than once
};

struct CommandDoc {
  std::string name;  // empty for the program itself
  std::string description;
  std::string footer;
  std::vector<OptionDoc> options;  // named options first, then positionals in order
};

// Goes by the spelling of the placeholder, case included: "SET.csv" is a file, "DIR" a folder, and
// "PIPS" or "NAME=PIPS" plain text. A new placeholder for a file must match one of these forms to
// be completed as one.
ValueKind KindOf(std::string_view valueName) {
  if (valueName == "FILE" || valueName.ends_with(".csv") || valueName.ends_with(".sel")) return ValueKind::kFile;
  if (valueName == "DIR") return ValueKind::kFolder;
  return ValueKind::kText;
}

OptionDoc DocOf(const OptionSpec& option) {
  OptionDoc doc{std::string(option.name), std::string(option.shortName), {}, std::string(option.description)};
  doc.positional = option.Is(kPositional);
  doc.required = option.Is(kRequired);
  doc.repeats = option.Is(kRepeats);
  if (doc.positional || option.TakesValue()) {
    doc.valueName = doc.positional ? option.name : option.valueName;
    doc.value = KindOf(doc.valueName);
  }
  return doc;
}

CommandDoc DocOf(const CommandSpec& command) {
  CommandDoc doc{std::string(command.name), std::string(command.description), FooterText(command), {}};
  // Two passes put the named options ahead of the positionals and keep the table's order within
  // each group, which zsh needs because it counts positionals by place. Hidden options are dropped
  // here, so no completion and no manual section shows them.
  for (const bool positionals : {false, true}) {
    for (const OptionSpec& option : command.options) {
      if (option.Is(kPositional) == positionals && !option.Is(kHidden)) doc.options.push_back(DocOf(option));
    }
  }
  return doc;
}

// The program (first) and each of its commands, in the table's order.
std::vector<CommandDoc> CommandsOf(const ProgramSpec& program) {
  // Index 0 is the program itself, with an empty name. The loops over real commands below start at
  // 1, and the program is reached with front().
  std::vector<CommandDoc> commands{DocOf(program.own)};
  for (const CommandSpec& command : program.commands) commands.push_back(DocOf(command));
  return commands;
}

// The pointers go into `command.options`, so they hold only while the command lives and its list
// is not changed.
std::vector<const OptionDoc*> Named(const CommandDoc& command) {
  std::vector<const OptionDoc*> named;
  for (const OptionDoc& option : command.options) {
    if (!option.positional) named.push_back(&option);
  }
  return named;
}

// Bash completion uses this one for every word that is not an option, whatever its position. Null
// when the command takes no positional.
const OptionDoc* FirstPositional(const CommandDoc& command) {
  for (const OptionDoc& option : command.options) {
    if (option.positional) return &option;
  }
  return nullptr;
}

// Text inside a pair of single quotes of a POSIX shell, zsh or fish.
std::string SingleQuoted(std::string_view text) {
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
  // added and the string reopened: don't becomes 'don'\''t'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// ---- bash --------------------------------------------------------------------

std::string CompgenFor(ValueKind kind) {
  switch (kind) {
    case ValueKind::kFile:
      return "mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")";
    case ValueKind::kFolder:
      return "mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")";
    case ValueKind::kText:
    case ValueKind::kNone:
      break;
  }
  // Plain text has nothing to offer, so the reply is cleared. The file and folder branches use
  // mapfile, which takes one candidate per line and so keeps names with spaces whole.
  return "COMPREPLY=()";
}

// The script first looks for a command among the words before the cursor, then chooses by the
// previous word, which may be an option waiting for its value, and last by the current one:
// options after a dash, otherwise commands or the first positional.
std::string BashCompletion(const std::vector<CommandDoc>& commands) {
  std::ostringstream out;
  out << "# bash completion for qvx, written by qvx --completion=bash from its own command table.\n"
         "_qvx() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local command=\"\" word\n"
         "  for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
         "    case $word in\n";
  // Joined twice for two uses: with " | " as a case pattern and with a space as a word list for
  // compgen.
  std::string names;
  for (std::size_t i = 1; i < commands.size(); ++i) names += (i > 1 ? " | " : "") + commands[i].name;
  std::string commandWords;
  for (std::size_t i = 1; i < commands.size(); ++i) commandWords += (i > 1 ? " " : "") + commands[i].name;
  // The first word that matches ends the search. If none does, `command` stays empty and the `""`
  // branch, written for the program itself, is taken.
  out << "      " << names << ") command=$word; break ;;\n"
      << "    esac\n"
         "  done\n"
         "  case $command in\n";
  for (const CommandDoc& command : commands) {
    out << "    " << (command.name.empty() ? "\"\"" : command.name) << ")\n      case $prev in\n";
    for (const OptionDoc* option : Named(command)) {
      // A flag takes no value, so the word after it is completed like any other.
      if (option->value == ValueKind::kNone) continue;
      out << "        " << option->name << ") " << CompgenFor(option->value) << "; return ;;\n";
    }
    // With no option that takes a value the inner case is empty, which bash accepts.
    out << "      esac\n";
    std::string words;
    for (const OptionDoc* option : Named(command)) {
      words += (words.empty() ? "" : " ") + option->name;
      if (!option->shortName.empty()) words += " " + option->shortName;
    }
    out << "      if [[ $cur == -* ]]; then\n"
        << "        mapfile -t COMPREPLY < <(compgen -W " << SingleQuoted(words) << " -- \"$cur\")\n"
        << "      else\n";
    if (command.name.empty()) {
      out << "        mapfile -t COMPREPLY < <(compgen -W " << SingleQuoted(commandWords) << " -- \"$cur\")\n";
    } else {
      const OptionDoc* positional = FirstPositional(command);
      out << "        " << CompgenFor(positional != nullptr ? positional->value : ValueKind::kNone) << "\n";
    }
    out << "      fi\n      ;;\n";
  }
  // With `filenames` readline treats the replies as file names: it quotes special characters and
  // adds a slash to folders.
  out << "  esac\n"
         "}\n"
         "complete -o filenames -F _qvx qvx\n";
  return out.str();
}

// ---- zsh ---------------------------------------------------------------------

// A description inside an _arguments spec: brackets and colons would end it.
std::string ZshDescription(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // The backslash is escaped too, or one in the text would act on the character after it. "a: b
    // [c]" becomes "a\: b \[c\]".
    if (c == '[' || c == ']' || c == ':' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string ZshAction(ValueKind kind) {
  switch (kind) {
    case ValueKind::kFile:
      return "_files";
    case ValueKind::kFolder:
      return "_files -/";
    case ValueKind::kText:
    case ValueKind::kNone:
      break;
  }
  // A single space is the _arguments action for a value that is required but has no matches to
  // offer; zsh then shows only the message.
  return " ";
}

// Each spec begins with a line continuation, so the result goes directly after "_arguments", and
// an empty list leaves a bare call. A flag gives '--all[text]', an option with a plain value
// '--name[text]:PIPS: ', and a positional ':FILE:_files', with a leading star if it repeats.
std::string ZshSpecs(const CommandDoc& command) {
  std::string specs;
  for (const OptionDoc& option : command.options) {
    std::string spec;
    if (option.positional) {
      spec = std::string(option.repeats ? "*" : "") + ":" + option.name + ":" + ZshAction(option.value);
    } else {
      const std::string description = "[" + ZshDescription(option.description) + "]";
      const std::string value =
          option.value == ValueKind::kNone ? "" : ":" + option.valueName + ":" + ZshAction(option.value);
      spec = std::string(option.repeats ? "*" : "") + option.name + description + value;
      // The short name needs a spec of its own, with the same description and value.
      if (!option.shortName.empty()) {
        specs += " \\\n      " + SingleQuoted(option.shortName + description + value);
      }
    }
    specs += " \\\n      " + SingleQuoted(spec);
  }
  return specs;
}

std::string ZshCompletion(const std::vector<CommandDoc>& commands) {
  std::ostringstream out;
  out << "#compdef qvx\n"
         "# zsh completion for qvx, written by qvx --completion=zsh from its own command table.\n"
         "_qvx() {\n"
         "  local -a commands\n"
         "  commands=(";
  for (std::size_t i = 1; i < commands.size(); ++i) {
    std::string entry = commands[i].name + ":";
    // _describe splits an entry at a colon into name and description, so colons inside the
    // description are escaped.
    for (const char c : commands[i].description) entry += c == ':' ? std::string("\\:") : std::string(1, c);
    out << "\n    " << SingleQuoted(entry);
  }
  // While the first word after qvx is being completed, the program's options or the command names
  // are offered. Later the command is saved and `words` shifted, so that _arguments sees the
  // command as the program's name and counts positionals from there; CURRENT must drop by one with
  // it.
  out << "\n  )\n"
         "  if (( CURRENT == 2 )); then\n"
         "    if [[ ${words[CURRENT]} == -* ]]; then\n"
         "      _arguments"
      << ZshSpecs(commands.front())
      << "\n    else\n"
         "      _describe -t commands 'qvx command' commands\n"
         "    fi\n"
         "    return\n"
         "  fi\n"
         "  local command=${words[2]}\n"
         "  shift words\n"
         "  (( CURRENT-- ))\n"
         "  case $command in\n";
  for (std::size_t i = 1; i < commands.size(); ++i) {
    out << "    " << commands[i].name << ")\n      _arguments" << ZshSpecs(commands[i]) << "\n      ;;\n";
  }
  // Autoloaded from fpath, the file runs as the completion function's body on first use and has to
  // call _qvx itself. Sourced directly, it only registers the function.
  out << "  esac\n"
         "}\n"
         "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
         "  _qvx \"$@\"\n"
         "else\n"
         "  compdef _qvx qvx\n"
         "fi\n";
  return out.str();
}

// ---- fish --------------------------------------------------------------------

std::string FishCompletion(const std::vector<CommandDoc>& commands) {
  std::ostringstream out;
  // `-f` turns file names off for the whole command; the rules below turn them on again where a
  // file is expected.
  out << "# fish completion for qvx, written by qvx --completion=fish from its own command table.\n"
         "complete -c qvx -f\n";
  std::string all;
  for (std::size_t i = 1; i < commands.size(); ++i) all += (i > 1 ? " " : "") + commands[i].name;
  for (std::size_t i = 1; i < commands.size(); ++i) {
    // The condition stops the command names from being offered once one of them has been typed.
    out << "complete -c qvx -n " << SingleQuoted("not __fish_seen_subcommand_from " + all) << " -a " << commands[i].name
        << " -d " << SingleQuoted(commands[i].description) << "\n";
  }
  for (const CommandDoc& command : commands) {
    // The program's own options show only until a command is typed, and a command's options only
    // after it.
    const std::string condition =
        command.name.empty() ? "not __fish_seen_subcommand_from " + all : "__fish_seen_subcommand_from " + command.name;
    for (const OptionDoc& option : command.options) {
      if (option.positional) {
        // A positional of plain text (NAME=PIPS) completes nothing.
        if (option.value == ValueKind::kFile) out << "complete -c qvx -n " << SingleQuoted(condition) << " -F\n";
        if (option.value == ValueKind::kFolder) {
          out << "complete -c qvx -n " << SingleQuoted(condition) << " -a '(__fish_complete_directories)'\n";
        }
        continue;
      }
      // fish wants names without dashes: "--all" becomes `-l all`, and a name with one dash
      // becomes `-s` and its letter.
      out << "complete -c qvx -n " << SingleQuoted(condition)
          << (option.name.starts_with("--") ? " -l " + option.name.substr(2) : " -s " + option.name.substr(1));
      if (!option.shortName.empty()) out << " -s " << option.shortName.substr(1);
      // `-r` makes the option take a value and `-F` allows file names again despite the global
      // `-f`. `-x` below requires a value and offers no files.
      if (option.value == ValueKind::kFile) out << " -r -F";
      if (option.value == ValueKind::kFolder) out << " -r -a '(__fish_complete_directories)'";
      if (option.value == ValueKind::kText) out << " -x";
      out << " -d " << SingleQuoted(option.description) << "\n";
    }
  }
  return out.str();
}

// ---- man ---------------------------------------------------------------------

// Text for roff: backslashes and hyphens escaped, a line that would start with
// a control character guarded.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    // roff takes a line that starts with a dot or a quote as a request and would not print it. The
    // zero-width \& in front prevents that, so ".5" becomes "\&.5". The start of the text counts
    // as a line start.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare hyphen may be set as a typographic one; \- keeps option names such as --all as
      // typed.
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// The text with `part` taken out where it occurs.
std::string Without(std::string text, std::string_view part) {
  // An empty part is found at position 0 every time and erasing it changes nothing, so the loop
  // would not end.
  if (part.empty()) return text;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part)) text.erase(at, part.size());
  return text;
}

// Lines of `text` without a first line that is a heading ("Examples:").
std::vector<std::string> BodyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A heading here is one word and a colon, such as "Examples:". One with a space, such as "Exit
  // status:", stays and is left to Paragraphs.
  if (!lines.empty() && lines.front().ends_with(":") && lines.front().find(' ') == std::string::npos) {
    lines.erase(lines.begin());
  }
  return lines;
}

// The heading "Exit status:" ahead of a paragraph is dropped too.
std::string Paragraphs(std::string_view text) {
  std::string joined;
  for (std::string line : BodyLines(text)) {
    // Holds only until the first line has been added, so later lines keep their "Word: " openings.
    // "Exit status: zero on success" has its colon at 11, under 20, and becomes "Zero on success".
    if (joined.empty()) {
      if (const std::size_t colon = line.find(": ");
          colon != std::string::npos && colon < 20 && std::isupper(static_cast<unsigned char>(line.front()))) {
        const std::string head = line.substr(0, colon);
        // Only letters and spaces make a heading; an opening such as "NAME=PIPS: " is part of the
        // text and stays.
        if (std::all_of(head.begin(), head.end(),
                        [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == ' '; })) {
          line = line.substr(colon + 2);
          if (!line.empty()) line.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(line.front())));
        }
      }
    }
    joined += Roff(line) + "\n";
  }
  return joined;
}

// Lines "TERM  what it is" as tagged paragraphs; `font` is B or I.
std::string Tagged(std::string_view text, const char* font) {
  std::string out;
  for (const std::string& line : BodyLines(text)) {
    // On a line of spaces only, the search gives npos; the minimum turns this into the line's
    // length, so substr returns an empty string where npos would make it throw.
    std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    // Two spaces divide the term from its text, so a term may contain single ones. Without a gap
    // the whole line is the term and no text follows.
    const std::size_t gap = trimmed.find("  ");
    if (trimmed.empty()) continue;
    out += ".TP\n\\f" + std::string(font) + Roff(trimmed.substr(0, gap)) + "\\fR\n";
    if (gap != std::string::npos) out += Roff(trimmed.substr(trimmed.find_first_not_of(' ', gap))) + "\n";
  }
  return out;
}

std::string SynopsisLine(const CommandDoc& command) {
  std::string line = ".B qvx" + (command.name.empty() ? "" : " " + command.name) + "\n";
  for (const OptionDoc& option : command.options) {
    // Every command would repeat --help, so it is shown in the program's own synopsis only.
    if (!option.positional && option.name == "--help" && !command.name.empty()) continue;
    std::string word = option.positional ? "\\fI" + Roff(option.name) + "\\fR" : "\\fB" + Roff(option.name) + "\\fR";
    if (!option.positional && option.value != ValueKind::kNone) word += " \\fI" + Roff(option.valueName) + "\\fR";
    // \| is a narrow space that sets the three dots slightly apart.
    if (option.repeats) word += " .\\|.\\|.";
    // A required word stands bare and the others in brackets, giving "[\fB\-\-all\fR]" for an
    // optional flag. Each goes on its own input line, which roff joins when it fills the text.
    line += option.required ? word + "\n" : "[" + word + "]\n";
  }
  return line;
}

std::string OptionsOf(const CommandDoc& command) {
  std::string out;
  for (const OptionDoc& option : command.options) {
    if (option.positional) continue;
    std::string tag = "\\fB" + Roff(option.name) + "\\fR";
    // The short name goes in front, giving "-h, --help".
    if (!option.shortName.empty()) tag = "\\fB" + Roff(option.shortName) + "\\fR, " + tag;
    if (option.value != ValueKind::kNone) tag += " \\fI" + Roff(option.valueName) + "\\fR";
    out += ".TP\n" + tag + "\n" + Roff(option.description) + "\n";
  }
  for (const OptionDoc& option : command.options) {
    if (!option.positional) continue;
    out += ".TP\n\\fI" + Roff(option.name) + "\\fR\n" + Roff(option.description) + "\n";
  }
  return out;
}

}  // namespace

// Names match exactly, case included; anything else gives nullopt and is left to the caller.
std::optional<Shell> ShellNamed(std::string_view name) {
  if (name == "bash") return Shell::kBash;
  if (name == "zsh") return Shell::kZsh;
  if (name == "fish") return Shell::kFish;
  return std::nullopt;
}

std::string Completion(const ProgramSpec& program, Shell shell) {
  const std::vector<CommandDoc> commands = CommandsOf(program);
  switch (shell) {
    case Shell::kBash:
      return BashCompletion(commands);
    case Shell::kZsh:
      return ZshCompletion(commands);
    case Shell::kFish:
      break;
  }
  return FishCompletion(commands);
}

// Requests such as .SH and .TP work only at the start of a line, so every piece of text written
// before one has to end with a newline. The helpers above end their output with one.
std::string ManualPage(const ProgramSpec& program, const ManualTexts& texts) {
  const std::vector<CommandDoc> commands = CommandsOf(program);
  std::ostringstream out;
  out << ".TH QVX 1 \"" << texts.date << "\" \"qvx " << texts.version << "\" \"User Commands\"\n"
      << ".\\\" Written by qvx --manual from its own command table.\n"
      << ".SH NAME\nqvx \\- " << Roff(texts.summary) << "\n"
      << ".SH SYNOPSIS\n";
  // .br makes the next synopsis start on a new line; without it roff would run the commands
  // together. The program's own comes last.
  for (std::size_t i = 1; i < commands.size(); ++i) out << SynopsisLine(commands[i]) << ".br\n";
  out << SynopsisLine(commands.front());
  out << ".SH DESCRIPTION\n" << Paragraphs(commands.front().description);
  out << ".SH COMMANDS\n";
  for (std::size_t i = 1; i < commands.size(); ++i) {
    const CommandDoc& command = commands[i];
    out << ".TP\n.B " << Roff(command.name) << "\n" << Roff(command.description) << ".\n";
    // These two texts have sections of their own below, so they are cut from each footer. This
    // works only if the footer holds them character for character.
    const std::string notes = Without(Without(command.footer, texts.units), texts.exitStatus);
    std::string body = Paragraphs(notes);
    while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) body.pop_back();
    // A footer that held nothing else leaves an empty body, and no paragraph is opened for it. .IP
    // keeps the notes indented under their command.
    if (!body.empty()) out << ".IP\n" << body << "\n";
  }
  out << ".SH OPTIONS\n";
  for (std::size_t i = 1; i < commands.size(); ++i) {
    out << ".SS \"qvx " << Roff(commands[i].name) << "\"\n" << OptionsOf(commands[i]);
  }
  out << ".SS \"qvx\"\n" << OptionsOf(commands.front());
  out << ".SH \"PIPS AND POINTS\"\n" << Paragraphs(texts.units);
  out << ".SH \"EXIT STATUS\"\n" << Paragraphs(texts.exitStatus);
  out << ".SH ENVIRONMENT\n" << Tagged(texts.environment, "B");
  out << ".SH FILES\n" << Tagged(texts.files, "I");
  out << ".SH EXAMPLES\n";
  for (const std::string& line : BodyLines(texts.examples)) {
    std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    const std::size_t gap = trimmed.find("  ");
    // A line without both a command and its explanation is left out here, whereas Tagged keeps a
    // term that stands alone.
    if (trimmed.empty() || gap == std::string::npos) continue;
    out << ".TP\n\\fB" << Roff(trimmed.substr(0, gap)) << "\\fR\n"
        << Roff(trimmed.substr(trimmed.find_first_not_of(' ', gap))) << ".\n";
  }
  out << ".SH \"SEE ALSO\"\n.BR quorvex (1)\n";
  return out.str();
}

}  // namespace qvx
