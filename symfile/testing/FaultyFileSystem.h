// A FileSystem that passes every call on to another one and injects the
// faults a test asks for:
// - one chosen call fails: the k-th call overall, or the k-th call of one
//   kind. Every call is logged, so a test can run a pass once cleanly to learn
//   how many calls it makes and then fail each of them in turn. Such a call
//   does what a real failure may do: a read leaves rubbish in the buffer, a
//   write puts the first half of its bytes on the file before it fails;
// - opening for writing is refused, as for a file the user may not write;
// - every write that starts in a range of file offsets fails, writing nothing;
// - every flush fails;
// - something happens to the file just before it is opened for writing, as
//   when the terminal writes it meanwhile.
// A mapped view is by default the copy the seam makes through this file's own
// reads and writes, so each of them can fail; with `mapThrough` it is the inner
// file's own mapping. `duringPass` runs inside each chunk of a mapped pass,
// before the core touches its bytes: there a test can cut the file short or
// rewrite a record as another program would. `afterStore` runs right after the
// core has stored into a record, with that record's bytes in the pass, before
// the core reads them again: there another program rewrites it just too late.
// A flush of the mapped view is logged as FlushView, the file's own as Flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "symfile/FileAccess.h"

namespace qvx::testing {

enum class FileOp { kOpen, kLock, kSize, kReadAt, kMap, kWriteAt, kFlushView, kFlush };

inline const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
      return "Open";
    case FileOp::kLock:
      return "Lock";
    case FileOp::kMap:
      return "Map";
    case FileOp::kSize:
      return "Size";
    case FileOp::kReadAt:
      return "ReadAt";
    case FileOp::kWriteAt:
      return "WriteAt";
    case FileOp::kFlushView:
      return "FlushView";
    case FileOp::kFlush:
      return "Flush";
  }
  return "?";
}

