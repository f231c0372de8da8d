// Finds the terminals' symbol files on this machine: every symbols.sel (any
// case) in a server folder below a terminal's `history` folder, within a few
// levels of each search root, and for one file read, the copy of it that the
// terminal itself may use instead. It reads no file beyond its size (the
// record count) and origin.txt, each opened without waiting and read only when
// it is a regular file; it follows a symbolic link only to a folder not yet
// entered, so no loop is walked twice, and skips folders it cannot read,
// naming them. It holds no window code and prints nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

struct SearchRoot {
  std::filesystem::path folder;
  int depth = 4;  // how many folder levels below `folder` a `history` folder may sit
};

// Where the roots come from: the environment's variables (UTF-8, "" when
// unset) and the home folder. Tests pass their own.
struct SearchEnvironment {
  std::function<std::string(const std::string&)> variable;
  std::filesystem::path home;
};

// The process's own environment and home folder.
SearchEnvironment SystemEnvironment();

// A Windows machine's roots: the program-files folders, each installation's
// data folder below %APPDATA% and the UAC VirtualStore below %LOCALAPPDATA%.
std::vector<SearchRoot> WindowsRoots(const SearchEnvironment& env);

// The same places inside every Wine prefix found: $WINEPREFIX, ~/.wine,
// $XDG_DATA_HOME/wineprefixes/* (~/.local/share when unset), and those of
// Bottles, PlayOnLinux, Lutris and CrossOver (~/.cxoffice/*).
std::vector<SearchRoot> WineRoots(const SearchEnvironment& env);

// The places inside one Wine prefix (the folder holding drive_c).
std::vector<SearchRoot> PrefixRoots(const std::filesystem::path& prefix);

// The roots for a folder someone named: a Wine prefix or its drive_c gives its
// places, any other folder is searched itself, five levels down.
std::vector<SearchRoot> FolderRoots(const std::filesystem::path& folder);

// WindowsRoots on Windows, WineRoots elsewhere.
std::vector<SearchRoot> DefaultRoots(const SearchEnvironment& env);

struct FoundSymbolFile {
  std::string terminal;  // the installation folder's name, from origin.txt when there is one (UTF-8)
  std::string server;    // the folder below `history`
  std::uint64_t records = 0;
  std::int64_t modified = 0;   // seconds since 1970-01-01 UTC
  std::filesystem::path path;  // the file itself
};

struct SkippedFolder {
  std::filesystem::path folder;
  std::string reason;
};

struct SearchResult {
  std::vector<FoundSymbolFile> files;           // by terminal, server, then path; each file once
  std::vector<SkippedFolder> skipped;           // folders that could not be read
  std::vector<std::filesystem::path> searched;  // the roots that are folders here, each once, in order
};

SearchResult FindSymbolFiles(const std::vector<SearchRoot>& roots);

// The terminal's name from origin.txt's bytes: the last component of the
// folder it names, read as UTF-16 with a byte-order mark or as 8-bit text.
// Empty when the text names no folder.
std::string TerminalNameFromOrigin(const std::string& bytes);

// For a symbol file below a terminal's program folder (`<folder>/history/
// <server>/symbols.sel`), the same server's file that the terminal may use
// instead: in its data folder (a `MetaQuotes/Terminal/<id>` folder of the
// user's application data whose origin.txt names the program folder), else in
// the UAC VirtualStore copy of the program folder. Only those few places are
// looked at, no search: one listing of each `Terminal` folder, each origin.txt
// read once. On Windows the application data is %APPDATA% and %LOCALAPPDATA%;
// elsewhere it is that of each user of the Wine prefix the path lies in.
// Nothing when there is no such file or it is the file given.
std::optional<std::filesystem::path> OtherTerminalCopy(const std::filesystem::path& file, const SearchEnvironment& env);

// What the programs say, once per read, when OtherTerminalCopy found `other`.
std::string OtherTerminalCopyNote(const std::filesystem::path& other);

// Seconds since 1970 as "2026-12-22T19:01:25Z".
std::string UtcTimeText(std::int64_t seconds);

// The distinct `history` folders that hold the files, in their order.
std::vector<std::filesystem::path> HistoryFolders(const std::vector<FoundSymbolFile>& files);

}  // namespace qvx
