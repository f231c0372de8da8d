// The layout of a terminal's Symbols.sel: a 4-byte header, then back-to-back
// 128-byte records. Only the fields named here are ever read or written; the
// header and every other byte of a record belong to the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvx::format {

inline constexpr std::size_t kHeaderSize = 4;
// What the terminal writes as the header: its format version, 400, as a
// little-endian 32-bit number. Every terminal's file seen holds it; a file that
// does not is most likely no symbol file at all.
inline constexpr std::array<std::uint8_t, kHeaderSize> kHeaderVersion400 = {0x90, 0x01, 0x00, 0x00};
inline constexpr std::size_t kRecordSize = 128;

// Offsets inside one record.
inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kNameSize = 11;  // byte 11 never belongs to the name
inline constexpr std::size_t kDigitsOffset = 12;
inline constexpr std::size_t kFixedSpreadOffset = 40;  // 32-bit little-endian, points; written only when asked
inline constexpr std::size_t kFixedSpreadSize = 4;
inline constexpr std::size_t kSecondAskOffset = 72;  // read and written with the ask
inline constexpr std::size_t kBidOffset = 112;
inline constexpr std::size_t kAskOffset = 120;
inline constexpr std::size_t kPriceSize = 8;  // little-endian binary64

static_assert(kNameOffset + kNameSize < kDigitsOffset, "name overlaps digits");
static_assert(kDigitsOffset < kFixedSpreadOffset, "digits overlaps fixed spread");
static_assert(kFixedSpreadOffset + kFixedSpreadSize <= kSecondAskOffset, "fixed spread overlaps second ask");
static_assert(kSecondAskOffset + kPriceSize <= kBidOffset, "second ask overlaps bid");
static_assert(kBidOffset + kPriceSize == kAskOffset, "bid and ask are adjacent");
static_assert(kAskOffset + kPriceSize == kRecordSize, "ask closes the record");

// Whether `firstBytes` (the file's first bytes, however many it has) begin like a symbol file.
constexpr bool IsSymbolFileHeader(std::span<const std::uint8_t> firstBytes) {
  if (firstBytes.size() < kHeaderSize) return false;
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    if (firstBytes[i] != kHeaderVersion400[i]) return false;
  }
  return true;
}

// File offset of record k.
constexpr std::uint64_t RecordOffset(std::uint64_t k) { return kHeaderSize + kRecordSize * k; }

// Number of complete records in a file of `fileSize` bytes; a tail shorter than
// one record is no record.
constexpr std::uint64_t CompleteRecords(std::uint64_t fileSize) {
  return fileSize < kHeaderSize ? 0 : (fileSize - kHeaderSize) / kRecordSize;
}

}  // namespace qvx::format
