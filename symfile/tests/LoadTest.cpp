// The load pass: which bytes make an entry, how many records a file holds, the
// spread in pips, a file written by a real terminal, and that a failed load
// leaves a table with no entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/FaultyFileSystem.h"
#include "symfile/testing/SelBuilder.h"
#include "symfile/testing/TempDir.h"
#include "symfile/testing/XorShift.h"

namespace qvx {
namespace {

using testing::Bytes;
using testing::LoadBytes;
using testing::SmallestFile;

TEST(Load, SmallestFile) {
  SymbolTable table;
  ASSERT_TRUE(LoadBytes(table, SmallestFile()));
  ASSERT_EQ(table.count, 1);
  ASSERT_EQ(table.entries.size(), 1u);
  const SymbolEntry& e = table.entries[0];
  EXPECT_EQ(e.name, "EURUSD");
  EXPECT_EQ(e.digits, 5);
  EXPECT_EQ(e.bid, 1.23456);
  EXPECT_EQ(e.ask, 1.23478);  // the ask at +120, not the second ask at +72
  EXPECT_EQ(e.spread, 2.2);
}

// The fixed spread (record offset 40, 32 bits) and the second ask (offset 72)
// are read as they lie, apart from each other and from the ask at 120: each
// field's bytes distinct, so a field read from its neighbour's place, in the
// wrong byte order or cut to fewer bytes shows.
TEST(Load, ReadsTheFixedSpreadAndTheSecondAskWhereTheyLie) {
  Bytes bytes = SmallestFile();
  const std::size_t record = format::RecordOffset(0);
  const Bytes fixed = {0x0D, 0x0C, 0x0B, 0x8A};  // 0x8A0B0C0D: the top byte's high bit set too
  std::copy(fixed.begin(), fixed.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(record + format::kFixedSpreadOffset));
  bytes[record + format::kFixedSpreadOffset - 1] = 0x01;  // the bytes either side are no part of it
  bytes[record + format::kFixedSpreadOffset + 4] = 0x02;
  testing::PutPrice(bytes, record + format::kSecondAskOffset, 1.23501);
  SymbolTable table;
  ASSERT_TRUE(LoadBytes(table, bytes));
  ASSERT_EQ(table.count, 1);
  const SymbolEntry& e = table.entries[0];
  EXPECT_EQ(e.fixedSpread, 0x8A0B0C0Du);
  EXPECT_EQ(e.secondAsk, 1.23501);
  EXPECT_EQ(e.ask, 1.23478);
  EXPECT_EQ(e.spread, 2.2);  // from the ask at 120 alone
  // The smallest file as it is: second ask 1.0, the untouched bytes 0x11 at 40..43.
  ASSERT_TRUE(LoadBytes(table, SmallestFile()));
  EXPECT_EQ(table.entries[0].secondAsk, 1.0);
  EXPECT_EQ(table.entries[0].fixedSpread, 0x11111111u);
}

// The smallest file changed in one place, and what the load makes of it.
struct Broken {
  const char* what;
  std::function<void(Bytes&)> change;
  int count;
  const char* name;
  int digits;
  double spread;
};

const Broken kBroken[] = {
    {"one byte short of a record", [](Bytes& b) { b.pop_back(); }, 0, "", 0, 0},
    {"header changed", [](Bytes& b) { std::fill(b.begin(), b.begin() + 4, 0xFF); }, 1, "EURUSD", 5, 2.2},
    {"byte 11 is no part of the name", [](Bytes& b) { b[4 + 11] = 'Z'; }, 1, "EURUSD", 5, 2.2},
    {"NUL before the name", [](Bytes& b) { std::rotate(b.begin() + 4, b.begin() + 14, b.begin() + 15); }, 1, "EURUSD",
     5, 2.2},
    {"NUL inside the name", [](Bytes& b) { b[4 + 3] = 0; }, 1, "EUR SD", 5, 2.2},
    {"digits 3 divide by 100", [](Bytes& b) { b[4 + 12] = 3; }, 1, "EURUSD", 3, 0},
    {"digits 255", [](Bytes& b) { b[4 + 12] = 255; }, 1, "EURUSD", 255, 2.2},
    {"untouched bytes changed",
     [](Bytes& b) {
       std::fill(b.begin() + 4 + 13, b.begin() + 4 + 112, 0x77);  // +13..111, second ask included
     },
     1, "EURUSD", 5, 2.2},
    {"ask below the bid", [](Bytes& b) { testing::PutPrice(b, 4 + format::kAskOffset, 1.23434); }, 1, "EURUSD", 5,
     -2.2},
    {"a whole second record of NUL", [](Bytes& b) { b.resize(b.size() + 128, 0); }, 2, "EURUSD", 5, 2.2},
};

TEST(Load, BrokenCopiesOfTheSmallestFile) {
  for (const Broken& c : kBroken) {
    SCOPED_TRACE(c.what);
    Bytes bytes = SmallestFile();
    c.change(bytes);
    SymbolTable table;
    ASSERT_TRUE(LoadBytes(table, bytes));
    ASSERT_EQ(table.count, c.count);
    ASSERT_EQ(table.entries.size(), static_cast<std::size_t>(c.count));
    if (c.count == 0) continue;
    EXPECT_EQ(table.entries[0].name, c.name);
    EXPECT_EQ(table.entries[0].digits, c.digits);
    EXPECT_EQ(table.entries[0].spread, c.spread);
  }
}

TEST(Load, EmptyNamedRecordsAreListed) {
  SymbolTable table;
  ASSERT_TRUE(LoadBytes(table, testing::SelFileBytes({{"", 5, 1, 1}, {"EURUSD", 5, 1, 1}, {"", 2, 0, 0}})));
  ASSERT_EQ(table.count, 3);
  EXPECT_EQ(table.entries[0].name, "");
  EXPECT_EQ(table.entries[1].name, "EURUSD");
  EXPECT_EQ(table.entries[2].name, "");
}

// The records are the complete 128-byte slots after the 4-byte header; a
// shorter rest, or a file shorter than one record, holds none.
TEST(Load, RecordsAreTheCompleteSlotsAfterTheHeader) {
  std::vector<testing::SelRecord> records;
  for (std::size_t k = 0; k < 17; ++k)
    records.push_back({testing::Numbered("S", k), 5, 1.0 + static_cast<double>(k), 1.0001 + static_cast<double>(k)});
  const Bytes file = testing::SelFileBytes(records, /*tail=*/127);
  const struct {
    std::size_t size;
    std::int32_t records;
  } kCases[] = {
      {0, 0},     {1, 0},     {3, 0},   {4, 0},   {5, 0}, {100, 0}, {131, 0},  // no complete record
      {132, 1},   {133, 1},   {196, 1}, {259, 1},                              // one, and up to 127 bytes more
      {260, 2},   {388, 3},   {515, 3},                                        // 4 + 3 * 128 + 127
      {2180, 17}, {2307, 17},                                                  // 4 + 17 * 128, and 127 more
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    SymbolTable table;
    ASSERT_TRUE(LoadBytes(table, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.size))));
    ASSERT_EQ(table.count, c.records);
    ASSERT_EQ(table.entries.size(), static_cast<std::size_t>(c.records));
    for (std::size_t k = 0; k < table.entries.size(); ++k) {
      EXPECT_EQ(table.entries[k].name, testing::Numbered("S", k));  // in file order
      EXPECT_EQ(table.entries[k].bid, 1.0 + static_cast<double>(k));
    }
  }
}

