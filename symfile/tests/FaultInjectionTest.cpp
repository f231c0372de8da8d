// Every file operation of a load and of a save made to fail in turn, and the
// promises checked after each: a failed load leaves no entries; a failed save
// stops at once, leaves the records before the failing one written and those
// after it untouched, keeps the file's length, and says which record failed;
// no failure creates a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/FaultyFileSystem.h"
#include "symfile/testing/SelBuilder.h"

namespace qvx {
namespace {

using testing::Bytes;
using testing::FaultyFileSystem;
using testing::FileOp;
using testing::MemoryFileSystem;
using testing::SelFileBytes;
using testing::SelRecord;

constexpr const char* kPath = testing::kPath;

std::vector<SelRecord> Records(std::size_t n) {
  std::vector<SelRecord> records;
  for (std::size_t k = 0; k < n; ++k) {
    records.push_back({testing::Numbered("S", k % 1000), static_cast<std::uint8_t>(k % 6), 1.0 + static_cast<double>(k),
                       1.5 + static_cast<double>(k), -1});
  }
  return records;
}

// A small file, and one that the load reads in three chunks.
const std::size_t kRecordCounts[] = {3, 2 * 8192 + 1};

TEST(LoadFaults, EveryFailedCallLeavesNoEntries) {
  for (const std::size_t n : kRecordCounts) {
    MemoryFileSystem memory;
    memory.files[kPath] = SelFileBytes(Records(n), /*tail=*/7);
    FaultyFileSystem probe(memory);
    SymbolTable clean;
    clean.symbolFilePath = kPath;
    ASSERT_TRUE(LoadSymbolFile(clean, probe));
    ASSERT_EQ(clean.count, static_cast<std::int32_t>(n));
    const std::size_t calls = probe.calls().size();

    for (std::size_t k = 0; k < calls; ++k) {
      SCOPED_TRACE(std::to_string(n) + " records, call " + std::to_string(k) + " (" +
                   testing::FileOpName(probe.calls()[k].op) + ") fails");
      SymbolTable table;
      ASSERT_TRUE(testing::LoadBytes(table, testing::SmallestFile()));  // an earlier load listed an entry
      table.entries[0].spread = 9;

      FaultyFileSystem files(memory);
      files.FailCall(k);
      table.symbolFilePath = kPath;
      const Status status = LoadSymbolFile(table, files);
      ASSERT_TRUE(files.failed());
      EXPECT_FALSE(status);
      EXPECT_FALSE(status.reason().empty());
      EXPECT_EQ(table.count, 0);
      EXPECT_TRUE(table.entries.empty());
      EXPECT_EQ(files.calls().size(), k + 1) << "the load went on after a failure";
      EXPECT_EQ(memory.files.size(), 1u);
    }
  }
}

TEST(SaveFaults, EveryFailedCallKeepsThePromises) {
  for (const std::size_t n : kRecordCounts) {
    const Bytes original = SelFileBytes(Records(n), /*tail=*/7);
    MemoryFileSystem memory;
    memory.files[kPath] = original;
    SymbolTable table;
    table.symbolFilePath = kPath;
    ASSERT_TRUE(LoadSymbolFile(table, memory));
    for (auto& e : table.entries) e.spread = 12.5;

    // The file a save that succeeds leaves. Each save below starts from the
    // table as read, since a save leaves in it the asks it stored.
    const SymbolTable read = table;
    FaultyFileSystem probe(memory);
    ASSERT_TRUE(SaveSymbolFile(table, probe).ok());
    const Bytes saved = memory.files[kPath];
    const std::vector<testing::FileCall> calls = probe.calls();

    // Every call of the small file; of the large one every call but the writes
    // in the middle, each of which would only repeat its neighbours.
    std::vector<std::size_t> failing;
    std::size_t writes = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      if (calls[k].op != FileOp::kWriteAt) {
        failing.push_back(k);
        continue;
      }
      const std::size_t w = writes++;
      if (n < 100 || w < 4 || w + 4 >= 2 * n || w / 2 == n / 2) failing.push_back(k);
    }

    for (const std::size_t k : failing) {
      SCOPED_TRACE(std::to_string(n) + " records, call " + std::to_string(k) + " (" + testing::FileOpName(calls[k].op) +
                   ") fails");
      memory.files[kPath] = original;
      table = read;
      FaultyFileSystem files(memory);
      files.FailCall(k);
      const SaveOutcome outcome = SaveSymbolFile(table, files);
      ASSERT_TRUE(files.failed());
      const FileOp op = files.failed()->op;
      const Bytes& after = memory.files[kPath];

      EXPECT_FALSE(outcome.ok());
      EXPECT_FALSE(outcome.reason.empty());
      EXPECT_EQ(files.calls().size(), k + 1) << "the save went on after a failure";
      EXPECT_EQ(memory.files.size(), 1u);
      ASSERT_EQ(after.size(), original.size());

      // A read or size that fails in the write pass stops it before the record it was to reach.
      const bool inWritePass = outcome.status == SaveStatus::kWriteFailed;
      switch (op) {
        case FileOp::kOpen:
        case FileOp::kLock:
          EXPECT_EQ(outcome.status, SaveStatus::kNotOpened);
          EXPECT_EQ(after, original);
          EXPECT_EQ(outcome.stored, 0);
          break;
        case FileOp::kMap:
          EXPECT_EQ(outcome.status, SaveStatus::kUnreadable);
          EXPECT_EQ(after, original);
          EXPECT_EQ(outcome.stored, 0);
          break;
        case FileOp::kSize:
        case FileOp::kReadAt:
          if (!inWritePass) {
            EXPECT_TRUE(outcome.status == SaveStatus::kUnreadable || outcome.status == SaveStatus::kFlushFailed)
                << outcome.reason;
            EXPECT_EQ(after, outcome.status == SaveStatus::kUnreadable ? original : saved);
            EXPECT_EQ(outcome.stored, outcome.status == SaveStatus::kUnreadable ? 0 : static_cast<std::int64_t>(n));
            break;
          }
          [[fallthrough]];
        case FileOp::kWriteAt: {
          EXPECT_EQ(outcome.status, SaveStatus::kWriteFailed);
          // A size call names no offset: the bytes below show where the pass stopped.
          const std::size_t failing = op == FileOp::kSize ? static_cast<std::size_t>(outcome.failedRecord)
                                                          : static_cast<std::size_t>(files.failed()->offset - 4) / 128;
          EXPECT_EQ(outcome.failedRecord, static_cast<std::int32_t>(failing));
          EXPECT_EQ(outcome.stored, static_cast<std::int64_t>(failing));
          EXPECT_NE(outcome.reason.find("(index " + std::to_string(failing) + ")"), std::string::npos)
              << outcome.reason;
          const std::size_t begin = 4 + 128 * failing;
          const std::size_t end = begin + 128;
          for (std::size_t at = 0; at < after.size(); ++at) {
            if (at < begin) {
              ASSERT_EQ(after[at], saved[at]) << "offset " << at << ": a record before the failing one";
            } else if (at >= end || !testing::InAskField(at, n)) {
              ASSERT_EQ(after[at], original[at]) << "offset " << at << ": outside what was written";
            }
          }
          break;
        }
        case FileOp::kFlushView:
        case FileOp::kFlush:
          EXPECT_EQ(outcome.status, SaveStatus::kFlushFailed);
          EXPECT_EQ(after, saved);
          EXPECT_EQ(outcome.stored, static_cast<std::int64_t>(n));
          break;
      }
      // The table holds what the file holds: the new asks of the records stored, the asks read after them.
      for (std::size_t i = 0; i < n; ++i) {
        const SymbolEntry& entry = table.entries[i];
        const double ask = static_cast<std::int64_t>(i) < outcome.stored ? AskFromSpread(entry) : read.entries[i].ask;
        const double secondAsk = static_cast<std::int64_t>(i) < outcome.stored ? ask : read.entries[i].secondAsk;
        ASSERT_EQ(entry.ask, ask) << "entry " << i;
        ASSERT_EQ(entry.secondAsk, secondAsk) << "entry " << i;
      }
    }
  }
}

TEST(SaveFaults, FlushFailureIsReported) {
  MemoryFileSystem memory;
  memory.files[kPath] = SelFileBytes(Records(2));
  SymbolTable table;
  table.symbolFilePath = kPath;
  ASSERT_TRUE(LoadSymbolFile(table, memory));
  FaultyFileSystem files(memory);
  files.FailCall(0, FileOp::kFlush);
  const SaveOutcome outcome = SaveSymbolFile(table, files);
  EXPECT_EQ(outcome.status, SaveStatus::kFlushFailed);
  EXPECT_FALSE(outcome.ok());
  EXPECT_NE(outcome.reason.find("flush"), std::string::npos) << outcome.reason;
}

TEST(SaveFaults, SecondWriteOfARecordFailing) {
  // The ask at +72 is written, the one at +120 fails: the record is reported,
  // the record before it is whole and the one after it untouched.
  MemoryFileSystem memory;
  const Bytes original = SelFileBytes(Records(3));
  memory.files[kPath] = original;
  SymbolTable table;
  table.symbolFilePath = kPath;
  ASSERT_TRUE(LoadSymbolFile(table, memory));
  for (auto& e : table.entries) e.spread = 12.5;
  FaultyFileSystem files(memory);
  files.FailCall(3, FileOp::kWriteAt);  // writes 0 and 1 are record 0, 2 and 3 record 1
  const SaveOutcome outcome = SaveSymbolFile(table, files);
  EXPECT_EQ(outcome.status, SaveStatus::kWriteFailed);
  EXPECT_EQ(outcome.failedRecord, 1);
  EXPECT_EQ(outcome.stored, 1);  // record 1 holds a new ask in one field only: not stored
  EXPECT_EQ(table.entries[1].secondAsk, -1.0);
  const Bytes& after = memory.files[kPath];
  const double ask0 = 0x1.0051eb851eb85p+0;  // 1 + 12.5 / 10000 = 1.00125
  const double ask1 = 0x1.0028f5c28f5c3p+1;  // 2 + 12.5 / 10000 = 2.00125
  EXPECT_EQ(testing::GetPrice(after, 4 + 120), ask0);
  EXPECT_EQ(testing::GetPrice(after, 4 + 72), ask0);
  EXPECT_EQ(testing::GetPrice(after, 4 + 128 + 72), ask1);
  EXPECT_NE(testing::GetPrice(after, 4 + 128 + 120), ask1);
  EXPECT_EQ(Bytes(after.begin() + 4 + 256, after.end()), Bytes(original.begin() + 4 + 256, original.end()));
}

TEST(MemoryFileSystem, BehavesAsAFileSystemWhereItMatters) {
  // The fault tests lean on this double; it must not be kinder than a real one.
  MemoryFileSystem memory;
  memory.files["a"] = {1, 2, 3};
  EXPECT_EQ(memory.Open("b", OpenMode::kReadWrite).failure, OpenFailure::kMissing);
  EXPECT_EQ(memory.files.count("b"), 0u);
  OpenedFile read = memory.Open("a", OpenMode::kRead);
  ASSERT_TRUE(read.file);
  const std::uint8_t byte[1] = {9};
  EXPECT_FALSE(read.file->WriteAt(0, byte));
  std::uint8_t out[2];
  EXPECT_FALSE(read.file->ReadAt(2, out));
  OpenedFile write = memory.Open("a", OpenMode::kReadWrite);
  ASSERT_TRUE(write.file->WriteAt(4, byte));
  EXPECT_EQ(memory.files["a"], (Bytes{1, 2, 3, 0, 9}));  // a write past the end makes the file longer
}

}  // namespace
}  // namespace qvx
