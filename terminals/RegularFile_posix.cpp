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

// A folder opened without waiting and listed through its descriptor.
class Listing {
 public:
  Listing(int at, const char* path) {
    int fd = -1;
    do {
      fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    listing_ = fd < 0 ? nullptr : ::fdopendir(fd);
    if (listing_ == nullptr) {
      error_ = errno;
      if (fd >= 0) ::close(fd);
    }
  }
  ~Listing() {
    if (listing_ != nullptr) ::closedir(listing_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  explicit operator bool() const { return listing_ != nullptr; }
  std::error_code error() const { return {error_, std::generic_category()}; }
  int fd() const { return ::dirfd(listing_); }
  // The next entry; null at the end, with `ec` set when the listing failed.
  const dirent* Next(std::error_code& ec) {
    errno = 0;
    // One stream per thread: readdir is safe so (readdir_r is the deprecated one).
    // cppcheck-suppress readdirCalled
    const dirent* entry = ::readdir(listing_);
    if (entry == nullptr && errno != 0) ec.assign(errno, std::generic_category());
    return entry;
  }

 private:
  DIR* listing_ = nullptr;
  int error_ = 0;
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

void ForEachServerFile(const std::filesystem::path& history, std::string_view name,
                       const std::function<bool(const std::filesystem::path& link)>& enterLink,
                       const std::function<void(const std::filesystem::path& server, NamedRegularFile file)>& found,
                       const std::function<void(const std::filesystem::path& folder, std::error_code ec)>& skip) {
  Listing servers(AT_FDCWD, history.c_str());
  if (!servers) return skip(history, servers.error());
  std::error_code ec;
  while (const dirent* entry = servers.Next(ec)) {
    const std::string_view serverName = entry->d_name;
    if (serverName == "." || serverName == "..") continue;
    const std::filesystem::path server = history / entry->d_name;
    if (entry->d_type != DT_DIR) {
      // The listing's type when it is a plain folder; otherwise what the entry is, and where a link leads.
      struct stat own {};
      struct stat target {};
      if (::fstatat(servers.fd(), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const bool link = S_ISLNK(own.st_mode);
      if (link ? ::fstatat(servers.fd(), entry->d_name, &target, 0) != 0 || !S_ISDIR(target.st_mode)
               : !S_ISDIR(own.st_mode)) {
        continue;
      }
      if (link && !enterLink(server)) continue;
    }
    Listing files(servers.fd(), entry->d_name);
    if (!files) {
      skip(server, files.error());
      continue;
    }
    std::error_code filesEc;
    while (const dirent* file = files.Next(filesEc)) {
      // The type spares the open of anything that is plainly no file.
      const bool maybeFile = file->d_type == DT_REG || file->d_type == DT_LNK || file->d_type == DT_UNKNOWN;
      if (!maybeFile || !SameNameIgnoringCase(file->d_name, name)) continue;
      if (std::optional<RegularFileFacts> facts = FactsOf(Descriptor(file->d_name, files.fd()))) {
        found(server, {server / file->d_name, *facts});
      }
    }
    if (filesEc) skip(server, filesEc);
  }
  if (ec) skip(history, ec);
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