TEST(Load, BitPatternsOfPricesAreKept) {
  const std::uint64_t kPatterns[] = {0x8000000000000000, 0x7FF0000000000000, 0xFFF0000000000000,
                                     0x7FF8000000000ABC, 0x7FF0000000000001, 0xFFF4000000001234};
  for (const std::uint64_t bits : kPatterns) {
    SCOPED_TRACE(::testing::Message() << std::hex << bits);
    const double x = std::bit_cast<double>(bits);
    SymbolTable table;
    ASSERT_TRUE(LoadBytes(table, testing::SelFileBytes({{"X", 5, x, x}})));
    ASSERT_EQ(table.count, 1);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(table.entries[0].bid), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(table.entries[0].ask), bits);
  }
}

TEST(Load, TouchesOnlyTheEntriesAndCount) {
  SymbolTable table;
  table.currentIndex = 7;
  ASSERT_TRUE(LoadBytes(table, SmallestFile()));
  EXPECT_EQ(table.currentIndex, 7.0);
  EXPECT_EQ(table.symbolFilePath, testing::kPath);
}

TEST(Load, ReadsInBoundedChunks) {
  // 20,000 records are 2.5 MB; no read may ask for more than 1 MiB at once.
  std::vector<testing::SelRecord> records(20000, {"EURUSD", 5, 1.1, 1.1002});
  testing::MemoryFileSystem memory;
  memory.files[testing::kPath] = testing::SelFileBytes(records);
  testing::FaultyFileSystem files(memory);
  SymbolTable table;
  table.symbolFilePath = testing::kPath;
  ASSERT_TRUE(LoadSymbolFile(table, files));
  EXPECT_EQ(table.count, 20000);
  std::uint64_t covered = 0;
  for (const testing::FileCall& call : files.calls()) {
    if (call.op != testing::FileOp::kReadAt) continue;
    EXPECT_LE(call.length, std::size_t{1} << 20);
    EXPECT_EQ(call.offset, 4 + covered);  // each byte read once, in order
    covered += call.length;
  }
  EXPECT_EQ(covered, 20000u * 128);
}

