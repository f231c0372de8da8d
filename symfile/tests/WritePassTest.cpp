// The save's write pass against other programs: a file cut short or a record
// rewritten while the pass runs, a second writer, and a file replaced at the
// path. Each runs on the in-memory file system through the seam's copied view
// and, where the platform allows, on a real file through its own mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "TestSupport.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/FaultyFileSystem.h"
#include "symfile/testing/SelBuilder.h"
#include "symfile/testing/TempDir.h"

namespace qvx {
namespace {

using testing::Bytes;
using testing::FaultyFileSystem;
using testing::MemoryFileSystem;
using testing::SelFileBytes;
using testing::SelRecord;

// Three chunks of the pass (8192 records each), the last one short.
constexpr std::size_t kRecords = 2 * 8192 + 1;
// The save visits the chunks twice: three to check, then three to write. The
// other program acts as the write pass reaches its second chunk.
constexpr int kWritePassSecondChunk = 3 + 1;

// A hook that runs `act` once, as that chunk comes.
std::function<void(std::uint64_t)> AtWritePassSecondChunk(std::function<void()> act) {
  return [act = std::move(act), seen = 0](std::uint64_t) mutable {
    if (seen++ == kWritePassSecondChunk) act();
  };
}

// Record k: name "S<k mod 1000>", digits 4, bid 1.0 + k, ask 1.5 + k.
Bytes Original() {
  std::vector<SelRecord> records;
  for (std::size_t k = 0; k < kRecords; ++k) {
    records.push_back({testing::Numbered("S", k % 1000), 4, 1.0 + static_cast<double>(k), 1.5 + static_cast<double>(k), -1});
  }
  return SelFileBytes(records);
}

// Record offsets of the two fields the save writes.
bool IsAskField(std::size_t fileOffset) {
  if (fileOffset < 4) return false;
  const std::size_t field = (fileOffset - 4) % 128;
  return (field >= 72 && field < 80) || field >= 120;
}

// Where a test's file lives: in memory, or a real file in a fresh folder.
struct Place {
  const char* name;
  bool real;
};
const Place kPlaces[] = {{"memory", false}, {"real file", true}};

class WritePass : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    path = GetParam().real ? dir.File("Symbols.sel") : std::string(testing::kPath);
    Put(Original());
    table.symbolFilePath = path;
    ASSERT_TRUE(LoadSymbolFile(table, Inner()));
    ASSERT_EQ(table.count, static_cast<std::int32_t>(kRecords));
    for (auto& e : table.entries) e.spread = 2.5;  // ask = bid + 0.00025
    read = table;
    faulty.mapThrough = GetParam().real;
  }

  FileSystem& Inner() { return GetParam().real ? RealFileSystem() : static_cast<FileSystem&>(memory); }
  void Put(const Bytes& bytes) {
    if (GetParam().real) {
      testing::WriteBytes(path, bytes);
    } else {
      memory.files[path] = bytes;
    }
  }
  Bytes Get() { return GetParam().real ? testing::ReadBytes(path) : memory.files[path]; }
  void CutTo(std::uint64_t size) {
    if (GetParam().real) {
      std::filesystem::resize_file(testing::PathFromUtf8(path), size);
    } else {
      memory.files[path].resize(static_cast<std::size_t>(size));
    }
  }

  // The entries whose asks the file holds got them; every other entry is as `before`.
  void ExpectTableHoldsTheStored(std::int64_t stored, const SymbolTable& before) {
    for (std::size_t k = 0; k < kRecords; ++k) {
      const bool got = static_cast<std::int64_t>(k) < stored;
      const double ask = 1.0 + static_cast<double>(k) + 0.00025;
      ASSERT_EQ(table.entries[k].ask, got ? ask : before.entries[k].ask) << "entry " << k;
      ASSERT_EQ(table.entries[k].secondAsk, got ? ask : before.entries[k].secondAsk) << "entry " << k;
    }
  }

