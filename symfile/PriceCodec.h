// The price codec: the four functions that carry a price between the file's 8
// bytes and a binary64 by way of a text of 16 upper-case hexadecimal digits,
// and the bit-level path beside them that the load and the save take, which
// gives the same value and the same bytes. None holds state or changes a bit
// of any pattern (negative zero, infinities and NaN payloads pass unchanged).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "symfile/LittleEndian.h"

namespace qvx {

// A text of exactly N characters, kept inline so that the codec allocates nothing.
template <std::size_t N>
struct HexText {
  std::array<char, N> digits{};

  constexpr std::string_view view() const { return {digits.data(), N}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  friend bool operator==(const HexText& a, std::string_view b) { return a.view() == b; }
};

// How a caller shows a message to the user; the core itself never shows one.
using ShowMessage = std::function<void(std::string_view message)>;

inline constexpr std::string_view kHexValueTooBig = "Hex Value too big";

// b as exactly two upper-case hexadecimal digits: 10 gives 0A, 255 gives FF.
inline HexText<2> ByteToHex(std::uint8_t b);

// The bit pattern of x, most significant byte first: 1.0 gives 3FF0000000000000.
inline HexText<16> DoubleToHex(double x);

// The eight two-digit groups of t in reverse order; applied twice it gives t back.
// A text shorter than 16 characters is taken as if padded with "0" on the left;
// only the first 16 characters of a longer one are used.
inline HexText<16> SwapHexBytes(std::string_view t);

// The binary64 whose pattern is t read most significant byte first. A text of
// more than 16 characters hands kHexValueTooBig to `show` (when given) and
// gives +0.0. A shorter text counts as padded with "0" on the left; lower-case
// digits read as upper-case, and any other character reads as 0.
inline double HexToDouble(std::string_view t, const ShowMessage& show = {});

// The byte that two hexadecimal digits name; a non-digit reads as 0.
inline std::uint8_t HexPairToByte(char high, char low);

// A price field of the file (8 bytes, least significant first) read and
// written without the text: each byte's two digits (ByteToHex), the groups
// swapped (SwapHexBytes) and decoded (HexToDouble) give exactly the pattern
// the bytes hold, and the write path gives the bytes back, for every pattern;
// the codec's tests hold the two ways equal for every byte value in every place.
// The load and the save take this way.
inline double PriceFromField(std::span<const std::uint8_t, 8> field);
inline std::array<std::uint8_t, 8> FieldFromPrice(double x);

namespace codec_detail {

inline constexpr char kDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit, either case; every other character reads as 0.
constexpr std::uint8_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return 0;
}

// t as exactly 16 characters: padded with "0" on the left, or cut to its first 16.
inline HexText<16> PadHex(std::string_view t) {
  HexText<16> out;
  out.digits.fill('0');
  const std::size_t n = t.size() < 16 ? t.size() : 16;
  for (std::size_t i = 0; i < n; ++i) out.digits[16 - n + i] = t[i];
  return out;
}

}  // namespace codec_detail

inline HexText<2> ByteToHex(std::uint8_t b) {
  return {{codec_detail::kDigits[b >> 4], codec_detail::kDigits[b & 0x0F]}};
}

inline HexText<16> DoubleToHex(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  HexText<16> out;
  for (int i = 0; i < 8; ++i) {
    const HexText<2> pair = ByteToHex(static_cast<std::uint8_t>(bits >> (8 * i)));
    out.digits[14 - 2 * i] = pair.digits[0];
    out.digits[15 - 2 * i] = pair.digits[1];
  }
  return out;
}

inline HexText<16> SwapHexBytes(std::string_view t) {
  const HexText<16> in = codec_detail::PadHex(t);
  HexText<16> out;
  for (std::size_t j = 0; j < 8; ++j) {
    out.digits[2 * j] = in.digits[14 - 2 * j];
    out.digits[2 * j + 1] = in.digits[15 - 2 * j];
  }
  return out;
}

inline std::uint8_t HexPairToByte(char high, char low) {
  return static_cast<std::uint8_t>(codec_detail::DigitValue(high) << 4 | codec_detail::DigitValue(low));
}

inline double HexToDouble(std::string_view t, const ShowMessage& show) {
  if (t.size() > 16) {
    if (show) show(kHexValueTooBig);
    return +0.0;
  }
  const HexText<16> in = codec_detail::PadHex(t);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    bits |= std::uint64_t{HexPairToByte(in.digits[14 - 2 * i], in.digits[15 - 2 * i])} << (8 * i);
  }
  return std::bit_cast<double>(bits);
}

inline double PriceFromField(std::span<const std::uint8_t, 8> field) {
  return std::bit_cast<double>(LoadLittleEndian<std::uint64_t>(field));
}

inline std::array<std::uint8_t, 8> FieldFromPrice(double x) {
  std::array<std::uint8_t, 8> out;
  StoreLittleEndian(std::span(out), std::bit_cast<std::uint64_t>(x));
  return out;
}

}  // namespace qvx