// Spreads in pips: R(R(f * ask) - R(f * bid)), f = 100 for digits 2 and 3, else 10000.
struct SpreadCase {
  const char* name;
  int digits;
  double bid;
  double ask;
  double spread;
  friend void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.name; }
};

class Spread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(Spread, InPips) {
  const SpreadCase& c = GetParam();
  EXPECT_EQ(SpreadInPips(c.digits, c.bid, c.ask), c.spread);
  // The same through a load.
  SymbolTable table;
  ASSERT_TRUE(LoadBytes(table, testing::SelFileBytes({{"X", static_cast<std::uint8_t>(c.digits), c.bid, c.ask}})));
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.entries[0].spread, c.spread);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Spread,
    ::testing::Values(SpreadCase{"Digits5", 5, 1.23456, 1.23478, 2.2}, SpreadCase{"Digits4", 4, 1.2345, 1.2347, 2},
                      SpreadCase{"Digits3", 3, 110.123, 110.155, 3.2}, SpreadCase{"Digits2", 2, 99.12, 99.15, 3},
                      SpreadCase{"Digits1UsesTenThousand", 1, 1234.5, 1235.0, 5000},
                      SpreadCase{"Digits0UsesTenThousand", 0, 1.5, 1.5001, 1},
                      SpreadCase{"AskBelowBid", 4, 1.3, 1.2998, -2}, SpreadCase{"BothZero", 5, 0, 0, 0},
                      SpreadCase{"Fixture8Bitcoin", 2, 4507.7, 4532.7, 2500}),
    [](const ::testing::TestParamInfo<SpreadCase>& info) { return info.param.name; });

TEST(Spread, EachScaledPriceIsRoundedBeforeTheDifference) {
  // 1.2347 * 10000 falls just short of 12347; rounding it first makes the
  // difference come out whole.
  ASSERT_NE(1.2347 * 10000, 12347.0);
  EXPECT_EQ(RoundToTenth(1.2347 * 10000), 12347.0);
  EXPECT_EQ(SpreadInPips(4, 1.2345, 1.2347), 2.0);
  // Prices finer than their digits: 10000.04 and 10000.06 round to 10000.0
  // and 10000.1 before they are subtracted, so the spread is 0.1, not R(0.02).
  EXPECT_EQ(SpreadInPips(5, 1.000004, 1.000006), 0.1);
  EXPECT_EQ(SpreadInPips(2, 1.0004, 1.0006), 0.1);
}