  testing::TempDir dir;
  MemoryFileSystem memory;
  FaultyFileSystem faulty{Inner()};
  std::string path;
  SymbolTable table;
  SymbolTable read;  // the table as loaded, for each case to start from
};

struct CutCase {
  const char* what;
  std::uint64_t cutTo;        // bytes left by the other program
  std::int32_t failedRecord;  // the first record the file no longer holds whole
  bool unquoted = false;      // that record's ask is 0, as for a symbol never quoted
  bool afterLastStore = false;  // cut just after the pass stored the last record, else as it reaches the second chunk
};
constexpr std::uint64_t kLast = kRecords - 1;
const CutCase kCuts[] = {
    {"between records", 4 + 128 * 8300, 8300},
    {"inside a record", 4 + 128 * 8300 + 50, 8300},
    {"inside a record's ask", 4 + 128 * 8300 + 124, 8300},
    // Its name, digits, bid and ask (zeros) read the same: its stores to the
    // ask are lost without a fault, in the file's last page, and the next
    // record reads as zeros.
    {"at an unquoted record's ask", 4 + 128 * 8300 + 120, 8300, true},
    // Nothing is left to store: only the size after the pass tells.
    {"at the last record's ask, after its store", 4 + 128 * kLast + 120, kLast, false, true},
    {"to the header", 4, 0},
};

TEST_P(WritePass, FileCutShortDuringThePassIsAFailedWriteNamingTheRecordAndNeverLongerAgain) {
#ifdef _WIN32
  // Windows refuses to cut a file while it is mapped and open, so this cannot arise for a real file there.
  if (GetParam().real) GTEST_SKIP() << "Windows keeps a mapped file from being cut short";
#endif
  for (const CutCase& c : kCuts) {
    SCOPED_TRACE(c.what);
    Bytes original = Original();
    table = read;
    if (c.unquoted) {
      testing::PutPrice(original, 4 + 128 * static_cast<std::size_t>(c.failedRecord) + 120, 0.0);
      table.entries[static_cast<std::size_t>(c.failedRecord)].ask = 0.0;
    }
    const SymbolTable before = table;
    Put(original);
    faulty.duringPass = nullptr;
    faulty.afterStore = nullptr;
    if (c.afterLastStore) {
      faulty.afterStore = [&](std::uint64_t offset, std::span<std::uint8_t>) {
        if (offset == 4 + 128 * kLast) CutTo(c.cutTo);
      };
    } else {
      faulty.duringPass = AtWritePassSecondChunk([&] { CutTo(c.cutTo); });
    }
    const SaveOutcome outcome = SaveSymbolFile(table, faulty);
    EXPECT_EQ(outcome.status, SaveStatus::kWriteFailed) << outcome.reason;
    EXPECT_EQ(outcome.failedRecord, c.failedRecord);
    EXPECT_EQ(outcome.stored, c.failedRecord) << "every record before the cut holds its new asks, none after";
    ExpectTableHoldsTheStored(outcome.stored, before);
    EXPECT_NE(outcome.reason.find("(index " + std::to_string(c.failedRecord) + ")"), std::string::npos)
        << outcome.reason;
    EXPECT_NE(outcome.reason.find("cut short"), std::string::npos) << outcome.reason;
    const Bytes after = Get();
    ASSERT_EQ(after.size(), c.cutTo) << "the save made the cut file longer";
    // The first chunk's records hold their new asks; no byte outside the asks changed.
    if (after.size() >= 4 + 128) {
      EXPECT_EQ(testing::GetPrice(after, 4 + 120), 1.00025);
      EXPECT_EQ(testing::GetPrice(after, 4 + 72), 1.00025);
    }
    for (std::size_t at = 0; at < after.size(); ++at) {
      if (!IsAskField(at)) {
        ASSERT_EQ(after[at], original[at]) << "offset " << at;
      }
    }
  }
}

