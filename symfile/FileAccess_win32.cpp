// The Win32 file system behind the FileAccess seam: handles opened without any
// create flag, positional reads and writes, a file mapping for the write pass,
// LockFileEx for writers, and the volume serial number and file index as the
// file's identity. Windows refuses to shorten a file while a view of it is
// mapped, so the pass guards against a cut file by checking the size per chunk.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "symfile/FileAccess.h"
#include "symfile/LargePages.h"
#include "symfile/Utf16.h"

namespace qvx {
namespace {

// Turns a Windows error code into US English text fit for the end of a one-line reason. Codes the
// system has no text for come back as a number, such as "error 1234".
std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text != nullptr) {
    out = Utf16ToUtf8(std::wstring_view(text, n));
    // System messages usually end in a full stop and a line break; both are stripped because
    // callers place the text inside a single line.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
      out.pop_back();
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, and LocalFree is the
  // matching release.
  if (text != nullptr) LocalFree(text);
  return out.empty() ? "error " + std::to_string(code) : out;
}

// The file offset a positioned read, write or lock starts at.
OVERLAPPED At(std::uint64_t offset) {
  // Zeroing leaves hEvent null, so no event is involved. The offset is split into 32-bit halves:
  // kWriterLockOffset gives Offset 0xFFFFFFF0 and OffsetHigh 0x7FFFFFFF.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

Result<std::uint64_t> SizeOf(HANDLE handle, const std::string& path) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size))
    return Error{"cannot get the size of " + Quoted(path) + ": " + SystemText(GetLastError())};
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Owns the view and the mapping object but only borrows the file handle, which Pass still queries
// for the size. The Win32File that made a region must therefore outlive every pass over it.
class Win32Region final : public MappedRegion {
 public:
  Win32Region(HANDLE file, HANDLE mapping, std::string path, std::uint8_t* base, std::size_t length)
      : file_(file), mapping_(mapping), path_(std::move(path)), base_(base), length_(length) {}
  ~Win32Region() override {
    UnmapViewOfFile(base_);
    CloseHandle(mapping_);
  }
  Win32Region(const Win32Region&) = delete;
  Win32Region& operator=(const Win32Region&) = delete;

  // Walks the view in steps of `chunkBytes`, which must be above zero or the loop would not
  // advance. With begin 4, chunks of 100 and a length of 250, the visits start at 4, 104 and 204,
  // the last one 46 bytes long. `fault` is written only when the pass fails.
  Status Pass(std::uint64_t begin, std::size_t chunkBytes, const ChunkVisit& visit, MapFault& fault) override {
    for (std::uint64_t at = begin; at < length_; at += chunkBytes) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, length_ - at));
      const Result<std::uint64_t> size = SizeOf(file_, path_);
      if (!size) {
        // A failed size query does not show that the file shrank, so cutShort stays false and the
        // fault is put at the chunk not yet visited.
        fault = {at, false};
        return Error{size.reason()};
      }
      if (size.value() < at + n) {
        // Names the first missing byte, but never one before this chunk. For a chunk at 4096, a
        // size of 5000 gives 5000, while a size of 1000 gives 4096.
        fault = {std::max(size.value(), at), true};
        return Error{Quoted(path_) + " was cut short by another program while it was written"};
      }
      // A visitor that ends the pass early is no failure: the result is still success.
      if (!visit(at, std::span<std::uint8_t>(base_ + at, n))) break;
    }
    return {};
  }

  // FlushViewOfFile starts writing the changed pages to the file but does not wait for the disk's
  // own cache; Win32File::Flush, through FlushFileBuffers, goes that further step.
  Status Flush() override {
    if (!FlushViewOfFile(base_, length_)) {
      return Error{"cannot flush " + Quoted(path_) + ": " + SystemText(GetLastError())};
    }
    return {};
  }

 private:
  HANDLE file_;
  HANDLE mapping_;
  std::string path_;
  std::uint8_t* base_;
  std::size_t length_;
};

