// The price codec: carries every price between the file's 8 bytes and a
// binary64 by way of a text of 16 upper-case hexadecimal digits. The functions
// hold no state and change no bit of any pattern (negative zero, infinities and
// NaN payloads pass unchanged).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace qvx {

// A text of exactly N characters, kept inline so that the codec allocates nothing.
template <std::size_t N>
struct HexText {
  std::array<char, N> digits{};

  constexpr std::string_view view() const { return {digits.data(), N}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(view()); }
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

// Definitions, in the header so that the load and save passes fold the text
// detour into their loops.

namespace codec_detail {

inline constexpr char kDigits[] = "0123456789ABCDEF";

// The value of each hexadecimal digit, either case; every other character reads as 0.
constexpr std::array<std::uint8_t, 256> MakeDigitValues() {
  std::array<std::uint8_t, 256> values{};
  for (std::uint8_t d = 0; d < 10; ++d) values['0' + d] = d;
  for (std::uint8_t d = 0; d < 6; ++d) {
    values['A' + d] = static_cast<std::uint8_t>(10 + d);
    values['a' + d] = static_cast<std::uint8_t>(10 + d);
  }
  return values;
}
inline constexpr std::array<std::uint8_t, 256> kDigitValues = MakeDigitValues();

inline std::uint8_t DigitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// t as exactly 16 characters: padded with "0" on the left, or cut to its first 16.
inline HexText<16> Widen(std::string_view t) {
  HexText<16> out;
  out.digits.fill('0');
  const std::size_t n = t.size() < 16 ? t.size() : 16;
  if (n > 0) std::memcpy(out.digits.data() + (16 - n), t.data(), n);  // an empty view may hold no pointer
  return out;
}

}  // namespace codec_detail

inline HexText<2> ByteToHex(std::uint8_t b) { return HexText<2>{{codec_detail::kDigits[b >> 4], codec_detail::kDigits[b & 0x0F]}}; }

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
  if (t.size() != 16) return SwapHexBytes(codec_detail::Widen(t));
  const char* src = t.data();
  HexText<16> out;
  for (std::size_t j = 0; j < 8; ++j) {
    out.digits[2 * j] = src[14 - 2 * j];
    out.digits[2 * j + 1] = src[15 - 2 * j];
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
  if (t.size() < 16) return HexToDouble(codec_detail::Widen(t), show);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    bits |= std::uint64_t{HexPairToByte(t[14 - 2 * i], t[15 - 2 * i])} << (8 * i);
  }
  return std::bit_cast<double>(bits);
}

}  // namespace qvx
