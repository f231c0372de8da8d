// SettingsFile: qvx.ini beside the program, two lines ended by CR LF: the
// symbol file's path and the selected row. UTF-8 text. The parser and the
// writer are pure and accept any bytes at all; the file functions never throw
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

// The path, CR LF, the index as NumberToText writes it (nothing when unset), CR LF.
// Only a path that itself begins with a byte order mark is preceded by one.
std::string FormatSettings(std::string_view symbolFilePath, std::optional<double> currentIndex);

// The settings file in `applicationFolder`.
std::string SettingsFilePath(std::string_view applicationFolder);

// The file's first kSettingsReadLimit bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadSettingsFile(const std::string& path);

// Replaces the file's content with `text` (creating it when missing); false when
// that failed. A file that cannot be opened stays as it was.
bool WriteSettingsFile(const std::string& path, std::string_view text);

}  // namespace qvx
