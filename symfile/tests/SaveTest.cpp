// The save pass on real files: the 16 bytes per record it writes and every byte
// it must leave alone, its refusal to write into a file that changed since the
// load, and the faults of the file system it meets (a read-only file, a file
// gone, a folder in its place).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "TestSupport.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/SelBuilder.h"
#include "symfile/testing/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qvx {
namespace {

using testing::Bytes;
using testing::GetPrice;
using testing::PutPrice;
using testing::ReadBytes;
using testing::SelFileBytes;
using testing::SelRecord;
using testing::WriteBytes;

using testing::At;

// A file on disk and the table loaded from it.
class SaveTest : public ::testing::Test {
 protected:
  void Load(const Bytes& bytes) {
    path_ = dir_.File("Symbols.sel");
    WriteBytes(path_, bytes);
    table_.symbolFilePath = path_;
    ASSERT_TRUE(LoadSymbolFile(table_));
  }
  Bytes OnDisk() const { return ReadBytes(path_); }

  testing::TempDir dir_;
  std::string path_;
  SymbolTable table_;
};

TEST_F(SaveTest, WritesTheAskTwiceAndNothingElse) {
  // Three records and a tail; only the first two are written.
  const Bytes before = SelFileBytes({{"EURUSD", 5, 1.23456, 1.23478, 7.0},
                                     {"USDJPY", 3, 110.123, 110.155, 7.0},
                                     {"XAUUSD", 2, 1334.52, 1334.67, 7.0}},
                                    /*tail=*/5);
  Load(before);
  ASSERT_EQ(table_.count, 3);
  table_.entries[0].spread = 1.5;
  table_.entries[1].spread = 3.2;  // as read
  table_.entries[2].spread = 99;   // beyond count: never written
  table_.count = 2;
  const SymbolTable kept = table_;

  const SaveOutcome outcome = SaveSymbolFile(table_);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  EXPECT_EQ(outcome.failedRecord, -1);

  Bytes expected = before;
  const double ask0 = 1.23456 + 1.5 / 10000;
  const double ask1 = 110.123 + 3.2 / 100;
  for (const std::size_t field : {format::kAskOffset, format::kSecondAskOffset}) {
    PutPrice(expected, At(0, field), ask0);
    PutPrice(expected, At(1, field), ask1);
  }
  EXPECT_EQ(OnDisk(), expected);  // header, other fields, record 2, the tail and the length as they were

  // The table holds what was written: both asks of the records stored, nothing else.
  EXPECT_EQ(outcome.stored, 2);
  EXPECT_EQ(table_.entries[0].ask, ask0);
  EXPECT_EQ(table_.entries[0].secondAsk, ask0);
  EXPECT_EQ(table_.entries[1].ask, ask1);
  EXPECT_EQ(table_.entries[1].secondAsk, ask1);
  EXPECT_EQ(table_.entries[2].ask, kept.entries[2].ask);
  EXPECT_EQ(table_.entries[2].secondAsk, kept.entries[2].secondAsk);
  EXPECT_EQ(table_.entries[0].bid, kept.entries[0].bid);
  EXPECT_EQ(table_.entries[0].spread, 1.5);
  EXPECT_EQ(table_.entries[0].fixedSpread, kept.entries[0].fixedSpread);
  // So a second write without a read in between is the same file's next write.
  table_.entries[0].spread = 2.5;
  const SaveOutcome again = SaveSymbolFile(table_);
  ASSERT_TRUE(again.ok()) << again.reason;
  EXPECT_EQ(GetPrice(OnDisk(), At(0, format::kAskOffset)), 1.23456 + 2.5 / 10000);
  EXPECT_EQ(GetPrice(OnDisk(), At(0, format::kSecondAskOffset)), 1.23456 + 2.5 / 10000);
  table_.entries[0].spread = 1.5;
  ASSERT_TRUE(SaveSymbolFile(table_).ok());

  // The next load reads the new asks back.
  ASSERT_TRUE(LoadSymbolFile(table_));
  EXPECT_EQ(table_.entries[0].ask, ask0);
  EXPECT_EQ(table_.entries[0].spread, 1.5);
  EXPECT_EQ(table_.entries[1].ask, ask1);
  EXPECT_EQ(table_.entries[2].ask, 1334.67);
}

TEST_F(SaveTest, ListedRecordsOnlyAreWritten) {
  // Record 1's second ask field holds another price; an unlisted record keeps it.
  const Bytes before = SelFileBytes({{"EURUSD", 5, 1.23456, 1.23478, 7.0},
                                     {"USDJPY", 3, 110.123, 110.155, 110.2},
                                     {"XAUUSD", 2, 1334.52, 1334.67, 7.0}});
  Load(before);
  table_.entries[0].spread = 1.25;  // finer than a tenth: written unrounded
  table_.entries[1].spread = 9;     // not listed: never written
  table_.entries[2].spread = 0;
  const std::int32_t listed[] = {0, 2};
  const SaveOutcome outcome = SaveSymbolFile(table_, listed);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;

  const Bytes after = OnDisk();
  EXPECT_EQ(Bytes(after.begin() + At(1, 0), after.begin() + At(2, 0)),
            Bytes(before.begin() + At(1, 0), before.begin() + At(2, 0)));
  EXPECT_EQ(GetPrice(after, At(0, format::kAskOffset)), 0x1.3c1450efdc9c5p+0);  // 1.234685
  EXPECT_EQ(GetPrice(after, At(0, format::kSecondAskOffset)), 0x1.3c1450efdc9c5p+0);
  EXPECT_EQ(GetPrice(after, At(2, format::kAskOffset)), 1334.52);
  EXPECT_EQ(GetPrice(after, At(2, format::kSecondAskOffset)), 1334.52);
}

TEST_F(SaveTest, AListOutOfOrderOrRangeWritesNothing) {
  const Bytes before = SelFileBytes({{"EURUSD", 5, 1.2, 1.3}, {"GBPUSD", 5, 1.4, 1.5}});
  const std::vector<std::vector<std::int32_t>> kLists = {{1, 0}, {0, 0}, {2}, {-1}};
  for (const auto& list : kLists) {
    Load(before);
    for (auto& e : table_.entries) e.spread = 3;
    const SaveOutcome outcome = SaveSymbolFile(table_, list);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(OnDisk(), before);
  }
}

TEST_F(SaveTest, OneAsAskIsStoredAsItsLittleEndianBytes) {
  Load(SelFileBytes({{"EURUSD", 5, 1.0, 1.5, 3.0}}));
  table_.entries[0].spread = 0;  // the bid becomes the ask
  ASSERT_TRUE(SaveSymbolFile(table_).ok());
  const Bytes after = OnDisk();
  const Bytes one = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
  EXPECT_EQ(Bytes(after.begin() + At(0, 120), after.begin() + At(0, 128)), one);
  EXPECT_EQ(Bytes(after.begin() + At(0, 72), after.begin() + At(0, 80)), one);
}

TEST_F(SaveTest, PipFactorByDigits) {
  const struct {
    std::uint8_t digits;
    double factor;
  } kCases[] = {{0, 10000}, {1, 10000}, {2, 100}, {3, 100}, {4, 10000}, {5, 10000}, {255, 10000}};
  std::vector<SelRecord> records;
  for (const auto& c : kCases) records.push_back({"S", c.digits, 50.0, 50.0});
  Load(SelFileBytes(records));
  for (auto& e : table_.entries) e.spread = 25;
  ASSERT_TRUE(SaveSymbolFile(table_).ok());
  const Bytes after = OnDisk();
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(GetPrice(after, At(i, 120)), 50.0 + 25 / kCases[i].factor) << "digits " << int{kCases[i].digits};
  }
}

