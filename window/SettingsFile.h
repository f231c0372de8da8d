// SettingsFile: qvx.ini, two lines ended by CR LF: the symbol file's path and
// the selected row. UTF-8 text. It lives beside the program, except for a
// Linux program run from the folder it was installed to, which no user can
// write: that one keeps it in the user's configuration folder. The parser and
// the writer are pure and accept any bytes at all; the file functions never
// throw, never block, never write through a link or leave a half-written file,
// and report only whether they succeeded, since a settings failure is silent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvx {

inline constexpr std::string_view kSettingsFileName = "qvx.ini";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The most of the file that is read: a path is far shorter, and a huge file
// must not take the memory. Lines that have not ended within it are missing.
inline constexpr std::size_t kSettingsReadLimit = std::size_t{1} << 20;

struct SettingsContent {
  // Line 1 without its leading and trailing blanks (spaces only: a tab stays);
  // nullopt when the file has no line at all.
  std::optional<std::string> symbolFilePath;
  // The number at the start of line 2 (ReadSettingsNumber) after its blanks are
  // removed, 0 when there is none; nullopt when the file has no second line.
  std::optional<double> currentIndex;
};

// Lines end at CR LF, LF or CR; a last line without its end still counts. A
// UTF-8 byte order mark before line 1 is dropped. Lines after the second are ignored.
SettingsContent ParseSettings(std::string_view text);

// The path, CR LF, the index (nothing when unset), CR LF. The index is written
// in plain decimal, so every row the list can select appears as a whole number
// without an exponent, with as many digits as read back exactly.
// Only a path that itself begins with a byte order mark is preceded by one.
std::string FormatSettings(std::string_view symbolFilePath, std::optional<double> currentIndex);

// The settings file in `applicationFolder`.
std::string SettingsFilePath(std::string_view applicationFolder);

// Where one run keeps qvx.ini: one path, decided once, never searched for.
struct SettingsPlace {
  std::string path;  // empty: nowhere, so nothing is read at the start or saved at closing
  bool makeFolder = false;  // the folder may not exist yet: the writer creates it
};

// What decides the place, as the system tells it.
struct SettingsSurroundings {
  std::string installedBinFolder;            // the install prefix's bin folder; empty where none applies
  std::optional<std::string> xdgConfigHome;  // $XDG_CONFIG_HOME, when set
  std::optional<std::string> home;           // $HOME, when set
};

// A program whose folder is `installedBinFolder` (compared as paths, ignoring
// a trailing separator and "." or ".." steps) keeps its settings in
// $XDG_CONFIG_HOME/quorvex/qvx.ini, or ~/.config/quorvex/qvx.ini when that is
// unset, empty or not an absolute path; the folder is made when first saved.
// One whose user has no home folder either (no absolute $HOME) keeps them
// nowhere: it saves nothing, as when a save fails, and never writes into the
// install folder. Any other program keeps them beside itself.
SettingsPlace SettingsPlaceFor(std::string_view programFolder, const SettingsSurroundings& surroundings);

// The surroundings of this process: the bin folder of the install prefix the
// program was built for (its real path when it exists; empty on Windows, where
// the settings always stay beside the program) and the environment.
SettingsSurroundings ThisProcessSurroundings();

// The folder an installed program runs from on this system; empty on Windows.
std::string InstalledProgramFolder();

// The file's first kSettingsReadLimit bytes (cut after the last line end in
// them when it is longer); nullopt when it cannot be opened or read, or is no
// plain file (a FIFO, a device, a folder), which the open never waits for.
std::optional<std::string> ReadSettingsFile(const std::string& path);

// Replaces the file with one holding `text`: written to a new file in the
// same folder, flushed, then renamed over the path, so that a link there is
// replaced and its target never touched, and a reader sees the old file or
// the new one, never a part. When the folder takes no new file, a plain file
// already at the path is emptied and written in place instead. False when
// neither worked; the file at the path then stays as it was.
bool WriteSettingsFile(const std::string& path, std::string_view text);

// Makes `folder` and any missing folder above it (for the user only, where the
// system has permissions); true when it is a folder afterwards.
bool MakeSettingsFolder(const std::string& folder);

}  // namespace qvx
