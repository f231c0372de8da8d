// The settings file's one seam to the system: what SettingsFile.cpp leaves to
// each platform's half (SettingsFile_posix.cpp, SettingsFile_win32.cpp, one
// of which the build picks), besides the public WriteSettingsFile,
// MakeSettingsFolder, InstalledProgramFolder and ThisProcessSurroundings that
// each half defines. Nothing outside the settings file includes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qvx::settings_files {

// At most `most` bytes from the start of the plain file at `path`; nullopt when
// it cannot be opened or read, or is no plain file (a FIFO, a device, a
// folder), which the open never waits for.
std::optional<std::string> ReadPlainFile(const std::string& path, std::size_t most);

// A name for a new file beside `path`, different on every call of every run
// (defined once, in SettingsFile.cpp).
std::string TemporaryNameFor(const std::string& path, unsigned processId);

}  // namespace qvx::settings_files