struct FileCall {
  FileOp op;
  std::uint64_t offset = 0;  // ReadAt and WriteAt
  std::size_t length = 0;
};

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  bool mapThrough = false;
  std::function<void(std::uint64_t chunkOffset)> duringPass;
  std::function<void(std::uint64_t recordOffset, std::span<std::uint8_t> record)> afterStore;

  // Fails the call with this 0-based index among all calls, or among the calls of `op` when set.
  void FailCall(std::size_t index, std::optional<FileOp> op = std::nullopt) {
    failIndex_ = index;
    failOp_ = op;
  }

  // Opening for writing fails, as for a file this account may not write.
  void RefuseWriting(bool refuse = true) { refuseWriting_ = refuse; }
  // Every write that starts at a file offset in [begin, end) fails and writes nothing.
  void FailWritesFrom(std::uint64_t begin, std::uint64_t end = std::numeric_limits<std::uint64_t>::max()) {
    failWrites_ = {begin, end};
  }
  void StopFailingWrites() { failWrites_.reset(); }
  void FailFlushes(bool fail = true) { failFlushes_ = fail; }
  // Every lock is refused, as on a file system that takes no locks.
  void RefuseLocks(bool refuse = true) { refuseLocks_ = refuse; }
  // Runs with the file's path just before each open for writing.
  void BeforeOpeningForWriting(std::function<void(const std::string&)> change) { beforeWriting_ = std::move(change); }

  const std::vector<FileCall>& calls() const { return calls_; }
  // The call that was made to fail, once it has been.
  const std::optional<FileCall>& failed() const { return failed_; }

  OpenedFile Open(const std::string& path, OpenMode mode) override {
    if (Fails({FileOp::kOpen}))
      return {nullptr, OpenFailure::kRefused, "cannot open '" + path + "': Input/output error"};
    if (mode == OpenMode::kReadWrite) {
      if (refuseWriting_) return {nullptr, OpenFailure::kRefused, "cannot open '" + path + "': Permission denied"};
      if (beforeWriting_) beforeWriting_(path);
    }
    OpenedFile opened = inner_.Open(path, mode);
    if (opened.file) opened.file = std::make_unique<File>(*this, std::move(opened.file));
    return opened;
  }

  Result<FileIdentity> IdentityOf(const std::string& path) override { return inner_.IdentityOf(path); }

 private:
  class File final : public RandomAccessFile {
   public:
    File(FaultyFileSystem& files, std::unique_ptr<RandomAccessFile> inner) : files_(files), inner_(std::move(inner)) {}

    Result<std::uint64_t> Size() override {
      if (files_.Fails({FileOp::kSize})) return Error{"cannot read the size: Input/output error"};
      return inner_->Size();
    }

    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
      if (files_.Fails({FileOp::kReadAt, offset, out.size()})) {
        for (auto& b : out) b = 0xEE;
        return Error{"cannot read: Input/output error"};
      }
      return inner_->ReadAt(offset, out);
    }

    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      if (files_.Fails({FileOp::kWriteAt, offset, bytes.size()})) {
        if (Status half = inner_->WriteAt(offset, bytes.first(bytes.size() / 2)); !half) return half;
        return Error{"cannot write: Input/output error"};
      }
      if (files_.failWrites_ && offset >= files_.failWrites_->first && offset < files_.failWrites_->second) {
        return Error{"cannot write: Input/output error"};
      }
      return inner_->WriteAt(offset, bytes);
    }

    Status Flush() override {
      if (files_.Fails({FileOp::kFlush}) || files_.failFlushes_) return Error{"cannot flush: Input/output error"};
      return inner_->Flush();
    }

    Result<std::unique_ptr<MappedRegion>> Map(std::uint64_t length) override {
      if (files_.Fails({FileOp::kMap, 0, static_cast<std::size_t>(length)})) return Error{"injected map failure"};
      Result<std::unique_ptr<MappedRegion>> region = files_.mapThrough ? inner_->Map(length) : RandomAccessFile::Map(length);
      if (!region) return region;
      return std::unique_ptr<MappedRegion>(std::make_unique<Region>(files_, std::move(region.value())));
    }

    Result<LockState> Lock(std::chrono::milliseconds wait) override {
      if (files_.Fails({FileOp::kLock})) return Error{"injected lock failure"};
      if (files_.refuseLocks_) return LockState::kRefused;
      return inner_->Lock(wait);
    }

    std::optional<FileIdentity> Identity() override { return inner_->Identity(); }

   private:
    FaultyFileSystem& files_;
    std::unique_ptr<RandomAccessFile> inner_;
  };

  class Region final : public MappedRegion {
   public:
    Region(FaultyFileSystem& files, std::unique_ptr<MappedRegion> inner) : files_(files), inner_(std::move(inner)) {}

    Status Pass(std::uint64_t begin, std::size_t chunkBytes, const ChunkVisit& visit, MapFault& fault) override {
      return inner_->Pass(
          begin, chunkBytes,
          [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            if (files_.duringPass) files_.duringPass(offset);
            chunkOffset_ = offset;
            chunk_ = bytes;
            return visit(offset, bytes);
          },
          fault);
    }

    Status Flush() override {
      if (files_.Fails({FileOp::kFlushView})) return Error{"injected flush failure"};
      return inner_->Flush();
    }

    void AfterStore(std::uint64_t offset) override {
      if (files_.afterStore)
        files_.afterStore(offset, chunk_.subspan(static_cast<std::size_t>(offset - chunkOffset_), 128));
      inner_->AfterStore(offset);
    }

   private:
    FaultyFileSystem& files_;
    std::unique_ptr<MappedRegion> inner_;
    std::uint64_t chunkOffset_ = 0;  // the chunk the pass is in
    std::span<std::uint8_t> chunk_;
  };

  // Logs the call and tells whether it is the one to fail.
  bool Fails(const FileCall& call) {
    std::size_t index = calls_.size();
    if (failOp_) {
      index = 0;
      for (const FileCall& c : calls_) index += c.op == *failOp_ ? 1 : 0;
    }
    calls_.push_back(call);
    const bool fail = failIndex_ && index == *failIndex_ && (!failOp_ || call.op == *failOp_);
    if (fail) failed_ = call;
    return fail;
  }

  FileSystem& inner_;
  std::optional<std::size_t> failIndex_;
  std::optional<FileOp> failOp_;
  std::vector<FileCall> calls_;
  std::optional<FileCall> failed_;
  bool refuseWriting_ = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> failWrites_;
  bool failFlushes_ = false;
  bool refuseLocks_ = false;
  std::function<void(const std::string&)> beforeWriting_;
};

}  // namespace qvx::testing