TEST_F(SaveTest, CountZeroChangesNothing) {
  const Bytes before = SelFileBytes({{"EURUSD", 5, 1.1, 1.2, 1.3}});
  for (const std::int32_t count : {0, -1}) {
    Load(before);
    table_.entries[0].spread = 5;
    table_.count = count;
    EXPECT_TRUE(SaveSymbolFile(table_).ok()) << count;
    EXPECT_EQ(OnDisk(), before) << count;
  }
}

TEST_F(SaveTest, PricePatternsSurviveLoadSaveLoad) {
  // A spread of -0.0 adds nothing, so the ask written is the bid as it was read.
  // A bid that is not finite is never written: its record keeps every byte.
  const struct {
    std::uint64_t bid;
    bool written;
  } kPatterns[] = {{0x8000000000000000, true},  {0x0000000000000000, true},  {0x0000000000000001, true},
                   {0x7FEFFFFFFFFFFFFF, true},  {0x7FF0000000000000, false}, {0xFFF0000000000000, false},
                   {0x7FF8000000000ABC, false}, {0xFFF800000000DEF0, false}, {0x7FF0000000000001, false}};
  std::vector<SelRecord> records;
  for (const auto& p : kPatterns) records.push_back({"X", 5, std::bit_cast<double>(p.bid), 1.0, 2.0});
  const Bytes before = SelFileBytes(records);
  Load(before);
  for (auto& e : table_.entries) e.spread = -0.0;
  const SaveOutcome outcome = SaveSymbolFile(table_);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  EXPECT_EQ(outcome.leftNotFinite, 5);
  EXPECT_EQ(outcome.stored, 4);
  const Bytes after = OnDisk();
  ASSERT_TRUE(LoadSymbolFile(table_));
  for (std::size_t i = 0; i < std::size(kPatterns); ++i) {
    SCOPED_TRACE(::testing::Message() << std::hex << kPatterns[i].bid);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(table_.entries[i].bid), kPatterns[i].bid);
    if (kPatterns[i].written) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(table_.entries[i].ask), kPatterns[i].bid);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(table_.entries[i].secondAsk), kPatterns[i].bid);
    } else {
      EXPECT_EQ(Bytes(after.begin() + At(i, 0), after.begin() + At(i + 1, 0)),
                Bytes(before.begin() + At(i, 0), before.begin() + At(i + 1, 0)));
    }
  }
}

