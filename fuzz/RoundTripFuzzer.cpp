// Load, set spreads, save and load again on arbitrary files, through an
// in-memory file system. The save must write, for each of the first `count`
// records, the same 8 bytes at record offsets 72 and 120 and change no other
// byte of the file, and the second load must read those asks back exactly.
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

  const SaveOutcome outcome = SaveSymbolFile(table, memory);
  QVX_CHECK(outcome.ok());
  QVX_CHECK(outcome.failedRecord == -1);
  QVX_CHECK(memory.files.size() == 1);
  const std::vector<std::uint8_t>& after = memory.files[kPath];
  QVX_CHECK(after.size() == before.size());
  const auto count = static_cast<std::uint64_t>(table.count);
  for (std::size_t at = 0; at < after.size(); ++at) {
    if (!testing::InAskField(at, count)) QVX_CHECK(after[at] == before[at]);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t ask = fuzz::Bits(AskFromSpread(loaded.entries[i]));
    const std::uint8_t* record = after.data() + format::RecordOffset(i);
    QVX_CHECK(testing::PriceBitsAt(record + format::kAskOffset) == ask);
    QVX_CHECK(testing::PriceBitsAt(record + format::kSecondAskOffset) == ask);
  }
  // The table is the caller's: the save changes nothing in it.
  QVX_CHECK(table.count == loaded.count && table.entries.size() == loaded.entries.size());
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    QVX_CHECK(fuzz::Bits(table.entries[i].ask) == fuzz::Bits(loaded.entries[i].ask));
    QVX_CHECK(fuzz::Bits(table.entries[i].spread) == fuzz::Bits(loaded.entries[i].spread));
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
    const double ask = i < count ? AskFromSpread(first) : first.ask;
    QVX_CHECK(fuzz::Bits(second.ask) == fuzz::Bits(ask));
    QVX_CHECK(fuzz::SameNumber(second.spread, SpreadInPips(second.digits, second.bid, second.ask)));
  }
  return 0;
}