class Win32File final : public RandomAccessFile {
 public:
  Win32File(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32File() override { CloseHandle(handle_); }

  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  Result<std::uint64_t> Size() override { return SizeOf(handle_, path_); }

  Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      // ReadFile counts in 32 bits, so a request is capped at 1 GiB and the loop takes the rest: 3
      // GiB needs at least three calls. Without the cap, a 4 GiB request would be cast to zero.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
      OVERLAPPED at = At(offset);
      DWORD got = 0;
      if (!ReadFile(handle_, out.data(), want, &got, &at)) {
        const DWORD code = GetLastError();
        // A positioned read starting at or past the end fails with this code instead of succeeding
        // with zero bytes; both forms get the same reason.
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
      OVERLAPPED at = At(offset);
      DWORD put = 0;
      // Zero bytes written counts as a failure, since retrying without progress could loop
      // forever.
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

  Result<std::unique_ptr<MappedRegion>> Map(std::uint64_t length) override {
    // A mapping larger than the file would make the file longer: map the file as it is, view no more than asked.
    const Result<std::uint64_t> size = Size();
    if (!size) return Error{size.reason()};
    // Zero is refused here because MapViewOfFile would take it to mean everything up to the end of
    // the mapping.
    if (length == 0 || length > size.value() || length > std::numeric_limits<std::size_t>::max()) {
      return Error{"cannot map " + std::to_string(length) + " bytes of " + Quoted(path_)};
    }
    HANDLE mapping = CreateFileMappingW(handle_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (mapping == nullptr) return Error{"cannot map " + Quoted(path_) + ": " + SystemText(GetLastError())};
    void* base = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(length));
    if (base == nullptr) {
      // The code is saved first, as CloseHandle may overwrite the thread's last error.
      const DWORD code = GetLastError();
      CloseHandle(mapping);
      return Error{"cannot map " + Quoted(path_) + ": " + SystemText(code)};
    }
    return std::unique_ptr<MappedRegion>(std::make_unique<Win32Region>(
        handle_, mapping, path_, static_cast<std::uint8_t*>(base), static_cast<std::size_t>(length)));
  }

  // Polls about every 10 ms, since the lock call itself returns at once. The deadline is checked
  // after an attempt, so a wait of zero still tries once.
  Result<LockState> Lock(std::chrono::milliseconds wait) override {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      OVERLAPPED at = At(kWriterLockOffset);
      if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kWriterLockLength, 0, &at)) {
        return LockState::kLocked;
      }
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return LockState::kRefused;
      // These two codes mean another holder has the range, so the loop tries again; any other code
      // ends it as an error.
      if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
        return Error{"cannot lock " + Quoted(path_) + ": " + SystemText(code)};
      }
      if (std::chrono::steady_clock::now() >= deadline) return LockState::kBusy;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::optional<FileIdentity> Identity() override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_, &info)) return std::nullopt;
    // The two index halves join into one number: high 2 and low 5 give 0x200000005. IdentityOf
    // builds its value the same way, so the two can be compared.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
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
    // Sharing reads and writes lets other programs keep the file open, leaving writers to be kept
    // apart by Lock. Delete sharing is not granted, so while this handle is open the file cannot
    // be deleted or renamed.
    HANDLE h = CreateFileW(Utf8ToUtf16(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // Opening a folder this way fails with an access error that looks like a refusal; the
      // attributes tell the two apart. `code` is already saved, so this call cannot disturb it.
      const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(path).c_str());
      OpenFailure failure = OpenFailure::kRefused;
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
        failure = OpenFailure::kMissing;
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {nullptr, OpenFailure::kNotAFile, "cannot open " + Quoted(path) + ": it is a folder, not a file"};
      }
      return {nullptr, failure, "cannot open " + Quoted(path) + ": " + SystemText(code)};
    }
    // Names such as NUL open successfully but are devices, not disk files.
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return {nullptr, OpenFailure::kNotAFile, "cannot open " + Quoted(path) + ": not a regular file"};
    }
    return {std::make_unique<Win32File>(h, path), OpenFailure::kNone, {}};
  }

  Result<FileIdentity> IdentityOf(const std::string& path) override {
    // Opened for no access at all, so that neither a writer nor a lock keeps it out.
    HANDLE h = CreateFileW(Utf8ToUtf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Error{"cannot find " + Quoted(path) + ": " + SystemText(GetLastError())};
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    // Read before CloseHandle can change it; it has meaning only when `known` is false.
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!known) return Error{"cannot find " + Quoted(path) + ": " + SystemText(code)};
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }
};


}  // namespace

// Large pages on Windows need a privilege a user rarely holds; the hint is none.
void PreferLargePages(void* /*block*/, std::size_t /*bytes*/) {}

// Built on the first call, which C++ makes safe across threads; the same object serves every
// caller.
FileSystem& RealFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace qvx
