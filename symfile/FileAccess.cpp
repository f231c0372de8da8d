// What every file behind the FileAccess seam shares: the default mapped view,
// a copy of each chunk whose changed bytes are written back, for files that
// cannot map themselves (the file doubles of tests); the default lock, which
// takes none; the default identity, which is unknown; and the full fence after
// a store.
#include "symfile/FileAccess.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace qvx {
namespace {

class CopiedRegion final : public MappedRegion {
 public:
  CopiedRegion(RandomAccessFile& file, std::uint64_t length) : file_(file), length_(length) {}

  Status Pass(std::uint64_t begin, std::size_t chunkBytes, const ChunkVisit& visit, MapFault& fault) override {
    std::vector<std::uint8_t> now;
    std::vector<std::uint8_t> before;
    for (std::uint64_t at = begin; at < length_;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, length_ - at));
      fault = {at, false};
      const Result<std::uint64_t> size = file_.Size();
      if (!size) return Error{size.reason()};
      if (size.value() < at + n) {
        fault = {std::max(size.value(), at), true};
        return Error{"the file was cut short to " + std::to_string(size.value()) + " bytes"};
      }
      now.resize(n);
      if (Status read = file_.ReadAt(at, now); !read) return read;
      before = now;
      const bool more = visit(at, now);
      // A file cut short meanwhile takes back only what still lies inside it.
      const Result<std::uint64_t> sizeNow = file_.Size();
      if (!sizeNow) return Error{sizeNow.reason()};
      const std::uint64_t keep = std::min<std::uint64_t>(n, sizeNow.value() > at ? sizeNow.value() - at : 0);
      // Only the bytes the visit changed go back, one write per run of them;
      // runs less than a price's length apart are one run.
      constexpr std::size_t kJoinGap = 8;
      for (std::size_t j = 0; j < n;) {
        if (now[j] == before[j]) {
          ++j;
          continue;
        }
        std::size_t end = j + 1;
        for (std::size_t k = end; k < n && k < end + kJoinGap; ++k) {
          if (now[k] != before[k]) end = k + 1;
        }
        if (end > keep) break;
        if (Status written = file_.WriteAt(at + j, std::span(now).subspan(j, end - j)); !written) {
          fault = {at + j, false};
          return written;
        }
        j = end;
      }
      if (keep < n) {
        fault = {at + keep, true};
        return Error{"the file was cut short to " + std::to_string(sizeNow.value()) + " bytes"};
      }
      if (!more) return {};
      at += n;
    }
    return {};
  }

  Status Flush() override { return {}; }

 private:
  RandomAccessFile& file_;
  std::uint64_t length_;
};

}  // namespace

void MappedRegion::WillStoreAll(std::uint64_t /*offset*/, std::size_t /*length*/) {}

void MappedRegion::StoresDone(std::uint64_t /*offset*/, std::size_t /*length*/) {}

void MappedRegion::AfterStore(std::uint64_t /*offset*/) { std::atomic_thread_fence(std::memory_order_seq_cst); }

Result<std::unique_ptr<MappedRegion>> RandomAccessFile::Map(std::uint64_t length) {
  return std::unique_ptr<MappedRegion>(std::make_unique<CopiedRegion>(*this, length));
}

std::unique_ptr<MappedRegion> RandomAccessFile::MapForReading(std::uint64_t /*length*/) { return nullptr; }

Result<LockState> RandomAccessFile::Lock(std::chrono::milliseconds /*wait*/) { return LockState::kLocked; }

std::optional<FileIdentity> RandomAccessFile::Identity() { return std::nullopt; }

Result<FileIdentity> FileSystem::IdentityOf(const std::string& path) {
  return Error{"cannot tell which file " + Quoted(path) + " names"};
}

}  // namespace qvx