TEST(Spread, JustBelowAHalfRoundsToTheNearerTenth) {
  // Ten times 0.049999999999999996 is the largest binary64 below 0.5, so the
  // nearer tenth is 0; a rounding that adds 0.5 first lands on 0.1 instead.
  const double belowHalf = 0.049999999999999996;
  ASSERT_EQ(belowHalf * 10, std::nextafter(0.5, 0.0));
  EXPECT_EQ(RoundToTenth(belowHalf), 0.0);
  EXPECT_EQ(RoundToTenth(-belowHalf), 0.0);
  EXPECT_TRUE(std::signbit(RoundToTenth(-belowHalf)));
  // Exact halves still go away from zero.
  EXPECT_EQ(RoundToTenth(0.25), 0.3);
  EXPECT_EQ(RoundToTenth(-0.25), -0.3);
  // The same through a spread of digits 5: 10000 * ask is that value.
  const double ask = 4.9999999999999996e-06;
  ASSERT_EQ(10000 * ask, belowHalf);
  EXPECT_EQ(SpreadInPips(5, 0, ask), 0.0);
}

// A point is 10^-digits for every digits byte, as exact as the power itself.
TEST(Spread, PointFactorIsTheExactPowerOfTenForEveryDigitsByte) {
  for (int digits = 0; digits <= 255; ++digits) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(PointFactor(digits)), std::bit_cast<std::uint64_t>(std::pow(10.0, digits)))
        << digits;
  }
  EXPECT_EQ(PointFactor(5), 100000.0);
  EXPECT_EQ(PointFactor(22), 1e22);
}

TEST(Spread, NonFiniteAndHugePricesGiveAValueWithoutFault) {
  EXPECT_TRUE(std::isnan(SpreadInPips(5, 1.0, std::nan(""))));
  EXPECT_TRUE(std::isnan(SpreadInPips(5, INFINITY, INFINITY)));
  EXPECT_EQ(SpreadInPips(5, 0, INFINITY), INFINITY);
  EXPECT_EQ(SpreadInPips(5, 0, 1e300), 10000 * 1e300);  // too large to round: kept as it is
  EXPECT_EQ(SpreadInPips(5, 0, 1.7e308), INFINITY);
}

// R as the rule states it, built from the library's trunc and no other rounding:
// the nearest tenth, halves away from zero, values that cannot be scaled kept.
double TenthByTheRule(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= 4503599627370496.0) return x;
  const double y = x * 10;
  double whole = std::trunc(y);
  if (std::fabs(y - whole) >= 0.5) whole += std::copysign(1.0, y);  // y - trunc(y) is exact
  return std::copysign(whole, y) / 10;
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

TEST(Spread, RoundingMatchesTheRuleOverEdgesAndMillionsOfValues) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0, -0.0, 0.05, -0.05, 0.049999999999999996, -0.049999999999999996,
                                0.25, -0.25, 0.35, 1e-320, -1e-320, 4503599627370495.5, 450359962737049.5,
                                450359962737049.55, 4503599627370496.0, -4503599627370497.0, 9007199254740993.0,
                                1.7976931348623157e308, -1.7976931348623157e308, kInf, -kInf,
                                std::numeric_limits<double>::quiet_NaN()};
  // The value nearest each half of a tenth up to 20000 either way, and its two neighbours.
  for (int k = -200000; k <= 200000; ++k) {
    const double half = (k + 0.5) / 10;
    values.insert(values.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, kInf)});
  }
  testing::XorShift64 next(0x2545F4914F6CDD1Dull);
  for (int k = 0; k < 1000000; ++k) {
    values.push_back(std::bit_cast<double>(next()));                                // any bit pattern
    values.push_back(static_cast<double>(next() % 20000000) * 1e-5 * 10000);        // scaled prices
    values.push_back(static_cast<double>(next() >> 11) / 9007199254740992.0 * 1e6);  // fractions
  }
  for (const double x : values) {
    ASSERT_TRUE(SameBits(RoundToTenth(x), TenthByTheRule(x))) << std::hexfloat << x;
  }
  // The spread through the same rule, at every pip factor.
  for (std::size_t k = 0; k + 1 < values.size(); k += 7) {
    for (const int digits : {2, 5}) {
      const double f = digits == 2 ? 100.0 : 10000.0;
      const double bid = values[k] / f;
      const double ask = values[k + 1] / f;
      const double rule = TenthByTheRule(TenthByTheRule(f * ask) - TenthByTheRule(f * bid));
      ASSERT_TRUE(SameBits(SpreadInPips(digits, bid, ask), rule)) << std::hexfloat << bid << " " << ask;
    }
  }
}

