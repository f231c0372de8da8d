// The settings file's POSIX half: the file read without waiting on what is no
// plain file, the replace through a new file and rename (never through a
// link), the user's own folders made, and where an installed program and its
// user's configuration are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "window/PathText.h"
#include "window/SettingsFile.h"
#include "window/SettingsFileSystem.h"

namespace qvx {

std::string InstalledProgramFolder() {
#ifdef QVX_INSTALLED_BIN_FOLDER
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
  // Read once, on the window's one thread, before any other thread exists.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) surroundings.xdgConfigHome = xdg;
  if (const char* home = std::getenv("HOME")) surroundings.home = home;
  return surroundings;
}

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

std::optional<std::string> settings_files::ReadPlainFile(const std::string& path, std::size_t most) {
  // Non-blocking, so that a FIFO or a device in its place cannot hold the start-up.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.ok() || !IsPlainFile(file.get())) return std::nullopt;
  std::string text(most, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

bool WriteSettingsFile(const std::string& path, std::string_view text) {
  struct stat old {};
  const bool oldIsFile = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = settings_files::TemporaryNameFor(path, static_cast<unsigned>(::getpid()));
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

}  // namespace qvx
