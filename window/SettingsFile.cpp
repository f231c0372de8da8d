// The settings file's rules, the same on every system: the two lines parsed and
// written, the place qvx.ini is kept, and the read cut at its limit. The file
// access itself is each platform's half (SettingsFileSystem.h).
#include "window/SettingsFile.h"

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "window/NumberReading.h"
#include "window/NumberShown.h"
#include "window/PathText.h"
#include "window/SettingsFileSystem.h"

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

// The first kSettingsReadLimit bytes of `text` when it is longer, cut after the
// last line end in them: a line that runs on past the limit is not read.
std::string CutAtLimit(std::string text) {
  if (text.size() <= kSettingsReadLimit) return text;
  text.resize(kSettingsReadLimit);
  const std::size_t lastEnd = text.find_last_of("\r\n");
  text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
  return text;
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
  if (currentIndex) text += NumberShown(*currentIndex, ReadSettingsNumber);
  text += "\r\n";
  return text;
}

std::string SettingsFilePath(std::string_view applicationFolder) {
  std::string path(applicationFolder);
  path += kPathSeparator;
  path += kSettingsFileName;
  return path;
}

namespace {

// `path` as a folder to compare: its steps without empty and "." ones, ".."
// taking the step before it away, joined by "/".
std::string ComparableFolder(std::string_view path) {
  std::vector<std::string_view> steps;
  while (!path.empty()) {
    const std::size_t cut = path.find_first_of(kFolderSeparators);
    const std::string_view step = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (step.empty() || step == ".") continue;
    if (step == ".." && !steps.empty() && steps.back() != "..") {
      steps.pop_back();
    } else {
      steps.push_back(step);
    }
  }
  std::string folder;
  for (const std::string_view step : steps) {
    folder += '/';
    folder += step;
  }
  return folder;
}

}  // namespace

SettingsPlace SettingsPlaceFor(std::string_view programFolder, const SettingsSurroundings& surroundings) {
  SettingsPlace beside{SettingsFilePath(programFolder), false};
  if (surroundings.installedBinFolder.empty() || programFolder.empty() ||
      ComparableFolder(programFolder) != ComparableFolder(surroundings.installedBinFolder)) {
    return beside;
  }
  std::string config;
  if (surroundings.xdgConfigHome && surroundings.xdgConfigHome->starts_with('/')) {
    config = *surroundings.xdgConfigHome;
  } else if (surroundings.home && surroundings.home->starts_with('/')) {
    config = *surroundings.home + "/.config";
  } else {
    return {};  // nowhere: the install folder is no user's
  }
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  return {SettingsFilePath(config + "/quorvex"), true};
}

std::optional<std::string> ReadSettingsFile(const std::string& path) {
  std::optional<std::string> text = settings_files::ReadPlainFile(path, kSettingsReadLimit + 1);
  if (!text) return std::nullopt;
  return CutAtLimit(std::move(*text));
}

namespace settings_files {

// A name for the new file beside `path`, different on every call of every run.
std::string TemporaryNameFor(const std::string& path, unsigned processId) {
  static std::atomic<unsigned> serial{0};
  const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::size_t cut = path.find_last_of(kFolderSeparators);
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return folder + "." + name + "." + std::to_string(processId) + "." + std::to_string(serial++) + "." +
         std::to_string(stamp % 1000000007ULL) + ".tmp";
}

}  // namespace settings_files
}  // namespace qvx