TEST_P(WritePass, RecordRewrittenJustAfterItsStoreIsReportedAndTheStoresBeforeItStand) {
  // Another program writes a new bid into record 9000 just as its asks went
  // in: the ask stored there was made from the old bid.
  const Bytes original = Original();
  const std::uint64_t rewritten = 4 + 128 * 9000;
  faulty.afterStore = [&](std::uint64_t offset, std::span<std::uint8_t> record) {
    if (offset != rewritten) return;
    const auto bid = FieldFromPrice(2.0352);
    std::copy(bid.begin(), bid.end(), record.begin() + 112);
  };
  const SaveOutcome outcome = SaveSymbolFile(table, faulty);
  EXPECT_EQ(outcome.status, SaveStatus::kChangedWhileWriting) << outcome.reason;
  EXPECT_EQ(outcome.failedRecord, 9000);
  EXPECT_EQ(outcome.stored, 9001);  // 0 to 9000: that record's asks went in too
  ExpectTableHoldsTheStored(outcome.stored, read);
  EXPECT_NE(outcome.reason.find("S0 (index 9000)"), std::string::npos) << outcome.reason;
  EXPECT_NE(outcome.reason.find("may be stale"), std::string::npos) << outcome.reason;
  const Bytes after = Get();
  ASSERT_EQ(after.size(), original.size());
  EXPECT_EQ(testing::GetPrice(after, rewritten + 112), 2.0352);
  EXPECT_EQ(testing::GetPrice(after, rewritten + 120), 9001.00025);
  EXPECT_EQ(testing::GetPrice(after, rewritten - 128 + 72), 9000.00025);
  EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(rewritten) + 128, after.end()),
            Bytes(original.begin() + static_cast<std::ptrdiff_t>(rewritten) + 128, original.end()))
      << "the pass went on past the rewritten record";
}

// Both flushes, the view's (msync, FlushViewOfFile) and then the file's
// (fsync, FlushFileBuffers), come after the last store and before success.
TEST_P(WritePass, FlushesTheViewThenTheFileBeforeReportingSuccess) {
  const SaveOutcome outcome = SaveSymbolFile(table, faulty);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  const std::vector<testing::FileCall>& calls = faulty.calls();
  std::vector<testing::FileOp> ops(calls.size());
  std::transform(calls.begin(), calls.end(), ops.begin(), [](const testing::FileCall& call) { return call.op; });
  ASSERT_EQ(std::count(ops.begin(), ops.end(), testing::FileOp::kFlushView), 1) << "the view was not flushed once";
  ASSERT_EQ(std::count(ops.begin(), ops.end(), testing::FileOp::kFlush), 1) << "the file was not flushed once";
  // Nothing is stored after them: they are the last two calls.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2], testing::FileOp::kFlushView);
  EXPECT_EQ(ops.back(), testing::FileOp::kFlush);
  EXPECT_EQ(testing::GetPrice(Get(), 4 + 128 * (kRecords - 1) + 120), static_cast<double>(kRecords) + 0.00025);
}

INSTANTIATE_TEST_SUITE_P(Places, WritePass, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& info) {
                           return std::string(info.param.real ? "RealFile" : "Memory");
                         });

// Two writers of one real file.
class Writers : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.File("Symbols.sel");
    testing::WriteBytes(path, Original());
    table.symbolFilePath = path;
    ASSERT_TRUE(LoadSymbolFile(table));
    for (auto& e : table.entries) e.spread = 2.5;
  }

  testing::TempDir dir;
  std::string path;
  SymbolTable table;
};