// The fixed spread at record offset 40 is written only when asked, and only
// for the records to write whose entry holds one; a variable spread (0) and a
// record left for its bid keep theirs.
TEST_F(SaveTest, FixedSpreadWrittenOnlyWithWriteFixedAndOnlyWhereNonZero) {
  Bytes before = SelFileBytes({{"EURUSDm", 5, 1.1, 1.1003, 1.1003},
                               {"GBPUSD", 5, 1.3, 1.3001, 1.3001},
                               {"NANBID", 5, std::nan(""), 1.2, 1.2},
                               {"USDJPYm", 3, 110.1, 110.13, 110.13},
                               {"XAUUSD", 2, 1334.5, 1334.7, 1334.7}});
  const auto putFixed = [](Bytes& b, std::size_t record, std::uint32_t points) {
    for (std::size_t j = 0; j < 4; ++j) b[At(record, 40 + j)] = static_cast<std::uint8_t>(points >> (8 * j));
  };
  putFixed(before, 0, 30);
  putFixed(before, 1, 0);  // a variable spread
  putFixed(before, 2, 12);
  putFixed(before, 3, 12);
  putFixed(before, 4, 0x01020304);  // every byte its own
  for (const bool writeFixed : {false, true}) {
    SCOPED_TRACE(writeFixed ? "writeFixed" : "asks only");
    Load(before);
    ASSERT_EQ(table_.entries[0].fixedSpread, 30u);
    table_.entries[0].fixedSpread = 25;
    table_.entries[0].spread = 2.5;
    table_.entries[2].fixedSpread = 7;           // its bid is not finite: never written
    table_.entries[3].fixedSpread = 0xA0B0C0D0;  // not to write
    table_.entries[4].fixedSpread = 0;           // made variable by the caller: the field keeps its bytes
    SaveOptions options;
    options.writeFixed = writeFixed;
    const std::int32_t records[] = {0, 1, 2, 4};
    const SaveOutcome outcome = SaveSymbolFile(table_, records, RealFileSystem(), options);
    ASSERT_TRUE(outcome.ok()) << outcome.reason;

    Bytes expected = before;
    for (const std::size_t field : {format::kAskOffset, format::kSecondAskOffset}) {
      PutPrice(expected, At(0, field), 1.1 + 2.5 / 10000);
      PutPrice(expected, At(1, field), 1.3 + table_.entries[1].spread / 10000);
      PutPrice(expected, At(4, field), 1334.5 + table_.entries[4].spread / 100);
    }
    if (writeFixed) putFixed(expected, 0, 25);
    EXPECT_EQ(OnDisk(), expected);
  }
}