// The terminal's own file, copied before use.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("symbols.sel");
    std::filesystem::copy_file(QVX_FIXTURE_DIR "/terminal-13.sel", path_);
  }
  testing::TempDir dir_;
  std::string path_;
};

TEST_F(Fixture, LoadsAllThirteenRecords) {
  SymbolTable table;
  table.symbolFilePath = path_;
  ASSERT_TRUE(LoadSymbolFile(table));
  ASSERT_EQ(table.count, 13);
  const SymbolEntry& first = table.entries[0];
  EXPECT_EQ(first.name, "USDCHF");
  EXPECT_EQ(first.digits, 5);
  EXPECT_EQ(first.bid, 0.95612);
  EXPECT_EQ(first.ask, 0.95621);
  EXPECT_EQ(first.spread, 0.9);
  EXPECT_EQ(table.entries[8].name, "BITCOIN");
  EXPECT_EQ(table.entries[8].digits, 2);
  EXPECT_EQ(table.entries[8].spread, 2500);
  EXPECT_EQ(table.entries[11].name, "GERMAN.CASH");
  EXPECT_EQ(table.entries[11].name.size(), 11u);
  EXPECT_EQ(table.entries[12].name, "US30.CASH");
  EXPECT_EQ(table.entries[3].digits, 3);  // USDJPY
  EXPECT_EQ(table.entries[3].spread, 0.7);
}

// A failed load leaves no entries, even when an earlier load had listed some.
TEST(LoadFailure, LeavesNoEntries) {
  testing::TempDir dir;
  const std::string good = dir.File("Symbols.sel");
  testing::WriteBytes(good, SmallestFile());
  std::filesystem::create_directory(dir.path() / "folder.sel");
  const struct {
    const char* what;
    std::string path;
  } kCases[] = {
      {"empty path", ""},
      {"missing file", dir.File("missing.sel")},
      {"missing folder", dir.File("nowhere/Symbols.sel")},
      {"a folder", dir.File("folder.sel")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SymbolTable table;
    table.symbolFilePath = good;
    ASSERT_TRUE(LoadSymbolFile(table));
    ASSERT_EQ(table.count, 1);
    table.entries[0].spread = 9;  // typed, not written

    table.symbolFilePath = c.path;
    const Status status = LoadSymbolFile(table);
    EXPECT_FALSE(status);
    EXPECT_FALSE(status.reason().empty());
    EXPECT_EQ(table.count, 0);
    EXPECT_TRUE(table.entries.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.sel"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.sel"));
  }
}


// The real file system, with a file that another program cuts short just as
// the load's read-only view passes its first chunk, from the given size on.
class CutWhileRead final : public FileSystem {
 public:
  explicit CutWhileRead(std::uint64_t cutTo) : cutTo_(cutTo) {}
  std::atomic<int> passes{0};  // chunks visited, on every thread of the load

  OpenedFile Open(const std::string& path, OpenMode mode) override {
    OpenedFile opened = RealFileSystem().Open(path, mode);
    if (opened.file) opened.file = std::make_unique<File>(*this, path, std::move(opened.file));
    return opened;
  }

