// The edit in place, as qvx set uses it: one open that holds the writers'
// lock from the first read to the last store, a scan that makes no table, and
// a write of the listed records only, each decided again from its bytes just
// before its store and held to the save's rule whatever the decision says.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/FaultyFileSystem.h"
#include "symfile/testing/SelBuilder.h"
#include "symfile/testing/TempDir.h"

namespace qvx {
namespace {

using testing::Bytes;
using testing::GetPrice;
using testing::PutPrice;
using testing::ReadBytes;
using testing::SelFileBytes;
using testing::WriteBytes;

using testing::At;

// Three symbols: digits 5, 3 and 2, so a pip is 0.0001, 0.01 and 0.01.
const Bytes kThree = SelFileBytes({{"EURUSD", 5, 1.10000, 1.10020, 1.10020},
                                   {"USDJPY", 3, 150.000, 150.020, 150.020},
                                   {"XAUUSD", 2, 2000.00, 2000.30, 2000.30}},
                                  /*tail=*/3);

// A decision that sets every record it is asked about to `pips`.
SymbolFileEdit::Decide SetTo(double pips, std::vector<std::int32_t>* asked = nullptr) {
  return [=](std::int32_t i, const SymbolRecord&, SymbolEntry& entry) {
    if (asked != nullptr) asked->push_back(i);
    entry.spread = pips;
    return true;
  };
}

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("Symbols.sel");
    WriteBytes(path_, kThree);
  }
  testing::TempDir dir_;
  std::string path_;
};

TEST_F(EditTest, ScansEveryCompleteRecordInOrderWithTheHeader) {
  SymbolFileEdit edit(path_);
  ASSERT_TRUE(edit.Open(SymbolFileEdit::Access::kRead).ok());
  EXPECT_EQ(edit.records(), 3u);  // the 3-byte tail is no record
  const Result<std::vector<std::uint8_t>> header = edit.Header();
  ASSERT_TRUE(header);
  EXPECT_TRUE(format::IsSymbolFileHeader(header.value()));
  std::vector<std::string> names;
  std::vector<double> spreads;
  ASSERT_TRUE(edit.Scan([&](std::int32_t i, const SymbolRecord& record) {
    EXPECT_EQ(static_cast<std::size_t>(i), names.size());
    names.push_back(record.Name().str());
    spreads.push_back(record.Entry().spread);
    EXPECT_EQ(record.Stored().bid, record.Entry().bid);
    return true;
  }));
  EXPECT_EQ(names, (std::vector<std::string>{"EURUSD", "USDJPY", "XAUUSD"}));
  EXPECT_EQ(spreads, (std::vector<double>{2, 2, 30}));
  // A visit that gives false stops the scan there.
  int seen = 0;
  ASSERT_TRUE(edit.Scan([&](std::int32_t, const SymbolRecord&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
}

TEST_F(EditTest, WritesOnlyTheListedRecordsFromTheirBidsAsTheyStand) {
  SymbolFileEdit edit(path_);
  ASSERT_TRUE(edit.Open(SymbolFileEdit::Access::kWrite).ok());
  // The terminal writes a new bid for USDJPY after the open, before the store, in place.
  Bytes changed = ReadBytes(path_);
  PutPrice(changed, At(1, format::kBidOffset), 151.000);
  {
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(At(1, format::kBidOffset)));
    file.write(reinterpret_cast<const char*>(changed.data() + At(1, format::kBidOffset)), format::kPriceSize);
    ASSERT_TRUE(file.flush());
  }

  std::vector<std::int32_t> asked;
  const std::int32_t listed[] = {1, 2};
  const SaveOutcome outcome = edit.Write(listed, SetTo(5, &asked));
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  EXPECT_EQ(outcome.stored, 2);
  EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 2}));

  Bytes expected = changed;
  for (const std::size_t field : {format::kAskOffset, format::kSecondAskOffset}) {
    PutPrice(expected, At(1, field), 151.000 + 5 / 100.0);
    PutPrice(expected, At(2, field), 2000.00 + 5 / 100.0);
  }
  EXPECT_EQ(ReadBytes(path_), expected);
}