// The one rule for asks that are not numbers, whatever the caller: a finite bid
// whose new ask would be infinite or NaN refuses the whole save, naming it.
TEST_F(SaveTest, AFiniteBidWithNoFiniteAskRefusesTheWholeSave) {
  const Bytes before = SelFileBytes(
      {{"EURUSD", 5, 1.1, 1.2, 1.3}, {"NANBID", 5, std::nan(""), 1.2, 1.3}, {"BIG", 2, 1.79e308, 1.79e308, 1.79e308}});
  const double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double spread0, spread2;
    std::int32_t failedRecord;  // -1: written
  } kCases[] = {
      {"infinite spread", kInfinity, 0, 0},
      {"NaN spread", 0, std::nan(""), 2},
      {"a finite spread whose ask is beyond the largest number", 0, 1e308, 2},
      {"two of them: the first is named", kInfinity, std::nan(""), 0},
      {"a large spread whose ask is still a number", 0, 1e300, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Load(before);
    table_.entries[0].spread = c.spread0;
    table_.entries[1].spread = std::numeric_limits<double>::infinity();  // its bid is NaN: left, never refused
    table_.entries[2].spread = c.spread2;
    const SaveOutcome outcome = SaveSymbolFile(table_);
    if (c.failedRecord < 0) {
      EXPECT_TRUE(outcome.ok()) << outcome.reason;
      EXPECT_EQ(outcome.leftNotFinite, 1);
      EXPECT_NE(OnDisk(), before);
      continue;
    }
    EXPECT_EQ(outcome.status, SaveStatus::kNoFiniteAsk);
    EXPECT_EQ(outcome.failedRecord, c.failedRecord);
    EXPECT_EQ(outcome.stored, 0);
    const std::string named =
        (c.failedRecord == 0 ? "EURUSD" : "BIG") + std::string(" (index ") + std::to_string(c.failedRecord) + ")";
    EXPECT_NE(outcome.reason.find(named), std::string::npos) << outcome.reason;
    EXPECT_EQ(OnDisk(), before);
  }
}

// What happens to the file between the load and the save, and whether the save
// must refuse. A refused save writes nothing at all.
struct Between {
  const char* what;
  std::function<void(Bytes&)> change;
  SaveStatus status;
  std::int32_t failedRecord;
};

const Between kBetween[] = {
    {"nothing", [](Bytes&) {}, SaveStatus::kWritten, -1},
    {"shorter by one record", [](Bytes& b) { b.resize(b.size() - 128); }, SaveStatus::kChanged, 2},
    {"shorter by one byte", [](Bytes& b) { b.pop_back(); }, SaveStatus::kChanged, 2},
    {"emptied", [](Bytes& b) { b.clear(); }, SaveStatus::kChanged, 0},
    {"other name", [](Bytes& b) { b[At(1, 0)] = 'Q'; }, SaveStatus::kChanged, 1},
    {"other last name byte", [](Bytes& b) { b[At(2, 10)] = 'D'; }, SaveStatus::kChanged, 2},
    {"other digits", [](Bytes& b) { b[At(0, 12)] = 4; }, SaveStatus::kChanged, 0},
    {"other bid", [](Bytes& b) { b[At(2, 112)] ^= 1; }, SaveStatus::kChanged, 2},
    {"rewritten with other symbols",
     [](Bytes& b) {
       b = SelFileBytes({{"AUDCAD", 5, 0.97, 0.98}, {"USDCAD", 5, 1.2, 1.3}, {"GOLD", 2, 1, 2}});
     },
     SaveStatus::kChanged, 0},
    // Another writer's asks (a qvx set since the read) are never undone.
    {"other ask", [](Bytes& b) { PutPrice(b, At(1, 120), 3.0); }, SaveStatus::kChanged, 1},
    {"other second ask", [](Bytes& b) { b[At(2, 72)] ^= 0x80; }, SaveStatus::kChanged, 2},
    {"other sign of a zero ask", [](Bytes& b) { b[At(0, 127)] ^= 0x80; }, SaveStatus::kChanged, 0},
    // The terminal updates flags as it runs; those do not make the file another one.
    {"other header", [](Bytes& b) { b[0] = 0x91; }, SaveStatus::kWritten, -1},
    {"other untouched bytes",
     [](Bytes& b) {
       b[At(0, 11)] = 1;
       b[At(1, 100)] = 1;
     },
     SaveStatus::kWritten, -1},
    {"longer", [](Bytes& b) { b.resize(b.size() + 200, 0x42); }, SaveStatus::kWritten, -1},
};

