// Builds Symbols.sel files byte by byte for tests, benchmarks and the demo
// terminal folder: a 4-byte header and 128-byte records with the fields the
// system uses set and every other byte filled with a recognisable pattern.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "symfile/Format.h"
#include "symfile/testing/FileBytes.h"
#include "symfile/testing/Utf8Paths.h"

namespace qvx::testing {

struct SelRecord {
  std::string nameField;  // up to 11 bytes, padded with NUL
  std::uint8_t digits = 5;
  double bid = 0;
  double ask = 0;
  double secondAsk = 0;  // record offset 72
  std::uint32_t fixedSpread = 0;  // record offset 40, in points; 0 (a variable spread) as in the real terminal's file
};

// One record's 128 bytes; untouched bytes hold 0xA0 + their offset mod 64.
inline std::vector<std::uint8_t> RecordBytes(const SelRecord& r) {
  std::vector<std::uint8_t> bytes(format::kRecordSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i % 64);
  if (r.nameField.size() > format::kNameSize) throw std::invalid_argument("name field longer than 11 bytes");
  for (std::size_t i = 0; i < format::kNameSize; ++i) {
    bytes[format::kNameOffset + i] = i < r.nameField.size() ? static_cast<std::uint8_t>(r.nameField[i]) : 0;
  }
  bytes[format::kDigitsOffset] = r.digits;
  for (std::size_t i = 0; i < format::kFixedSpreadSize; ++i) {
    bytes[format::kFixedSpreadOffset + i] = static_cast<std::uint8_t>(r.fixedSpread >> (8 * i));
  }
  PutPrice(bytes, format::kSecondAskOffset, r.secondAsk);
  PutPrice(bytes, format::kBidOffset, r.bid);
  PutPrice(bytes, format::kAskOffset, r.ask);
  return bytes;
}

// The file offset of a field of a record: At(3, format::kBidOffset) is record 3's bid.
constexpr std::size_t At(std::size_t record, std::size_t field) {
  return static_cast<std::size_t>(format::RecordOffset(record)) + field;
}

// prefix followed by k: "S" and 12 give "S12", a generated record's name. (Not
// "S" + std::to_string(k), on which GCC 12 warns falsely at -O2.)
inline std::string Numbered(const char* prefix, std::size_t k) {
  std::string text(prefix);
  text += std::to_string(k);
  return text;
}

// A whole file: header 90 01 00 00 (as a real terminal writes), the records, then `tail` extra bytes.
inline std::vector<std::uint8_t> SelFileBytes(const std::vector<SelRecord>& records, std::size_t tail = 0) {
  std::vector<std::uint8_t> bytes = {0x90, 0x01, 0x00, 0x00};
  for (const SelRecord& r : records) {
    const auto rec = RecordBytes(r);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
  }
  for (std::size_t i = 0; i < tail; ++i) bytes.push_back(static_cast<std::uint8_t>(0x55 + i));
  return bytes;
}

}  // namespace qvx::testing
