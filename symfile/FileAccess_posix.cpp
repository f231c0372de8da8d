// The POSIX file system behind the FileAccess seam: descriptors opened without
// any create flag, positional reads and writes, a shared mapping for the write
// pass, flock and an open-file-description record lock for writers, and device
// and inode as the file's identity. A file
// cut short under a mapped pass raises SIGBUS; a handler installed only while
// the pass runs turns that into a failure naming where the pass stopped.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "symfile/FileAccess.h"
#include "symfile/LargePages.h"

namespace qvx {
namespace {

std::string SystemText(int code) { return std::strerror(code); }

// The pass running on this thread, if any: where its mapping lies and where a
// fault inside it jumps to.
struct PassGuard {
  sigjmp_buf back;
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  std::uintptr_t faultAt = 0;
};
thread_local PassGuard* activeGuard = nullptr;

std::mutex handlerMutex;
int handlerUsers = 0;
struct sigaction previousAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  PassGuard* guard = activeGuard;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (guard != nullptr && at >= guard->begin && at < guard->end) {
    guard->faultAt = at;
    siglongjmp(guard->back, 1);
  }
  // Not a fault of a pass: the handler that was there before takes it.
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);  // the faulting access runs again and ends the program as it would have
}

// Installs the handler for as long as one pass of any thread runs.
class ScopedBusHandler {
 public:
  ScopedBusHandler() {
    const std::lock_guard<std::mutex> lock(handlerMutex);
    if (handlerUsers++ == 0) {
      struct sigaction action {};
      action.sa_sigaction = OnBusError;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGBUS, &action, &previousAction);
    }
  }
  ~ScopedBusHandler() {
    const std::lock_guard<std::mutex> lock(handlerMutex);
    if (--handlerUsers == 0) ::sigaction(SIGBUS, &previousAction, nullptr);
  }
  ScopedBusHandler(const ScopedBusHandler&) = delete;
  ScopedBusHandler& operator=(const ScopedBusHandler&) = delete;
};

constexpr std::uintptr_t kPageBytes = 4096;  // the smallest page; madvise needs its start aligned

class PosixRegion final : public MappedRegion {
 public:
  PosixRegion(int fd, std::string path, std::uint8_t* base, std::size_t length, bool readOnly = false)
      : fd_(fd), path_(std::move(path)), base_(base), length_(length), readOnly_(readOnly) {}
  ~PosixRegion() override { ::munmap(base_, length_); }
  PosixRegion(const PosixRegion&) = delete;
  PosixRegion& operator=(const PosixRegion&) = delete;

  Status Pass(std::uint64_t begin, std::size_t chunkBytes, const ChunkVisit& visit, MapFault& fault) override {
    const ScopedBusHandler handler;
    PassGuard guard;
    guard.begin = reinterpret_cast<std::uintptr_t>(base_);
    guard.end = guard.begin + length_;
    PassGuard* const outer = activeGuard;
    if (sigsetjmp(guard.back, 1) != 0) {
      activeGuard = outer;
      fault = {guard.faultAt - guard.begin, true};
      return Error{Quoted(path_) + " was cut short by another program while it was written"};
    }
    activeGuard = &guard;
    // The pages of a read-only view from the pass's first whole page up to this
    // are let go; a page below that may be another pass's, still being read.
    std::size_t released =
        (static_cast<std::size_t>(begin) + kPageBytes - 1) & ~static_cast<std::size_t>(kPageBytes - 1);
    for (std::uint64_t first = begin; first < length_; first += chunkBytes) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, length_ - first));
      // A file seen shorter before a chunk stops the pass without a fault.
      struct stat st {};
      if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < first + n) {
        activeGuard = outer;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        fault = {std::max(size, first), true};
        return Error{Quoted(path_) + " was cut short by another program while it was written"};
      }
      if (!visit(first, std::span<std::uint8_t>(base_ + first, n))) break;
      // A view only read lets go of the pages behind the pass (they stay in the
      // page cache), so reading a large file never holds all of it resident.
      if (readOnly_) {
        const std::size_t behind = static_cast<std::size_t>(first + n) & ~static_cast<std::size_t>(kPageBytes - 1);
        if (behind > released) ::madvise(base_ + released, behind - released, MADV_DONTNEED);
        released = std::max(released, behind);
      }
    }
    activeGuard = outer;
    return {};
  }

  // A page is made writable by a fault of its own on first store; asking for
  // them all at once saves those faults. A file cut short meanwhile makes the
  // call fail without a signal, and the pass itself then finds where.
  void WillStoreAll(std::uint64_t offset, std::size_t length) override {
#ifdef MADV_POPULATE_WRITE
    const auto begin = reinterpret_cast<std::uintptr_t>(base_ + offset) & ~(kPageBytes - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(base_ + offset) + length;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
  }

  // Writing back chunk by chunk while the pass goes on leaves the last flush
  // only the tail to wait for; errors of this writeback reach that flush.
  void StoresDone(std::uint64_t offset, std::size_t length) override {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
  }

  Status Flush() override {
    if (::msync(base_, length_, MS_SYNC) != 0) {
      return Error{"cannot flush " + Quoted(path_) + ": " + SystemText(errno)};
    }
    return {};
  }

 private:
  int fd_;
  std::string path_;
  std::uint8_t* base_;
  std::size_t length_;
  bool readOnly_;
};