TEST_F(SaveTest, RefusesAFileThatChangedSinceTheLoad) {
  const Bytes original = SelFileBytes({{"EURUSD", 5, 1.1, 1.2}, {"GBPUSD", 5, 1.3, 1.4}, {"USDCHF", 5, 0.9, 0.95}});
  for (const Between& c : kBetween) {
    SCOPED_TRACE(c.what);
    Load(original);
    for (auto& e : table_.entries) e.spread = 4;
    Bytes changed = original;
    c.change(changed);
    WriteBytes(path_, changed);

    const SaveOutcome outcome = SaveSymbolFile(table_);
    EXPECT_EQ(outcome.status, c.status) << outcome.reason;
    EXPECT_EQ(outcome.failedRecord, c.failedRecord);
    const Bytes after = OnDisk();
    ASSERT_EQ(after.size(), changed.size());
    if (c.status != SaveStatus::kWritten) {
      EXPECT_FALSE(outcome.reason.empty());
      EXPECT_EQ(after, changed) << "a refused save wrote";
      continue;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(GetPrice(after, At(i, 120)), GetPrice(changed, At(i, 112)) + 4.0 / 10000);
      EXPECT_EQ(GetPrice(after, At(i, 72)), GetPrice(after, At(i, 120)));
    }
  }
}

