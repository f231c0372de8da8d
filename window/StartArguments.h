// The window program's command line: `quorvex [PATH]`, PATH a Symbols.sel (in
// any case) or a folder holding one, read at start-up as a drop of PATH is;
// --help and --version, answered before any window or display is needed.
// Toolkit-free; it looks at the file system (as a drop does) but never opens
// a file. The arguments are the program's own, UTF-8 (on Linux the bytes as
// given), after the toolkit has taken its own options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvx {

enum class StartAction { kOpenWindow, kShowHelp, kShowVersion };

// kShowHelp when any argument is --help or -h, else kShowVersion when one is
// --version, else kOpenWindow.
StartAction StartActionOf(const std::vector<std::string>& arguments);

struct StartFile {
  std::optional<std::string> path;  // the symbol file to read, as an absolute path
  std::string complaint;            // why the arguments name none; empty when they were taken or absent
};

// No argument: no file, no complaint. One that names a Symbols.sel or a folder
// holding one (DroppedSymbolFile): that file, made absolute against the
// current folder. Anything else (another file, a folder without the file,
// nothing there, an option, several arguments): one sentence of what was
// wrong and that the window opens without it.
StartFile StartFileOf(const std::vector<std::string>& arguments);

// What --help prints: the usage, the arguments, and where the settings file
// lives on this system.
std::string StartHelpText();

// What --version prints: "Quorvex" and the version.
std::string StartVersionText();

// Whether `a` and `b` name the same file: the same text, or (where the system
// tells) the same file reached by two paths.
bool SameSymbolFile(const std::string& a, const std::string& b);

}  // namespace qvx
