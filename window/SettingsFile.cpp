#include "window/SettingsFile.h"

#include <filesystem>
#include <fstream>

#include "symfile/NumberText.h"
#include "window/NumberReading.h"
#include "window/PathText.h"

namespace qvx {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Cuts the next line off `rest`; nullopt when nothing is left.
std::optional<std::string_view> NextLine(std::string_view& rest) {
  if (rest.empty()) return std::nullopt;
  const std::size_t end = rest.find_first_of("\r\n");
  const std::string_view line = rest.substr(0, end);
  if (end == std::string_view::npos) {
    rest = {};
  } else {
    const bool crlf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
    rest.remove_prefix(end + (crlf ? 2 : 1));
  }
  return line;
}

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

SettingsContent ParseSettings(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  SettingsContent settings;
  const auto line1 = NextLine(text);
  if (!line1) return settings;
  settings.symbolFilePath = std::string(TrimBlanks(*line1));
  const auto line2 = NextLine(text);
  if (!line2) return settings;
  settings.currentIndex = ReadSettingsNumber(TrimBlanks(*line2));
  return settings;
}

std::string FormatSettings(std::string_view symbolFilePath, std::optional<double> currentIndex) {
  // The reader drops one byte order mark before line 1, so a path that begins
  // with one gets a mark of its own in front, and no other path gets any.
  std::string text(symbolFilePath.starts_with(kByteOrderMark) ? kByteOrderMark : "");
  text += symbolFilePath;
  text += "\r\n";
  if (currentIndex) text += NumberToText(*currentIndex);
  text += "\r\n";
  return text;
}

std::string SettingsFilePath(std::string_view applicationFolder) {
  std::string path(applicationFolder);
  path += kPathSeparator;
  path += kSettingsFileName;
  return path;
}

std::optional<std::string> ReadSettingsFile(const std::string& path) {
  try {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kSettingsReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() == kSettingsReadLimit && in.peek() != std::char_traits<char>::eof()) {
      // Cut off here: a line that runs on past the limit is not read.
      const std::size_t lastEnd = text.find_last_of("\r\n");
      text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

bool WriteSettingsFile(const std::string& path, std::string_view text) {
  try {
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
  } catch (...) {
    return false;
  }
}

}  // namespace qvx
