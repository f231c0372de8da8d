// Windows: CreateFileW with every sharing mode, so that no writer is kept out,
// and only a disk file that is no folder is used.
#include <windows.h>

#include <algorithm>

#include "terminals/RegularFile.h"

namespace qvx {
namespace {

// The open disk file, closed when it goes.
class OpenFile {
 public:
  // Leaves the handle invalid unless the path opened as a disk file that is no folder, so
  // regular() is the one test callers need before they use handle() or info().
  explicit OpenFile(const std::filesystem::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    // The type is asked first, so a device or pipe is dropped before its file information is read.
    // What info_ receives describes this open handle, not a later lookup of the path.
    if (GetFileType(handle_) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle_, &info_) ||
        (info_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Close();
    }
  }
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool regular() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }
  const BY_HANDLE_FILE_INFORMATION& info() const { return info_; }

 private:
  // Resetting the handle keeps the destructor from closing it again after the constructor has
  // rejected the file.
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info_{};
};

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
std::uint64_t Join(DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; }

}  // namespace

std::optional<RegularFileFacts> ProbeRegularFile(const std::filesystem::path& path) {
  const OpenFile file(path);
  if (!file.regular()) return std::nullopt;
  const BY_HANDLE_FILE_INFORMATION& info = file.info();
  // FILETIME counts 100 ns from 1601-01-01.
  const auto ticks =
      static_cast<std::int64_t>(Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  // Moves the start from 1601 to 1970, then turns ticks into seconds: 116444736010000000 ticks
  // become 1.
  return RegularFileFacts{Join(info.nFileSizeHigh, info.nFileSizeLow),
                          (ticks - 116444736000000000LL) / 10000000,
                          {info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow)}};
}

void ForEachServerFile(const std::filesystem::path& history, std::string_view name,
                       const std::function<bool(const std::filesystem::path& link)>& enterLink,
                       const std::function<void(const std::filesystem::path& server, NamedRegularFile file)>& found,
                       const std::function<void(const std::filesystem::path& folder, std::error_code ec)>& skip) {
  std::error_code ec;
  std::filesystem::directory_iterator servers(history, ec);
  if (ec) return skip(history, ec);
  for (; servers != std::filesystem::directory_iterator(); servers.increment(ec)) {
    std::error_code entryEc;
    // is_directory follows links, so enterLink is asked only about links that lead to a folder.
    // That order matters because the callback may record the target as entered.
    if (!servers->is_directory(entryEc) || (servers->is_symlink(entryEc) && !enterLink(servers->path()))) continue;
    std::filesystem::directory_iterator files(servers->path(), entryEc);
    if (entryEc) {
      skip(servers->path(), entryEc);
      continue;
    }
    for (; files != std::filesystem::directory_iterator(); files.increment(entryEc)) {
      if (!SameNameIgnoringCase(files->path().filename(), name)) continue;
      if (std::optional<RegularFileFacts> facts = ProbeRegularFile(files->path())) {
        found(servers->path(), {files->path(), *facts});
      }
    }
    // A failed increment ends the loop, so its error shows only here; files already given to found
    // stay reported.
    if (entryEc) skip(servers->path(), entryEc);
  }
  if (ec) skip(history, ec);
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t limit) {
  const OpenFile file(path);
  if (!file.regular()) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    DWORD n = 0;
    // Capping each request at 1 MiB keeps the size within a DWORD. A limit of 2500000 asks for
    // 1048576, 1048576 and then 402848 bytes if each read is full.
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1u << 20));
    // A failure midway drops the bytes already read, so a caller never mistakes a partial read for
    // a short file.
    if (!ReadFile(file.handle(), bytes.data() + got, ask, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    got += n;
  }
  // Cuts the unused zeros when the file is shorter than the limit; an empty file gives an empty
  // string, not nothing.
  bytes.resize(got);
  return bytes;
}

}  // namespace qvx
