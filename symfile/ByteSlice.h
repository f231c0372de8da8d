// Views of bytes through which the core makes every access to file contents:
// the load's reads, and the save's reads and stores. Each access names its
// range and fails, rather than reads or stores past the end, when the range
// does not lie wholly inside the view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Exactly N bytes that may be stored into in place, as the save does into a
// mapped file: read through `Reader`, each store a fixed range checked against
// N when this compiles.
template <std::size_t N>
class WritableFixedSlice {
 public:
  constexpr explicit WritableFixedSlice(std::span<std::uint8_t, N> bytes) : bytes_(bytes) {}

  FixedSlice<N> Reader() const { return FixedSlice<N>(std::span<const std::uint8_t, N>(bytes_)); }

  // Puts `value`'s bytes at Offset.
  template <std::size_t Offset, std::size_t Length>
  void Store(std::span<const std::uint8_t, Length> value) const {
    static_assert(Offset <= N && Length <= N - Offset, "store past the end of the view");
    std::memcpy(bytes_.data() + Offset, value.data(), Length);
  }

  // Puts the unsigned integer at Offset, lowest byte first.
  template <std::size_t Offset, class UInt>
  void StoreLittleEndian(UInt value) const {
    static_assert(Offset <= N && sizeof(UInt) <= N - Offset, "store past the end of the view");
    qvx::StoreLittleEndian<UInt>(bytes_.template subspan<Offset, sizeof(UInt)>(), value);
  }

 private:
  std::span<std::uint8_t, N> bytes_;
};

// Writable bytes of any length, cut into writable views of fixed length.
class WritableByteSlice {
 public:
  constexpr explicit WritableByteSlice(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  // The N bytes from `offset`, or nothing when they do not all lie inside.
  template <std::size_t N>
  std::optional<WritableFixedSlice<N>> Fixed(std::size_t offset) const {
    if (offset > bytes_.size() || N > bytes_.size() - offset) return std::nullopt;
    return WritableFixedSlice<N>(bytes_.subspan(offset).template first<N>());
  }

 private:
  std::span<std::uint8_t> bytes_;
};

}  // namespace qvx
