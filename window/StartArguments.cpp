/*
 * Turns the program's arguments into a start action and the symbol file to read, and builds the
 * texts for help and version. StartActionOf looks for the options alone, while StartFileOf makes a
 * single argument absolute and leaves the choice to DroppedSymbolFile, so a path given at start
 * follows the same rules as a drop. Results and complaints go back as values; nothing is printed
 * here and no state is kept between calls.
 */
#include "window/StartArguments.h"

#include <algorithm>

#include "qvx/Version.h"
#include "window/PathText.h"
#include "window/SettingsFile.h"
#include "window/SymbolFolder.h"

#ifdef _WIN32
#include <windows.h>

#include "symfile/Utf16.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvx {
namespace {

bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// `path` against the current folder; as it is when the system cannot tell that folder.
std::string Absolute(const std::string& path) {
#ifdef _WIN32
  const std::wstring wide = Utf8ToUtf16(path);
  // With no buffer the call returns the size needed, terminator included; the second call returns
  // the length without it.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // A length not below size means the buffer no longer suffices, as when the current folder
  // changed between the calls.
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return Utf16ToUtf8(full);
#else
  if (!path.empty() && path.front() == '/') return path;
  std::string folder(4096, '\0');
  // Fails too when the folder's path does not fit in 4096 bytes with its terminator.
  if (::getcwd(folder.data(), folder.size()) == nullptr) return path;
  folder.resize(folder.find('\0'));
  // The root already ends in a slash: "/" and "a" give "/a", "/home/u" and "a" give "/home/u/a".
  return folder + (folder.back() == '/' ? "" : "/") + path;
#endif
}

}  // namespace

StartAction StartActionOf(const std::vector<std::string>& arguments) {
  // Checked first, so help wins over --version in whatever order they come.
  if (std::any_of(arguments.begin(), arguments.end(), IsHelp)) return StartAction::kShowHelp;
  if (std::find(arguments.begin(), arguments.end(), "--version") != arguments.end()) return StartAction::kShowVersion;
  return StartAction::kOpenWindow;
}

StartFile StartFileOf(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  if (arguments.size() > 1) {
    return {std::nullopt, "Quorvex opens one symbol file, but was given " + std::to_string(arguments.size()) +
                              " arguments; the window opens without them."};
  }
  const std::string& argument = arguments.front();
  if (!argument.empty()) {  // an empty one would name the current folder
    // Made absolute beforehand because DroppedSymbolFile builds its answer on the path it gets:
    // "." in /home/u becomes "/home/u/./Symbols.sel".
    if (const std::optional<std::string> file = DroppedSymbolFile({Absolute(argument)})) return {*file, {}};
  }
  return {std::nullopt,
          "'" + argument + "' is not a Symbols.sel file nor a folder holding one; the window opens " + "without it."};
}

std::string StartHelpText() {
#ifdef _WIN32
  std::string text = "Usage: Quorvex.exe [PATH]\n";
#else
  std::string text = "Usage: quorvex [PATH]\n";
#endif
  text +=
      "Lists the symbols of a trading terminal's Symbols.sel with their bid, ask and\n"
      "spread in pips; the spreads typed in the window are written back as asks.\n"
      "\n"
      "  PATH       a Symbols.sel (in any case) or a folder holding one, read at the\n"
      "             start as a file dropped on the window is; without it the window\n"
      "             reads the file it had open last time\n"
      "  --help     show this help and exit\n"
      "  --version  show the version and exit\n";
#ifndef _WIN32
  text += "Qt's own options (-platform NAME, ...) are Qt's.\n";
#endif
  text += "\nThe last file and row are kept in qvx.ini beside the program";
#ifndef _WIN32
  // Empty when the build names no installed folder; the sentence then ends at "beside the
  // program".
  const std::string installed = InstalledProgramFolder();
  if (!installed.empty()) {
    text += ";\nthe program installed in " + installed +
            " keeps them in ~/.config/quorvex/qvx.ini\n($XDG_CONFIG_HOME/quorvex/qvx.ini when that is set)";
  }
#endif
  text += ".\n";
  return text;
}

std::string StartVersionText() { return "Quorvex " QVX_VERSION_TEXT "\n"; }

bool SameSymbolFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Windows compares names without regard to case.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes must match first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&lower](char x, char y) { return lower(x) == lower(y); });
#else
  if (a == b) return true;
  struct stat first {
  }, second{};
  // Inode numbers repeat across file systems, so the device must match too. Links to one file
  // count as the same; a path that cannot be examined matches only its own text.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
#endif
}

}  // namespace qvx
