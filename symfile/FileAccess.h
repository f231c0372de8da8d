// The core's only way to the file system: an existing file opened for
// positional reads, a mapped write pass over its bytes, an advisory lock and
// the file's identity. Nothing here creates, truncates or extends a file.
// Tests put their own FileSystem in its place to make any single operation fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "symfile/Result.h"

namespace qvx {

enum class OpenMode { kRead, kReadWrite };

// What tells two files apart while both exist: device and inode on POSIX, the
// volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Called with each chunk of a mapped region: its offset in the file and its
// bytes, writable in place. Returns false to end the pass there.
using ChunkVisit = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> bytes)>;

// Where a failed mapped pass stopped.
struct MapFault {
  std::uint64_t offset = 0;  // the first byte the pass could not read or store
  bool cutShort = false;     // the file no longer holds that byte
};

// A writable view of the first bytes of a file. Stores through it reach the
// file's own bytes; a store can never make the file longer.
class MappedRegion {
 public:
  virtual ~MappedRegion() = default;
  // Visits bytes [begin, length) in chunks of `chunkBytes`, stopping when
  // `visit` returns false. When the file is cut short under the pass (by another
  // program) or a byte cannot be stored, the pass stops instead of crashing,
  // `fault` says where, and the result is a failure. `visit` must hold nothing
  // that needs destroying while it touches the bytes: a fault leaves it at once.
  virtual Status Pass(std::uint64_t begin, std::size_t chunkBytes, const ChunkVisit& visit, MapFault& fault) = 0;
  // Hands every byte stored through the view to the file (msync, FlushViewOfFile).
  virtual Status Flush() = 0;
  // Hints, which change no byte and report nothing (Flush still reports every
  // failure): the pass is about to store into every page of bytes [offset,
  // offset + length), so they may be made writable at once; or it is done
  // storing there, so the storage may start taking them while it goes on.
  // By default they do nothing.
  virtual void WillStoreAll(std::uint64_t offset, std::size_t length);
  virtual void StoresDone(std::uint64_t offset, std::size_t length);
  // The pass has stored into the record at file offset `offset` and reads it
  // again next: its stores reach the file's shared bytes before that read, so
  // a write of another program that the read does not see came after them.
  // By default a full memory fence, which also keeps the compiler from
  // answering the read from what it read before the store.
  virtual void AfterStore(std::uint64_t offset);
};

// The result of asking for the write lock; kRefused when the file system
// takes no locks at all (some network and virtual-machine shared folders).
enum class LockState { kLocked, kBusy, kRefused };

// The bytes every writer locks, on every platform: one byte far past any real
// file's end, so that the lock, which Windows enforces on reads, never keeps a
// reader out. Wine turns the Windows program's lock into a POSIX record lock
// on these same bytes of the Unix file, where the Linux programs' lock meets it.
inline constexpr std::uint64_t kWriterLockOffset = 0x7FFFFFFFFFFFFFF0;
inline constexpr std::uint64_t kWriterLockLength = 1;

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
  // A view of bytes [0, length) of a file opened for writing; `length` must not
  // pass the file's end. The platform's files map the file itself; by default
  // the view is a copy of each chunk through ReadAt, whose changed bytes go
  // back through WriteAt, so a file double's faults reach the mapped pass.
  virtual Result<std::unique_ptr<MappedRegion>> Map(std::uint64_t length);
  // A read-only view of bytes [0, length) for a pass that only reads, which
  // must store nothing through it; the pages behind the pass need not stay
  // resident. Null when this file offers none (the default) or cannot map
  // itself, and the caller then reads through ReadAt.
  virtual std::unique_ptr<MappedRegion> MapForReading(std::uint64_t length);
  // Takes the advisory lock that writers of this file share, waiting at most
  // `wait` for another holder to let go; kBusy when it did not. Released when
  // the file is closed. Readers take no lock. By default there is no lock to take.
  virtual Result<LockState> Lock(std::chrono::milliseconds wait);
  // The identity of the open file itself, wherever it is named now; nothing
  // (the default) when this file cannot tell.
  virtual std::optional<FileIdentity> Identity();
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
  // The identity of the file `path` names now; a failure when it names none.
  // By default no identity is known, and a save cannot tell a replaced file.
  virtual Result<FileIdentity> IdentityOf(const std::string& path);
};

// The platform's own file system.
FileSystem& RealFileSystem();

}  // namespace qvx
