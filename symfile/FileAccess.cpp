// The platform's file system behind the FileAccess seam: POSIX descriptors or
// Win32 handles, opened without any create flag and with positional I/O.
#include "symfile/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <windows.h>

#include "symfile/Utf16.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvx {
namespace {

#ifdef _WIN32

std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text != nullptr) {
    const int u = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(u));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), u, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
      out.pop_back();
  }
  if (text != nullptr) LocalFree(text);
  return out.empty() ? "error " + std::to_string(code) : out;
}

class Win32File final : public RandomAccessFile {
 public:
  Win32File(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32File() override { CloseHandle(handle_); }

  Result<std::uint64_t> Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size))
      return Error{"cannot get the size of " + Quoted(path_) + ": " + SystemText(GetLastError())};
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      if (!ReadFile(handle_, out.data(), want, &got, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return Error{Quoted(path_) + " ended early"};
        return Error{"cannot read " + Quoted(path_) + ": " + SystemText(code)};
      }
      if (got == 0) return Error{Quoted(path_) + " ended early"};
      out = out.subspan(got);
      offset += got;
    }
    return {};
  }

  Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD put = 0;
      if (!WriteFile(handle_, bytes.data(), want, &put, &at) || put == 0) {
        return Error{"cannot write " + Quoted(path_) + ": " + SystemText(GetLastError())};
      }
      bytes = bytes.subspan(put);
      offset += put;
    }
    return {};
  }

  Status Flush() override {
    if (!FlushFileBuffers(handle_)) return Error{"cannot flush " + Quoted(path_) + ": " + SystemText(GetLastError())};
    return {};
  }

 private:
  HANDLE handle_;
  std::string path_;
};

class Win32FileSystem final : public FileSystem {
 public:
  OpenedFile Open(const std::string& path, OpenMode mode) override {
    if (path.empty()) return {nullptr, OpenFailure::kMissing, "no file named"};
    const DWORD access = mode == OpenMode::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE h = CreateFileW(Utf8ToUtf16(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(path).c_str());
      OpenFailure failure = OpenFailure::kRefused;
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
        failure = OpenFailure::kMissing;
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {nullptr, OpenFailure::kNotAFile, "cannot open " + Quoted(path) + ": it is a folder, not a file"};
      }
      return {nullptr, failure, "cannot open " + Quoted(path) + ": " + SystemText(code)};
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return {nullptr, OpenFailure::kNotAFile, "cannot open " + Quoted(path) + ": not a regular file"};
    }
    return {std::make_unique<Win32File>(h, path), OpenFailure::kNone, {}};
  }
};

#else

std::string SystemText(int code) { return std::strerror(code); }

class PosixFile final : public RandomAccessFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }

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
};

#endif

}  // namespace

FileSystem& RealFileSystem() {
#ifdef _WIN32
  static Win32FileSystem fs;
#else
  static PosixFileSystem fs;
#endif
  return fs;
}

}  // namespace qvx
