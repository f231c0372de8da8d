// The save's write pass against other programs: a file cut short or a record
// rewritten while the pass runs, a second writer, and a file replaced at the
// path. Each runs on the in-memory file system through the seam's copied view
// and, where the platform allows, on a real file through its own mapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
#ifdef _WIN32
    // Windows refuses to cut or replace a file while it is mapped and open, so
    // the cases below cannot arise for a real file there.
    if (GetParam().real) GTEST_SKIP() << "Windows keeps a mapped file from being cut short or replaced";
#endif
    path = GetParam().real ? dir.File("Symbols.sel") : std::string(testing::kPath);
    Put(Original());
    table.symbolFilePath = path;
    ASSERT_TRUE(LoadSymbolFile(table, Inner()));
    ASSERT_EQ(table.count, static_cast<std::int32_t>(kRecords));
    for (auto& e : table.entries) e.spread = 2.5;  // ask = bid + 0.00025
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

  testing::TempDir dir;
  MemoryFileSystem memory;
  FaultyFileSystem faulty{Inner()};
  std::string path;
  SymbolTable table;
};

struct CutCase {
  const char* what;
  std::uint64_t cutTo;        // bytes left by the other program
  std::int32_t failedRecord;  // the first record the file no longer holds whole
};
const CutCase kCuts[] = {
    {"between records", 4 + 128 * 8300, 8300},
    {"inside a record", 4 + 128 * 8300 + 50, 8300},
    {"to the header", 4, 0},
};

TEST_P(WritePass, FileCutShortDuringThePassIsAFailedWriteNamingTheRecordAndNeverLongerAgain) {
  const Bytes original = Original();
  for (const CutCase& c : kCuts) {
    SCOPED_TRACE(c.what);
    Put(original);
    faulty.duringPass = AtWritePassSecondChunk([&] { CutTo(c.cutTo); });
    const SaveOutcome outcome = SaveSymbolFile(table, faulty);
    EXPECT_EQ(outcome.status, SaveStatus::kWriteFailed) << outcome.reason;
    EXPECT_EQ(outcome.failedRecord, c.failedRecord);
    EXPECT_NE(outcome.reason.find("record " + std::to_string(c.failedRecord)), std::string::npos) << outcome.reason;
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

TEST_F(Writers, TwoSaversAtOnceNeverInterleave) {
  SymbolTable other = table;
  for (auto& e : other.entries) e.spread = 7.5;
  SaveOutcome a;
  SaveOutcome b;
  std::thread first([&] { a = SaveSymbolFile(table); });
  std::thread second([&] { b = SaveSymbolFile(other); });
  first.join();
  second.join();
  EXPECT_EQ(a.status, SaveStatus::kWritten) << a.reason;
  EXPECT_EQ(b.status, SaveStatus::kWritten) << b.reason;
  // Whichever went last wrote every record.
  const Bytes after = testing::ReadBytes(path);
  const double last = testing::GetPrice(after, 4 + 120);
  ASSERT_TRUE(last == 1.00025 || last == 1.00075) << last;
  const double step = last == 1.00025 ? 0.00025 : 0.00075;
  for (std::size_t k = 0; k < kRecords; ++k) {
    ASSERT_EQ(testing::GetPrice(after, 4 + 128 * k + 72), 1.0 + static_cast<double>(k) + step) << "record " << k;
  }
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
  EXPECT_EQ(outcome.status, SaveStatus::kWriteFailed) << outcome.reason;
  EXPECT_EQ(outcome.failedRecord, 9000);
  EXPECT_NE(outcome.reason.find("record 9000"), std::string::npos) << outcome.reason;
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
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "renamed over");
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