 private:
  class Region final : public MappedRegion {
   public:
    Region(CutWhileRead& fs, std::string path, std::unique_ptr<MappedRegion> inner)
        : fs_(fs), path_(std::move(path)), inner_(std::move(inner)) {}
    Status Pass(std::uint64_t begin, std::size_t chunkBytes, const ChunkVisit& visit, MapFault& fault) override {
      return inner_->Pass(
          begin, chunkBytes,
          [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            if (fs_.passes++ == 0) std::filesystem::resize_file(testing::PathFromUtf8(path_), fs_.cutTo_);
            return visit(offset, bytes);
          },
          fault);
    }
    Status Flush() override { return inner_->Flush(); }

   private:
    CutWhileRead& fs_;
    std::string path_;
    std::unique_ptr<MappedRegion> inner_;
  };

  class File final : public RandomAccessFile {
   public:
    File(CutWhileRead& fs, std::string path, std::unique_ptr<RandomAccessFile> inner)
        : fs_(fs), path_(std::move(path)), inner_(std::move(inner)) {}
    Result<std::uint64_t> Size() override { return inner_->Size(); }
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      return inner_->WriteAt(offset, bytes);
    }
    Status Flush() override { return inner_->Flush(); }
    std::unique_ptr<MappedRegion> MapForReading(std::uint64_t length) override {
      std::unique_ptr<MappedRegion> view = inner_->MapForReading(length);
      if (!view) return nullptr;
      return std::make_unique<Region>(fs_, path_, std::move(view));
    }

   private:
    CutWhileRead& fs_;
    std::string path_;
    std::unique_ptr<RandomAccessFile> inner_;
  };

  std::uint64_t cutTo_;
};

// A file large enough to be read in parts, records distinct in every field
// that the load reads; a part boundary then falls inside a chunk.
constexpr std::size_t kLargeRecords = 4 * (std::size_t{1} << 15) + 77;

std::vector<testing::SelRecord> LargeFileRecords() {
  std::vector<testing::SelRecord> records;
  records.reserve(kLargeRecords);
  for (std::size_t k = 0; k < kLargeRecords; ++k) {
    const double bid = 1.0 + static_cast<double>(k) * 1e-5;
    records.push_back({testing::Numbered(k % 3 == 0 ? " S" : "S", k), static_cast<std::uint8_t>(k % 7), bid,
                       bid + static_cast<double>(k % 50) * 1e-5});
  }
  return records;
}

// The view of a large file, read in parts, gives the very entries that the
// plain chunked read gives, in file order, across every part boundary.
TEST(Load, LargeFileThroughTheViewEqualsTheChunkedRead) {
  testing::TempDir dir;
  const std::string path = dir.File("Symbols.sel");
  const Bytes bytes = testing::SelFileBytes(LargeFileRecords(), /*tail=*/5);
  testing::WriteBytes(path, bytes);
  SymbolTable viewed;
  viewed.symbolFilePath = path;
  ASSERT_TRUE(LoadSymbolFile(viewed));
  SymbolTable read;  // the memory file system offers no view
  ASSERT_TRUE(LoadBytes(read, bytes));
  ASSERT_EQ(viewed.count, static_cast<std::int32_t>(kLargeRecords));
  ASSERT_EQ(read.count, viewed.count);
  for (std::size_t k = 0; k < kLargeRecords; ++k) {
    const SymbolEntry& v = viewed.entries[k];
    const SymbolEntry& r = read.entries[k];
    ASSERT_EQ(v.name, testing::Numbered("S", k)) << "record " << k;
    // Every field the same, the prices bit for bit.
    ASSERT_TRUE(v.name == r.name && v.nameField == r.nameField && v.digits == r.digits &&
                std::bit_cast<std::uint64_t>(v.bid) == std::bit_cast<std::uint64_t>(r.bid) &&
                std::bit_cast<std::uint64_t>(v.ask) == std::bit_cast<std::uint64_t>(r.ask) &&
                std::bit_cast<std::uint64_t>(v.spread) == std::bit_cast<std::uint64_t>(r.spread))
        << "record " << k;
  }
}

