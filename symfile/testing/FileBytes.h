// Reading a Symbols.sel's bytes as a test checks them: a price as its
// little-endian binary64, and which bytes a save may change (the two ask
// fields of each record, at record offsets 72 and 120) against those it must
// leave as they were. Free of GoogleTest, so the fuzzers and the Windows
// end-to-end driver use the same checks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "symfile/Format.h"
#include "symfile/LittleEndian.h"

namespace qvx::testing {

// The little-endian binary64 at p, as its bits.
inline std::uint64_t PriceBitsAt(const std::uint8_t* p) {
  return LoadLittleEndian<std::uint64_t>(std::span<const std::uint8_t, format::kPriceSize>(p, format::kPriceSize));
}

// The price at `at`; throws std::out_of_range when the bytes end before it does.
inline double GetPrice(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  static_cast<void>(bytes.at(at + format::kPriceSize - 1));
  return std::bit_cast<double>(PriceBitsAt(bytes.data() + at));
}

// Little-endian bytes of x at `at`.
inline void PutPrice(std::vector<std::uint8_t>& bytes, std::size_t at, double x) {
  static_cast<void>(bytes.at(at + format::kPriceSize - 1));
  StoreLittleEndian(std::span<std::uint8_t, format::kPriceSize>(bytes.data() + at, format::kPriceSize),
                    std::bit_cast<std::uint64_t>(x));
}

// Whether file offset `at` lies in the ask or the second ask of one of the first `records` records.
inline bool InAskField(std::size_t at, std::uint64_t records) {
  if (at < format::kHeaderSize) return false;
  if ((at - format::kHeaderSize) / format::kRecordSize >= records) return false;
  const std::size_t field = (at - format::kHeaderSize) % format::kRecordSize;
  return (field >= format::kSecondAskOffset && field < format::kSecondAskOffset + format::kPriceSize) ||
         (field >= format::kAskOffset && field < format::kAskOffset + format::kPriceSize);
}

// What in `after` differs from `before` outside the ask fields of before's
// complete records: empty when nothing does, else the first such byte.
inline std::string ChangedOutsideAsks(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  if (after.size() != before.size()) {
    return "the file's length changed from " + std::to_string(before.size()) + " to " + std::to_string(after.size());
  }
  const std::uint64_t records = format::CompleteRecords(before.size());
  for (std::size_t at = 0; at < before.size(); ++at) {
    if (after[at] != before[at] && !InAskField(at, records)) {
      return "byte " + std::to_string(at) + " changed from " + std::to_string(before[at]) + " to " +
             std::to_string(after[at]);
    }
  }
  return {};
}

}  // namespace qvx::testing