// Only the records a save writes need their asks as last read or written:
// another program's new ask in a record the save leaves alone (not listed, or
// whose bid is not a number) is no reason to refuse, and stays.
TEST_F(SaveTest, AsksChangedInRecordsTheSaveLeavesDoNotStopIt) {
  const Bytes original = SelFileBytes({{"EURUSD", 5, 1.1, 1.2, 1.2},
                                       {"GBPUSD", 5, 1.3, 1.4, 1.4},
                                       {"NOPRICE", 5, std::nan(""), 1.5, 1.5},
                                       {"USDCHF", 5, 0.9, 0.95, 0.95}});
  const struct {
    const char* what;
    std::size_t changed;  // the record whose asks another program rewrote
  } kCases[] = {{"a record not listed", 1}, {"a record whose bid is not a number", 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Load(original);
    for (auto& e : table_.entries) e.spread = 4;
    Bytes changed = original;
    PutPrice(changed, At(c.changed, 120), 7.0);
    PutPrice(changed, At(c.changed, 72), 8.0);
    WriteBytes(path_, changed);
    const std::int32_t listed[] = {0, 2, 3};
    const SaveOutcome outcome = SaveSymbolFile(table_, listed);
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    EXPECT_EQ(outcome.stored, 2);
    const Bytes after = OnDisk();
    EXPECT_EQ(GetPrice(after, At(c.changed, 120)), 7.0);
    EXPECT_EQ(GetPrice(after, At(c.changed, 72)), 8.0);
    EXPECT_EQ(GetPrice(after, At(3, 120)), 0.9 + 4.0 / 10000);
  }
}

// What is at the path when the save comes decides the refusal; nothing is
// ever created there, neither a file nor a folder.
TEST_F(SaveTest, RefusesWhatIsNoLongerTheFileAtThePath) {
  struct Case {
    const char* what;
    std::function<std::string(const testing::TempDir& dir, const std::string& loaded)> arrange;  // the path to save
    SaveStatus status;
    bool folderThere;  // a folder stands at the path afterwards, else nothing
  };
  const std::vector<Case> cases = {
      {"the file removed since the load",
       [](const auto&, const std::string& loaded) {
         std::filesystem::remove(testing::PathFromUtf8(loaded));
         return loaded;
       },
       SaveStatus::kMissing, false},
      {"the file's folder gone too", [](const auto& dir, const auto&) { return dir.File("gone/Symbols.sel"); },
       SaveStatus::kMissing, false},
      {"no path set", [](const auto&, const auto&) { return std::string(); }, SaveStatus::kMissing, false},
      {"a folder where the file was",
       [](const auto&, const std::string& loaded) {
         std::filesystem::remove(testing::PathFromUtf8(loaded));
         std::filesystem::create_directory(testing::PathFromUtf8(loaded));
         return loaded;
       },
       SaveStatus::kNotOpened, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(SelFileBytes({{"EURUSD", 5, 1.1, 1.2}}));
    table_.symbolFilePath = c.arrange(dir_, path_);
    const SaveOutcome outcome = SaveSymbolFile(table_);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_FALSE(outcome.reason.empty());
    if (!table_.symbolFilePath.empty()) {
      const auto at = testing::PathFromUtf8(table_.symbolFilePath);
      EXPECT_EQ(std::filesystem::is_directory(at), c.folderThere);
      EXPECT_EQ(std::filesystem::exists(at), c.folderThere);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "gone"));
    std::filesystem::remove(testing::PathFromUtf8(path_));
  }
}

constexpr int kLoadFailed = 99;

// Loads the table's file afresh, which must work whatever the file's
// permissions, takes over the table's spreads and saves: the save's status, or
// kLoadFailed.
int LoadAndSave(const SymbolTable& table) {
  SymbolTable fresh;
  fresh.symbolFilePath = table.symbolFilePath;
  if (!LoadSymbolFile(fresh) || fresh.count != table.count) return kLoadFailed;
  for (std::size_t i = 0; i < fresh.entries.size(); ++i) fresh.entries[i].spread = table.entries[i].spread;
  return static_cast<int>(SaveSymbolFile(fresh).status);
}

// LoadAndSave as a user whom the file's permissions bind, expecting `expected`:
// directly, or under root (which may write any file) in a child process that
// gives root up and hands the outcome back as its exit code.
void ExpectSaveWithoutPrivileges(const SymbolTable& table, SaveStatus expected) {
#ifndef _WIN32
  if (::geteuid() == 0) {
    EXPECT_EXIT(
        {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(100);
          std::_Exit(LoadAndSave(table));
        },
        ::testing::ExitedWithCode(static_cast<int>(expected)), "");
    return;
  }
#else
  // Wine run by root keeps the read-only attribute as file modes, which root
  // ignores; Windows itself opens no read-only file for writing.
  const HANDLE probe =
      CreateFileW(testing::PathFromUtf8(table.symbolFilePath).c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "this account may write read-only files";
  }
#endif
  EXPECT_EQ(LoadAndSave(table), static_cast<int>(expected));
}

TEST_F(SaveTest, ReadOnlyFileLoadsButIsNotOpenedForTheSave) {
  const Bytes before = SelFileBytes({{"EURUSD", 5, 1.1, 1.2}});
  Load(before);
  table_.entries[0].spread = 5;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  ExpectSaveWithoutPrivileges(table_, SaveStatus::kNotOpened);
  EXPECT_EQ(OnDisk(), before);
}

// The terminal's own file: saving the spreads as read rewrites both ask fields
// of every record and nothing else, and the spreads read back the same.
TEST_F(SaveTest, FixtureSavedAsRead) {
  const Bytes before = ReadBytes(QVX_FIXTURE_DIR "/terminal-13.sel");
  Load(before);
  ASSERT_EQ(table_.count, 13);
  ASSERT_NE(GetPrice(before, At(0, 72)), GetPrice(before, At(0, 120)));  // 0.95626 against 0.95621
  const SymbolTable first = table_;
  ASSERT_TRUE(SaveSymbolFile(table_).ok());

  // bid + spread / pips per unit, each record's, unrounded.
  const double asks[] = {
      0x1.e9945b6c3760cp-1,   // 0.95612 + 0.9 / 10000 = 0.95621
      0x1.4e060fe47991cp+0,   // 1.30468 + 1 / 10000 = 1.30478
      0x1.314cec41dd1a2p+0,   // 1.1925 + 0.8 / 10000 = 1.19258
      0x1.b446a7ef9db23p+6,   // 109.062 + 0.7 / 100 = 109.069
      0x1.f414a4d2b2bfep-1,   // 0.97657 + 1.5 / 10000 = 0.97672
      0x1.3919ce075f6fdp+0,   // 1.22296 + 0.9 / 10000 = 1.22305
      0x1.1dcac083126eap+4,   // 17.847 + 1.5 / 100 = 17.862000000000002
      0x1.4daae147ae148p+10,  // 1334.52 + 15 / 100 = 1334.67
      0x1.1b4b333333333p+12,  // 4507.7 + 2500 / 100 = 4532.7
      0x1.cc26666666666p+12,  // 7355.65 + 675 / 100 = 7362.4
      0x1.33e70a3d70a3dp+11,  // 2461.97 + 125 / 100 = 2463.22
      0x1.7fe4f5c28f5c3p+13,  // 12283.42 + 120 / 100 = 12284.62
      0x1.545ff5c28f5c3p+14,  // 21774.49 + 950 / 100 = 21783.99
  };
  const Bytes after = OnDisk();
  EXPECT_EQ(testing::ChangedOutsideAsks(before, after), "");
  ASSERT_TRUE(LoadSymbolFile(table_));
  for (std::size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE(first.entries[i].name.str());
    EXPECT_EQ(GetPrice(after, At(i, 120)), asks[i]);
    EXPECT_EQ(GetPrice(after, At(i, 72)), asks[i]);
    EXPECT_EQ(table_.entries[i].spread, first.entries[i].spread);
  }
}

}  // namespace
}  // namespace qvx
