// Unsigned integers stored lowest byte first, as the file holds its numbers,
// whatever the machine's own byte order. The core, its tests, the fuzzers and
// the finder read and write every such number through these two (the peer
// programs of the benchmarks stay the plain programs they stand for). Each
// takes a view of exactly the integer's size, so its length is checked where
// the view is cut.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace qvx {

template <class UInt>
UInt LoadLittleEndian(std::span<const std::uint8_t, sizeof(UInt)> bytes) {
  static_assert(std::is_unsigned_v<UInt>, "a little-endian field is read as an unsigned integer");
  UInt value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes.data(), sizeof value);
  } else {
    for (std::size_t j = 0; j < sizeof value; ++j) value = static_cast<UInt>(value | UInt{bytes[j]} << (8 * j));
  }
  return value;
}

template <class UInt>
void StoreLittleEndian(std::span<std::uint8_t, sizeof(UInt)> bytes, UInt value) {
  static_assert(std::is_unsigned_v<UInt>, "a little-endian field is written from an unsigned integer");
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data(), &value, sizeof value);
  } else {
    for (std::size_t j = 0; j < sizeof value; ++j) bytes[j] = static_cast<std::uint8_t>(value >> (8 * j));
  }
}

}  // namespace qvx