TEST_F(Writers, ASecondWriterWaitsThenReportsTheFileBusyAndWritesNothing) {
  OpenedFile first = RealFileSystem().Open(path, OpenMode::kReadWrite);
  ASSERT_TRUE(first.file);
  const Result<LockState> held = first.file->Lock(std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  ASSERT_EQ(held.value(), LockState::kLocked);

  const SaveOutcome busy = SaveSymbolFile(table, RealFileSystem(), SaveOptions{std::chrono::milliseconds(50)});
  EXPECT_EQ(busy.status, SaveStatus::kBusy);
  EXPECT_EQ(busy.reason, "another program is writing '" + path + "'; nothing written");
  EXPECT_EQ(testing::ReadBytes(path), Original());

  // A reader takes no lock.
  SymbolTable reader;
  reader.symbolFilePath = path;
  EXPECT_TRUE(LoadSymbolFile(reader));

  first.file.reset();  // the first writer is done
  EXPECT_EQ(SaveSymbolFile(table, RealFileSystem(), SaveOptions{std::chrono::milliseconds(50)}).status,
            SaveStatus::kWritten);
  EXPECT_EQ(testing::GetPrice(testing::ReadBytes(path), 4 + 128 * 16384 + 120), 16385.00025);
}

#ifndef _WIN32
// The locks other writers hold: an earlier Linux build's flock, and the record
// lock Wine holds on the writers' bytes for a Windows program's LockFileEx
// (a process's own record lock, as the Wine server takes it).
TEST_F(Writers, EveryOtherWritersLockKeepsTheSaveOut) {
  const struct {
    const char* holder;
    int (*take)(int fd);
  } holders[] = {
      {"flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }},
      {"record lock on the writers' bytes",
       [](int fd) {
         struct flock range {};
         range.l_type = F_WRLCK;
         range.l_whence = SEEK_SET;
         range.l_start = static_cast<off_t>(kWriterLockOffset);
         range.l_len = static_cast<off_t>(kWriterLockLength);
         return ::fcntl(fd, F_SETLK, &range);
       }},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.holder);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(h.take(fd), 0);
    const SaveOutcome busy = SaveSymbolFile(table, RealFileSystem(), SaveOptions{std::chrono::milliseconds(30)});
    EXPECT_EQ(busy.status, SaveStatus::kBusy) << busy.reason;
    EXPECT_EQ(testing::ReadBytes(path), Original());
    ::close(fd);  // lets go of either lock
  }
  EXPECT_EQ(SaveSymbolFile(table, RealFileSystem(), SaveOptions{std::chrono::milliseconds(30)}).status,
            SaveStatus::kWritten)
      << "with neither held";
}
#endif

TEST_F(Writers, TwoSaversAtOnceNeverInterleaveAndTheSecondNeverUndoesTheFirst) {
  SymbolTable other = table;
  for (auto& e : other.entries) e.spread = 7.5;
  SaveOutcome a;
  SaveOutcome b;
  std::thread first([&] { a = SaveSymbolFile(table); });
  std::thread second([&] { b = SaveSymbolFile(other); });
  first.join();
  second.join();
  // Whichever went first wrote every record; the other found its asks changed and wrote none.
  ASSERT_NE(a.status == SaveStatus::kWritten, b.status == SaveStatus::kWritten) << a.reason << " / " << b.reason;
  const SaveOutcome& refused = a.ok() ? b : a;
  EXPECT_EQ(refused.status, SaveStatus::kChanged) << refused.reason;
  EXPECT_EQ(refused.failedRecord, 0);
  EXPECT_EQ(refused.stored, 0);
  const Bytes after = testing::ReadBytes(path);
  const double step = a.ok() ? 0.00025 : 0.00075;
  for (std::size_t k = 0; k < kRecords; ++k) {
    ASSERT_EQ(testing::GetPrice(after, 4 + 128 * k + 72), 1.0 + static_cast<double>(k) + step) << "record " << k;
    ASSERT_EQ(testing::GetPrice(after, 4 + 128 * k + 120), 1.0 + static_cast<double>(k) + step) << "record " << k;
  }
}

TEST_F(Writers, WithoutTheLockASaveWritesWhileAnotherHoldsIt) {
  OpenedFile first = RealFileSystem().Open(path, OpenMode::kReadWrite);
  ASSERT_TRUE(first.file);
  ASSERT_EQ(first.file->Lock(std::chrono::milliseconds(0)).value(), LockState::kLocked);
  FaultyFileSystem files(RealFileSystem());
  SaveOptions options;
  options.lockWait = std::chrono::milliseconds(0);
  options.lock = false;
  const SaveOutcome outcome = SaveSymbolFile(table, files, options);
  EXPECT_EQ(outcome.status, SaveStatus::kWritten) << outcome.reason;
  for (const testing::FileCall& call : files.calls()) EXPECT_NE(call.op, testing::FileOp::kLock);
  EXPECT_EQ(testing::GetPrice(testing::ReadBytes(path), 4 + 120), 1.00025);
  // With it, the same save waits for the holder.
  options.lock = true;
  table.entries[0].spread = 5;
  EXPECT_EQ(SaveSymbolFile(table, RealFileSystem(), options).status, SaveStatus::kBusy);
}

TEST_F(Writers, RecordRewrittenDuringThePassStopsTheWriteThere) {
  // The terminal, which takes no lock, writes another symbol into record 9000
  // while the pass runs; the mapping shows the pass that record as it is now.
  const Bytes original = Original();
  const std::size_t rewritten = 4 + 128 * 9000;
  FaultyFileSystem faulty(RealFileSystem());
  faulty.mapThrough = true;
  faulty.duringPass = AtWritePassSecondChunk([&] {
    OpenedFile terminal = RealFileSystem().Open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(terminal.file);
    const std::uint8_t x[] = {'X'};
    ASSERT_TRUE(terminal.file->WriteAt(rewritten, x));
  });
  const SaveOutcome outcome = SaveSymbolFile(table, faulty);
  EXPECT_EQ(outcome.status, SaveStatus::kChangedWhileWriting) << outcome.reason;
  EXPECT_EQ(outcome.failedRecord, 9000);
  EXPECT_EQ(outcome.stored, 9000);
  EXPECT_NE(outcome.reason.find("S0 (index 9000)"), std::string::npos) << outcome.reason;
  EXPECT_NE(outcome.reason.find("not stored"), std::string::npos) << outcome.reason;
  const Bytes after = testing::ReadBytes(path);
  ASSERT_EQ(after.size(), original.size());
  EXPECT_EQ(testing::GetPrice(after, 4 + 128 * 8999 + 120), 9000.00025);  // the record before it: written
  EXPECT_EQ(after[rewritten], 'X');
  EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(rewritten) + 1, after.end()),
            Bytes(original.begin() + static_cast<std::ptrdiff_t>(rewritten) + 1, original.end()))
      << "the pass went on past the rewritten record";
}

TEST_F(Writers, AFileReplacedOrRemovedWhileWritingIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to rename over or delete a file open for writing";
#else
  const std::string stranger = dir.File("Other.sel");
  const Bytes strangerBytes = {1, 2, 3, 4};
  const SymbolTable read = table;
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "renamed over");
    table = read;
    testing::WriteBytes(path, Original());
    testing::WriteBytes(stranger, strangerBytes);
    FaultyFileSystem files(RealFileSystem());
    files.mapThrough = true;
    files.duringPass = AtWritePassSecondChunk([&] {
      if (remove) {
        std::filesystem::remove(testing::PathFromUtf8(path));
      } else {
        std::filesystem::rename(testing::PathFromUtf8(stranger), testing::PathFromUtf8(path));
      }
    });
    const SaveOutcome outcome = SaveSymbolFile(table, files);
    EXPECT_EQ(outcome.status, SaveStatus::kReplaced) << outcome.reason;
    EXPECT_EQ(outcome.reason, "'" + path + "' was replaced while it was written; the file now there did not get the asks");
    if (!remove) {
      EXPECT_EQ(testing::ReadBytes(path), strangerBytes);
    }
  }
#endif
}

}  // namespace
}  // namespace qvx