// Files whose read-only view fails to read given records, each with a reason
// of its own; the view is read from memory, so the load reads a large file in
// parts on several threads.
class ViewFailingAt final : public FileSystem {
 public:
  // Reading a bad record fails; reading one of `noMemoryAt` runs out of memory.
  ViewFailingAt(Bytes bytes, std::vector<std::uint64_t> badRecords, std::vector<std::uint64_t> noMemoryAt = {})
      : bytes_(std::move(bytes)), bad_(std::move(badRecords)), noMemory_(std::move(noMemoryAt)) {}

  OpenedFile Open(const std::string& path, OpenMode mode) override {
    OpenedFile opened = memory_.Open(path, mode);
    if (opened.file) opened.file = std::make_unique<File>(*this, std::move(opened.file));
    return opened;
  }
  testing::MemoryFileSystem& memory() { return memory_; }

 private:
  class Region final : public MappedRegion {
   public:
    explicit Region(const ViewFailingAt& fs) : fs_(fs) {}
    Status Pass(std::uint64_t begin, std::size_t chunkBytes, const ChunkVisit& visit, MapFault& fault) override {
      std::vector<std::uint8_t> chunk;  // a copy: the view is read-only
      for (std::uint64_t at = begin; at < fs_.bytes_.size(); at += chunkBytes) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, fs_.bytes_.size() - at));
        const auto inChunk = [&](std::uint64_t k) {
          return format::RecordOffset(k) >= at && format::RecordOffset(k) < at + n;
        };
        for (const std::uint64_t k : fs_.noMemory_) {
          if (inChunk(k)) throw std::bad_alloc();
        }
        for (const std::uint64_t k : fs_.bad_) {
          if (inChunk(k)) {
            fault = {format::RecordOffset(k), false};
            return Error{"the view cannot read record " + std::to_string(k)};
          }
        }
        chunk.assign(fs_.bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                     fs_.bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (!visit(at, chunk)) break;
      }
      return {};
    }
    Status Flush() override { return {}; }

   private:
    const ViewFailingAt& fs_;
  };

  class File final : public RandomAccessFile {
   public:
    File(const ViewFailingAt& fs, std::unique_ptr<RandomAccessFile> inner) : fs_(fs), inner_(std::move(inner)) {}
    Result<std::uint64_t> Size() override { return inner_->Size(); }
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      return inner_->WriteAt(offset, bytes);
    }
    Status Flush() override { return inner_->Flush(); }
    std::unique_ptr<MappedRegion> MapForReading(std::uint64_t) override { return std::make_unique<Region>(fs_); }

   private:
    const ViewFailingAt& fs_;
    std::unique_ptr<RandomAccessFile> inner_;
  };

  testing::MemoryFileSystem memory_;
  Bytes bytes_;
  std::vector<std::uint64_t> bad_;
  std::vector<std::uint64_t> noMemory_;
};

// Whichever parts fail, the load names the earliest record it could not read,
// and lists nothing. Records 3/8 of the way in lie in an earlier part than the
// last record however many parts the machine's threads make; record 5 lies in
// the first part, which the calling thread reads itself.
TEST(LoadFailure, AFailingViewNamesTheEarliestRecordItCouldNotRead) {
  const Bytes file = testing::SelFileBytes(LargeFileRecords());
  const std::uint64_t early = kLargeRecords * 3 / 8;
  const std::uint64_t last = kLargeRecords - 1;
  const struct {
    std::vector<std::uint64_t> bad;
    std::uint64_t named;
  } kCases[] = {
      {{last}, last},
      {{early, last}, early},
      {{last, early}, early},
      {{5, early, last}, 5},
      {{early}, early},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("bad records from " + std::to_string(c.bad.front()) + ", " + std::to_string(c.bad.size()) +
                 " of them");
    ViewFailingAt fs(file, c.bad);
    fs.memory().files[testing::kPath] = file;
    SymbolTable table;
    table.symbolFilePath = testing::kPath;
    const Status status = LoadSymbolFile(table, fs);
    ASSERT_FALSE(status);
    EXPECT_NE(status.reason().find("cannot read record " + std::to_string(c.named) + " ("), std::string::npos)
        << status.reason();
    EXPECT_NE(status.reason().find("(record " + std::to_string(c.named) + ")"), std::string::npos) << status.reason();
    EXPECT_EQ(table.count, 0);
    EXPECT_TRUE(table.entries.empty());
  }
}

