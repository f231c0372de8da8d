// A read-only view of bytes, through which the load reads each record's
// fields. Each access names its range and fails, rather than reads past the
// end, when the range does not lie wholly inside the view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "symfile/LittleEndian.h"

namespace qvx {

// Exactly N bytes, whose length was checked once when the view was made; each
// read names a fixed range that the compiler checks against N, so a record's
// fields cost no check of their own.
template <std::size_t N>
class FixedSlice {
 public:
  constexpr explicit FixedSlice(std::span<const std::uint8_t, N> bytes) : bytes_(bytes) {}

  // The Length bytes from Offset, left where they are.
  template <std::size_t Offset, std::size_t Length>
  std::span<const std::uint8_t, Length> View() const {
    static_assert(Offset <= N && Length <= N - Offset, "read past the end of the view");
    return bytes_.template subspan<Offset, Length>();
  }

  template <std::size_t Offset>
  std::uint8_t ReadByte() const {
    static_assert(Offset < N, "read past the end of the view");
    return bytes_[Offset];
  }

  // The unsigned integer stored lowest byte first at Offset.
  template <std::size_t Offset, class UInt>
  UInt ReadLittleEndian() const {
    return LoadLittleEndian<UInt>(View<Offset, sizeof(UInt)>());
  }

 private:
  std::span<const std::uint8_t, N> bytes_;
};

// Bytes of any length, cut into views of fixed length.
class ByteSlice {
 public:
  constexpr explicit ByteSlice(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The N bytes from `offset` as a view of fixed length, or nothing when they do not all lie inside.
  template <std::size_t N>
  std::optional<FixedSlice<N>> Fixed(std::size_t offset) const {
    if (!Contains(offset, N)) return std::nullopt;
    return FixedSlice<N>(bytes_.subspan(offset).template first<N>());
  }

 private:
  // True when [offset, offset + length) lies inside the view; overflow-safe.
  constexpr bool Contains(std::size_t offset, std::size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  std::span<const std::uint8_t> bytes_;
};

}  // namespace qvx