TEST_F(EditTest, HoldsTheWritersLockFromOpenToClose) {
  {
    SymbolFileEdit edit(path_);
    ASSERT_TRUE(edit.Open(SymbolFileEdit::Access::kWrite).ok());
    SymbolTable other;
    other.symbolFilePath = path_;
    ASSERT_TRUE(LoadSymbolFile(other));
    SaveOptions quick;
    quick.lockWait = std::chrono::milliseconds(0);
    EXPECT_EQ(SaveSymbolFile(other, RealFileSystem(), quick).status, SaveStatus::kBusy);
    // A second edit is kept out too; a reading one is not.
    SymbolFileEdit second(path_);
    EXPECT_EQ(second.Open(SymbolFileEdit::Access::kWrite, quick).status, SaveStatus::kBusy);
    SymbolFileEdit reader(path_);
    EXPECT_TRUE(reader.Open(SymbolFileEdit::Access::kRead, quick).ok());
  }
  // Once the edit is gone, so is its lock.
  SymbolFileEdit after(path_);
  EXPECT_TRUE(after.Open(SymbolFileEdit::Access::kWrite).ok());
}

TEST_F(EditTest, ARecordNoLongerMeantStopsTheWriteThere) {
  struct Case {
    const char* label;
    SymbolFileEdit::Decide decide;
    std::int64_t stored;  // records written before the stop
  };
  const Case cases[] = {
      {"the decision says the record is not the one meant",
       [](std::int32_t i, const SymbolRecord&, SymbolEntry& entry) {
         entry.spread = 5;
         return i != 1;
       },
       1},
      // The save's rule holds over any decision: a finite bid never gets an infinite ask.
      {"the decided spread gives no finite ask",
       [](std::int32_t i, const SymbolRecord&, SymbolEntry& entry) {
         entry.spread = i == 1 ? std::numeric_limits<double>::infinity() : 5;
         return true;
       },
       1},
      // Nor can a decision change what the record is checked against.
      {"the decision rewrites the bid it was given",
       [](std::int32_t i, const SymbolRecord&, SymbolEntry& entry) {
         entry.spread = 5;
         if (i == 1) entry.bid = std::numeric_limits<double>::quiet_NaN();
         return true;
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes(path_, kThree);
    SymbolFileEdit edit(path_);
    ASSERT_TRUE(edit.Open(SymbolFileEdit::Access::kWrite).ok());
    const std::int32_t listed[] = {0, 1, 2};
    const SaveOutcome outcome = edit.Write(listed, c.decide);
    EXPECT_EQ(outcome.stored, c.stored);
    const Bytes after = ReadBytes(path_);
    if (c.stored == 3) {
      EXPECT_TRUE(outcome.ok()) << outcome.reason;
      EXPECT_EQ(GetPrice(after, At(1, format::kAskOffset)), 150.000 + 5 / 100.0);
      continue;
    }
    EXPECT_EQ(outcome.status, SaveStatus::kChangedWhileWriting);
    EXPECT_EQ(outcome.failedRecord, 1);
    EXPECT_NE(outcome.reason.find("USDJPY (index 1) of"), std::string::npos) << outcome.reason;
    EXPECT_EQ(GetPrice(after, At(0, format::kAskOffset)), 1.10000 + 5 / 10000.0);
    Bytes untouched = kThree;
    for (const std::size_t field : {format::kAskOffset, format::kSecondAskOffset}) {
      PutPrice(untouched, At(0, field), 1.10000 + 5 / 10000.0);
    }
    EXPECT_EQ(after, untouched);  // records 1 and 2 keep every byte
  }
}

TEST_F(EditTest, OpeningsThatCannotWriteWriteNothing) {
  {
    SymbolFileEdit reader(path_);
    ASSERT_TRUE(reader.Open(SymbolFileEdit::Access::kRead).ok());
    const std::int32_t listed[] = {0};
    EXPECT_EQ(reader.Write(listed, SetTo(5)).status, SaveStatus::kNotOpened);
  }
  {
    SymbolFileEdit missing(dir_.File("none.sel"));
    EXPECT_EQ(missing.Open(SymbolFileEdit::Access::kWrite).status, SaveStatus::kMissing);
    EXPECT_EQ(missing.records(), 0u);
  }
  {
    SymbolFileEdit edit(path_);
    ASSERT_TRUE(edit.Open(SymbolFileEdit::Access::kWrite).ok());
    const std::int32_t outOfOrder[] = {2, 1};
    EXPECT_EQ(edit.Write(outOfOrder, SetTo(5)).status, SaveStatus::kWriteFailed);
    const std::int32_t pastTheEnd[] = {3};
    EXPECT_EQ(edit.Write(pastTheEnd, SetTo(5)).status, SaveStatus::kWriteFailed);
  }
  EXPECT_EQ(ReadBytes(path_), kThree);
}

// A file cut short by another program under the scan ends it with a failure naming the first record it
// could no longer read, never a crash, and an edit that read only part of the file writes nothing.
TEST_F(EditTest, AFileCutShortUnderTheScanIsNamedAndNothingWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps a mapped file from being cut short";
#else
  testing::FaultyFileSystem files(RealFileSystem());
  files.mapThrough = true;
  files.duringPass = [&](std::uint64_t) { std::filesystem::resize_file(path_, At(1, 0)); };
  SymbolFileEdit edit(path_, files);
  ASSERT_TRUE(edit.Open(SymbolFileEdit::Access::kWrite).ok());
  // Cut inside the view's only page, the records after the cut read as zeros: the scan must still fail.
  const Status scanned = edit.Scan([](std::int32_t, const SymbolRecord&) { return true; });
  ASSERT_FALSE(scanned);
  EXPECT_NE(scanned.reason().find("ended early (record 1)"), std::string::npos) << scanned.reason();
  Bytes expected = kThree;
  expected.resize(At(1, 0));
  EXPECT_EQ(ReadBytes(path_), expected);
#endif
}

// Every step's fault through the file system's seam: the open, the lock, the view, the store and the flush.
TEST_F(EditTest, EveryFaultOfTheFileIsReportedAndNamed) {
  {
    testing::FaultyFileSystem refusing(RealFileSystem());
    refusing.RefuseLocks();
    SymbolFileEdit refused(path_, refusing);
    EXPECT_EQ(refused.Open(SymbolFileEdit::Access::kWrite).status, SaveStatus::kLockRefused);
    SaveOptions noLock;
    noLock.lock = false;
    EXPECT_TRUE(refused.Open(SymbolFileEdit::Access::kWrite, noLock).ok());
  }

  const std::int32_t listed[] = {0, 1, 2};
  {
    testing::FaultyFileSystem failing(RealFileSystem());
    failing.FailWritesFrom(At(2, 0));
    SymbolFileEdit edit(path_, failing);
    ASSERT_TRUE(edit.Open(SymbolFileEdit::Access::kWrite).ok());
    const SaveOutcome outcome = edit.Write(listed, SetTo(5));
    EXPECT_EQ(outcome.status, SaveStatus::kWriteFailed);
    EXPECT_EQ(outcome.failedRecord, 2);
    EXPECT_EQ(outcome.stored, 2);
    EXPECT_NE(outcome.reason.find("XAUUSD (index 2)"), std::string::npos) << outcome.reason;
  }

  testing::FaultyFileSystem unflushed(RealFileSystem());
  unflushed.FailFlushes();
  SymbolFileEdit flushing(path_, unflushed);
  ASSERT_TRUE(flushing.Open(SymbolFileEdit::Access::kWrite).ok());
  EXPECT_EQ(flushing.Write(listed, SetTo(4)).status, SaveStatus::kFlushFailed);
}

}  // namespace
}  // namespace qvx
