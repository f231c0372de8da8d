// Load, set spreads, save and load again on arbitrary files, through an
// in-memory file system. The save must write, for each of the first `count`
// records, the same 8 bytes at record offsets 72 and 120 and change no other
// byte of the file, leave those asks in the table, and the second load must
// read them back exactly.
//
// Records whose bid is not finite are left as they are, and a finite bid that
// would get an ask that is not finite makes the save refuse and write nothing.
//
// The input is the file. Bytes the system never reads steer the run: header
// byte 0 leaves up to three entries at the end out of `count`, and in each
// record byte 11 chooses whether the spread is the one read (even) or the
// binary64 at record offset 24 (odd), so any spread at all gets written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/FileBytes.h"
#include "symfile/testing/MemoryFileSystem.h"

namespace {

constexpr const char* kPath = "Symbols.sel";
constexpr std::size_t kSpreadOffset = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvx;
  const std::vector<std::uint8_t> before(data, data + size);
  testing::MemoryFileSystem memory;
  memory.files[kPath] = before;
  SymbolTable table;
  table.symbolFilePath = kPath;
  QVX_CHECK(LoadSymbolFile(table, memory).ok());
  const std::int32_t all = table.count;

  const std::int32_t leftOut = size > 0 ? data[0] % 4 : 0;
  table.count = all > leftOut ? all - leftOut : 0;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const std::uint8_t* record = data + format::RecordOffset(i);
    if (record[11] & 1) std::memcpy(&table.entries[i].spread, record + kSpreadOffset, sizeof(double));
  }
  const SymbolTable loaded = table;

  // The one rule: a record whose bid is not finite is left as it is; a finite
  // bid whose ask would not be finite refuses the whole save.
  const auto count = static_cast<std::uint64_t>(table.count);
  std::int32_t refused = -1;
  std::int64_t writes = 0;
  std::int64_t leaves = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const EntrySave rule = SaveOf(loaded.entries[i]);
    if (rule == EntrySave::kRefuses && refused < 0) refused = static_cast<std::int32_t>(i);
    writes += rule == EntrySave::kWrites ? 1 : 0;
    leaves += rule == EntrySave::kLeaves ? 1 : 0;
  }
  const auto written = [&](std::uint64_t i) {
    return refused < 0 && i < count && SaveOf(loaded.entries[i]) == EntrySave::kWrites;
  };

  const SaveOutcome outcome = SaveSymbolFile(table, memory);
  QVX_CHECK(outcome.status == (refused < 0 ? SaveStatus::kWritten : SaveStatus::kNoFiniteAsk));
  QVX_CHECK(outcome.failedRecord == refused);
  QVX_CHECK(outcome.stored == (refused < 0 ? writes : 0));
  QVX_CHECK(outcome.leftNotFinite == leaves);
  QVX_CHECK(memory.files.size() == 1);
  const std::vector<std::uint8_t>& after = memory.files[kPath];
  QVX_CHECK(after.size() == before.size());
  for (std::size_t at = 0; at < after.size(); ++at) {
    const bool inWritten = at >= format::kHeaderSize && written((at - format::kHeaderSize) / format::kRecordSize);
    if (!inWritten || !testing::InAskField(at, count)) QVX_CHECK(after[at] == before[at]);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!written(i)) continue;
    const std::uint64_t ask = fuzz::Bits(AskFromSpread(loaded.entries[i]));
    const std::uint8_t* record = after.data() + format::RecordOffset(i);
    QVX_CHECK(testing::PriceBitsAt(record + format::kAskOffset) == ask);
    QVX_CHECK(testing::PriceBitsAt(record + format::kSecondAskOffset) == ask);
  }
  // The table is what was last read or written: the entries stored hold their
  // new asks in both fields, and nothing else in it changed.
  QVX_CHECK(table.count == loaded.count && table.entries.size() == loaded.entries.size());
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const SymbolEntry& now = table.entries[i];
    const SymbolEntry& was = loaded.entries[i];
    const std::uint64_t ask = written(i) ? fuzz::Bits(AskFromSpread(was)) : fuzz::Bits(was.ask);
    QVX_CHECK(fuzz::Bits(now.ask) == ask);
    QVX_CHECK(fuzz::Bits(now.secondAsk) == (written(i) ? ask : fuzz::Bits(was.secondAsk)));
    QVX_CHECK(fuzz::Bits(now.spread) == fuzz::Bits(was.spread));
    QVX_CHECK(fuzz::Bits(now.bid) == fuzz::Bits(was.bid) && now.fixedSpread == was.fixedSpread);
  }

  SymbolTable again;
  again.symbolFilePath = kPath;
  QVX_CHECK(LoadSymbolFile(again, memory).ok());
  QVX_CHECK(again.count == all);
  for (std::size_t i = 0; i < again.entries.size(); ++i) {
    const SymbolEntry& first = loaded.entries[i];
    const SymbolEntry& second = again.entries[i];
    QVX_CHECK(second.name == first.name && second.digits == first.digits);
    QVX_CHECK(fuzz::Bits(second.bid) == fuzz::Bits(first.bid));
    const double ask = written(i) ? AskFromSpread(first) : first.ask;
    QVX_CHECK(fuzz::Bits(second.ask) == fuzz::Bits(ask));
    QVX_CHECK(fuzz::SameNumber(second.spread, SpreadInPips(second.digits, second.bid, second.ask)));
  }
  return 0;
}
