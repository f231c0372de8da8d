// The shell completions and the manual page of qvx, written from its own
// command table (the one the command line parses with), so that neither can
// lack a command or an option the program has. Hidden options are left out of
// both. Nothing here runs a command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/CommandTable.h"

namespace qvx {

enum class Shell { kBash, kZsh, kFish };

// "bash", "zsh" or "fish"; nothing for any other name.
std::optional<Shell> ShellNamed(std::string_view name);

// The completion script for `shell`: commands, each command's options, and
// file or folder names where a FILE, a DIR or a *.csv value goes.
std::string Completion(const ProgramSpec& program, Shell shell);

// The manual's texts that are not in the command table, as plain text: one
// paragraph a line. Examples are lines "  COMMAND  WHAT IT DOES"; `examples`
// and `exitStatus` may start with a heading ending in ":", which is dropped.
struct ManualTexts {
  std::string_view summary;  // the NAME line after "qvx - "
  std::string_view version;  // e.g. "1.00"
  std::string_view date;     // the date the page carries, e.g. "December 2026"
  std::string_view units;
  std::string_view examples;
  std::string_view exitStatus;
  std::string_view environment;  // lines "NAME  what it does"
  std::string_view files;        // lines "PATH  what it is"
};

// The manual page in roff (man(7)): NAME, SYNOPSIS, DESCRIPTION, COMMANDS,
// OPTIONS per command, PIPS AND POINTS, EXIT STATUS, ENVIRONMENT, FILES,
// EXAMPLES, SEE ALSO. A command's notes are its footer, less the units and
// the exit status, which the page states once.
std::string ManualPage(const ProgramSpec& program, const ManualTexts& texts);

}  // namespace qvx
