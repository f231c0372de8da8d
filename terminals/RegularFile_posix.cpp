// POSIX: open(O_NONBLOCK | O_NOCTTY), so that neither a FIFO nor a terminal
// device holds the open, then fstat, so that only a regular file is read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "terminals/RegularFile.h"

namespace qvx {
namespace {

// The open regular file, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(const std::filesystem::path& path, int folder = AT_FDCWD) {
    do {
      fd_ = ::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0 && (::fstat(fd_, &stat_) != 0 || !S_ISREG(stat_.st_mode))) Close();
  }
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool regular() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const struct stat& facts() const { return stat_; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  struct stat stat_ {};
};

std::optional<RegularFileFacts> FactsOf(const Descriptor& file) {
  if (!file.regular()) return std::nullopt;
  const struct stat& st = file.facts();
  return RegularFileFacts{static_cast<std::uint64_t>(st.st_size),
                          static_cast<std::int64_t>(st.st_mtim.tv_sec),
                          {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

}  // namespace

std::optional<RegularFileFacts> ProbeRegularFile(const std::filesystem::path& path) {
  return FactsOf(Descriptor(path));
}

std::vector<NamedRegularFile> RegularFilesNamed(const std::filesystem::path& folder, std::string_view name,
                                                std::error_code& ec) {
  std::vector<NamedRegularFile> files;
  int fd = -1;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
  if (listing == nullptr) {
    ec.assign(errno, std::generic_category());
    if (fd >= 0) ::close(fd);
    return files;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::filesystem::path entryName(entry->d_name);
    // The listing's type spares the open of anything that is plainly no file.
    const bool maybeFile = entry->d_type == DT_REG || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
    if (maybeFile && SameNameIgnoringCase(entryName, name)) {
      if (std::optional<RegularFileFacts> facts = FactsOf(Descriptor(entryName, ::dirfd(listing)))) {
        files.push_back({folder / entryName, *facts});
      }
    }
    errno = 0;
  }
  if (errno != 0) ec.assign(errno, std::generic_category());
  ::closedir(listing);
  return files;
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t limit) {
  const Descriptor file(path);
  if (!file.regular()) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(file.fd(), bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace qvx
