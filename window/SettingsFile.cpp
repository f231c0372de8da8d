#include "window/SettingsFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "window/NumberReading.h"
#include "window/NumberShown.h"
#include "window/PathText.h"

#ifdef _WIN32
#include <windows.h>

#include "symfile/Utf16.h"
#else
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

std::string InstalledProgramFolder() {
#if defined(QVX_INSTALLED_BIN_FOLDER) && !defined(_WIN32)
  // Its real path, as the program's own folder is told: links on the way resolved.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(QVX_INSTALLED_BIN_FOLDER, nullptr), &std::free);
  return real ? std::string(real.get()) : std::string(QVX_INSTALLED_BIN_FOLDER);
#else
  return {};
#endif
}

SettingsSurroundings ThisProcessSurroundings() {
  SettingsSurroundings surroundings;
  surroundings.installedBinFolder = InstalledProgramFolder();
#ifndef _WIN32
  // Read once, on the window's one thread, before any other thread exists.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) surroundings.xdgConfigHome = xdg;
  if (const char* home = std::getenv("HOME")) surroundings.home = home;
#endif
  return surroundings;
}

#ifdef _WIN32

namespace {

// Closes the handle on every way out.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  void Close() {
    if (ok()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

bool WriteAll(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    if (!WriteFile(h, text.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
    text.remove_prefix(wrote);
  }
  return true;
}

// A plain file on a disk: no folder, device, pipe or link.
bool IsPlainFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The old way, for a folder that takes no new file: qvx.ini itself, emptied and written.
bool WriteInPlace(const std::wstring& path, std::string_view text) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.ok() || !IsPlainFile(file.get())) return false;
  if (!SetEndOfFile(file.get()) || !WriteAll(file.get(), text) || !FlushFileBuffers(file.get())) return false;
  file.Close();
  return true;
}

}  // namespace

std::optional<std::string> ReadSettingsFile(const std::string& path) {
  Handle file(CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  std::string text(kSettingsReadLimit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    DWORD n = 0;
    if (!ReadFile(file.get(), text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr)) {
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return CutAtLimit(std::move(text));
}

bool WriteSettingsFile(const std::string& path, std::string_view text) {
  const std::wstring target = Utf8ToUtf16(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = Utf8ToUtf16(TemporaryNameFor(path, GetCurrentProcessId()));
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return WriteInPlace(target, text);
    }
    const bool written = WriteAll(file.get(), text) && FlushFileBuffers(file.get());
    file.Close();
    if (written && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DeleteFileW(temporary.c_str());
    return false;
  }
  return false;
}

bool MakeSettingsFolder(const std::string& folder) {
  for (std::size_t at = folder.find_first_of(kFolderSeparators, 3);; at = folder.find_first_of(kFolderSeparators, at + 1)) {
    const std::wstring step = Utf8ToUtf16(folder.substr(0, at));
    if (!CreateDirectoryW(step.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    if (at == std::string::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

#else

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder part of `path`: everything before its last separator ("." when it has none).
std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of(kFolderSeparators);
  if (cut == std::string::npos) return ".";
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

bool IsPlainFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The old way, for a folder that takes no new file: qvx.ini itself, emptied and
// written, only when it is a plain file and not a link.
bool WriteInPlace(const std::string& path, std::string_view text) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.ok() || !IsPlainFile(file.get())) return false;
  if (::ftruncate(file.get(), 0) != 0 || !WriteAll(file.get(), text) || ::fsync(file.get()) != 0) return false;
  return file.Close();
}

}  // namespace

std::optional<std::string> ReadSettingsFile(const std::string& path) {
  // Non-blocking, so that a FIFO or a device in its place cannot hold the start-up.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.ok() || !IsPlainFile(file.get())) return std::nullopt;
  std::string text(kSettingsReadLimit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return CutAtLimit(std::move(text));
}

bool WriteSettingsFile(const std::string& path, std::string_view text) {
  struct stat old {};
  const bool oldIsFile = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = TemporaryNameFor(path, static_cast<unsigned>(::getpid()));
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.ok()) {
      if (errno == EEXIST) continue;
      return WriteInPlace(path, text);
    }
    // The new file keeps the permissions the user gave the old one.
    bool written = !oldIsFile || ::fchmod(file.get(), old.st_mode & 07777) == 0;
    written = written && WriteAll(file.get(), text) && ::fsync(file.get()) == 0;
    written = file.Close() && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) {
      Descriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folder.ok()) (void)::fsync(folder.get());  // the rename itself on storage, where the system allows it
      return true;
    }
    ::unlink(temporary.c_str());
    return false;
  }
  return false;
}

bool MakeSettingsFolder(const std::string& folder) {
  // Each missing folder on the way, for this user only.
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string step = folder.substr(0, at);
    if (!step.empty() && ::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

#endif

}  // namespace qvx
