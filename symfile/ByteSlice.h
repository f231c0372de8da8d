// A read-only view of bytes through which the core makes every access to file
// contents. Each access names its range and fails, rather than reads past the
// end, when the range does not lie wholly inside the view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace qvx {

class ByteSlice {
 public:
  constexpr ByteSlice() = default;
  constexpr explicit ByteSlice(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  constexpr std::size_t size() const { return bytes_.size(); }

  // True when [offset, offset + length) lies inside the view; overflow-safe.
  constexpr bool Contains(std::size_t offset, std::size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  // The `length` bytes from `offset`, or nothing when they do not all lie inside.
  constexpr std::optional<ByteSlice> Sub(std::size_t offset, std::size_t length) const {
    if (!Contains(offset, length)) return std::nullopt;
    return ByteSlice(bytes_.subspan(offset, length));
  }

  // The N bytes from `offset`, in view order, or nothing when out of range.
  template <std::size_t N>
  std::optional<std::array<std::uint8_t, N>> Read(std::size_t offset) const {
    if (!Contains(offset, N)) return std::nullopt;
    std::array<std::uint8_t, N> out;
    std::memcpy(out.data(), bytes_.data() + offset, N);
    return out;
  }

  std::optional<std::uint8_t> ReadByte(std::size_t offset) const {
    if (!Contains(offset, 1)) return std::nullopt;
    return bytes_[offset];
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace qvx
