// The core's only way to the file system: an existing file opened for
// positional reads and writes. Nothing here creates, truncates or extends a
// file. Tests put their own FileSystem in its place to make any single
// operation fail.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "symfile/Result.h"

namespace qvx {

enum class OpenMode { kRead, kReadWrite };

class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // The file's length in bytes.
  virtual Result<std::uint64_t> Size() = 0;
  // Fills `out` from `offset`; a file that ends first is a failure.
  virtual Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Writes all of `bytes` at `offset`.
  virtual Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // Puts every written byte on the storage.
  virtual Status Flush() = 0;
};

// Why an open failed, for callers that tell a missing file from a refused one.
enum class OpenFailure { kNone, kMissing, kNotAFile, kRefused };

struct OpenedFile {
  std::unique_ptr<RandomAccessFile> file;  // null when the open failed
  OpenFailure failure = OpenFailure::kNone;
  std::string reason;                      // one line naming the path, when it failed
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the existing regular file at `path` (UTF-8); never creates one.
  virtual OpenedFile Open(const std::string& path, OpenMode mode) = 0;
};

// The platform's own file system.
FileSystem& RealFileSystem();

}  // namespace qvx