class PosixFile final : public RandomAccessFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  Result<std::uint64_t> Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Error{"cannot get the size of " + Quoted(path_) + ": " + SystemText(errno)};
    return static_cast<std::uint64_t>(st.st_size);
  }

  Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      const ssize_t got = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Error{"cannot read " + Quoted(path_) + ": " + SystemText(errno)};
      if (got == 0) return Error{Quoted(path_) + " ended early"};
      out = out.subspan(static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
    }
    return {};
  }

  Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return Error{"cannot write " + Quoted(path_) + ": " + SystemText(put < 0 ? errno : EIO)};
      bytes = bytes.subspan(static_cast<std::size_t>(put));
      offset += static_cast<std::uint64_t>(put);
    }
    return {};
  }

  Status Flush() override {
    if (::fsync(fd_) != 0) return Error{"cannot flush " + Quoted(path_) + ": " + SystemText(errno)};
    return {};
  }

  Result<std::unique_ptr<MappedRegion>> Map(std::uint64_t length) override {
    if (length == 0 || length > std::numeric_limits<std::size_t>::max()) {
      return Error{"cannot map " + std::to_string(length) + " bytes of " + Quoted(path_)};
    }
    void* base = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (base == MAP_FAILED) {
      const int code = errno;
      if (code == ENOMEM) return Error{"not enough memory to map " + Quoted(path_)};
      return Error{"cannot map " + Quoted(path_) + ": " + SystemText(code)};
    }
    return std::unique_ptr<MappedRegion>(
        std::make_unique<PosixRegion>(fd_, path_, static_cast<std::uint8_t*>(base), static_cast<std::size_t>(length)));
  }

  std::unique_ptr<MappedRegion> MapForReading(std::uint64_t length) override {
    if (length == 0 || length > std::numeric_limits<std::size_t>::max()) return nullptr;
    void* base = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd_, 0);
    if (base == MAP_FAILED) return nullptr;
    // Read once from start to end: the kernel may read ahead further and map more a fault.
    ::madvise(base, static_cast<std::size_t>(length), MADV_SEQUENTIAL);
    return std::make_unique<PosixRegion>(fd_, path_, static_cast<std::uint8_t*>(base), static_cast<std::size_t>(length),
                                         true);
  }

  Result<LockState> Lock(std::chrono::milliseconds wait) override {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const int code = TryLock();
      if (code == 0) return LockState::kLocked;
      if (code == EINTR) continue;
      if (code == ENOLCK || code == EOPNOTSUPP) return LockState::kRefused;
      if (code != EWOULDBLOCK && code != EAGAIN && code != EACCES) {
        return Error{"cannot lock " + Quoted(path_) + ": " + SystemText(code)};
      }
      if (std::chrono::steady_clock::now() >= deadline) return LockState::kBusy;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Both locks, or neither: 0, else the errno of the one refused. The flock
  // keeps out Linux writers of earlier builds, which take only that; the
  // open-file-description lock on the writers' bytes is the one a Windows
  // program's LockFileEx under Wine meets (Wine holds it as a record lock on
  // those bytes), which a flock never sees.
  int TryLock() {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(kWriterLockOffset);
    range.l_len = static_cast<off_t>(kWriterLockLength);
    if (::fcntl(fd_, F_OFD_SETLK, &range) == 0) return 0;
    const int code = errno;
    ::flock(fd_, LOCK_UN);
    return code;
  }

  std::optional<FileIdentity> Identity() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

 private:
  int fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  OpenedFile Open(const std::string& path, OpenMode mode) override {
    if (path.empty()) return {nullptr, OpenFailure::kMissing, "no file named"};
    const int flags = (mode == OpenMode::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    do {
      fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int code = errno;
      const OpenFailure failure = code == ENOENT || code == ENOTDIR ? OpenFailure::kMissing
                                  : code == EISDIR                  ? OpenFailure::kNotAFile
                                                                    : OpenFailure::kRefused;
      return {nullptr, failure, "cannot open " + Quoted(path) + ": " + SystemText(code)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return {nullptr, OpenFailure::kNotAFile, "cannot open " + Quoted(path) + ": not a regular file"};
    }
    // O_NONBLOCK only kept the open itself from waiting on a FIFO; regular files ignore it.
    return {std::make_unique<PosixFile>(fd, path), OpenFailure::kNone, {}};
  }

  Result<FileIdentity> IdentityOf(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Error{"cannot find " + Quoted(path) + ": " + SystemText(errno)};
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
};

}  // namespace

void PreferLargePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only whole large pages inside the block can be advised.
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

FileSystem& RealFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace qvx