// Memory running out in any part, on the calling thread or another, fails the
// whole load with one reason, and leaves no entries, not even a last load's.
TEST(LoadFailure, MemoryRunningOutInAnyPartLeavesNoEntries) {
  const Bytes file = testing::SelFileBytes(LargeFileRecords());
  const struct {
    std::vector<std::uint64_t> bad;
    std::vector<std::uint64_t> noMemoryAt;
    const char* what;
  } kCases[] = {
      {{}, {kLargeRecords - 1}, "in the last part"},
      {{}, {3}, "in the first part, read by the calling thread"},
      {{5}, {kLargeRecords - 1}, "in one part while an earlier one fails"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SymbolTable table;
    ASSERT_TRUE(LoadBytes(table, SmallestFile()));
    ASSERT_EQ(table.count, 1);
    ViewFailingAt fs(file, c.bad, c.noMemoryAt);
    fs.memory().files[testing::kPath] = file;
    const Status status = LoadSymbolFile(table, fs);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.reason(), "not enough memory to load the " + std::to_string(kLargeRecords) + " records of '" +
                                   std::string(testing::kPath) + "'");
    EXPECT_EQ(table.count, 0);
    EXPECT_TRUE(table.entries.empty());
  }
}

// A file cut short under the load's view ends the load as a short read does:
// no crash, no entries, the reason says the file ended early.
TEST(LoadFailure, FileCutShortUnderTheViewLoadsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps a mapped file from being cut short";
#else
  testing::TempDir dir;
  const std::string path = dir.File("Symbols.sel");
  std::vector<testing::SelRecord> small;
  for (std::size_t k = 0; k < 2 * 8192 + 1; ++k) small.push_back({testing::Numbered("S", k % 1000), 5, 1.0, 1.5, 1.5});
  const Bytes smallFile = testing::SelFileBytes(small);
  const Bytes largeFile = testing::SelFileBytes(LargeFileRecords());
  const Bytes oneChunk = testing::SelFileBytes({{"EURUSD", 5, 1.1, 1.1002, 1.1002}, {"GBPUSD", 5, 1.3, 1.3002, 1.3002}});
  const struct {
    const Bytes& file;
    std::uint64_t cutTo;
    const char* what;
  } kCases[] = {
      {smallFile, 4 + 128 * 100, "inside the first chunk, where the view faults"},
      {smallFile, 4 + 128 * 8192, "at its end, where the next chunk sees the size"},
      {largeFile, 4 + 128 * ((std::uint64_t{1} << 16) + 5000), "inside a later part, read on another thread"},
      {largeFile, 4 + 128 * 10 + 3, "inside the first part, while the others read on"},
      {oneChunk, 4 + 128, "inside the view's only page, which then reads as zeros without a fault"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::WriteBytes(path, c.file);
    CutWhileRead fs(c.cutTo);
    SymbolTable table;
    table.symbolFilePath = path;
    const Status status = LoadSymbolFile(table, fs);
    ASSERT_GT(fs.passes.load(), 0) << "the real file system offers a view";
    EXPECT_FALSE(status);
    EXPECT_NE(status.reason().find("ended early"), std::string::npos) << status.reason();
    EXPECT_EQ(table.count, 0);
    EXPECT_TRUE(table.entries.empty());
    EXPECT_EQ(std::filesystem::file_size(testing::PathFromUtf8(path)), c.cutTo);  // never made longer
  }
#endif
}

}  // namespace
}  // namespace qvx
